// Level 3's shop lesson skipped in the running game (Skip, then OK on its question) at each of its
// steps: the level's gift pot still goes into the garden, level 3 is played with it, and level 4
// opens with every pot the player had and the gift.
#include <string>
#include <vector>

#include "game/core/KGameGlobal.h"
#include "game/core/KScriptInterface.h"
#include "game/editor/KButtonEditSet.h"
#include "game/editor/KGameEditorUser.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/level/KGameData.h"
#include "game/screen/EditorRunSupport.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/LevelPlayerSupport.h"
#include "game/screen/ShopPassSupport.h"

namespace {

using namespace game_run;

// The garden levels 1 and 2 leave: three pots (two small ones and level 2's pot for two).
const char* const kGardenOfLevelTwo =
    "<Version><mapobjects>"
    "<pot1><loc><x>200</x><y>312</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot1><loc><x>200</x><y>520</y></loc><standPos>1</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot2><loc><x>640</x><y>520</y></loc><standPos>1</standPos><type>22</type>"
    "<subtype>1</subtype></pot2>"
    "</mapobjects></Version>";
constexpr int kPotsBefore = 3;

// The pots of the running level's garden.
int GardenPots(const std::shared_ptr<KStage>& stage) {
    return stage ? int(stage->getMap()->getObjects(KGameEditor::kTypePot, -1).size()) : -1;
}

class GiftLessonSkipRun : public EditorGameRun {
protected:
    struct Outcome {
        int potsInPlay3 = -1;
        int potsAtLevel4 = -1;
        bool skipped = false;
    };

