// Level 3's shop lesson skipped in the running game (Skip, then OK on its question) at each of its
// steps: the level's gift pot still goes into the garden, level 3 is played with it, and level 4
// opens with every pot the player had and the gift.
#include <algorithm>
#include <string>
#include <vector>

#include "game/core/KGameGlobal.h"
#include "game/core/KScriptInterface.h"
#include "game/editor/EditorView.h"
#include "game/editor/KButtonEditSet.h"
#include "game/editor/KGameEditorUser.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/level/KGameData.h"
#include "game/screen/EditorRunSupport.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/LevelPlayerSupport.h"
#include "game/screen/PlayerGardens.h"
#include "game/screen/ShopPassSupport.h"
#include "game/upgrade/KUpgrade.h"

namespace {

using namespace game_run;

constexpr int kPotsBefore = 3;

// The pots of the running level's garden.
int GardenPots(const std::shared_ptr<KStage>& stage) {
    return stage ? int(stage->getMap()->getObjects(KGameEditor::kTypePot, -1).size()) : -1;
}

class GiftLessonSkipRun : public EditorGameRun {
protected:
    struct Outcome;

    // Once the lesson is over and every pot stands, the table is bought on the Pots tab as a
    // player does: its slot pressed, its question answered yes. True while it takes the clicks.
    bool BuyTable(const std::shared_ptr<KGameMain>& main, int* step, Outcome* out);

    struct Outcome {
        int potsInPlay3 = -1;
        int potsAtLevel4 = -1;
        bool skipped = false;
        // With buyTable: the table was asked for, stands, and covers none of the pots.
        bool tableAsked = false, tableStands = false, tableClear = false;
        // The first press was refused over a pot, which was then moved.
        bool refusedOverPot = false, moved = false;
        int waited = 0;
        // The pot the refusal lit up.
        std::shared_ptr<KMapObject> inTheWay;
    };

    // Plays level 3 from the menu, skips its shop lesson once the lesson reaches `step` (with the
    // step's pot in the hand when `holding`), passes
    // the shop as a player does, wins level 3 and opens level 4.
    Outcome Play(const std::string& step, bool holding, bool buyTable = false) {
        enum Phase {
            kIntro3,
            kLesson,
            kSkipAsked,
            kPassing3,
            kPlaying3,
            kWon3,
            kMap3,
            kIntro4,
            kGarden4
        };
        Outcome out;
        int phase = kIntro3, at = 0, tries = 0, tableStep = 0, shown = 0;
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
            StartWithGarden(n, 3, level_player::kGardenWithLevelTwosPotForTwo, 500);
            // Each step comes once the game has answered the act before it.
            if (n < 30 || n < at + 8 || route_.Waiting()) return true;
            at = n;
            const std::shared_ptr<KGameMain> main = FindGameMain();
            const std::shared_ptr<KStage> stage = RunningStage();
            const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
            VR50::TVec2 click;
            bool due = false;
            switch (phase) {
                case kIntro3:
                    if (!IntroAtRest()) return true;
                    StartFromTheIntro();
                    phase = step.empty() ? kPassing3 : kLesson;
                    return true;
                case kLesson: {
                    // The lesson is followed up to the step, then skipped.
                    const std::shared_ptr<KGameEditorUser> shop = RunningShop(main);
                    if (tutorial && tutorial->getState().c_str() == step &&
                        tutorial->findPopUp(tutorial->getState()) && shop &&
                        (editor_view::HeldObject(*shop) != nullptr) == holding) {
                        const auto skip = std::dynamic_pointer_cast<KButton>(
                            main->findChild(KGameMain::kSkipButtonName, -1));
                        if (!skip) return true;
                        const VR50::TVec2 point = FreePointOn(skip, nullptr);
                        PressAct("the lesson's Skip", int(point.x), int(point.y),
                                 [] { return PopUp("CONFIRM") != nullptr; });
                        phase = kSkipAsked;
                        return true;
                    }
                    if (lesson.next(main, &click, &due) && due && click.x >= 0) {
                        PlayerHands(int(click.x), int(click.y));
                    }
                    return true;
                }
                case kSkipAsked: {
                    const auto box = PopUp("CONFIRM");
                    const auto ok = box ? box->findChild("confirm_button_ok", -1) : nullptr;
                    if (!ok) return true;
                    AnswerOkAct();
                    out.skipped = true;
                    Shoot("lesson_skipped_" + step + (holding ? "_holding" : ""));
                    phase = kPassing3;
                    return true;
                }
                case kPassing3:
                    if (buyTable && tableStep < 5 && BuyTable(main, &tableStep, &out)) {
                        return true;
                    }
                    if (pass.next(main, &click, &due)) {
                        if (due && click.x >= 0) PlayerHands(int(click.x), int(click.y));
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
                    PressAct("the win's Continue", kContinueX, kContinueY,
                             [] { return !LevelResultShown(); });
                    phase = kMap3;
                    return true;
                case kMap3:
                    // The win's Continue may lead straight on to the venue's next level.
                    if (stage && stage->getCurrentLevel() == 4 && IntroAtRest()) {
                        phase = kIntro4;
                        return true;
                    }
                    // The win's Continue is given again by the route until the dialog takes it.
                    if (game::topModalName() != "metamap") return true;
                    startLevel(4);
                    phase = kIntro4;
                    return true;
                case kIntro4:
                    if (!IntroAtRest()) return true;
                    out.potsAtLevel4 = GardenPots(stage);
                    StartFromTheIntro();
                    phase = kGarden4;
                    return true;
                case kGarden4:
                    // The garden of level 4, once its card has gone, for a look.
                    if (IntroAtRest() || ++shown < 6) return true;
                    Shoot("lesson_skipped_level4_" + step + (holding ? "_holding" : ""));
                    return false;
                default:
                    return false;
            }
        });
        return out;
    }
};

