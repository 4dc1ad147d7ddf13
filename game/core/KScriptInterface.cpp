/*
 * Carries settings, profile and medal actions from the screen scripts to the preference store, the
 * high-score client and the platform. One shared instance owns both stores; create builds it, a
 * global pointer finds it again and destroy drops it. Sound and cursor settings are read for the
 * profile getCurrentUser names, so choosing another profile means applying them again. Finished
 * levels arrive through a hook on the global store and become scores and medals in the high-score
 * client. Scripts must not call in before create has returned, because the script functions use
 * the stores without testing for null.
 */
#include "game/core/KScriptInterface.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/PrefsDB.h"
#include "core/files/Settings.h"
#include "core/files/StringTable.h"
#include "core/text/TextMarkup.h"
#include "game/core/KGameGlobal.h"
#include "game/core/ScriptBinding.h"
#include "platform/app/GameState.h"
#include "platform/app/Platform.h"
#include "platform/online/LdHiscores.h"
#include "platform/sound/SoundManager.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowManager.h"

namespace {

// Stands in for a profile index when a value belongs to the game as a whole: full screen,
// letterbox and the current profile's number.
constexpr int kCommon = VR50::TPrefsDB::kGlobal;
// Levels are stored in thousandths: 750 becomes a group volume of 0.75, and 75 in the row written
// for the movies.
constexpr int kDefaultLevel = 750;
constexpr const char* kFlashVolumeFile = "user:flashvolume.xml";
constexpr const char* kMedalGameData = "12345";
// Indexed by game mode, so the order matters: recordLevelReport uses entry 1 for hard levels and
// entry 0 for the others.
constexpr const char* kGameModeNames[KScriptInterface::kNumGameModes] = {
    "vireo-skeleton_gamemode1", "vireo-skeleton_gamemode2"};

// The lasting strong reference to the instance. Resetting it in destroy is what runs the
// destructor, so a strong copy kept elsewhere would delay the cleanup.
std::shared_ptr<KScriptInterface> g_scriptInterface;

// A function-local static is built on first use, so setHooks can be called before an instance
// exists and whatever the order of static initialisation.
KScriptInterface::Hooks& ScriptHooksStore() {
    static KScriptInterface::Hooks hooks;
    return hooks;
}

// Calling an empty std::function throws std::bad_function_call, hence the test.
void RunHook(const std::function<void()>& hook) {
    if (hook) hook();
}

// flashVolumeRow builds the row from these three pieces and IsOwnVolumeRow compares a file with
// them byte for byte. If one changes, a row written earlier no longer matches and its file is
// treated as the player's.
constexpr const char* kRowHead = "<Row>\n<Cell ss:StyleID=\"s21\"><Data ss:Type=\"String\">";
constexpr const char* kRowMiddle =
    "</Data></Cell>\n<Cell ss:StyleID=\"s21\"><Data ss:Type=\"String\">";
constexpr const char* kRowTail = "</Data></Cell>\n</Row>";
// Longer than any volume row the game writes: a file past it is none of the game's.
constexpr std::size_t kMostVolumeFileBytes = 256;

// Whether the text is a volume row the game writes (either label, any level): a file holding
// anything else is the player's, and is never written over.
bool IsOwnVolumeRow(const std::string& text) {
    for (const char* label : {"FLASH_mvolume", "FLASH_volume"}) {
        const std::string head = std::string(kRowHead) + label + kRowMiddle;
        const std::string tail = kRowTail;
        // The length test comes first and demands at least one character between head and tail. It
        // also keeps the two from overlapping in a short text and the substr length below from
        // wrapping.
        if (text.size() <= head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
            text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
            continue;
        }
        const std::string level = text.substr(head.size(), text.size() - head.size() - tail.size());
        // The position is 1 only when exactly one minus leads, so "-5" has its digits checked from
        // index 1 and "75" from index 0. For "--5" the position is 2, the check starts at 0 and
        // the minus fails it; a lone "-" fails the same way.
        const std::size_t digits = level.find_first_not_of('-') == 1 ? 1 : 0;
        // Eleven characters are enough for the longest 32-bit int, -2147483648. Only the length is
        // limited, not the value.
        if (level.size() > digits && level.size() <= 11 &&
            level.find_first_not_of("0123456789", digits) == std::string::npos) {
            return true;
        }
    }
    return false;
}

// Medal numbers start at 1, while the indexes scripts pass to GetLDMedalName start at 0.
VR50::str MedalId(int number) {
    return VR50::str::Format("bloom_medal%d", number);
}

}  // namespace

