// A run of the real game whose editor screens install their hooks: the run's end forgets them
// and the device callbacks, so the other tests of the program start clean.
#pragma once

#include "game/editor/KGameEditor.h"
#include "game/hud/KButton.h"
#include "game/screen/GameRunSupport.h"
#include "support/DeviceCallbacks.h"

namespace game_run {

// The garden level 1 leaves the player: its two starting pots, as the level's end saves them.
inline const char* const kGardenOfLevelOne =
    "<Version><mapobjects>"
    "<pot1><loc><x>200</x><y>312</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot1><loc><x>200</x><y>520</y></loc><standPos>1</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "</mapobjects></Version>";

class EditorGameRun : public GameRun {
protected:
    void TearDown() override {
        test_support::ForgetDeviceCallbacks();
        KGameEditor::setHooks({});
        KButton::setPotDescriptionHook(nullptr);
        GameRun::TearDown();
    }

    // One step's wait on the game, counted in `tries` (zero when the step began): it goes on while
    // the step is young in frames or in the game's own time, since a step that waits on ticks,
    // flights or the loader takes more frames when still frames cost next to nothing.
    bool KeepWaiting(int& tries, int frames) {
        if (tries++ == 0) waitFrom_ = PlayedMs();
        return tries < frames || PlayedMs() - waitFrom_ < kStepWaitMs;
    }

private:
    static constexpr Uint32 kStepWaitMs = 60000;
    Uint32 waitFrom_ = 0;
};

}  // namespace game_run