bool GiftLessonSkipRun::BuyTable(const std::shared_ptr<KGameMain>& main, int* step, Outcome* out) {
    const std::shared_ptr<KGameEditorUser> shop = RunningShop(main);
    const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
    if (!shop || !editor_view::EditEnabled(*shop) || (tutorial && tutorial->isActive()) ||
        !shop->areAllPotsPlaced()) {
        return false;
    }
    const std::shared_ptr<KMap> map = shop->getMap();
    std::shared_ptr<KButtonEditSet> slot;
    for (const auto& list : editor_view::TabSlots(*shop)) {
        for (const auto& candidate : list) {
            const auto upgrade = candidate->getUpgrade().lock();
            if (upgrade && upgrade->name == "dec_table") slot = candidate;
        }
    }
    if (!slot) return false;
    switch (*step) {
        case 0:
            if (editor_view::CurrentTab(*shop) != KGameEditorUser::kPotTab) {
                const auto tab = editor_view::TabButtons(*shop)[KGameEditorUser::kPotTab];
                PressAct(
                    "the Pots tab", int(tab->getWorldPosition().x), int(tab->getWorldPosition().y),
                    [shop] { return editor_view::CurrentTab(*shop) == KGameEditorUser::kPotTab; });
                return true;
            }
            // Answered by the question, or by the pot it lights up where the place is taken.
            PressAct("the table's slot", int(slot->getWorldPosition().x),
                     int(slot->getWorldPosition().y), [map] {
                         if (PopUp("CONFIRM")) return true;
                         for (const auto& pot : map->getObjects(KGameEditor::kTypePot, -1)) {
                             const auto outline = pot->getOverlaySprite();
                             if (outline && outline->getParent() == pot) return true;
                         }
                         return false;
                     });
            out->waited = 0;
            *step = 1;
            return true;
        case 1: {
            const auto box = PopUp("CONFIRM");
            const auto ok = box ? box->findChild("confirm_button_ok", -1) : nullptr;
            if (ok) {
                out->tableAsked = true;
                AnswerOkAct();
                *step = 4;
                return true;
            }
            for (const auto& pot : map->getObjects(KGameEditor::kTypePot, -1)) {
                const auto outline = pot->getOverlaySprite();
                if (outline && outline->getParent() == pot) out->inTheWay = pot;
            }
            // A pot lit up says the place is taken; without one the question may still come.
            if (!out->inTheWay && ++out->waited < 60) return true;
            // Not asked: the table's place is taken. The pot there is moved across the path and
            // the table bought again.
            Shoot("table_refused_over_gift_pot");

            out->refusedOverPot = true;
            if (out->moved) {
                *step = 4;
                return true;
            }
            *step = 2;
            return true;
        }
        case 2:
            // The pot in the table's way, the one the refusal lit up.
            if (const auto pot = out->inTheWay) {
                VR50::TVec2 at;
                if (ShopPass::abovePanel(pot, &at)) {
                    PressAct("the pot in the table's way", int(at.x), int(at.y),
                             [shop] { return editor_view::HeldObject(*shop) != nullptr; });
                    *step = 3;
                    return true;
                }
            }
            *step = 4;
            return true;
        case 3:
            if (!editor_view::HeldObject(*shop)) return true;
            // The first place the shop takes, from the garden's right, clear of the table's and
            // above the shelf.
            for (int y = 300; y < KGameEditorUser::kDescriptionTop; y += KGameEditor::kSnapY) {
                for (int x = 960; x >= 280; x -= KGameEditor::kSnapX) {
                    shop->dragTo(x, y);
                    if (!shop->isPlacementAllowed()) continue;
                    PressAct("the pot's new place", x, y,
                             [shop] { return editor_view::HeldObject(*shop) == nullptr; });
                    out->moved = true;
                    *step = 0;
                    return true;
                }
            }
            *step = 4;
            return true;
        default:
            break;
    }
    const auto upgrade = slot->getUpgrade().lock();
    const auto table = std::dynamic_pointer_cast<KMapObject>(
        map->findChild(KUpgrade::getLocationName(upgrade), -1));
    out->tableStands = table != nullptr && slot->isPurchased();
    out->tableClear = true;
    if (table) {
        const VR50::TVec2 at = table->getPosition();
        const VR50::TVec2 size = (table->getImageCentre() - at) * 2.0f;
        const VR50::TRect t(int(at.x), int(at.y), int(at.x + size.x), int(at.y + size.y));
        for (const auto& pot : map->getObjects(KGameEditor::kTypePot, -1)) {
            // Clear: at most a sliver in common (a third of the smaller picture would hide).
            const VR50::TRect r = pot->getScreenRect();
            const int w = std::min(r.right, t.right) - std::max(r.left, t.left);
            const int h = std::min(r.bottom, t.bottom) - std::max(r.top, t.top);
            const int smaller = std::min((r.right - r.left) * (r.bottom - r.top),
                                         (t.right - t.left) * (t.bottom - t.top));
            if (w > 0 && h > 0 && 3 * w * h > smaller) out->tableClear = false;
        }
    }
    Shoot("table_beside_gift_pot");
    *step = 5;
    return true;
}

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

// The lesson followed to its end, the gift pot put on the lawn, then the table bought: it stands
// on its own place beside the pots, over none of them.
TEST_F(GiftLessonSkipRun, TheTableBoughtAfterTheLessonStandsBesideTheGiftPot) {
    const Outcome out = Play("", false, true);
    // The lesson's gift pot goes to the lawn left of the path, on the table's place: the table
    // waits until the pot is moved.
    EXPECT_TRUE(out.refusedOverPot);
    EXPECT_TRUE(out.moved);
    EXPECT_TRUE(out.tableAsked);
    EXPECT_TRUE(out.tableStands);
    EXPECT_TRUE(out.tableClear);
    EXPECT_EQ(out.potsInPlay3, kPotsBefore + 1);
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
