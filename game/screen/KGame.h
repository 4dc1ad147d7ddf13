// The game window (window type "GameWindow"): when its children are initialised it makes the
// level run's main object under a fresh "default" logic. Script globals: "playSound" (bound to
// this window) and "isOnEditorMode" (bound to the main object); both answer nil once their
// object is gone.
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
    void playSound(const VR50::str& name);

private:
    struct Binder;
    std::shared_ptr<Binder> binder_;
};
