// Every level with a lesson, played from the menu: from the moment its intro has gone, while its
// lesson runs there is always a way out of it, the Skip button or an enabled Pause; where the
// lesson runs in play, Skip (then OK on its question) ends it and the level plays on with its
// clock.
#include <ostream>
#include <string>

#include "game/core/KGameGlobal.h"
#include "game/core/KScriptInterface.h"
#include "game/core/ScriptBinding.h"
#include "game/editor/KGameEditorUser.h"
#include "game/level/KGameData.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/KPopUpTutorial.h"
#include "game/screen/KTutorial.h"
#include "game/screen/LessonSupport.h"
#include "game/screen/PlayerGardens.h"
#include "game/screen/ShopPassSupport.h"

namespace {

using namespace game_run;

// A stuck run's way out, in the game's own time (a slow machine's run takes no more of it).
constexpr Uint32 kWayOutRunLimitMs = 240000;

struct LessonLevel {
    int level;
    // The lesson runs on in play, where Skip is pressed; else it is all in the shop.
    bool lessonInPlay;
};

void PrintTo(const LessonLevel& param, std::ostream* out) {
    *out << "level " << param.level << (param.lessonInPlay ? ", lesson in play" : ", shop lesson");
}

std::string LevelName(const testing::TestParamInfo<LessonLevel>& info) {
    return "Level" + std::to_string(info.param.level);
}

class LessonWayOut : public GameRun, public testing::WithParamInterface<LessonLevel> {
protected:
    static std::shared_ptr<KButton> SkipButton(const std::shared_ptr<KGameMain>& main) {
        return main ? std::dynamic_pointer_cast<KButton>(
                          main->findChild(KGameMain::kSkipButtonName, -1))
                    : nullptr;
    }

