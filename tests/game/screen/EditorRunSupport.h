// A run of the real game whose editor screens install their hooks: the run's end forgets them
// and the device callbacks, so the other tests of the program start clean.
#pragma once

#include "game/core/KGameGlobal.h"
#include "game/core/KScriptInterface.h"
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

    // A shop reached with a garden brought from the levels before: on the run's frame 5 a fresh
    // player "Robin" on the easy difficulty who has won the levels from `firstWon` up to the one
    // before `level`, each leaving `garden` (the last with `score`, none when negative); on frame
    // 10 `level` started from the menu, whose shop opens after its intro. Given every frame.
    static void StartWithGarden(int frame, int level, const char* garden, int score = -1,
                                int firstWon = 1) {
        if (frame == 5) {
            KScriptInterface::getInstance()->CreateNewUser("Robin");
            for (int won = firstWon; won < level; ++won) {
                KGameGlobal::setUserInt(VR50::str::Format("win_level%d", won), 1);
                KGameGlobal::setUserString(VR50::str::Format("maplevel%d.xml", won), garden);
            }
            if (score >= 0) {
                KGameGlobal::setUserInt(VR50::str::Format("score_level%d", level - 1), score);
            }
            KGameGlobal::setUserInt("selected_difficulty", 0);
        }
        if (frame == 10) {
            lua_State* state = game::GameScriptState();
            lua_pushnumber(state, level);
            lua_setglobal(state, "gCurrentLevel");
            StartLevelFromMenu();
        }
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