// Defined here rather than in the header because the unique_ptr members need the complete store
// types, which the header only forward-declares.
KScriptInterface::KScriptInterface() = default;

KScriptInterface::~KScriptInterface() {
    if (cursor_ != nullptr) {
        // The image is cleared while the window still exists, and the window leaves the manager's
        // list before the delete, so the manager is not left with a pointer to freed memory.
        if (ScriptHooksStore().clearCursorImage) ScriptHooksStore().clearCursorImage(cursor_);
        if (VR50::TWindowManager* wm = VR50::TWindowManager::Instance())
            (void)wm->RemoveTopWindow(cursor_);
        delete cursor_;
        cursor_ = nullptr;
    }
}

// The old instance goes first, taking its cursor window and hooks with it, so two instances never
// share them. The returned pointer is not owning: it is valid until destroy or the next create.
KScriptInterface* KScriptInterface::create(bool holdNewProfileFile) {
    destroy();
    std::shared_ptr<KScriptInterface> made(new KScriptInterface());
    // Registration needs the shared pointer, which is why the object is not registered from its
    // constructor. The stores are still null at this point, so no script may run before the next
    // two lines are done.
    made->registerScriptFunctions(made);
    made->prefs_ = std::make_unique<VR50::TPrefsDB>(true, holdNewProfileFile);
    made->medals_ = std::make_unique<VR50::TLdHiscores>(true);
    // The hooks below look the instance up through this global, so it has to be set before
    // SetCurrentUser, at the end, can hand over a held result.
    g_scriptInterface = made;

    // The global store reaches the profiles and the result recorder through this instance only
    // while it exists; the other hooks stay as start-up set them.
    KGameGlobal::Hooks hooks = KGameGlobal::getHooks();
    // The lambda reads the global instead of capturing the instance: a captured shared pointer
    // would keep the object alive after destroy.
    hooks.prefs = [] { return g_scriptInterface ? g_scriptInterface->getPrefs() : nullptr; };
    hooks.recordResult = [](const KGameResult& report) {
        return g_scriptInterface && g_scriptInterface->recordLevelReport(report);
    };
    KGameGlobal::setHooks(hooks);

    made->SetCurrentGameMode(0);
    // The stored index comes from a file: one that names no profile is none (see
    // KGameGlobal::currentProfile), and the file is told so too.
    const int stored = made->prefs_->GetInt("curuser", -1, kCommon);
    if (stored != -1 && made->getCurrentUser() < 0) {
        VR50::LogWarning(
            "The stored current profile %d names none of the %d profiles; none is "
            "current",
            stored, made->prefs_->GetNumUsers());
        made->prefs_->SetCurrentUser(-1);
    }
    // A profile without a name (a stored one: a typed name is never empty) is told and chosen
    // again, as above: greeting it would read "Welcome, !".
    const int current = made->getCurrentUser();
    if (current >= 0 && made->getUserName(current).IsEmpty()) {
        VR50::LogWarning("The stored current profile %d has no name; none is current", current);
        made->prefs_->SetCurrentUser(-1);
    }
    // Choosing the same profile again is not idle: it gives the high-score client the player's
    // name, applies the sound levels, hands over a held result and sets the cursor. With no
    // current profile only the stored index and the cursor are touched.
    made->SetCurrentUser(made->getCurrentUser());
    return made.get();
}

