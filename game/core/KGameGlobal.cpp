#include "game/core/KGameGlobal.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <utility>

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
    Call(HooksStore().recordResult, "KGameGlobal::recordResult", report);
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
