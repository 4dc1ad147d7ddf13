// Level 3's shop in the running game: its lesson followed up to the gift pot's drag, the gift
// carried by the pointer to beside the red pot and pressed down there. The shop either refuses
// the place or sets the gift down where no pot's picture is seen over another's.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "game/core/KGameGlobal.h"
#include "game/core/KScriptInterface.h"
#include "game/editor/EditorView.h"
#include "game/editor/KGameEditorUser.h"
#include "game/editor/PotPictures.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPot.h"
#include "game/screen/EditorRunSupport.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/PlayerGardens.h"
#include "game/screen/ShopPassSupport.h"

namespace {

using namespace game_run;

// The level file's first pot colour, which the garden's first pot takes.
constexpr int kRedPot = 1;

class GiftBesideRedPotRun : public EditorGameRun {
protected:
    struct Outcome {
        bool carried = false;  // the gift was in the hand beside the red pot
        bool looked = false;   // the garden was looked at after the press
        int potsBefore = -1, potsAfter = -1;
        // The most pixels two pots' pictures show in common once the gift is let go.
        int seenTogether = -1;
    };

    // Plays level 3 from the menu with the garden levels 1 and 2 leave, follows its shop lesson
    // to the gift pot's drag, and presses the gift down `columns` columns beside the red pot.
    Outcome Play(int columns) {
        enum Phase { kIntro, kLesson, kDrop, kLook };
        Outcome out;
        int phase = kIntro, at = 0, tries = 0, looked = 0;
        ShopPass lesson;
        std::shared_ptr<KMap> map;
        RunGame([&](int n) {
            if (++tries > 20000) {
                ADD_FAILURE() << "stuck in phase " << phase;
                Shoot("gift_beside_red_pot_stuck");
                return false;
            }
            StartWithGarden(n, 3, level_player::kGardenWithLevelTwosPotForTwo, 500);
            if (n < 30 || n < at + 8 || route_.Waiting()) return true;
            at = n;
            const std::shared_ptr<KGameMain> main = FindGameMain();
            const std::shared_ptr<KGameEditorUser> shop = RunningShop(main);
            const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
            VR50::TVec2 click;
            bool due = false;
            switch (phase) {
                case kIntro:
                    if (!IntroAtRest()) return true;
                    StartFromTheIntro();
                    phase = kLesson;
                    return true;
                case kLesson:
                    // The gift in the hand in its drag step: the lesson's player stops there.
                    if (shop && tutorial &&
                        tutorial->getState() == VR50::str("TUTORIAL_UPGRADE_DRAG_POT") &&
                        editor_view::HeldObject(*shop)) {
                        phase = kDrop;
                        return true;
                    }
                    if (lesson.next(main, &click, &due) && due && click.x >= 0) {
                        PlayerHands(int(click.x), int(click.y));
                    }
                    return true;
                case kDrop: {
                    map = shop ? shop->getMap() : nullptr;
                    if (!map) return false;
                    std::shared_ptr<KMapObject> red;
                    for (const auto& object : map->getObjects(KGameEditor::kTypePot, -1)) {
                        const auto pot = std::dynamic_pointer_cast<KPot>(object);
                        if (pot && pot->getColor() == kRedPot) red = pot;
                    }
                    if (!red) {
                        ADD_FAILURE() << "level 3's garden has no red pot";
                        return false;
                    }
                    out.potsBefore = int(map->getObjects(KGameEditor::kTypePot, -1).size());
                    // The pointer where the carried pot stands level with the red pot, that many
                    // columns beside it, as the player moves it there.
                    const VR50::TVec2 there =
                        red->getPosition() + VR50::TVec2(float(columns * KGameEditor::kSnapX), 0);
                    const int x = int(there.x) + 5;
                    const int y =
                        (int(there.y) / KGameEditor::kSnapY + KGameEditorUser::kPotRowOffset) *
                            KGameEditor::kSnapY +
                        5;
                    out.carried = true;
                    // A refused place may keep the gift in the hand: the press (the pointer moved
                    // there first, as the player's hand does) is given once.
                    PlayerHands(x, y);
                    phase = kLook;
                    return true;
                }
                case kLook: {
                    // Set down, flown back to its slot, or kept in the hand.
                    if (++looked < 40) return true;
                    out.looked = true;
                    Shoot("gift_beside_red_pot");
                    const auto pots = map->getObjects(KGameEditor::kTypePot, -1);
                    out.potsAfter = int(pots.size());
                    out.seenTogether = 0;
                    for (auto a = pots.begin(); a != pots.end(); ++a) {
                        for (auto b = std::next(a); b != pots.end(); ++b) {
                            out.seenTogether =
                                std::max(out.seenTogether, pot_pictures::SeenTogether(*a, *b));
                        }
                    }
                    return false;
                }
                default:
                    return false;
            }
        });
        return out;
    }
};

// Two columns (80 pixels) left of the red pot, level with it, on the lawn the lesson's box names:
// the cells under the pots and the quarter-share rule both let it through, and the gift's rim
// lay over the red pot's rim. (Two columns right of it the cells already refuse it: the green pot
// the lesson moved stands behind that place.)
TEST_F(GiftBesideRedPotRun, TheGiftIsNotSetDownOverTheRedPot) {
    const Outcome out = Play(-2);
    ASSERT_TRUE(out.carried);
    ASSERT_TRUE(out.looked);
    EXPECT_EQ(out.seenTogether, 0) << "two pots' pictures are seen one over the other";
    EXPECT_GE(out.potsAfter, out.potsBefore);
}

}  // namespace