std::vector<KScriptInterface::SaveNotice> KScriptInterface::takeSaveNotices() {
    std::vector<SaveNotice> notices;
    if (!damageTold_) {
        // Set even when nothing was damaged, because hasLateSaveNotice reads this flag as the sign
        // that the start's notices have been taken.
        damageTold_ = true;
        if (prefs_ && prefs_->WasDamaged())
            notices.push_back({SaveNotice::kProgressReset, prefs_->GetDamagedCopy()});
        if (medals_ && medals_->GetDamagedCopy().IsNotEmpty())
            notices.push_back({SaveNotice::kScoresReset, medals_->GetDamagedCopy()});
    }
    // Unlike the damage flag, this one is set only once there is a failure to tell, so a write
    // refused later in the run still gets its notice.
    if (!unsavedTold_ && prefs_ && prefs_->GetUnsavedPath().IsNotEmpty()) {
        unsavedTold_ = true;
        // Without the key the settings file is what the player can mend.
        if (VR50::GetSetting(VR50::kSettingEncryptionKey, "").IsEmpty()) {
            const VR50::str settings = VR50::RawPathToFileSystem("assets/settings.xml");
            // The error_code overload reports failure without throwing; the path is then shown as
            // it was before being made absolute.
            std::error_code ec;
            const std::filesystem::path whole = std::filesystem::absolute(settings.c_str(), ec);
            notices.push_back({VR50::WasSettingsDocumentRead() ? SaveNotice::kSettingsWithoutKey
                                                               : SaveNotice::kSettingsUnreadable,
                               ec ? settings : VR50::str(whole.string().c_str())});
        } else {
            notices.push_back({SaveNotice::kProgressNotSaved, prefs_->GetUnsavedPath()});
        }
    }
    if (!scoresUnsavedTold_ && medals_ && medals_->GetUnsavedPath().IsNotEmpty()) {
        scoresUnsavedTold_ = true;
        notices.push_back({SaveNotice::kScoresNotSaved, medals_->GetUnsavedPath()});
    }
    return notices;
}

// Only looks and changes no flag, so it can be asked repeatedly. It turns false again once
// takeSaveNotices has handed the notice out.
bool KScriptInterface::hasLateSaveNotice() const {
    return damageTold_ &&
           ((!unsavedTold_ && prefs_ && prefs_->GetUnsavedPath().IsNotEmpty()) ||
            (!scoresUnsavedTold_ && medals_ && medals_->GetUnsavedPath().IsNotEmpty()));
}

void KScriptInterface::destroy() {
    if (!g_scriptInterface) return;
    g_scriptInterface.reset();
    // The whole set is fetched, changed and put back so that only the two hooks create installed
    // are cleared and the rest keep working.
    KGameGlobal::Hooks hooks = KGameGlobal::getHooks();
    hooks.prefs = nullptr;
    hooks.recordResult = nullptr;
    KGameGlobal::setHooks(hooks);
}

KScriptInterface* KScriptInterface::getInstance() {
    return g_scriptInterface.get();
}

// Replaces the whole set: a hook left empty in the argument is cleared, not kept from before.
void KScriptInterface::setHooks(Hooks hooks) {
    ScriptHooksStore() = std::move(hooks);
}

