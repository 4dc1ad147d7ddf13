// The venue map (window type "DialogMetaMap"): the screen between levels on which the player
// picks one of the five venues and a level of it. The map's artwork (background, clickable venue
// pictures and their highlights) is a small sprite tree under the default game logic; the level
// buttons "1" to "10", "selectimage", "seeDet" and "replay" are windows of the screen script.
//
// Which levels are open (a level is open when the previous one was won at the chosen difficulty,
// level 1 always; a level whose file the game does not ship stays shut), which venues can be
// entered, the outlined labels of the selected level and its details dialog, the level-button
// layout files ("metamap/btnpos%d.csv", written to "user:btnpos%d.csv" by the layout editor) all
// live here.
//
// The script functions it registers (selectVenue, selectLevel, EngrayButton, isUnlockedHard,
// isUnlockedExpert, selectDificult, showDetail, hideDetail, selectMe, and isSelectedLevelOpen
// for the script's Play) reach this window through a binder that the window releases when it
// goes: a later call answers nil and touches nothing.
// The layout editor keys (s f e d l k + -) and the unlock-all key (u) work only in cheat mode.
//
// Main thread only.
#pragma once

#include <map>
#include <memory>

#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/screen/GameWindowIdentity.h"
#include "game/screen/KWindow.h"

class KEntityInput;
class KGameSprite;
class KReplay;
class KTutorial;

namespace VR50 {
class TButton;
class TTexture;
}  // namespace VR50

class KDialogMetaMap : public KWindow {
    GAME_WINDOW_IDENTITY(KDialogMetaMap, KWindow)

public:
    // What a level button shows.
    enum class LevelLook { kOff, kOpen, kWon, kExpert };

    static constexpr int kVenues = 5;
    static constexpr const char* kDetailsScript = "scripts/details.lua";

    // Shared by every map window; they outlive a window.
    static int layoutStep;

    KDialogMetaMap();
    ~KDialogMetaMap() override;

    void PostChildrenInit(VR50::TWindowStyle& style) override;
    bool OnMouseDown(int* point) override;
    bool OnMouseMove(int* point) override;
    bool OnKeyDown(char key, int modifiers) override;

    // ---- script functions ----
    void selectVenue(int venue);
    void selectLevel(int level);
    void EngrayButton(const VR50::str& name);
    // Greys the "hard" button while the venue on show keeps its hard mode shut (normal mode
    // only), and gives it back its look once the venue's last level is won.
    void refreshHardButton();
    bool isUnlockedHard();
    bool isUnlockedExpert() { return true; }
    void selectDificult(int difficulty);
    void showDetail();
    void hideDetail();
    void selectMe(const VR50::str& name);
    // The level in "gCurrentLevel" can be started (its stone is not locked); the map's Play asks
    // this before it opens the loading dialog.
    bool isSelectedLevelOpen();

    // ---- selection rules ----
    // Level i (1 to kLevelsPerVenue) of venue v at difficulty d (0 normal, 1 hard).
    bool isLevelOpen(int venue, int i, int difficulty) const;
    bool isLevelWon(int venue, int i, int difficulty) const;
    LevelLook levelLook(int venue, int i, int difficulty) const;
    static const char* lookTexture(LevelLook look);
    // A level that the game ships a level file for at that difficulty.
    static bool isLevelShipped(int level, int difficulty);
    bool isVenueOpen(int venue);
    void refreshLevelButtons(int venue);
    // A closed venue's sign looks closed: dimmed, with the padlock "metamap/lock" (its child
    // named "lock"); an open one as drawn. Asked with every refresh of the level buttons.
    void refreshVenueSigns();
    void applyDifficulty();
    void unlockAll();
    static int lastVenue();
    static int lastHardVenue();
    static int selectedDifficulty();

    // ---- artwork ----
    bool isZoomedOut() const;
    VR50::str mapAssetName(const VR50::str& name) const;
    VR50::str placementName(const VR50::str& name) const;
    std::shared_ptr<KGameSprite> findHighlight(const VR50::str& key) const;

    // ---- layout ----
    void loadButtonLayout(int venue);
    void saveButtonLayout();
    static VR50::TButton* findButton(VR50::TWindow* window, const VR50::str& name);
    static void setButtonPosition(std::map<VR50::str, VR50::TVec2>& positions,
                                  const VR50::str& name, VR50::TVec2 position);
    const std::map<VR50::str, VR50::TVec2>& getButtonPositions() const { return buttonPositions; }
    // The button picked with selectMe, while it lives.
    static VR50::TButton* getPickedButton();

    // ---- labels ----
    void updateLevelLabels();
    void setScriptGlobals(std::map<VR50::str, VR50::str> globals);
    void setScriptGlobal(const VR50::str& name, const VR50::str& value);

    // A global of the window script read as a number (0 when nil), and set.
    static double scriptNumber(const char* name);
    static void setScriptNumber(const char* name, double value);

    int getVenue() const { return venue; }
    bool isAllUnlocked() const { return allUnlocked; }
    const std::shared_ptr<KEntityInput>& getRootEntity() const { return rootEntity; }
    const std::shared_ptr<KTutorial>& getTutorial() const { return tutorial_; }
    const std::shared_ptr<KGameSprite>& getVenueSprite(int venueNumber) const {
        return venueSprites[venueNumber - 1];
    }

private:
    struct Binder;
    void registerScriptFunctions();
    void moveLayout(int dx, int dy);

    int venue = 1;
    bool allUnlocked = false;
    std::shared_ptr<KReplay> cheatKeys;
    // The map's tutorial layer (its dialogs and the root of its sprites), made with the map.
    std::shared_ptr<KTutorial> tutorial_;
    std::shared_ptr<KEntityInput> rootEntity;
    std::shared_ptr<KGameSprite> mapSprite;
    std::shared_ptr<KGameSprite> venueSprites[kVenues];
    std::map<VR50::str, std::shared_ptr<KGameSprite>> venueHighlights;
    std::map<VR50::str, VR50::TVec2> buttonPositions;
    std::shared_ptr<Binder> binder_;
};
