// The route every real-game run's acts go through, on a made-up screen: a press the screen loses
// is given again until the screen answers, an act chosen afresh at each try finds the way the
// screen offers then, nothing is given again once answered or off its screen, and a route that
// never gets its answer stops with a report of its last act and the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameRunSupport.h"

namespace route_test {

using game_run::Route;
using game_run::RouteStep;
using game_run::RouteSteps;

// A screen that loses the first `lost` presses, then opens `to` on the next one.
struct FakeScreen {
    std::string top = "menu";
    int lost = 0;
    int presses = 0;

    void Press(const std::string& to) {
        ++presses;
        if (presses > lost) top = to;
    }
};

// Feeds `frames` frames of 16 ms to the route; answers false once it has stalled.
bool Frames(Route& route, int frames, Uint32* ms) {
    for (int i = 0; i < frames; ++i) {
        *ms += 16;
        if (!route.Frame(*ms)) return false;
    }
    return true;
}

struct LostCase {
    const char* name;
    int lost;
};

class RouteLostPresses : public ::testing::TestWithParam<LostCase> {};

TEST_P(RouteLostPresses, AreGivenAgainUntilTheScreenAnswers) {
    FakeScreen screen;
    screen.lost = GetParam().lost;
    Route route([&] { return "top '" + screen.top + "'"; });
    Uint32 ms = 0;
    route.Act(
        "Options", [&] { screen.Press("options"); }, [&] { return screen.top == "options"; },
        [&] { return screen.top == "menu"; });
    ASSERT_TRUE(Frames(route, 400, &ms)) << route.Report();
    EXPECT_FALSE(route.Waiting());
    EXPECT_EQ(screen.top, "options");
    EXPECT_EQ(screen.presses, GetParam().lost + 1) << "nothing is given once answered";
    EXPECT_EQ(route.Answers(), 1);
}

INSTANTIATE_TEST_SUITE_P(Route, RouteLostPresses,
                         ::testing::Values(LostCase{"None", 0}, LostCase{"TheFirst", 1},
                                           LostCase{"Five", 5}),
                         [](const ::testing::TestParamInfo<LostCase>& c) {
                             return std::string(c.param.name);
                         });

// Each try chooses its press from what the screen offers then: a button switched off between the
// step's start and its first press (a lesson's own time) sends the next try the other way.
TEST(Route, AnActChosenAtEachTryFindsTheWayTheScreenOffersThen) {
    bool pauseOn = false;  // the lesson switched Pause off before the first press
    std::vector<std::string> given;
    std::string top = "game";
    Route route([&] { return top; });
    Uint32 ms = 0;
    route.Act(
        "Pause",
        [&] {
            if (pauseOn) {
                given.push_back("pause");
                top = "pausemenu";
            } else {
                given.push_back("skip");
                pauseOn = true;  // the lesson skipped gives Pause back
            }
        },
        [&] { return top == "pausemenu"; }, [&] { return top == "game"; });
    ASSERT_TRUE(Frames(route, 400, &ms)) << route.Report();
    EXPECT_EQ(given, (std::vector<std::string>{"skip", "pause"}));
}

// While the screen the act was given on is gone (a screen on its way in), nothing is given again.
TEST(Route, NothingIsGivenAgainOffItsScreen) {
    int presses = 0;
    std::string top = "loading";
    Route route([&] { return top; });
    Uint32 ms = 0;
    route.Act(
        "Play", [&] { ++presses; }, [&] { return top == "game"; }, [&] { return top == "map"; });
    ASSERT_TRUE(Frames(route, 300, &ms));
    EXPECT_EQ(presses, 1);
    top = "game";
    ASSERT_TRUE(Frames(route, 1, &ms));
    EXPECT_FALSE(route.Waiting());
}

// An answer that never comes stops the route, which says what it gave and where it stood.
TEST(Route, AStalledRouteReportsItsLastActAndTheScreen) {
    Route route([] { return std::string("top window 'game', lesson step 'TUTORIAL_GOAL'"); });
    Uint32 ms = 0;
    route.Act(
        "Pause in level 1", [] {}, [] { return false; }, [] { return true; });
    EXPECT_FALSE(Frames(route, 10000, &ms));
    EXPECT_TRUE(route.Stalled());
    EXPECT_GT(ms, Route::kStallMs);
    const std::string report = route.Report();
    EXPECT_NE(report.find("'Pause in level 1'"), std::string::npos) << report;
    EXPECT_NE(report.find("top window 'game'"), std::string::npos) << report;
    EXPECT_NE(report.find("lesson step 'TUTORIAL_GOAL'"), std::string::npos) << report;
    EXPECT_GT(route.Tries(), 10) << report;
}

// A table of steps: each waits for its screen, then acts until answered; the route ends with the
// last answer.
TEST(Route, StepsRunInOrderEachUntilAnswered) {
    FakeScreen screen;
    screen.lost = 2;
    Route route([&] { return screen.top; });
    RouteSteps steps({
        {"Options", [&] { return screen.top == "menu"; }, 3, [&] { screen.Press("options"); },
         [&] { return screen.top == "options"; }},
        {"Done", [&] { return screen.top == "options"; }, 3, [&] { screen.top = "menu"; },
         [&] { return screen.top == "menu"; }},
    });
    Uint32 ms = 0;
    int frames = 0;
    while (frames++ < 2000) {
        ms += 16;
        if (!route.Frame(ms)) break;
        if (!steps.Frame(route)) break;
    }
    EXPECT_EQ(steps.Done(), steps.Count()) << route.Report();
    EXPECT_EQ(screen.top, "menu");
    EXPECT_EQ(screen.presses, 3);
}

}  // namespace route_test

namespace route_test {

using game_run::GameRun;

// A level opened and closed between two frames, as a loading screen with nothing left to load
// is: no frame ends with it on top, and the trail has it still, between the menu before and
// after it.
TEST_F(GameRun, TheScreenTrailHasALevelOpenedAndClosedBetweenTwoFrames) {
    // The game's own time the menu may take to come up: a stuck start's way out, never a slow
    // one's.
    constexpr Uint32 kMenuLimitMs = 30000;
    size_t before = 0;
    int pushedAt = 0;
    RunGame([&](int frame) {
        if (frame < 20) return true;
        if (pushedAt == 0) {
            if (game_run::TopName() != "mainmenu") return !PlayedLongerThan(kMenuLimitMs);
            pushedAt = frame;
            before = screens_.Mark();
            VR50::TWindowManager* manager = VR50::TWindowManager::Instance();
            auto* probe = new VR50::TModalWindow();
            probe->SetName("probe");
            manager->PushModal(probe);
            manager->PopModal();
            return true;
        }
        return frame < pushedAt + 10;
    });
    ASSERT_GT(pushedAt, 0) << "no menu: " << screens_.Path();
    EXPECT_EQ(screens_.Names(before - 1),
              (std::vector<std::string>{"mainmenu", "probe", "mainmenu"}))
        << screens_.Path();
    EXPECT_EQ(screens_.Count("probe"), 1);
    EXPECT_EQ(screens_.Count("probe", before), 1);
    EXPECT_EQ(screens_.Count("probe", before + 1), 0);
}

}  // namespace route_test
