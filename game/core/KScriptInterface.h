#pragma once

// The bridge between the screen scripts and the player's settings: player profiles, sound levels
// and mute, full screen and letterbox, the custom cursor, the game mode and the medals kept by
// the high-score client.
//
// Made once by the init callback (create, then applyUserSettings) and deleted by the shutdown
// callback (destroy). Its constructor registers 22 Lua globals in the window script's state,
// each holding the object weakly: after destroy they do nothing and answer nil. Names and other
// texts reach these functions as Lua values, never as Lua source.
//
// The game cursor and the custom cursor window belong to other parts of the game; they are
// reached through Hooks, installed at start-up (an empty hook does nothing).
//
// Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "core/base/str.h"

namespace VR50 {
class TLdHiscores;
class TPrefsDB;
class TWindow;
}  // namespace VR50

struct KGameResult;

class KScriptInterface {
public:
    // The profile chooser shows five places; the store never holds more.
    static constexpr int kMaxProfiles = 5;

    struct Hooks {
        // The game cursor: load the custom cursor images, go back to the system cursor, and
        // show whichever is chosen.
        std::function<void()> loadCursors;
        std::function<void()> resetCursors;
        std::function<void()> updateCursor;
        // Makes the custom cursor window (the caller adds it to the top windows).
        std::function<VR50::TWindow*()> makeCursorWindow;
        // Clears the custom cursor window's image before it is deleted.
        std::function<void(VR50::TWindow*)> clearCursorImage;
    };

    static constexpr int kNumGameModes = 2;
    static constexpr int kNumMedals = 10;
    static constexpr int kFullScreenWidth = 1024;
    static constexpr int kFullScreenHeight = 768;

    ~KScriptInterface();
    KScriptInterface(const KScriptInterface&) = delete;
    KScriptInterface& operator=(const KScriptInterface&) = delete;

    // Deletes any previous instance, makes a new one and answers it. The instance is the game's
    // profile store and game-result recorder (KGameGlobal's prefs and recordResult hooks) until
    // it is destroyed. With holdNewProfileFile, a profile file made now (a first start) is
    // committed by commitNewProfileFile or at destroy, not while the game starts.
    static KScriptInterface* create(bool holdNewProfileFile = false);
    static void destroy();
    // Null before create and after destroy.
    static KScriptInterface* getInstance();

    // Process-wide; they outlive the instance.
    static void setHooks(Hooks hooks);

    // ---- script functions ----
    bool CheatsEnabled();
    bool ToggleFullScreen();
    bool ToggleLetterbox();
    void ToggleSoundMute();
    bool ToggleCustomCursor();
    void SetCurrentGameMode(int mode);
    int GetNumUsers();
    // At most kMaxProfiles: a further profile is refused (logged) and the current one stays.
    void CreateNewUser(VR50::str name);
    void SetCurrentUser(int index);
    void ChangeCurrentUserName(VR50::str name);
    void DeleteUser(int index);
    bool IsNameInUse(VR50::str name);
    void QuitToMainMenu();
    int NumMedalsToSubmit();
    int NumEarnedMedals();
    VR50::str GetMedalName(int index);
    int GetMedalType(int index);
    VR50::str GetMedalGameMode(int index);
    VR50::str GetMedalGameData(int index);
    VR50::str GetLDGameModeName(int index);
    VR50::str GetLDMedalName(int index);
    bool isSetDifficulty();

    // ---- for game code ----
    VR50::TPrefsDB* getPrefs() const { return prefs_.get(); }
    VR50::TLdHiscores* getMedalData() const { return medals_.get(); }
    // What happened to the saved files, for the player to be told once each: what was reset at
    // start, that progress is not saved (from the start or from a later write the disk
    // refused; without the settings file's key, the settings file: one that could not be read,
    // or one read whole that holds no key), and that a save of the high scores failed.
    struct SaveNotice {
        enum Kind {
            kProgressReset,
            kScoresReset,
            kProgressNotSaved,
            kSettingsUnreadable,
            kSettingsWithoutKey,
            kScoresNotSaved
        };
        Kind kind;
        // The damaged file's new name, the file that cannot be written, or the settings file.
        VR50::str path;
    };
    std::vector<SaveNotice> takeSaveNotices();
    // Whether progress or the high scores stopped being saved after the start's notices were
    // taken: a write the disk refused later in the run, told where the player is.
    bool hasLateSaveNotice() const;
    VR50::TWindow* getCursor() const { return cursor_; }
    int getGameMode() const { return gameMode_; }
    // -1 when there is no current profile.
    int getCurrentUser();
    VR50::str getUserName(int index);
    VR50::str getCurrentUserName();
    bool useCustomCursor();
    bool isFullScreen() const;
    bool isLetterbox() const;
    void saveFullscreenState();
    // Display mode from the common values, sound levels, the cursor window, the flash volume.
    void applyUserSettings();
    // Its steps, for a start-up that shows its first frame before the flash volume is written.
    void applyDisplayMode();
    void addCursorWindow();
    void applySoundLevels();
    // Publishes the effects level as the movies' volume ("FLASH_mvolume"; see
    // publishFlashVolume).
    void writeFlashVolume();
    // Writes the one row of the label and level to "user:flashvolume.xml" (unless it holds that
    // row already) and loads it into the string table. A file there that holds anything but a
    // row the game writes (more rows, more bytes) is the player's: it is kept as it is, told
    // once in the log, and the row goes to the string table alone.
    void publishFlashVolume(const char* label, int volume);
    // The one spreadsheet row the movies read their volume from, exactly as it is written.
    static VR50::str flashVolumeRow(const char* label, int volume);
    // Commits the profile file create held (see there); nothing when none is held.
    void commitNewProfileFile();
    // Local score, medals and "LastGameHiScore" of a finished game. venueIndex 0 to 4 (the
    // venue less one) earns "bloom_medal6" to "bloom_medal10" when venueMedal is set.
    void recordGameResult(int score, bool lastLevel, bool allExpert, bool tokens, bool decorations,
                          bool colours, bool venueMedal, int venueIndex);
    // The game-result recorder the global store reports to: venue v (1 to 5) is index v - 1.
    // False when the scores' file could not be written.
    bool recordLevelReport(const KGameResult& report);

private:
    KScriptInterface();
    void registerScriptFunctions(const std::shared_ptr<KScriptInterface>& self);
    void updateCursorChoice();

    VR50::TWindow* cursor_ = nullptr;
    std::unique_ptr<VR50::TPrefsDB> prefs_;
    std::unique_ptr<VR50::TLdHiscores> medals_;
    int gameMode_ = 0;
    bool damageTold_ = false;
    bool unsavedTold_ = false;
    bool scoresUnsavedTold_ = false;
    bool flashVolumeKeptTold_ = false;
};