// The quoted names are what scripts look up, apart from the C++ names beside them; renaming a
// method is harmless to scripts as long as its string stays.
void KScriptInterface::registerScriptFunctions(const std::shared_ptr<KScriptInterface>& self) {
    using K = KScriptInterface;
    game::BindGameGlobal("CheatsEnabled", self, &K::CheatsEnabled);
    game::BindGameGlobal("ToggleFullScreen", self, &K::ToggleFullScreen);
    game::BindGameGlobal("ToggleLetterbox", self, &K::ToggleLetterbox);
    game::BindGameGlobal("ToggleSoundMute", self, &K::ToggleSoundMute);
    game::BindGameGlobal("ToggleCustomCursor", self, &K::ToggleCustomCursor);
    game::BindGameGlobal("SetCurrentGameMode", self, &K::SetCurrentGameMode);
    game::BindGameGlobal("GetNumUsers", self, &K::GetNumUsers);
    game::BindGameGlobal("CreateNewUser", self, &K::CreateNewUser);
    game::BindGameGlobal("SetCurrentUser", self, &K::SetCurrentUser);
    game::BindGameGlobal("ChangeCurrentUserName", self, &K::ChangeCurrentUserName);
    game::BindGameGlobal("DeleteUser", self, &K::DeleteUser);
    game::BindGameGlobal("IsNameInUse", self, &K::IsNameInUse);
    game::BindGameGlobal("QuitToMainMenu", self, &K::QuitToMainMenu);
    game::BindGameGlobal("NumMedalsToSubmit", self, &K::NumMedalsToSubmit);
    game::BindGameGlobal("NumEarnedMedals", self, &K::NumEarnedMedals);
    game::BindGameGlobal("GetMedalName", self, &K::GetMedalName);
    game::BindGameGlobal("GetMedalType", self, &K::GetMedalType);
    game::BindGameGlobal("GetMedalGameMode", self, &K::GetMedalGameMode);
    game::BindGameGlobal("GetMedalGameData", self, &K::GetMedalGameData);
    game::BindGameGlobal("GetLDGameModeName", self, &K::GetLDGameModeName);
    game::BindGameGlobal("GetLDMedalName", self, &K::GetLDMedalName);
    game::BindGameGlobal("isSetDifficulty", self, &K::isSetDifficulty);
}

// ---- script functions ----

bool KScriptInterface::CheatsEnabled() {
    return KGameGlobal::isCheatMode();
}

bool KScriptInterface::ToggleFullScreen() {
    VR50::TPlatform* platform = VR50::TPlatform::Get();
    if (platform == nullptr) return false;
    const bool full = !platform->IsFullScreen();
    // The preference is written only after the platform has accepted the switch, so a refused
    // change leaves the stored mode as it was.
    if (!platform->SetFullScreen(full)) return false;
    prefs_->SetInt("fullscreen", full ? 1 : 0, kCommon, true);
    return true;
}

bool KScriptInterface::ToggleLetterbox() {
    if (VR50::TPlatform* platform = VR50::TPlatform::Get()) (void)platform->SetLetterbox(false);
    return true;
}

void KScriptInterface::ToggleSoundMute() {
    // Flips the flag: a stored 0 gives 1 and a stored 1 gives 0. A profile without the value
    // counts as sounding, so its first toggle mutes.
    const int off = (prefs_->GetInt("soundoff", 0, getCurrentUser()) + 1) % 2;
    VR50::TGameState* hub = VR50::TGameState::Instance();
    if (hub != nullptr) hub->SetStateInt("mute", off);
    prefs_->SetInt("soundoff", off, getCurrentUser(), true);
    // Asked after the "mute" state has been set, so the hub's answer takes the new value into
    // account. The stored flag decides alone only when there is no hub.
    const bool muted = hub != nullptr ? hub->QueryMuteGame() : off != 0;
    if (VR50::TSoundManager* sound = VR50::TSoundManager::Instance())
        sound->SetMasterVolume(muted ? 0.0f : 1.0f);
}

bool KScriptInterface::ToggleCustomCursor() {
    if (useCustomCursor()) {
        // The stored flag is the reverse of the question useCustomCursor answers: 1 means the
        // system cursor, 0 the custom one. It is written before the hooks run, and updateCursor
        // comes last so that it shows the cursor just loaded or reset.
        prefs_->SetInt("setSystemCursor", 1, getCurrentUser(), true);
        RunHook(ScriptHooksStore().resetCursors);
    } else {
        prefs_->SetInt("setSystemCursor", 0, getCurrentUser(), true);
        RunHook(ScriptHooksStore().loadCursors);
    }
    RunHook(ScriptHooksStore().updateCursor);
    return true;
}