    static bool PauseEnabled() {
        const VR50::TWindow* pause = KStage::findPauseButton();
        return pause != nullptr && (pause->GetFlags() & VR50::kWindowEnabled) != 0;
    }
};

TEST_P(LessonWayOut, SkipOrPauseWhileTheLessonRuns) {
    const LessonLevel param = GetParam();
    enum Phase { kIntro, kLesson, kSkipAsked, kAfterSkip, kDone };
    int phase = kIntro, at = 0, lessonFrames = 0, afterSkip = 0;
    int stuckFrames = 0;
    std::string stuckState;
    bool skipped = false, lessonEnded = false, clockRuns = false;
    ShopPass shop;
    RunGame([&](int n) {
        if (PlayedLongerThan(kWayOutRunLimitMs)) {
            ADD_FAILURE() << "stuck in phase " << phase << " on " << game::topModalName().c_str();
            return false;
        }
        if (n == 5) {
            KScriptInterface::getInstance()->CreateNewUser("Robin");
            for (int level = 1; level < param.level; ++level) {
                KGameGlobal::setUserInt(VR50::str::Format("win_level%d", level), 1);
                KGameGlobal::setUserString(VR50::str::Format("maplevel%d.xml", level),
                                           level_player::kGardenWithLevelTwosPotForTwo);
            }
            KGameGlobal::setUserInt("selected_difficulty", 0);
        }
        if (n == 10) {
            lua_State* state = game::GameScriptState();
            lua_pushnumber(state, param.level);
            lua_setglobal(state, "gCurrentLevel");
            StartLevelFromMenu();
        }
        if (n < 30) return true;
        const std::shared_ptr<KGameMain> main = FindGameMain();
        const std::shared_ptr<KStage> stage = RunningStage();
        const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
        if (phase == kIntro) {
            if (!IntroAtRest() || n < at + 8) return true;
            StartFromTheIntro();
            at = n;
            phase = kLesson;
            return true;
        }
        // Once the intro has gone, a running lesson always leaves a way out.
        const bool introGone = !PopUp("INTRO");
        if (introGone && tutorial && tutorial->isActive() && phase == kLesson) {
            ++lessonFrames;
            if (!SkipButton(main) && !PauseEnabled()) {
                ++stuckFrames;
                stuckState = tutorial->getState().c_str();
            }
        }
        VR50::TVec2 click;
        bool due = false;
        switch (phase) {
            case kLesson: {
                if (shop.next(main, &click, &due)) {
                    if (due && click.x >= 0) PlayerHands(int(click.x), int(click.y));
                    return true;
                }
                if (!stage || !stage->isPlaying() || !introGone) return true;
                if (!param.lessonInPlay) {
                    // The shop's lesson is over; play shows a while for the check above.
                    if (++afterSkip < 60) return true;
                    lessonEnded = !tutorial->isActive();
                    return false;
                }
                // Skip as soon as the lesson of play has shown its first box.
                if (!tutorial->isActive() || !tutorial->findPopUp(tutorial->getState())) {
                    return true;
                }
                const std::shared_ptr<KButton> skip = SkipButton(main);
                // Without the button the lesson is watched on: the check above counts it.
                if (!skip || n < at + 8 || stuckFrames > 30) return stuckFrames <= 30;
                const VR50::TVec2 point = FreePointOn(skip, nullptr);
                PressAct("the lesson's Skip", int(point.x), int(point.y),
                         [] { return PopUp("CONFIRM") != nullptr; });
                at = n;
                phase = kSkipAsked;
                return true;
            }
            case kSkipAsked: {
                const auto box = PopUp("CONFIRM");
                const auto ok = box ? box->findChild("confirm_button_ok", -1) : nullptr;
                if (!ok || n < at + 8) return true;
                AnswerOkAct();
                skipped = true;
                phase = kAfterSkip;
                return true;
            }
            case kAfterSkip:
                if (route_.Waiting() || ++afterSkip < 20) return true;
                lessonEnded = !tutorial->isActive();
                clockRuns = stage && stage->isPlaying() && !stage->getGameData()->isClockPaused();
                Shoot("lesson_way_out_level" + std::to_string(param.level));
                return false;
            default:
                return false;
        }
    });
    EXPECT_GT(lessonFrames, 0) << "the lesson ran";
    EXPECT_EQ(stuckFrames, 0) << "frames of the lesson with neither Skip nor Pause, last on "
                              << stuckState;
    EXPECT_TRUE(lessonEnded) << "the lesson is over";
    if (param.lessonInPlay) {
        EXPECT_TRUE(skipped) << "Skip was pressed";
        EXPECT_TRUE(clockRuns) << "the level plays on with its clock";
    }
}

// Level 2 opens the shop with its pot-pack card over the welcome lesson: Skip, pressed while the
// card is up, asks its question, and OK ends the lesson (the card, the shop's own, stays).
TEST_F(GameRun, LevelTwoSkipActsWhileThePotCardIsUp) {
    int phase = 0, at = 0;
    bool asked = false, ended = false, cardStays = false;
    RunGame([&](int n) {
        if (PlayedLongerThan(kWayOutRunLimitMs)) return false;
        if (n == 5) {
            KScriptInterface::getInstance()->CreateNewUser("Robin");
            KGameGlobal::setUserInt("win_level1", 1);
            KGameGlobal::setUserInt("selected_difficulty", 0);
        }
        if (n == 10) {
            lua_State* state = game::GameScriptState();
            lua_pushnumber(state, 2);
            lua_setglobal(state, "gCurrentLevel");
            StartLevelFromMenu();
        }
        if (n < 30 || n < at + 8) return true;
        const std::shared_ptr<KGameMain> main = FindGameMain();
        const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
        const auto layer = main ? main->getTutorial() : nullptr;
        const auto card = layer ? layer->findChild(KGameEditorUser::kPotChoiceName, 2) : nullptr;
        at = n;
        switch (phase) {
            case 0:
                if (!IntroAtRest()) return true;
                StartFromTheIntro();
                phase = 1;
                return true;
            case 1: {
                const auto skip = main ? std::dynamic_pointer_cast<KButton>(
                                             main->findChild(KGameMain::kSkipButtonName, -1))
                                       : nullptr;
                if (!card || !skip || !tutorial->isActive()) return true;
                const VR50::TVec2 point = FreePointOn(skip, nullptr);
                PressAct("the lesson's Skip", int(point.x), int(point.y),
                         [] { return PopUp("CONFIRM") != nullptr; });
                phase = 2;
                return true;
            }
            case 2: {
                const auto box = PopUp("CONFIRM");
                const auto ok = box ? box->findChild("confirm_button_ok", -1) : nullptr;
                if (!ok) return route_.Waiting() || ++phase < 40;
                asked = true;
                AnswerOkAct();
                phase = 50;
                return true;
            }
            default:
                if (route_.Waiting() || ++phase < 60) return true;
                ended = !tutorial->isActive();
                cardStays = card != nullptr;
                return false;
        }
    });
    EXPECT_TRUE(asked) << "Skip asked its question while the card was up";
    EXPECT_TRUE(ended) << "OK ended the lesson";
    EXPECT_TRUE(cardStays) << "the pot-pack card is the shop's and stays";
}

// A quick player double-clicks "Got it!" on level 1's goal tip: the first click closes it and the
// next tip comes up with its button under the pointer; the second press, made without moving,
// leaves that tip up to be read. Moved onto the button, the next click closes it as any click.
TEST_F(GameRun, ADoubleClickOnGotItLeavesTheNextTipUp) {
    int phase = 0, at = 0;
    VR50::TVec2 point;
    std::string afterDouble, afterMoved;
    bool underThePointer = false;
    RunGame([&](int n) {
        if (PlayedLongerThan(kWayOutRunLimitMs)) {
            ADD_FAILURE() << "stuck in phase " << phase;
            return false;
        }
        if (n == 5) KScriptInterface::getInstance()->CreateNewUser("Robin");
        if (n == 10) StartLevelFromMenu();
        if (n < 30 || n < at + 4 || route_.Waiting()) return true;
        const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
        const std::string state = tutorial ? tutorial->getState().c_str() : "";
        at = n;
        switch (phase) {
            case 0:
                if (!IntroAtRest()) return true;
                StartFromTheIntro();
                phase = 1;
                return true;
            case 1: {
                const auto box = std::dynamic_pointer_cast<KPopUpTutorial>(PopUp("TUTORIAL_GOAL"));
                const std::shared_ptr<KButton> button = lesson::FirstButton(box);
                if (state != "TUTORIAL_GOAL" || !button || !button->isVisible()) return true;
                point = button->getWorldPosition();
                // The double click, given once (the test's question is its second press): a move
                // onto the button, two presses and releases.
                const VR50::TVec2 at2 = point;
                ActOnce(
                    "the double click on Got it!",
                    [at2] {
                        route_hands::PostEvent(VR50::kEventMouseMove, 0, 0, int(at2.x), int(at2.y));
                        for (int i = 0; i < 2; ++i) {
                            route_hands::PostEvent(VR50::kEventLeftDown, 0, 0, int(at2.x),
                                                   int(at2.y));
                            route_hands::PostEvent(VR50::kEventLeftUp, 0, 0, int(at2.x),
                                                   int(at2.y));
                        }
                    },
                    [] {
                        const std::shared_ptr<KTutorial> now = KTutorial::getInstance();
                        return now && std::string(now->getState().c_str()) != "TUTORIAL_GOAL";
                    });
                phase = 2;
                return true;
            }
            case 2: {
                afterDouble = state;
                const auto box = std::dynamic_pointer_cast<KPopUpTutorial>(PopUp(state.c_str()));
                const std::shared_ptr<KButton> button = lesson::FirstButton(box);
                underThePointer = button && button->hitTest(int(point.x), int(point.y));
                if (!button) return false;
                const VR50::TVec2 on = button->getWorldPosition();
                const std::string shown = state;
                PressAct("Got it! of the next tip, the pointer moved", int(on.x) + 3, int(on.y),
                         [shown] {
                             const std::shared_ptr<KTutorial> now = KTutorial::getInstance();
                             return now && std::string(now->getState().c_str()) != shown;
                         });
                phase = 3;
                return true;
            }
            default:
                afterMoved = state;
                return false;
        }
    });
    EXPECT_TRUE(underThePointer) << "the next tip's button did not come up under the pointer";
    EXPECT_EQ(afterDouble, "TUTORIAL_TIME") << "the second press closed the next tip unread";
    EXPECT_EQ(afterMoved, "TUTORIAL_TIME_EXPERT") << "a click after a move closes it";
}

INSTANTIATE_TEST_SUITE_P(LevelsWithALesson, LessonWayOut,
                         testing::Values(LessonLevel{1, true}, LessonLevel{2, true},
                                         LessonLevel{3, false}),
                         LevelName);

}  // namespace
