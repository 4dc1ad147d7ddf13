#pragma once

// The game's store of global game values and its only road to the current player's profile.
//
// Global variables are texts by name, filled by the level loader from the level document and
// written by gameplay code during the level; the next level load clears them. Profile values
// (level results, best and global scores, decorations bought) live in the engine's preferences
// database and are committed at every write, so they survive the program (but for
// setUserIntUncommitted's, and those written under a ProfileCommit, committed together).
// Progress belongs to a profile: without a current profile (see currentProfile) profile reads
// give their defaults and writes store nothing; it never goes to the installation's globals.
//
// The preferences database, the result recorder and the developer actions belong to other parts
// of the game (the script settings interface, the screens, the main object); they reach this
// class through Hooks, installed at start-up. Without a database, profile reads give their
// defaults and writes are dropped.
//
// A singleton held in a static shared pointer; main thread only.

#include <functional>
#include <map>
#include <memory>

#include "core/base/str.h"

namespace VR50 {
class TPrefsDB;
}

struct sDocumentData;

// What a finished level reports to the game-result recorder (medals, the last game's score).
struct KGameResult {
    int globalScore = 0;
    bool lastLevel = false;  // the level was level 50
    bool allExpert = false;  // every level 1 to 50 won within its expert time (normal keys)
    bool tokens = false;
    bool decorations = false;
    bool colours = false;
    bool venueComplete = false;
    int venue = 0;      // level / 10 when venueComplete, else 0
    bool hard = false;  // played at hard difficulty: the hard game mode's score table
};

class KGameGlobal {
public:
    struct Hooks {
        // The preferences database of the player profiles; null while there is none.
        std::function<VR50::TPrefsDB*()> prefs;
        // The script interface's game-result recorder; false when the score table's file could
        // not take the report (it is then recorded again at the next start).
        std::function<bool(const KGameResult&)> recordResult;
        // Queues a pop-up screen (title, text, pop-up script name under "scripts/").
        std::function<void(const VR50::str& title, const VR50::str& text, const VR50::str& script)>
            queuePopUp;
        // Reads the whole asset catalogue ("assets.csv", every group).
        std::function<void()> loadCatalogue;
        // Sets up one level in check mode under the default logic; false when it fails.
        std::function<bool(int level)> checkLevel;
    };

    static constexpr int kLastLevel = 50;

    virtual ~KGameGlobal();
    KGameGlobal(const KGameGlobal&) = delete;
    KGameGlobal& operator=(const KGameGlobal&) = delete;

    // Made on first use; registers the Lua global "needLoad" bound to the new object.
    static std::shared_ptr<KGameGlobal> getInstance();
    static void releaseInstance();
    // Registers "needLoad" in the game's script state as it is now: the object can outlive the
    // state it was first bound in (made before the window system, or by an earlier run).
    static void bindScriptGlobals();

    // Process-wide; they outlive the singleton.
    static void setHooks(Hooks hooks);
    static const Hooks& getHooks();

    // ---- global variables ----
    void clearValues();
    void setValue(const VR50::str& name, const VR50::str& text);
    // The stored text, or the default when the name is missing or its text is empty.
    VR50::str getValue(const VR50::str& name, const VR50::str& defaultValue) const;
    // The default for a missing or empty value, else atoi / atof of the text ("abc" gives 0).
    static int getInt(const VR50::str& name, int defaultValue);
    static float getFloat(const VR50::str& name, float defaultValue);

    // ---- current profile values ----
    // The profile progress belongs to: the database's current profile when its stored index
    // names one of the profiles, else -1 (none: a first start, or an index from a damaged or
    // edited file). Every profile read and write of the game asks this.
    static int currentProfile(VR50::TPrefsDB* prefs);
    static int currentProfile();

    // While one lives, profile writes are not committed one by one: all of them reach the file
    // in one commit when the outermost closes, so a process killed meanwhile keeps all of them
    // or none. For what belongs together, such as a won level's win and its results. A level
    // result stored under it goes to the result recorder (the score table) after that commit.
    class ProfileCommit {
    public:
        ProfileCommit();
        ~ProfileCommit();
        ProfileCommit(const ProfileCommit&) = delete;
        ProfileCommit& operator=(const ProfileCommit&) = delete;
    };

    static int getUserInt(const VR50::str& key, int defaultValue);
    static void setUserInt(const VR50::str& key, int value);
    // Stores the value without a commit of its own: it reaches the file with the next committed
    // write or when the database closes. For what a screen remembers for the player's comfort
    // (the shop's last tab), which may be written in a level's load: a commit waits for the
    // disk's flush on the main thread (195 ms once, two cores beside other work).
    static void setUserIntUncommitted(const VR50::str& key, int value);
    // A level number of the profile held to the campaign: the value of the key, `first` when it
    // is missing, and a value outside first..last (a save edited or damaged to 999 or -7) held
    // to the nearer end, so that every screen shows a level there is. The levels last played are
    // read only through this.
    static int getUserLevel(const VR50::str& key, int first = 1, int last = kLastLevel);
    static VR50::str getUserString(const VR50::str& key, const VR50::str& defaultValue);
    static void setUserString(const VR50::str& key, const VR50::str& text);

    // ---- level results and totals ----
    // 0 not won, 2 won, 3 won within the expert time.
    static int getLevelResult(int level, bool hard);
    // The last level of the venue (venue x 10) is won at normal difficulty.
    static bool isLevelWon(int venue);
    // Records a finished level when the score beats the stored best (see the source): the
    // level's values and its report to the result recorder reach the profile in one commit
    // (the open ProfileCommit's, or its own), and the recorder is given the report after it.
    void storeLevelResult(int score, int level, bool expert, int tokenTotal, int colourMatchTotal,
                          int decorationTotal);
    // Gives the recorder the report the current profile still holds: a run that ended after the
    // profile's commit and before the score table took the report. Called as a profile becomes
    // current; nothing when it holds none.
    static void recordHeldResult();
    int getTotalDecorationBought() const;
    void addTotalDecorationBought(int count);

    // ---- flags and cache ----
    void setPauseOnEvent(bool pause) { pauseOnEvent_ = pause; }
    bool getPauseOnEvent() const { return pauseOnEvent_; }
    std::shared_ptr<sDocumentData> getTutorialDocument() const { return tutorialDocument_; }
    void setTutorialDocument(std::shared_ptr<sDocumentData> document) {
        tutorialDocument_ = std::move(document);
    }

    // ---- cheats and tests ----
    // The settings flag "cheatmode".
    static bool isCheatMode();
    // In cheat mode: "a"/"A" checks all levels, "h"/"H" shows the cheat help; true when handled.
    bool onCheatKey(char key);
    // Sets up levels 1 to 20 in check mode; shows "the levels are good" when all succeed. The
    // level choice of the screen it runs over is left as it was.
    void checkAllLevels();
    // Whether the level about to start needs its venue's assets loaded (Lua "needLoad").
    bool needLoad();

    // Set by the replay cheat key, read by the stage at level start.
    bool replay = false;

private:
    KGameGlobal();

    std::shared_ptr<sDocumentData> tutorialDocument_;
    std::map<VR50::str, VR50::str> values_;
    bool pauseOnEvent_ = true;
};
