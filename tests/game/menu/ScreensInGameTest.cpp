// The game's own screens opened from the running game's main menu (SDL offscreen, real frames,
// the built asset tree): options, high scores with the submission dialog, the loading screen.
#include <functional>
#include <string>
#include <vector>

#include "game/core/KScriptInterface.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/KGameFlow.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowManager.h"

namespace {

using namespace game_run;
using namespace VR50;

constexpr int kOptionsX = 433, kOptionsY = 622;
constexpr int kHiscoresX = 591, kHiscoresY = 622;

class ScreensInGame : public GameRun {
protected:
    static std::string TopName() { return game::topModalName().c_str(); }
};

// Steps run one after another: each waits until the top modal level has its name, lets the
// screen settle for `settle` frames, then acts.
struct Step {
    const char* top;
    int settle;
    std::function<void()> act;
};

TEST_F(ScreensInGame, Explore) {
    std::vector<std::string> tops;
    const std::vector<Step> steps = {
        {"mainmenu", 10, [] { Shoot("menu"); Click(kOptionsX, kOptionsY); }},
        {"loading", 1, [] { Shoot("loading"); }},
        {"optionsmenu", 10, [] { Shoot("options"); MoveMouse(360, 282); }},
        {"optionsmenu", 3, [] { Shoot("options_tip"); Click(512, 544); }},
        {"mainmenu", 5, [] { Click(kHiscoresX, kHiscoresY); }},
        {"hiscorescreen", 10, [] { Shoot("hiscores"); Click(331, 624); }},
        {"hiscorescreen", 30, [] { Shoot("hiscores_global"); }},
    };
    size_t next = 0;
    int since = 0;
    RunGame([&](int frame) {
        if (next >= steps.size()) return false;
        if (TopName() != steps[next].top) {
            since = 0;
            return frame < 2000;
        }
        if (++since < steps[next].settle) return true;
        tops.push_back(TopName());
        steps[next].act();
        ++next;
        since = 0;
        return true;
    });
    EXPECT_EQ(next, steps.size());
}

}  // namespace
