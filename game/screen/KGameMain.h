// The root game entity of one level run, made by the game window under the "default" logic. It
// builds the level's tree (tutorial layer, stage), decides whether the level opens in the shop
// (the player's editor), switches between edit mode and play, keeps the skip-tutorial button's
// state, ends a won level (comic or next level) and offers two developer keys in cheat mode.
//
// The stage, the tutorial layer, the editors and the level-editor overlay are other groups'
// entities; the main object reaches them through the small interfaces below and makes them
// through the factories in KGameMain::Services, which those groups install. Without a factory
// the part is absent and the operations that need it do nothing.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "core/base/str.h"
#include "game/core/Venues.h"
#include "game/entity/KEntityInput.h"

// What the main object uses of the level stage.
class KMainStage {
public:
    virtual ~KMainStage() = default;
    virtual std::shared_ptr<KEntityInput> getEntity() = 0;
    // With checkOnly the stage loads and validates the level and goes no further; false when
    // the level has an error (shown as the level error).
    [[nodiscard]] virtual bool startLevel(bool checkOnly) = 0;
    virtual int getCurrentLevel() = 0;
    virtual void saveGameData() = 0;
    virtual void stopLevelSound() = 0;
    virtual void setTutorialSkipped(bool skipped) = 0;
    // The level clock runs again and its hint shows (a tutorial ended).
    virtual void onTutorialEnded() = 0;
    // Edit mode ended; a level that waited for its editor begins play.
    virtual void onEditModeLeft() {}
};

// What the main object uses of an editor (the plain one or the player's shop).
class KMainEditor {
public:
    virtual ~KMainEditor() = default;
    virtual std::shared_ptr<KEntityInput> getEntity() = 0;
    virtual bool isUserEditor() const = 0;
    // Keeps the stage and adds it as the editor's child at depth 0.
    virtual void attachStage(const std::shared_ptr<KEntityInput>& stage) = 0;
    virtual void buildEditor() = 0;
    virtual void finishEditing() = 0;
    virtual void onLeaveEditMode() = 0;
    // Feeds the editor's continue button the deselect event.
    virtual void deselectButton() = 0;
    // The level's intro is over: editing begins.
    virtual void startShopPhase() {}
};

class KGameMain : public KEntityInput {
public:
    static constexpr char kKeyLevelEditor = 0x45;  // E
    static constexpr char kKeyEditMode = 0x51;     // Q
    static constexpr const char* kSkipButtonName = "skip_tutorial";
    // The input backdrop's depth under the tutorial layer (the stage is at 0).
    static constexpr int kBackgroundDepth = 5;

    struct Services {
        std::function<std::shared_ptr<KMainStage>(const std::shared_ptr<KGameMain>&)> makeStage;
        std::function<std::shared_ptr<KMainEditor>(const std::shared_ptr<KGameMain>&, bool user)>
            makeEditor;
        // The run's tutorial layer (a fresh one per run); a plain entity without it.
        std::function<std::shared_ptr<KEntityInput>()> makeTutorial;
        // The level-editor overlay over the tutorial layer, and how it opens and closes.
        std::function<std::shared_ptr<KEntityInput>(const std::shared_ptr<KEntityInput>&)>
            makeLevelEditor;
        // The skip-tutorial button under the main object (named kSkipButtonName), whose click
        // runs the callback.
        std::function<std::shared_ptr<KEntityInput>(std::function<void()> onClick)> makeSkipButton;
        // The confirm box: OK and cancel callbacks.
        std::function<void(const VR50::str& text, std::function<void()> ok,
                           std::function<void()> cancel)>
            confirm;
        // Feeds a button's state machine: 4 deselect, 5 select.
        std::function<void(const std::shared_ptr<KEntityInput>& button, int event)> buttonEvent;
        // The tutorial's state change (empty name: back to idle).
        std::function<void(const VR50::str& state)> setTutorialState;
    };
    static void setServices(Services services);
    static const Services& getServices();

    KGameMain() = default;
    ~KGameMain() override;

    // Builds the level run; with checkOnly only loads and validates the level: false when it has
    // an error. Otherwise always true.
    bool init(bool checkOnly);

    // The ways out of the level. Each closes the level's dialogs and stops its sound first; the
    // level's tree (tutorial, stage, HUD) goes with the game window that owns this object, when
    // the next screen replaces it.
    void goComic2();
    void goGame();
    void goMetaMap();
    // A won level's Continue: the venue's last level to its comic, any other to the next level.
    void onLevelEnd();
    // The stage found the level over (before its result dialog opens).
    void onLevelOver();

    void setEditMode(bool on, bool userEditor);
    void enterEditMode(bool userEditor);
    void leaveEditMode();
    bool createEditor(bool userEditor);
    bool createGameEditor();
    bool createGameEditorUser();
    bool isOnEditorMode() const { return editMode; }

    void startTutorial(const VR50::str& state, int delay, std::shared_ptr<KEntityUpdate> owner);
    void createSkipButton();
    // The stage closed the level's intro: a lesson pending on level 1 gets its skip button now,
    // one started later at once.
    void onIntroClosed();
    void onSkipButton();
    void endTutorial(bool finish);
    void removeSkipButton();
    void updateSkipButton(bool enabled);
    void finishEditing();
    // The stage closed the level's intro: the editor held now starts its editing.
    void startShopPhase();

    void onUpdate(int dt) override;
    bool onKeyDown(char key) override;

    std::shared_ptr<KMainStage> getStage() const { return stage.lock(); }
    const std::shared_ptr<KEntityInput>& getTutorial() const { return tutorial; }
    const std::shared_ptr<KMainEditor>& getEditor() const { return editor; }
    // Whether the level opens the shop after its intro: all but the first of a venue.
    static bool opensShop(int level) { return FirstLevelOfVenue(level) != level; }
    bool isLevelEditorOpen() const { return levelEditor != nullptr; }
    bool isSkipButtonPending() const { return skipButtonPending; }
    bool isSkipAsked() const { return skipAsked; }

private:
    std::shared_ptr<KGameMain> self();
    // Closes the level's dialogs, keeps a won level's results when asked, stops its sound.
    void leaveLevel(bool keepResults);

    std::weak_ptr<KMainStage> stage;
    std::shared_ptr<KMainStage> ownedStage;  // the run's stage; the tree holds its entity
    std::shared_ptr<KEntityInput> tutorial;
    std::shared_ptr<KEntityInput> levelEditor;
    std::shared_ptr<KMainEditor> editor;
    std::shared_ptr<KEntityInput> skipButton;
    bool editMode = false;
    bool skipButtonPending = false;
    bool skipAsked = false;
    bool introClosed = false;
    bool levelOver = false;
};