void KScriptInterface::SetCurrentGameMode(int mode) {
    // A mode out of range is ignored, which keeps gameMode_ a valid index and lets
    // recordLevelReport restore it without a check.
    if (mode < 0 || mode >= kNumGameModes) return;
    gameMode_ = mode;
    medals_->SetRequestValue(VR50::kHiscoreGameMode, kGameModeNames[mode]);
}

int KScriptInterface::GetNumUsers() {
    return prefs_->GetNumUsers();
}

// Refusals leave the current profile in place. The name is not compared with those of other
// profiles here; IsNameInUse answers that separately.
void KScriptInterface::CreateNewUser(VR50::str typed) {
    // A name is one line of printable text, wherever it is shown or sent.
    const VR50::str name = VR50::OneLine(typed);
    if (name.IsEmpty()) {
        VR50::LogWarning("CreateNewUser: a name with no printable text is not made");
        return;
    }
    const int n = prefs_->GetNumUsers();
    if (n >= kMaxProfiles) {
        VR50::LogWarning("CreateNewUser: there are already %d profiles; \"%s\" is not made", n,
                         name.c_str());
        return;
    }
    // The count doubles as the index of the next free place: with two profiles, 0 and 1, the new
    // one is written at 2.
    prefs_->SetValue("name", name, n, true);
    // The new profile inherits the sound settings of the one still current, so these copies must
    // be made before SetCurrentUser switches. The custom cursor is not inherited: each new profile
    // starts with it on.
    prefs_->SetInt("soundlevel", prefs_->GetInt("soundlevel", kDefaultLevel, getCurrentUser()), n,
                   true);
    prefs_->SetInt("musiclevel", prefs_->GetInt("musiclevel", kDefaultLevel, getCurrentUser()), n,
                   true);
    prefs_->SetInt("soundoff", prefs_->GetInt("soundoff", 0, getCurrentUser()), n, true);
    prefs_->SetInt("setSystemCursor", 0, n, true);
    RunHook(ScriptHooksStore().loadCursors);
    RunHook(ScriptHooksStore().updateCursor);
    // Comes last because it applies the sound levels and cursor choice just stored for the new
    // profile.
    SetCurrentUser(n);
}

void KScriptInterface::SetCurrentUser(int index) {
    // An index past the end is ignored, but a negative one goes on: it is how the game is left
    // without a current profile.
    if (index >= prefs_->GetNumUsers()) return;
    prefs_->SetCurrentUser(index);
    if (index >= 0) {
        // The order counts. The store has already switched, so applySoundLevels reads the new
        // profile's levels, and the player's name is set before a held result is recorded, so the
        // score is entered under it.
        medals_->SetRequestValue(VR50::kHiscorePlayer, getUserName(index));
        applySoundLevels();
        // A run that ended between a level's commit and its score reaches the table now.
        KGameGlobal::recordHeldResult();
    }
    updateCursorChoice();
}

void KScriptInterface::ChangeCurrentUserName(VR50::str name) {
    // Without a current player there is nobody to rename.
    if (getCurrentUser() < 0) return;
    const VR50::str line = VR50::OneLine(name);
    // An empty result keeps the old name. create would not accept a nameless profile as the
    // current one at the next start.
    if (line.IsEmpty()) return;
    prefs_->SetValue("name", line, getCurrentUser(), true);
}

void KScriptInterface::DeleteUser(int index) {
    const int count = prefs_->GetNumUsers();
    // A number that names no profile would still move the current profile: nothing happens.
    if (index < 0 || index >= count) return;
    // The scores are removed first because the name they are found by is read through the index,
    // which no longer belongs to this player after the deletion.
    medals_->RemovePlayer(getUserName(index));
    prefs_->DeleteUser(index);
    // The profile before the deleted one becomes current: deleting 2 selects 1. Deleting 0 of
    // three wraps to the last one left, index 1, and deleting the only profile gives -1, no
    // current profile.
    const int next = index - 1 >= 0 ? index - 1 : prefs_->GetNumUsers() - 1;
    SetCurrentUser(next);
}

