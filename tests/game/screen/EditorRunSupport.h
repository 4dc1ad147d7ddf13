// A run of the real game whose editor screens install their hooks: the run's end forgets them
// and the device callbacks, so the other tests of the program start clean.
#pragma once

#include "game/editor/KGameEditor.h"
#include "game/hud/KButton.h"
#include "game/screen/GameRunSupport.h"
#include "support/DeviceCallbacks.h"

namespace game_run {

class EditorGameRun : public GameRun {
protected:
    void TearDown() override {
        test_support::ForgetDeviceCallbacks();
        KGameEditor::setHooks({});
        KButton::setPotDescriptionHook(nullptr);
        GameRun::TearDown();
    }
};

}  // namespace game_run
