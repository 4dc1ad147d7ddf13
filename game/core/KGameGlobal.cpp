#include "game/core/KGameGlobal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>

#include "core/base/Log.h"
#include "core/files/PrefsDB.h"
#include "core/files/Settings.h"
#include "game/core/KGameWiring.h"
#include "game/core/ScriptBinding.h"
#include "game/core/Venues.h"

namespace {

std::shared_ptr<KGameGlobal> g_instance;

KGameGlobal::Hooks& HooksStore() {
    static KGameGlobal::Hooks hooks;
    return hooks;
}

VR50::TPrefsDB* Prefs() {
    const auto& source = HooksStore().prefs;
    if (!source) KGameWiring::missing("KGameGlobal::prefs");
    return source ? source() : nullptr;
}

// A profile write without a database (before the settings interface exists, or after it is
// gone) stores nothing; say so once, not per write.
void WarnNoPrefs() {
    static bool warned = false;
    if (warned) return;
    warned = true;
    VR50::LogWarning("KGameGlobal: no preferences database, profile values are not stored");
}

// Runs the hook, or reports it as a wiring fault.
template <class Hook, class... Args>
void Call(const Hook& hook, const char* name, Args&&... args) {
    if (hook) {
        hook(std::forward<Args>(args)...);
    } else {
        KGameWiring::missing(name);
    }
}

VR50::str KeyFor(const char* prefix, int number) {
    return VR50::str::Format("%s%d", prefix, number);
}

// Open ProfileCommits; writes commit one by one only when none is open.
int g_commitHolds = 0;

// A level's report to the recorder, stored in the profile with the level's values (one commit)
// and cleared once the recorder has it. The score table is written only after the profile: the
// other way round, a run killed between the two commits left the table with a level's score and
// the profile without its win. The profile is the record, the table is made again from it.
constexpr const char* kHeldResultKey = "result_to_record";
// The reports stored under the open ProfileCommit, for the recorder once it has committed.
std::vector<KGameResult> g_heldReports;

VR50::str ReportText(const KGameResult& r) {
    return VR50::str::Format("%d %d %d %d %d %d %d %d %d", r.globalScore, int(r.lastLevel),
                             int(r.allExpert), int(r.tokens), int(r.decorations), int(r.colours),
                             int(r.venueComplete), r.venue, int(r.hard));
}

// The report a profile holds; false for text the game did not write (nine numbers: a score of 0
// to INT_MAX, flags 0 or 1, a venue of 0 to 5).
bool ReadReport(const VR50::str& text, KGameResult& r) {
    long long fields[9] = {};
    const char* at = text.c_str();
    for (long long& field : fields) {
        char* end = nullptr;
        errno = 0;
        field = std::strtoll(at, &end, 10);
        if (end == at || errno != 0) return false;
        at = end;
    }
    if (*at != '\0' || fields[0] < 0 || fields[0] > INT_MAX || fields[7] < 0 ||
        fields[7] > KGameGlobal::kLastLevel / kLevelsPerVenue) {
        return false;
    }
    for (const int flag : {1, 2, 3, 4, 5, 6, 8}) {
        if (fields[flag] != 0 && fields[flag] != 1) return false;
    }
    r.globalScore = int(fields[0]);
    r.lastLevel = fields[1] != 0;
    r.allExpert = fields[2] != 0;
    r.tokens = fields[3] != 0;
    r.decorations = fields[4] != 0;
    r.colours = fields[5] != 0;
    r.venueComplete = fields[6] != 0;
    r.venue = int(fields[7]);
    r.hard = fields[8] != 0;
    return true;
}

// Gives the report to the recorder; false when the score table did not keep it (or there is no
// recorder, a wiring fault).
bool RecordReport(const KGameResult& report) {
    const auto& hook = HooksStore().recordResult;
    if (!hook) {
        KGameWiring::missing("KGameGlobal::recordResult");
        return false;
    }
    return hook(report);
}

// A progress write without a current profile stores nothing; say so once, not per write.
void WarnNoProfile(const VR50::str& key) {
    static bool warned = false;
    if (warned) return;
    warned = true;
    VR50::LogWarning("KGameGlobal: no current profile; %s and later progress are not stored",
                     key.c_str());
}

bool IsHardSelected() {
    return KGameGlobal::getUserInt("selected_difficulty", 0) != 0;
}

}  // namespace

