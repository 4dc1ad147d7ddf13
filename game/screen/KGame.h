// The game window (window type "GameWindow"): when its children are initialised it makes the
// level run's main object under a fresh "default" logic. Script globals: "playSound" (bound to
// this window) and "isOnEditorMode" (bound to the main object); both answer nil once their
// object is gone.
//
// The opaque picture its dialog draws under it at its own place and size (the screen's
// backdrop) goes to the level's scenery picture, which is then made over it; while that picture
// covers the window, the window hides the backdrop and the dialog leaves it out.
//
// The window owns its level run: the main object and with it the level's tree (tutorial,
// stage, HUD, dialogs) go with the window when the next screen replaces it.
//
// Main thread only.
#pragma once

#include <memory>

#include "game/screen/GameWindowIdentity.h"
#include "game/screen/KWindow.h"

class KGameMain;

class KGame : public KWindow {
    GAME_WINDOW_IDENTITY(KGame, KWindow)

public:
    KGame();
    ~KGame() override;

    static VR50::TWindow* create() { return Create(); }
    static VR50::TWindowClassId getFactory() { return ClassId(); }

    void PostChildrenInit(VR50::TWindowStyle& style) override;
    // Ends the level run of every game window now (the program's shutdown, before the game's
    // services go; the windows themselves go later with the window manager).
    static void releaseLevelRuns();
    bool HidesWhatIsBehind() const override;
    void playSound(const VR50::str& name);

private:
    struct Binder;
    std::shared_ptr<Binder> binder_;
    // The level run this screen shows: its tree (tutorial, stage, HUD, dialogs) lives exactly as
    // long as the screen, and goes with it when the next screen replaces it.
    std::shared_ptr<KGameMain> main_;
};