// Both sides pass through OneLine, so names are compared as CreateNewUser would store them. The
// current profile is included, so a player's own name counts as in use.
bool KScriptInterface::IsNameInUse(VR50::str name) {
    const int count = prefs_->GetNumUsers();
    for (int i = 0; i < count; ++i) {
        if (getUserName(i) == VR50::OneLine(name)) return true;
    }
    return false;
}

void KScriptInterface::QuitToMainMenu() {
    VR50::TWindowManager* wm = VR50::TWindowManager::Instance();
    if (wm == nullptr) return;
    for (;;) {
        VR50::TModalWindow* top = wm->GetTopModal();
        // A modal without a parent ends the loop and stays open; the ones above it are popped one
        // at a time, from the top down.
        if (top == nullptr || top->GetParent() == nullptr) return;
        wm->DoPopModal(top->GetIdString());
        if (wm->GetTopModal() == top) return;  // the pop was refused: no endless loop
    }
}

int KScriptInterface::NumMedalsToSubmit() {
    return medals_->GetNumUnsentMedals();
}

int KScriptInterface::NumEarnedMedals() {
    return medals_->GetNumMedals();
}

VR50::str KScriptInterface::GetMedalName(int index) {
    VR50::str name;
    // The four medal getters each ask for one field and pass nullptr for the others. When GetMedal
    // answers false, the script gets empty text or 0 instead of an error.
    return medals_->GetMedal(index, &name, nullptr, nullptr, nullptr) ? name : VR50::str();
}

int KScriptInterface::GetMedalType(int index) {
    int type = 0;
    return medals_->GetMedal(index, nullptr, &type, nullptr, nullptr) ? type : 0;
}

VR50::str KScriptInterface::GetMedalGameMode(int index) {
    VR50::str mode;
    return medals_->GetMedal(index, nullptr, nullptr, &mode, nullptr) ? mode : VR50::str();
}

VR50::str KScriptInterface::GetMedalGameData(int index) {
    VR50::str data;
    return medals_->GetMedal(index, nullptr, nullptr, nullptr, &data) ? data : VR50::str();
}

VR50::str KScriptInterface::GetLDGameModeName(int index) {
    if (index < 0 || index >= kNumGameModes) return VR50::str();
    return kGameModeNames[index];
}

VR50::str KScriptInterface::GetLDMedalName(int index) {
    if (index < 0 || index >= kNumMedals) return VR50::str();
    // Index 0 gives "bloom_medal1" and index 9 "bloom_medal10".
    return MedalId(index + 1);
}

bool KScriptInterface::isSetDifficulty() {
    // A profile that has not stored a difficulty reads as 0 and so answers false.
    return KGameGlobal::getUserInt("selected_difficulty", 0) == 1;
}

// ---- for game code ----

int KScriptInterface::getCurrentUser() {
    // The stored index is checked against the profiles here, so callers get either a usable index
    // or a negative number and need no range test of their own.
    return KGameGlobal::currentProfile(prefs_.get());
}

// A stored name may hold anything the file held: it is read as one line of printable text.
VR50::str KScriptInterface::getUserName(int index) {
    return VR50::OneLine(prefs_->GetValue("name", "", index));
}

VR50::str KScriptInterface::getCurrentUserName() {
    const int user = getCurrentUser();
    return user >= 0 ? getUserName(user) : VR50::str();
}

bool KScriptInterface::useCustomCursor() {
    // A missing value counts as 0, so the custom cursor is the default.
    return prefs_->GetInt("setSystemCursor", 0, getCurrentUser()) == 0;
}