KGameGlobal::KGameGlobal() = default;
KGameGlobal::~KGameGlobal() = default;

std::shared_ptr<KGameGlobal> KGameGlobal::getInstance() {
    if (!g_instance) {
        g_instance.reset(new KGameGlobal());
        bindScriptGlobals();
    }
    return g_instance;
}

void KGameGlobal::bindScriptGlobals() {
    game::BindGameGlobal("needLoad", getInstance(), &KGameGlobal::needLoad);
}

void KGameGlobal::releaseInstance() {
    g_instance.reset();
}

void KGameGlobal::setHooks(Hooks hooks) {
    HooksStore() = std::move(hooks);
}

const KGameGlobal::Hooks& KGameGlobal::getHooks() {
    return HooksStore();
}

void KGameGlobal::clearValues() {
    values_.clear();
}

void KGameGlobal::setValue(const VR50::str& name, const VR50::str& text) {
    values_[name] = text;
}

VR50::str KGameGlobal::getValue(const VR50::str& name, const VR50::str& defaultValue) const {
    const auto it = values_.find(name);
    if (it == values_.end() || it->second.IsEmpty()) return defaultValue;
    return it->second;
}

int KGameGlobal::getInt(const VR50::str& name, int defaultValue) {
    const VR50::str text = getInstance()->getValue(name, VR50::str());
    if (text.IsEmpty()) return defaultValue;
    // As atoi reads it, but a number beyond an int stops at its ends instead of wrapping.
    return int(std::clamp<long long>(std::strtoll(text.c_str(), nullptr, 10), INT_MIN, INT_MAX));
}

float KGameGlobal::getFloat(const VR50::str& name, float defaultValue) {
    const VR50::str text = getInstance()->getValue(name, VR50::str());
    return text.IsEmpty() ? defaultValue : static_cast<float>(std::atof(text.c_str()));
}

int KGameGlobal::currentProfile(VR50::TPrefsDB* prefs) {
    if (prefs == nullptr) return VR50::TPrefsDB::kGlobal;
    const int user = prefs->GetCurrentUser();
    return user >= 0 && user < prefs->GetNumUsers() ? user : VR50::TPrefsDB::kGlobal;
}

int KGameGlobal::currentProfile() {
    return currentProfile(Prefs());
}

KGameGlobal::ProfileCommit::ProfileCommit() {
    ++g_commitHolds;
}

KGameGlobal::ProfileCommit::~ProfileCommit() {
    if (--g_commitHolds > 0) return;
    if (VR50::TPrefsDB* prefs = Prefs()) prefs->Commit();
    if (g_heldReports.empty()) return;
    std::vector<KGameResult> reports;
    reports.swap(g_heldReports);
    bool kept = true;
    for (const KGameResult& report : reports) kept = RecordReport(report) && kept;
    // A table that could not take it keeps the report held for the next start. Cleared without a
    // commit of its own (each waits for the disk on the main thread): the next commit takes it.
    // A run that ends before then has the report recorded again at its next start, which changes
    // nothing.
    if (VR50::TPrefsDB* prefs = Prefs(); prefs != nullptr && kept) {
        const int user = currentProfile(prefs);
        if (user >= 0) prefs->SetValue(kHeldResultKey, VR50::str(), user, false);
    }
}