    // Plays level 3 from the menu, skips its shop lesson once the lesson reaches `step` (with the
    // step's pot in the hand when `holding`), passes
    // the shop as a player does, wins level 3 and opens level 4.
    Outcome Play(const std::string& step, bool holding) {
        enum Phase { kIntro3, kLesson, kSkipAsked, kPassing3, kPlaying3, kWon3, kMap3, kIntro4 };
        Outcome out;
        int phase = kIntro3, at = 0, tries = 0;
        ShopPass lesson, pass;
        const auto startLevel = [](int level) {
            lua_State* state = game::GameScriptState();
            lua_pushnumber(state, level);
            lua_setglobal(state, "gCurrentLevel");
            StartLevelFromMenu();
        };
        RunGame([&](int n) {
            // A bound on a stuck run only: every phase takes a few hundred frames.
            if (++tries > 20000) {
                ADD_FAILURE() << "stuck in phase " << phase << " on "
                              << game::topModalName().c_str();
                Shoot("lesson_skip_stuck");
                return false;
            }
            if (n == 5) {
                KScriptInterface::getInstance()->CreateNewUser("Robin");
                for (int level = 1; level <= 2; ++level) {
                    KGameGlobal::setUserInt(VR50::str::Format("win_level%d", level), 1);
                    KGameGlobal::setUserString(VR50::str::Format("maplevel%d.xml", level),
                                               kGardenOfLevelTwo);
                }
                KGameGlobal::setUserInt("score_level2", 500);
                KGameGlobal::setUserInt("selected_difficulty", 0);
            }
            if (n == 10) startLevel(3);
            if (n < 30 || n < at + 8) return true;
            at = n;
            const std::shared_ptr<KGameMain> main = FindGameMain();
            const std::shared_ptr<KStage> stage = RunningStage();
            const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
            VR50::TVec2 click;
            bool due = false;
            switch (phase) {
                case kIntro3:
                    if (!IntroAtRest()) return true;
                    Click(kIntroStartX, kIntroStartY);
                    phase = kLesson;
                    return true;
                case kLesson: {
                    // The lesson is followed up to the step, then skipped.
                    const std::shared_ptr<KGameEditorUser> shop = RunningShop(main);
                    if (tutorial && tutorial->getState().c_str() == step &&
                        tutorial->findPopUp(tutorial->getState()) && shop &&
                        (shop->getHeldObject() != nullptr) == holding) {
                        const auto skip = std::dynamic_pointer_cast<KButton>(
                            main->findChild(KGameMain::kSkipButtonName, -1));
                        if (!skip) return true;
                        const VR50::TVec2 point = FreePointOn(skip, nullptr);
                        Click(int(point.x), int(point.y));
                        phase = kSkipAsked;
                        return true;
                    }
                    if (lesson.next(main, &click, &due) && due && click.x >= 0) {
                        Click(int(click.x), int(click.y));
                    }
                    return true;
                }
                case kSkipAsked: {
                    const auto box = PopUp("CONFIRM");
                    const auto ok = box ? box->findChild("confirm_button_ok", -1) : nullptr;
                    if (!ok) return true;
                    Click(int(ok->getWorldPosition().x), int(ok->getWorldPosition().y));
                    out.skipped = true;
                    Shoot("lesson_skipped_" + step + (holding ? "_holding" : ""));
                    phase = kPassing3;
                    return true;
                }
                case kPassing3:
                    if (pass.next(main, &click, &due)) {
                        if (due && click.x >= 0) Click(int(click.x), int(click.y));
                        return true;
                    }
                    if (pass.passed()) phase = kPlaying3;
                    return true;
                case kPlaying3:
                    if (!stage || !stage->isPlaying()) return true;
                    out.potsInPlay3 = GardenPots(stage);
                    Shoot("lesson_skipped_level3_play_" + step + (holding ? "_holding" : ""));
                    // Played to its goal: the level is won.
                    stage->getGameData()->addScore(stage->getGameData()->getGoal(), false);
                    stage->checkHardModeUnlock();
                    phase = kWon3;
                    return true;
                case kWon3:
                    if (!LevelResultShown()) return true;
                    Click(kContinueX, kContinueY);
                    phase = kMap3;
                    return true;
                case kMap3:
                    // A click the dialog did not take yet is given again.
                    if (game::topModalName() != "metamap") {
                        if (LevelResultShown()) Click(kContinueX, kContinueY);
                        return true;
                    }
                    startLevel(4);
                    phase = kIntro4;
                    return true;
                case kIntro4:
                    if (!IntroAtRest()) return true;
                    out.potsAtLevel4 = GardenPots(stage);
                    Shoot("lesson_skipped_level4_" + step + (holding ? "_holding" : ""));
                    return false;
                default:
                    return false;
            }
        });
        return out;
    }
};

struct GiftSkipCase {
    const char* step;
    bool holding;
};

class LessonSkipAtStep : public GiftLessonSkipRun,
                         public ::testing::WithParamInterface<GiftSkipCase> {};

TEST_P(LessonSkipAtStep, TheGiftPotOutlivesASkippedLesson) {
    const Outcome out = Play(GetParam().step, GetParam().holding);
    EXPECT_TRUE(out.skipped);
    EXPECT_EQ(out.potsInPlay3, kPotsBefore + 1) << "level 3 is played with the gift pot";
    EXPECT_EQ(out.potsAtLevel4, kPotsBefore + 1) << "level 4 opens with the gift pot";
}

// The lesson's steps: the pot move, the tabs, the gift pot's drag; with the step's pot in the
// hand or not.
INSTANTIATE_TEST_SUITE_P(Steps, LessonSkipAtStep,
                         ::testing::Values(GiftSkipCase{"TUTORIAL_CHECK_MOVE_POT", false},
                                           GiftSkipCase{"TUTORIAL_CHECK_MOVE_POT", true},
                                           GiftSkipCase{"TUTORIAL_CLICK_POT_TAB", false},
                                           GiftSkipCase{"TUTORIAL_UPGRADE_DRAG_POT", false},
                                           GiftSkipCase{"TUTORIAL_UPGRADE_DRAG_POT", true}));

}  // namespace