bool KScriptInterface::isFullScreen() const {
    VR50::TPlatform* platform = VR50::TPlatform::Get();
    return platform != nullptr && platform->IsFullScreen();
}

bool KScriptInterface::isLetterbox() const {
    VR50::TPlatform* platform = VR50::TPlatform::Get();
    return platform != nullptr && platform->IsLetterbox();
}

void KScriptInterface::saveFullscreenState() {
    // Stores what the platform reports now, not what was asked for. Without a platform that is 0,
    // windowed.
    prefs_->SetInt("fullscreen", isFullScreen() ? 1 : 0, kCommon, true);
}

void KScriptInterface::applyUserSettings() {
    applyDisplayMode();
    applySoundLevels();
    addCursorWindow();
    writeFlashVolume();
}

void KScriptInterface::applyDisplayMode() {
    // A first start, with nothing stored, is full screen without letterbox. Only a stored 1
    // switches either on.
    const bool full = prefs_->GetInt("fullscreen", 1, kCommon) == 1;
    const bool box = prefs_->GetInt("letterbox", 0, kCommon) == 1;
    if (VR50::TPlatform* platform = VR50::TPlatform::Get())
        platform->SetDisplayMode(kFullScreenWidth, kFullScreenHeight, full, box, 0);
}

void KScriptInterface::addCursorWindow() {
    // A second call does nothing while a window exists. The window made here belongs to this
    // object, and its destructor deletes it.
    if (cursor_ != nullptr || !ScriptHooksStore().makeCursorWindow) return;
    cursor_ = ScriptHooksStore().makeCursorWindow();
    if (cursor_ == nullptr) return;
    if (VR50::TWindowManager* wm = VR50::TWindowManager::Instance()) wm->AddTopWindow(cursor_);
}

void KScriptInterface::applySoundLevels() {
    VR50::TSoundManager* sound = VR50::TSoundManager::Instance();
    if (sound == nullptr) return;
    // Divided as a float: a level of 750 gives 0.75, where integer division would give 0. Group 0
    // takes the effects level and group 1 the music level; muting goes through the master volume,
    // so both levels survive it.
    sound->SetGroupVolume(
        0, float(prefs_->GetInt("soundlevel", kDefaultLevel, getCurrentUser())) / 1000.0f);
    sound->SetGroupVolume(
        1, float(prefs_->GetInt("musiclevel", kDefaultLevel, getCurrentUser())) / 1000.0f);
    sound->SetMasterVolume(prefs_->GetInt("soundoff", 0, getCurrentUser()) == 0 ? 1.0f : 0.0f);
}

void KScriptInterface::commitNewProfileFile() {
    prefs_->CommitNewFile();
}

void KScriptInterface::writeFlashVolume() {
    if (!g_scriptInterface) return;
    VR50::TGameState* hub = VR50::TGameState::Instance();
    const bool muted = hub != nullptr && hub->QueryMuteGame();
    // The movies' scale is a tenth of the stored one, cut to a whole number: 750 gives 75 and 755
    // also gives 75. Muting publishes 0 and leaves the stored level alone.
    const int volume =
        muted ? 0 : prefs_->GetInt("soundlevel", kDefaultLevel, getCurrentUser()) / 10;
    publishFlashVolume("FLASH_mvolume", volume);
}

VR50::str KScriptInterface::flashVolumeRow(const char* label, int volume) {
    return VR50::str::Format("%s%s%s%d%s", kRowHead, label, kRowMiddle, volume, kRowTail);
}