void KGameGlobal::recordHeldResult() {
    const VR50::str text = getUserString(kHeldResultKey, VR50::str());
    if (text.IsEmpty()) return;
    KGameResult report;
    if (ReadReport(text, report)) {
        VR50::LogWarning("The last level's score was not in the score table; it is recorded now");
        if (!RecordReport(report)) return;
    } else {
        VR50::LogWarning(
            "The profile's level report \"%.40s\" is not one the game writes; it is "
            "dropped",
            text.c_str());
    }
    setUserString(kHeldResultKey, VR50::str());
}

namespace {

// The current profile's index for a write, or -1 when the write stores nothing (told once).
int WritableProfile(VR50::TPrefsDB* prefs, const VR50::str& key) {
    if (prefs == nullptr) {
        WarnNoPrefs();
        return VR50::TPrefsDB::kGlobal;
    }
    const int user = KGameGlobal::currentProfile(prefs);
    if (user < 0) WarnNoProfile(key);
    return user;
}

}  // namespace

int KGameGlobal::getUserInt(const VR50::str& key, int defaultValue) {
    VR50::TPrefsDB* prefs = Prefs();
    const int user = currentProfile(prefs);
    if (user < 0) return defaultValue;
    return prefs->GetInt(key, defaultValue, user);
}

void KGameGlobal::setUserInt(const VR50::str& key, int value) {
    VR50::TPrefsDB* prefs = Prefs();
    const int user = WritableProfile(prefs, key);
    if (user < 0) return;
    prefs->SetInt(key, value, user, g_commitHolds == 0);
}

void KGameGlobal::setUserIntUncommitted(const VR50::str& key, int value) {
    VR50::TPrefsDB* prefs = Prefs();
    const int user = WritableProfile(prefs, key);
    if (user < 0) return;
    prefs->SetInt(key, value, user, false);
}

int KGameGlobal::getUserLevel(const VR50::str& key, int first, int last) {
    return std::clamp(getUserInt(key, first), first, last);
}

VR50::str KGameGlobal::getUserString(const VR50::str& key, const VR50::str& defaultValue) {
    VR50::TPrefsDB* prefs = Prefs();
    const int user = currentProfile(prefs);
    if (user < 0) return defaultValue;
    return prefs->GetValue(key, defaultValue, user);
}

void KGameGlobal::setUserString(const VR50::str& key, const VR50::str& text) {
    VR50::TPrefsDB* prefs = Prefs();
    const int user = WritableProfile(prefs, key);
    if (user < 0) return;
    prefs->SetValue(key, text, user, g_commitHolds == 0);
}

int KGameGlobal::getLevelResult(int level, bool hard) {
    return getUserInt(KeyFor(hard ? "level_result_hard" : "level_result", level), 0);
}

bool KGameGlobal::isLevelWon(int venue) {
    const int result = getLevelResult(venue * kLevelsPerVenue, false);
    return result == 2 || result == 3;
}

void KGameGlobal::storeLevelResult(int score, int level, bool expert, int tokenTotal,
                                   int colourMatchTotal, int decorationTotal) {
    // A level played without a profile (none is current) is nobody's: no score, no medal.
    if (currentProfile() < 0) return;
    const ProfileCommit together;
    KGameResult report;
    report.tokens = tokenTotal >= 250;
    report.decorations = decorationTotal >= 14;
    report.colours = colourMatchTotal >= 250;

    const bool hard = IsHardSelected();
    const VR50::str scoreKey = KeyFor(hard ? "key_level_score_hard" : "key_level_score", level);
    const int previous = getUserInt(scoreKey, 0);
    // Only a better score records the level; an equal one, or 0 on a fresh level, changes nothing.
    if (score <= previous) return;

    const VR50::str globalKey(hard ? "key_global_score_hard" : "key_global_score");
    setUserInt(globalKey, getUserInt(globalKey, 0) + score - previous);
    setUserInt(KeyFor(hard ? "level_result_hard" : "level_result", level), expert ? 3 : 2);
    setUserInt(scoreKey, score);

    // Both difficulties ask the normal-difficulty results here.
    report.allExpert = true;
    for (int l = 1; l <= kLastLevel; ++l) {
        if (getLevelResult(l, false) != 3) {
            report.allExpert = false;
            break;
        }
    }
    if (IsLastLevelOfVenue(level)) {
        report.venueComplete = true;
        report.venue = VenueOfLevel(level);
    }
    report.globalScore = getUserInt(globalKey, 0);
    report.lastLevel = level == kLastLevel;
    report.hard = hard;
    setUserString(kHeldResultKey, ReportText(report));
    g_heldReports.push_back(report);
}

