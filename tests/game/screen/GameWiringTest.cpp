// The running game's wiring, seen from outside: after start-up no hook or service is left unset,
// and what the hooks carry reaches the player: the arrow comes back after an object and after a
// screen change, effects stand still under the pause, a level that cannot load leads back to the
// main menu with the error dialog, a goal's score rises at the gardener, the timed flag turns
// back, a level without an editor is not in edit mode, and Escape leaves the pause menu.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <lua.hpp>

#include "GameRunSupport.h"
#include "game/app/GameEntry.h"
#include "game/core/CheatMode.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameLogic.h"
#include "game/core/KGameWiring.h"
#include "game/core/ScriptBinding.h"
#include "game/core/TestFiles.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/hud/KHud.h"
#include "game/hud/KPopUpScore.h"
#include "game/level/KGameData.h"
#include "game/screen/KGameMain.h"
#include "game/screen/KTutorial.h"
#include "game/sprite/KGameAudio.h"
#include "game/sprite/KGameCursor.h"
#include "game/sprite/KProgressBar.h"
#include "game/sprite/TFxSpriteAnimTask.h"
#include "game/stage/KBackground.h"
#include "game/stage/KStage.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowManager.h"

namespace {

using namespace game_run;

constexpr int kPauseX = 862, kPauseY = 45;

class GameWiring : public GameRun {
protected:
    // Runs the game into level play (Play, then the intro's Start) and hands each later frame,
    // counted from the start of play, to `inPlay` until it answers false.
    void RunIntoPlay(const std::function<bool(int frame)>& inPlay) {
        int started = 0, paced = 0;
        MenuToLevel toLevel;
        RunGame([&](int n) {
            if (!toLevel.step(n)) return n < kToLevelFrames;
            if (started == 0) {
                if (!IntroAtRest()) return n < kIntroFrames;
                StartFromTheIntro();
                started = n;
                return true;
            }
            // Free play: level 1's lesson holds the pause and what the pointer may pick.
            EndLesson();
            // Frames of play count while no act waits for the game's answer: a step some frames
            // after an act comes that many frames after the game took it.
            if (route_.Waiting()) return true;
            return inPlay(++paced);
        });
        ASSERT_GT(started, 0) << "the level's intro never came to rest";
    }
};

TEST_F(GameWiring, TheStartUpLeavesNoHookUnset) {
    std::vector<std::string> missing;
    bool strict = false;
    RunGame([&](int frame) {
        if (frame < 5) return true;
        for (const char* name : game::missingHooks()) missing.push_back(name);
        strict = KGameWiring::isStrict();
        return false;
    });
    EXPECT_EQ(missing, std::vector<std::string>());
    EXPECT_TRUE(strict) << "from the first screen on an unset hook is a fault";
    EXPECT_FALSE(KGameWiring::isStrict()) << "the shutdown takes the services apart";
}

// In play: the backdrop lies under the tutorial, the stage asks the real tutorial and knows where
// the gardener stands, level 1 is not in edit mode (there is no editor to hold it), and the timed
// flag the intro set turns back after its five seconds.
TEST_F(GameWiring, TheLevelRunIsConnectedToItsTutorialGardenerAndBackdrop) {
    bool backdrop = false;
    bool tutorialAnswered = false;
    bool editMode = true;
    VR50::TVec2 player, gardener;
    bool flagAtStart = false;
    int flagBackAt = -1;
    // The flag's five seconds are wall time; frames drawn in parts come fast. The wait counts from
    // play's first frame: the way there can take most of half a minute on a busy machine.
    std::chrono::steady_clock::time_point deadline;
    RunIntoPlay([&](int frame) {
        const std::shared_ptr<KStage> stage = RunningStage();
        if (!stage) return false;
        if (frame == 1) {
            deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            const std::shared_ptr<KGameMain> main = FindGameMain();
            for (const auto& child : *main->getTutorial()->getChildren()) {
                backdrop |= child.first == KGameMain::kBackgroundDepth &&
                            std::dynamic_pointer_cast<KBackground>(child.second) != nullptr;
            }
            const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
            (void)tutorial->setState("TUTORIAL_GOAL");
            const bool active = stage->isTutorialActive();
            const std::string state = stage->getTutorialState().c_str();
            (void)tutorial->setState(KTutorial::kIdle);
            tutorialAnswered = active && !state.empty() && !stage->isTutorialActive();
            // Each part told apart: a run on a busy machine once saw the answer fail here.
            EXPECT_TRUE(active) << "the stage sees no active lesson in step '" << state << "'";
            EXPECT_FALSE(state.empty()) << "the stage reads no lesson step";
            EXPECT_FALSE(stage->isTutorialActive()) << "the lesson stays active once idle";
            editMode = main->isOnEditorMode();
            flagAtStart = KGameAudio::getInstance()->getTimedFlag();
        }
        if (frame == 30) {
            player = stage->getPlayerPosition();
            gardener = Gardener(stage)->getWorldPosition() - stage->getWorldPosition();
        }
        if (frame > 30 && !KGameAudio::getInstance()->getTimedFlag()) {
            flagBackAt = frame;
            return false;
        }
        return std::chrono::steady_clock::now() < deadline;
    });
    EXPECT_TRUE(backdrop);
    EXPECT_TRUE(tutorialAnswered);
    EXPECT_FALSE(editMode);
    EXPECT_NE(player, VR50::TVec2());
    EXPECT_EQ(player, gardener);
    EXPECT_TRUE(flagAtStart);
    EXPECT_GT(flagBackAt, 0) << "the timed flag never turned back";
}

// The hand over a pot goes back to the arrow when the pointer leaves it for the lawn, and when the
// screen changes under a pointer that has not moved (the pause menu opening on focus loss).
TEST_F(GameWiring, TheCursorIsTheArrowAgainAfterAnObjectAndAfterAScreenChange) {
    VR50::TPoint pot(-1, -1);
    std::vector<int> kinds;
    std::string top;
    RunIntoPlay([&](int frame) {
        const std::shared_ptr<KStage> stage = RunningStage();
        if (!stage || !stage->getMap()) return false;
        switch (frame) {
            case 1:
                GainFocus();  // the cursor's pictures show only in the active window
                return true;
            case 5: {
                const auto pots = stage->getMap()->getObjects(22, -1);
                if (pots.empty()) return false;
                const VR50::TRect rect = pots.front()->getScreenRect();
                pot = VR50::TPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
                Act(
                    "the pointer over a pot", [pot] { MoveMouse(pot.x, pot.y); }, Taken);
                return true;
            }
            case 10:
                kinds.push_back(KGameCursor::getRequestedKind());  // over the pot
                Shoot("cursor_over_pot");
                Act(
                    "the pointer on the lawn", [] { MoveMouse(512, 740); }, Taken);
                return true;
            case 15:
                kinds.push_back(KGameCursor::getRequestedKind());  // on the lawn
                Shoot("cursor_on_lawn");
                Act(
                    "the pointer over the pot again", [pot] { MoveMouse(pot.x, pot.y); }, Taken);
                return true;
            case 20:
                kinds.push_back(KGameCursor::getRequestedKind());  // over the pot again
                // Focus lost: the pause menu.
                Act(
                    "the window's focus lost", [] { Post(VR50::kEventActivate, 0); },
                    TopIs("pausemenu"));
                return true;
            case 30:
                top = TopName();
                kinds.push_back(KGameCursor::getRequestedKind());
                Shoot("cursor_pause_menu");
                return false;
            default:
                return true;
        }
    });
    EXPECT_EQ(top, "pausemenu");
    EXPECT_EQ(kinds, (std::vector<int>{1, 0, 1, 0}));
}

// The pause holds the effects' animation task, and play starts it again.
TEST_F(GameWiring, EffectsStandStillWhileTheGameIsPaused) {
    std::vector<bool> running;
    RunIntoPlay([&](int frame) {
        TFxSpriteAnimTask* task = CreateFxAnimTask();
        switch (frame) {
            case 10:
                running.push_back(task->HasWakeUp());
                PressAct("Pause", kPauseX, kPauseY, TopIs("pausemenu"));
                return true;
            case 30:
                EXPECT_EQ(TopName(), "pausemenu");
                running.push_back(task->HasWakeUp());
                PressAct("the pause menu's Continue", 512, 455, TopIs("game"));
                return true;
            case 50:
                EXPECT_EQ(TopName(), "game");
                running.push_back(task->HasWakeUp());
                return false;
            default:
                return true;
        }
    });
    EXPECT_EQ(running, (std::vector<bool>{true, false, true}));
}

// Escape on the pause menu is its Continue: the menu closes and the level runs again.
TEST_F(GameWiring, EscapeOnThePauseMenuContinuesThePlay) {
    std::vector<std::string> tops;
    std::vector<bool> running;
    RunIntoPlay([&](int frame) {
        TFxSpriteAnimTask* task = CreateFxAnimTask();
        switch (frame) {
            case 10:
                PressAct("Pause", kPauseX, kPauseY, TopIs("pausemenu"));
                return true;
            case 30:
                tops.push_back(TopName());
                running.push_back(task->HasWakeUp());
                // The Escape key as the platform sends it: the key, its character, the release.
                Act(
                    "Escape on the pause menu",
                    [] {
                        Post(VR50::kEventKeyDown, 27);
                        Post(VR50::kEventChar, 27);
                        Post(VR50::kEventKeyUp, 27);
                    },
                    TopIs("game"));
                return true;
            case 50:
                tops.push_back(TopName());
                running.push_back(task->HasWakeUp());
                return false;
            default:
                return true;
        }
    });
    EXPECT_EQ(tops, (std::vector<std::string>{"pausemenu", "game"}));
    EXPECT_EQ(running, (std::vector<bool>{false, true}));
}

// Level 2 opens in the shop: the game main holds the player's editor, made by the start-up's
// editor link, in edit mode.
TEST_F(GameWiring, LevelTwoOpensInThePlayersShop) {
    int level = 0;
    bool editMode = false, userEditor = false;
    MenuToLevel toLevel;
    RunGame([&](int n) {
        if (n == 5) {
            // What "Try again" on a level-2 result leaves for the next start of the game screen.
            lua_State* state = game::GameScriptState();
            lua_pushnumber(state, 1);
            lua_setglobal(state, "gGoRetry");
            lua_pushnumber(state, 2);
            lua_setglobal(state, "gLevelRetry");
        }
        if (!toLevel.step(n)) return n < kToLevelFrames;
        const std::shared_ptr<KStage> stage = RunningStage();
        if (!stage) return n < kIntroFrames;
        level = stage->getCurrentLevel();
        editMode = FindGameMain()->isOnEditorMode();
        const auto editor = FindGameMain()->getEditor();
        userEditor = editor && editor->isUserEditor();
        return false;
    });
    EXPECT_EQ(level, 2);
    EXPECT_TRUE(editMode);
    EXPECT_TRUE(userEditor);
}

// The developer's F5 reads the placements again and puts every entity of the running game back
// where its record says.
TEST_F(GameWiring, F5PutsTheSceneBackWhereThePlacementsSay) {
    VR50::TVec2 placed, moved, afterF5;
    RunIntoPlay([&](int frame) {
        const std::shared_ptr<KStage> stage = RunningStage();
        if (!stage || !stage->getHud()) return false;
        // The relax meter, placed (and named) by its placement.
        const std::shared_ptr<KEntityDisplay> bar = stage->findChild("hud_stress_clock_bar", 2);
        if (!bar) return frame < 10;
        if (frame != 10) return frame < 10;
        placed = bar->getPosition();
        bar->setPosition(placed + VR50::TVec2(100, 100));
        moved = bar->getPosition();
        game_test::SetCheatMode(true);
        (void)KGameLogic::getDefault()->onKeyDown(KGameLogic::kKeyF5);
        game_test::SetCheatMode(false);
        afterF5 = bar->getPosition();
        return false;
    });
    EXPECT_NE(moved, placed);
    EXPECT_EQ(afterF5, placed);
}

// A finished goal's score rises beside the gardener, wherever she stands.
TEST_F(GameWiring, AGoalsScorePopUpRisesAtTheGardener) {
    VR50::TVec2 gardener;
    std::vector<VR50::TVec2> popUps;
    RunIntoPlay([&](int frame) {
        const std::shared_ptr<KStage> stage = RunningStage();
        if (!stage) return false;
        if (frame < 20) return true;
        // The first customer's goal comes on the level's clock, not after a number of frames.
        const std::shared_ptr<KGameData> data = stage->getGameData();
        const auto goals = data->getActiveGoals();
        if (goals.empty()) return frame < kIntroFrames;
        gardener = stage->getPlayerPosition();
        data->onHarvest(goals.front()->plantKind, goals.front()->count);
        for (const auto& child : *stage->getChildren()) {
            if (std::dynamic_pointer_cast<KPopUpScore>(child.second)) {
                popUps.push_back(child.second->getPosition());
            }
        }
        return false;
    });
    ASSERT_EQ(popUps.size(), 1u);
    EXPECT_EQ(popUps.front(), KStage::clampScorePopUp(gardener + VR50::TVec2(65, 0)));
    EXPECT_NE(popUps.front(), KStage::clampScorePopUp(VR50::TVec2(65, 0)));
}

// Missing or damaged optional content: the level's intro still comes to rest and its Start
// begins play.
class GameWithDamagedContent : public GameWiring {
protected:
    // Runs the shell command in a linked copy of the built asset tree.
    void ChangeContent(const std::string& change) {
        const std::string assets = program_ + "assets";
        ASSERT_EQ(std::system(("rm -rf '" + assets + "' && cp -rs '" +
                               std::string(BLOOMRALLY_ASSETS_DIR) + "' '" + assets + "' && cd '" +
                               assets + "' && " + change)
                                  .c_str()),
                  0);
    }
    void ExpectPlayStarts() {
        bool introGone = false;
        bool playing = false;
        RunIntoPlay([&](int frame) {
            if (frame < 30) return true;
            introGone = PopUp("INTRO") == nullptr;
            const std::shared_ptr<KStage> stage = RunningStage();
            playing = stage && stage->getGameData() && !stage->isLevelFailed();
            return false;
        });
        EXPECT_TRUE(introGone);
        EXPECT_TRUE(playing);
    }
};

// Without the tutorial script the built-in dialogs stand in and the level runs without a lesson.
// It used to end the level on a dimmed screen with no dialog and no Pause button while the level
// ran on underneath.
TEST_F(GameWithDamagedContent, WithoutTheTutorialDialogsTheBuiltInOnesStandIn) {
    ChangeContent("rm tutorial.xml");
    ExpectPlayStarts();
}

// A picture map cut short leaves the buttons without pictures: their labels still show and the
// standard button's area still takes the click (the intro's Start could not be clicked).
TEST_F(GameWithDamagedContent, ButtonsWithoutPicturesCanBeClicked) {
    ChangeContent("head -c 120 buttons.map.xml > t && rm buttons.map.xml && mv t buttons.map.xml");
    ExpectPlayStarts();
}

// The game run from an asset tree whose level 1 file is changed by a shell command (run in the
// levels folder; "rm level1.xml" takes it away).
class GameWithoutLevel1 : public GameRun {
protected:
    void SetUp() override { SetUpWith("rm level1.xml"); }
    void SetUpWith(const std::string& change) {
        GameRun::SetUp();
        ChangeTree(change);
    }
    void ChangeTree(const std::string& change) {
        const std::string assets = program_ + "assets";
        // A tree of links to the built files, so changing one leaves the built tree alone.
        ASSERT_EQ(std::system(("rm -rf '" + assets + "' && cp -rs '" +
                               std::string(BLOOMRALLY_ASSETS_DIR) + "' '" + assets + "' && cd '" +
                               assets + "/levels' && " + change)
                                  .c_str()),
                  0);
    }
    // Plays level 1 from the map and answers the modal levels from the top down once the error
    // has had time to show; introOpened tells whether the level's intro ever opened.
    std::vector<std::string> PlayAndListModals(bool& introOpened, const char* shot) {
        std::vector<std::string> tops;
        introOpened = false;
        MenuToLevel toLevel(1);
        int errorAt = 0;
        RunGame([&](int n) {
            if (n > kToLevelFrames) return false;
            (void)toLevel.step(n);
            introOpened |= PopUp("INTRO") != nullptr;
            if (errorAt == 0 && game::topModalName() == VR50::str("dialogerror")) errorAt = n;
            if (errorAt != 0 && n == errorAt + 30) {
                VR50::TWindowManager* manager = VR50::TWindowManager::Instance();
                for (VR50::TWindow* level = manager->GetTopModal(); level;
                     level = level->GetParent()) {
                    if (manager->IsModalLevel(level)) tops.push_back(level->GetName().c_str());
                }
                if (shot) Shoot(shot);
                return false;
            }
            return true;
        });
        return tops;
    }
};

// A level file with a bad value: a level time of "abc", once read as 0.
class GameWithBadLevel1 : public GameWithoutLevel1 {
protected:
    void SetUp() override {
        SetUpWith(
            "sed 's#<duration>240</duration>#<duration>abc</duration>#' level1.xml > l1 && "
            "rm level1.xml && mv l1 level1.xml && grep -q '>abc<' level1.xml");
    }
};

// The level is refused before anything of it runs: the error dialog names the file, the record
// and the value, over the main menu.
TEST_F(GameWithBadLevel1, PlayShowsTheBadValueAndReturnsToTheMainMenu) {
    const game_test::LogCapture log;
    bool introOpened = false;
    const std::vector<std::string> tops = PlayAndListModals(introOpened, nullptr);
    EXPECT_FALSE(introOpened);
    ASSERT_FALSE(tops.empty());
    EXPECT_EQ(tops.front(), "dialogerror");
    EXPECT_NE(std::find(tops.begin(), tops.end(), "mainmenu"), tops.end());
    EXPECT_EQ(std::find(tops.begin(), tops.end(), "game"), tops.end());
    EXPECT_TRUE(
        log.Contains("level value: duration \"abc\" is not a whole number on "
                     "assets/levels/level1.xml"))
        << log.Text();
}

// A table the screens need that cannot be read stops the start before any screen opens (it
// used to open screens whose buttons could not be clicked, or a Pause that restarted the level).
class GameWithDamagedTables : public GameWithoutLevel1 {
protected:
    void SetUp() override { GameRun::SetUp(); }
};

TEST_F(GameWithDamagedTables, StartStopsWithAMessageNamingTheTable) {
    struct Case {
        const char* change;
        const char* message;
    };
    const Case cases[] = {
        {"rm ../assets.csv", "cannot read the table 'assets.csv'"},
        {"sed '5s/^/\"/' ../transitions.csv > t && rm ../transitions.csv && mv t "
         "../transitions.csv",
         "the table 'transitions.csv' has a quote that is not closed on line 5"},
        {"sed '3s/^/\"/' ../assets.csv > t && rm ../assets.csv && mv t ../assets.csv",
         "the table 'assets.csv' has a quote that is not closed on line 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        ChangeTree(c.change);
        const game_test::LogCapture log;
        int frames = 0;
        game_.draw = [&] {
            ++frames;
            VR50::TPlatform::Get()->PostQuit(0);
        };
        (void)Run("");
        EXPECT_EQ(frames, 0);
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        EXPECT_TRUE(log.Contains("The game cannot start")) << log.Text();
    }
}

// The developer's level check (cheat key A) loads every level as Play does: it reports the bad
// value of level 1, and on the shipped files the first level file that is missing. It used to
// settle the level number only and report every level as good.
class GameLevelCheck : public GameWithoutLevel1 {
protected:
    void SetUp() override { GameRun::SetUp(); }
};

TEST_F(GameLevelCheck, ReportsABadValueAndAMissingLevelFile) {
    struct Case {
        const char* change;
        const char* message;
    };
    const Case cases[] = {
        {"sed 's#<duration>240</duration>#<duration>abc</duration>#' level1.xml > l1 && "
         "rm level1.xml && mv l1 level1.xml",
         "Level Error: level value: duration \"abc\" is not a whole number on "
         "assets/levels/level1.xml"},
        {"rm level2.xml", "Level Error: Failed to open file on levels/level2.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        ChangeTree(c.change);
        const game_test::LogCapture log;
        std::string top;
        RunGame([&](int n) {
            if (n == 10) KGameGlobal::getInstance()->checkAllLevels();
            if (n < 40) return true;
            VR50::TWindowManager* manager = VR50::TWindowManager::Instance();
            if (manager->GetTopModal()) top = manager->GetTopModal()->GetName().c_str();
            return false;
        });
        EXPECT_EQ(top, "dialogerror");
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        EXPECT_FALSE(log.Contains("the levels are good"));
    }
}

// Play on a level that cannot load shows the level error and goes back to the main menu: no
// intro, no empty level under the gardener.
TEST_F(GameWithoutLevel1, TheMapShowsALevelWithoutItsFileLockedAndPlayStartsNothing) {
    bool lockedOnMap = false, stoneEnabled = true;
    MenuToLevel toLevel(1);
    int mapAt = 0;
    RunGame([&](int n) {
        if (n > kToLevelFrames) return false;
        const std::string top = TopName();
        (void)toLevel.step(n);
        if (mapAt == 0 && toLevel.onMap() && top == "metamap") mapAt = n;
        if (mapAt == 0 || n < mapAt + 120) return true;
        VR50::TModalWindow* modal = VR50::TWindowManager::Instance()->GetTopModal();
        auto* map = VR50::WindowCast<KDialogMetaMap>(modal->FindChildWindow("map", -1));
        lockedOnMap = map != nullptr && map->levelLook(1, 1, 0) == KDialogMetaMap::LevelLook::kOff;
        VR50::TWindow* stone = modal->FindChildWindow("1", -1);
        stoneEnabled = stone != nullptr && (stone->GetFlags() & VR50::kWindowEnabled) != 0;
        Shoot("map_level1_missing");
        return false;
    });
    EXPECT_TRUE(lockedOnMap);
    EXPECT_FALSE(stoneEnabled);
    ASSERT_FALSE(screens_.Screens().empty());
    EXPECT_EQ(screens_.Screens().back().name, "metamap") << "Play on a locked level opens nothing";
    EXPECT_FALSE(screens_.Saw("DialogLoad")) << screens_.Path();
}

}  // namespace