void KScriptInterface::publishFlashVolume(const char* label, int volume) {
    const VR50::str text = flashVolumeRow(label, volume);
    VR50::TPlatform* platform = VR50::TPlatform::Get();
    VR50::TStringTable* strings = platform != nullptr ? platform->GetStringTable() : nullptr;
    // The file's length is looked at before a byte is read: one longer than any row the game
    // writes is not read at all.
    std::string held;
    const VR50::TFileRead got = VR50::ReadFileUpTo(kFlashVolumeFile, kMostVolumeFileBytes, held);
    // The file may be written when it is missing, empty or holds exactly one of the game's rows. A
    // read that was cut short or failed counts as foreign, since its content is not known.
    const bool own = got == VR50::TFileRead::kNoFile ||
                     (got == VR50::TFileRead::kRead && (held.empty() || IsOwnVolumeRow(held)));
    if (!own) {
        // Another program's or the player's file (more rows, another size, one that does not
        // read): kept as it is. The movies get their volume all the same.
        if (!flashVolumeKeptTold_) {
            flashVolumeKeptTold_ = true;
            VR50::LogWarning("%s %s; it is kept as it is, and the movies' volume is set without it",
                             VR50::ResolvePath(kFlashVolumeFile, false).c_str(),
                             got == VR50::TFileRead::kCutShort
                                 ? "cannot be read"
                                 : "holds more than the volume row the game writes there");
        }
        if (strings != nullptr) strings->AddRows(text.c_str(), std::size_t(text.ByteLength()));
        return;
    }
    // Most starts find the row they would write: the file is left as it is, and no start waits
    // for the disk to take the same bytes again.
    if (held != text.c_str()) {
        // A failure is logged by the file layer, once.
        VR50::TFile file;
        if (!file.Open(kFlashVolumeFile, VR50::kFileWrite)) return;
        const bool written = file.WriteString(text) == text.ByteLength();
        // Close stands first in the test so that it runs even after a short write; a failing close
        // counts as a failed write.
        if (!file.Close() || !written) return;
    }
    // Reached for an unchanged file too, because the string table needs the row whether or not it
    // had to be written again.
    if (strings != nullptr) (void)strings->LoadSpreadsheetXml(kFlashVolumeFile);
}

void KScriptInterface::recordGameResult(int score, bool lastLevel, bool allExpert, bool tokens,
                                        bool decorations, bool colours, bool venueMedal,
                                        int venueIndex) {
    medals_->AddLocalScore(score, true, "");
    // Each row ties a condition to the medal's number and the flag handed to AddMedal, so several
    // medals can be earned by one result.
    const struct {
        bool earned;
        int number;
        int flag;
    } kMedals[] = {
        {lastLevel, 1, 0}, {allExpert, 2, 1}, {tokens, 3, 0}, {decorations, 4, 0}, {colours, 5, 0},
    };
    for (const auto& medal : kMedals) {
        if (medal.earned) medals_->AddMedal(MedalId(medal.number), medal.flag, kMedalGameData);
    }
    // Five venue medals follow the first five; an index outside them names no medal.
    if (venueMedal && venueIndex >= 0 && venueIndex < kNumMedals - 5)
        medals_->AddMedal(MedalId(6 + venueIndex), 0, kMedalGameData);
    if (VR50::TGameState* hub = VR50::TGameState::Instance())
        hub->SetStateInt("LastGameHiScore", score);
}

bool KScriptInterface::recordLevelReport(const KGameResult& report) {
    // Into the table of the level's difficulty, whichever a screen has selected since.
    const int selected = gameMode_;
    SetCurrentGameMode(report.hard ? 1 : 0);
    recordGameResult(report.globalScore, report.lastLevel, report.allExpert, report.tokens,
                     report.decorations, report.colours, report.venueComplete, report.venue - 1);
    // Puts the screen's own selection back. Without this, finishing a hard level would leave later
    // high-score requests in the hard mode.
    SetCurrentGameMode(selected);
    return medals_->GetUnsavedPath().IsEmpty();
}

// Applies the stored choice without changing it, unlike ToggleCustomCursor, so it suits a change
// of profile.
void KScriptInterface::updateCursorChoice() {
    RunHook(useCustomCursor() ? ScriptHooksStore().loadCursors : ScriptHooksStore().resetCursors);
    RunHook(ScriptHooksStore().updateCursor);
}