int KGameGlobal::getTotalDecorationBought() const {
    return getUserInt("total_decoration_bought", 0);
}

void KGameGlobal::addTotalDecorationBought(int count) {
    setUserInt("total_decoration_bought", getTotalDecorationBought() + count);
}

bool KGameGlobal::isCheatMode() {
    return VR50::IsSettingOn(VR50::kSettingCheatMode);
}

bool KGameGlobal::onCheatKey(char key) {
    if (!isCheatMode()) return false;
    if (key == 'a' || key == 'A') {
        checkAllLevels();
        return true;
    }
    if (key == 'h' || key == 'H') {
        const VR50::str text = VR50::str::Format("%s <br>", "win level: w") +
                               VR50::str::Format("%s <br>", "lose level: l");
        Call(HooksStore().queuePopUp, "KGameGlobal::queuePopUp", "cheats help", text, "cheathelp");
        return true;
    }
    return false;
}

namespace {

// The script globals a level set-up settles its level number with. The check sets up each level
// through them; the screen it runs over (the map's selection, its Play) reads them afterwards.
constexpr const char* kLevelChoice[] = {"gCurrentLevel", "gLevelRetry", "gGoRetry"};

}  // namespace

void KGameGlobal::checkAllLevels() {
    const Hooks& hooks = HooksStore();
    Call(hooks.loadCatalogue, "KGameGlobal::loadCatalogue");
    if (!hooks.checkLevel) {
        KGameWiring::missing("KGameGlobal::checkLevel");
        return;
    }
    lua_State* lua = game::GameScriptState();
    // Kept as they are (nil included) and put back, however the check ends.
    int kept[std::size(kLevelChoice)] = {};
    if (lua != nullptr) {
        for (size_t i = 0; i < std::size(kLevelChoice); ++i) {
            lua_getglobal(lua, kLevelChoice[i]);
            kept[i] = luaL_ref(lua, LUA_REGISTRYINDEX);
        }
    }
    bool good = true;
    for (int level = 1; good && level <= 2 * kLevelsPerVenue; ++level) {
        if (lua != nullptr) {
            lua_pushnumber(lua, level);
            lua_setglobal(lua, "gCurrentLevel");
        }
        // A failing level reports itself through the level's own error handling.
        good = hooks.checkLevel(level);
    }
    if (lua != nullptr) {
        for (size_t i = 0; i < std::size(kLevelChoice); ++i) {
            lua_rawgeti(lua, LUA_REGISTRYINDEX, kept[i]);
            lua_setglobal(lua, kLevelChoice[i]);
            luaL_unref(lua, LUA_REGISTRYINDEX, kept[i]);
        }
    }
    if (good)
        Call(hooks.queuePopUp, "KGameGlobal::queuePopUp", "Done", "the levels are good", "ok");
}

bool KGameGlobal::needLoad() {
    lua_State* lua = game::GameScriptState();
    int load = 0;
    int current = 0;
    VR50::str last;
    if (lua != nullptr) {
        lua_getglobal(lua, "gLoadAssets");
        load = VR50::LuaToInt(nullptr, lua, -1);
        lua_getglobal(lua, "gCurrentLevel");
        current = VR50::LuaToInt(nullptr, lua, -1);
        lua_getglobal(lua, "gLastLevelLoad");
        last = VR50::LuaToStr(nullptr, lua, -1);
        lua_pop(lua, 3);
    }
    const VR50::str target = VenueAssetGroup(load, current);
    return last.IsEmpty() || last != target;
}
