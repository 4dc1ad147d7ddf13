// The main menu in the first frames after a start, as a player meets it: every button clicked at
// once opens its screen, also while the desktop takes the window's focus away and gives it back
// (as it does while the window appears and goes full screen); and losing the focus pauses only a
// level being played: every other screen shows no pause card over itself.
#include <string>
#include <vector>

#include "GameRunSupport.h"
#include "core/assets/AssetLoader.h"
#include "game/app/GameEntry.h"
#include "game/core/KGameLogic.h"
#include "game/core/KScriptInterface.h"
#include "game/entity/KGameState.h"

namespace {

using namespace game_run;

// The game's own time after which a screen that has not opened never will.
constexpr Uint32 kOpenLimitMs = 30000;

constexpr int kOptionsX = 433, kOptionsY = 621;

struct Button {
    const char* name;
    int x, y;
    const char* opens;  // the top level once it has opened
    bool loads;         // it shows the loading card for its art first
};

class MenuFirstFrames : public GameRun {
protected:
    MenuFirstFrames() { menuEffects_ = true; }

    void MakePlayer(const char* name) {
        RunGame([&](int n) {
            if (n == 5) KScriptInterface::getInstance()->CreateNewUser(name);
            return n < 10;
        });
    }

    // Each button is clicked on one of the first frames; the focus goes on the next frame and
    // comes back on the one after. Once the screen is up, the art the start queued for later is
    // still loading: a screen with a loading card waits for its own art, not behind all of that.
    void ClickInTheFirstFrames(const std::vector<Button>& buttons) {
        for (const Button& button : buttons) {
            for (int at : {1, 3}) {
                SCOPED_TRACE(std::string(button.name) + " clicked on frame " + std::to_string(at));
                bool opened = false;
                size_t stillQueued = 0;
                RunGame([&](int n) {
                    // The question is whether the first press is taken: it is given once.
                    if (n == at) {
                        const Button b = button;
                        ActOnce(
                            b.name, [b] { Click(b.x, b.y); }, [b] { return TopName() == b.opens; });
                    }
                    if (n == at + 1)
                        Act(
                            "the focus lost", [] { Post(VR50::kEventActivate, 0); }, Taken);
                    if (n == at + 2)
                        Act(
                            "the focus back", [] { Post(VR50::kEventActivate, 1); }, Taken);
                    if (TopName() != button.opens) return !PlayedLongerThan(kOpenLimitMs);
                    opened = true;
                    if (VR50::TLoader* loader = VR50::TLoader::Instance()) {
                        stillQueued = loader->GetQueueLength();
                    }
                    return false;
                });
                EXPECT_TRUE(opened) << screens_.Path();
                EXPECT_FALSE(screens_.Saw("pausemenu")) << screens_.Path();
                if (button.loads) {
                    EXPECT_GT(stillQueued, 0u) << "the loading card waited for the catalogue";
                }
            }
        }
    }

    static bool LogicPaused() {
        return KGameLogic::getDefault()->getGameState()->getCurrent() != 0;
    }
};

TEST_F(MenuFirstFrames, EveryButtonOpensItsScreenAtOnce) {
    ClickInTheFirstFrames({
        {"Play (no player yet)", kPlayX, kPlayY, "chooseplayer", false},
        {"Credits", 512, 422, "credits", false},
        {"Quit", 512, 510, "yesnobox", false},
        {"Options", kOptionsX, kOptionsY, "optionsmenu", true},
        {"High Scores", 591, 621, "hiscorescreen", true},
    });
    // "Change player" shows once there is a player.
    MakePlayer("robin");
    ClickInTheFirstFrames({{"Change player", 512, 560, "chooseplayer", false}});
}

// Losing the focus on each screen the menu leads to: only the game screen has a level to pause,
// and it shows the pause card; every other screen stays as it is, its logic running. The menu's
// loading card is held up by the loader's work lock until the focus has gone.
TEST_F(MenuFirstFrames, OnlyALevelPausesWhenTheFocusGoes) {
    struct Case {
        const char* screen;  // the top level when the focus goes
        int x, y;            // the menu's button that leads there; none for the menu itself
        bool holdLoads;      // the loading card stays up while the loader is held
        const char* after;   // the top level once the focus has gone
        bool paused;
    };
    const Case cases[] = {
        {"mainmenu", -1, -1, false, "mainmenu", false},
        {"loading", kOptionsX, kOptionsY, true, "loading", false},
        {"optionsmenu", kOptionsX, kOptionsY, false, "optionsmenu", false},
        {"credits", 512, 422, false, "credits", false},
        {"yesnobox", 512, 510, false, "yesnobox", false},
        {"chooseplayer", kPlayX, kPlayY, false, "chooseplayer", false},
        {"game", -1, -1, false, "pausemenu", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        VR50::TLoader* held = nullptr;
        int reached = 0;
        std::string after;
        bool paused = false;
        RunGame([&](int n) {
            if (n == 5 && c.holdLoads) {
                held = VR50::TLoader::Instance();
                if (held != nullptr && !held->GetWorkLock().Lock()) held = nullptr;
            }
            if (n == 10) {
                if (c.x >= 0) {
                    const Case k = c;
                    PressAct(std::string("the menu's way to ") + k.screen, k.x, k.y,
                             [k] { return TopName() == k.screen; });
                }
                if (std::string(c.screen) == "game") StartLevelFromMenu();
            }
            // The loader goes free before the run ends: its thread stops at the end.
            const auto end = [&] {
                if (held != nullptr) held->GetWorkLock().Unlock();
                held = nullptr;
                return false;
            };
            if (PlayedLongerThan(kOpenLimitMs)) return end();
            if (n < 10) return true;
            if (reached == 0) {
                if (TopName() == c.screen) {
                    reached = n;
                    // What the focus loss makes is read ten frames on.
                    Act(
                        "the focus lost", [] { Post(VR50::kEventActivate, 0); }, Taken);
                }
                return true;
            }
            if (n < reached + 10) return true;
            after = TopName();
            paused = LogicPaused();
            return end();
        });
        ASSERT_GT(reached, 0) << "the screen did not open";
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(paused, c.paused);
    }
}

}  // namespace
