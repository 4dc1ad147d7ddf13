// A player that passes the shop between two levels with clicks only, so the recorded level runs
// go through it: it reads on through a lesson's boxes, follows level 3's lesson (its pot onto the
// marked place, the Upgrades tab and back to Pots), chooses the first pot pack when the choice
// is shown, puts every pot still waiting in a slot on the first lawn cell that takes it, presses
// continue and answers the ready question with yes. It reads where the shop's buttons stand;
// every action is a click at a point.
//
// Ask next() once per tick (a recorder's player) or per frame (a drawn run) before the level's own
// player: while the shop is up it answers true, and sets *due with the point to click when a click
// is due. Once the shop has gone it answers false for good. In a recorder's player
// (ReplayRun::Record), after the intro's "Start!":
//
//     bool due = false;
//     if (shop.next(FindGameMain(), point, &due)) return due && point->x >= 0;
//     ... the level's own player ...
#pragma once

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Vector.h"
#include "game/app/KEditorLink.h"
#include "game/editor/EditorView.h"
#include "game/editor/KButtonEditSet.h"
#include "game/editor/KGameEditorUser.h"
#include "game/garden/KMapObject.h"
#include "game/hud/KButton.h"
#include "game/screen/KGameMain.h"
#include "game/screen/KPopUpTutorial.h"
#include "game/screen/KTutorial.h"

namespace game_run {

// The player's editor of the running game, when it is up.
inline std::shared_ptr<KGameEditorUser> RunningShop(const std::shared_ptr<KGameMain>& main) {
    const auto link = main ? std::dynamic_pointer_cast<KEditorLink>(main->getEditor()) : nullptr;
    return link ? std::dynamic_pointer_cast<KGameEditorUser>(link->getEditor()) : nullptr;
}

// A point where a click reaches the button and not the skip-tutorial button, which the game main
// keeps over the shop's bottom-right corner during a lesson: nearest the button's middle.
inline VR50::TVec2 FreePointOn(const std::shared_ptr<KButton>& button,
                               const std::shared_ptr<KGameMain>& main) {
    if (!button) return VR50::TVec2(-1, -1);
    const VR50::TVec2 at = button->getWorldPosition();
    const auto skip =
        main ? std::dynamic_pointer_cast<KButton>(main->findChild(KGameMain::kSkipButtonName, -1))
             : nullptr;
    VR50::TVec2 best(-1, -1);
    float bestDistance = 1e9f;
    for (int y = int(at.y) - 80; y <= int(at.y) + 80; y += 4) {
        for (int x = int(at.x) - 120; x <= int(at.x) + 120; x += 4) {
            if (!button->hitTest(x, y) || (skip && skip->isVisible() && skip->hitTest(x, y))) {
                continue;
            }
            const float d =
                (float(x) - at.x) * (float(x) - at.x) + (float(y) - at.y) * (float(y) - at.y);
            if (d < bestDistance) {
                bestDistance = d;
                best = VR50::TVec2(float(x), float(y));
            }
        }
    }
    return best;
}

class ShopPass {
public:
    // Calls between two clicks: the game takes a click up within a few ticks.
    static constexpr int kPace = 8;
    // The lawn cells tried for a pot, row by row.
    static constexpr int kLawnLeft = 200, kLawnRight = 800, kLawnTop = 400, kLawnBottom = 600;
    // The garden a player looks over for the lesson's new pot: above the shop's tabs and shelf.
    static constexpr int kGardenLeft = 100, kGardenRight = 900, kGardenTop = 300,
                         kGardenBottom = 580;

    bool next(const std::shared_ptr<KGameMain>& main, VR50::TVec2* click, bool* due) {
        *due = false;
        if (done_) return false;
        const std::shared_ptr<KGameEditorUser> shop = RunningShop(main);
        if (!shop) {
            // Gone after it was up: play has begun.
            done_ = seen_;
            return false;
        }
        seen_ = true;
        if (!editor_view::EditEnabled(*shop) || ++calls_ < kPace) return true;
        calls_ = 0;
        *due = true;
        const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
        if (const auto box = tutorial ? tutorial->findPopUp("CONFIRM") : nullptr) {
            return at(box->findChild("confirm_button_ok", -1), click);
        }
        // A shop lesson's box that waits for its button: read on.
        if (const auto box = tutorial ? tutorial->findPopUp(tutorial->getState()) : nullptr) {
            for (const auto& child : *box->getChildren()) {
                if (const auto button = std::dynamic_pointer_cast<KButton>(child.second)) {
                    return at(button, click);
                }
            }
        }
        if (lessonStep(shop, tutorial, click)) return true;
        const std::shared_ptr<KEntityInput> layer = main->getTutorial();
        if (const auto dialog =
                layer ? layer->findChild(KGameEditorUser::kPotChoiceName, 2) : nullptr) {
            return at(dialog->findChild("select_pot_bt_done", -1), click);
        }
        if (editor_view::HeldObject(*shop)) return lawnCell(click);
        cell_ = 0;
        const auto tabs = editor_view::TabSlots(*shop);
        for (size_t tab = 0; tab < tabs.size(); ++tab) {
            for (const auto& slot : tabs[tab]) {
                if (!slot->isMustPlace() || slot->getRemainingCount() <= 0) continue;
                if (editor_view::CurrentTab(*shop) != int(tab)) {
                    return at(editor_view::TabButtons(*shop)[tab], click);
                }
                if (!slot->isVisible()) {
                    return at(editor_view::ControlLayer(*shop)->findChild("edit_button_nextO", -1),
                              click);
                }
                return at(slot, click);
            }
        }
        *click = FreePointOn(shop->getContinueButton(), main);
        return true;
    }

    bool passed() const { return done_; }

    // A point on the garden's pot above the shop's tabs and shelf, which take the clicks below
    // kDescriptionTop: nearest the middle of the pot's visible part.
    static bool abovePanel(const std::shared_ptr<KMapObject>& pot, VR50::TVec2* click) {
        const VR50::TVec2 at = pot->getWorldPosition();
        std::vector<VR50::TVec2> points;
        float sx = 0, sy = 0;
        for (int y = int(at.y) - 150; y < KGameEditorUser::kDescriptionTop - 4; y += 4) {
            for (int x = int(at.x) - 150; x <= int(at.x) + 250; x += 4) {
                if (!pot->hitTest(x, y)) continue;
                points.push_back(VR50::TVec2(float(x), float(y)));
                sx += float(x);
                sy += float(y);
            }
        }
        if (points.empty()) return false;
        const VR50::TVec2 middle(sx / float(points.size()), sy / float(points.size()));
        *click = *std::min_element(points.begin(), points.end(), [&](VR50::TVec2 a, VR50::TVec2 b) {
            return (a - middle).Length() < (b - middle).Length();
        });
        return true;
    }

    // The middle of level 3's marked place, where its lesson's pot goes.
    static VR50::TVec2 MarkedPlace() {
        return VR50::TVec2(float(KGameEditorUser::kTargetLeft + KGameEditorUser::kTargetRight) / 2,
                           float(KGameEditorUser::kTargetTop + KGameEditorUser::kTargetBottom) / 2);
    }

private:
    // Level 3's lesson steps that wait for the player's hand rather than a button.
    bool lessonStep(const std::shared_ptr<KGameEditorUser>& shop,
                    const std::shared_ptr<KTutorial>& tutorial, VR50::TVec2* click) {
        const VR50::str state = tutorial ? tutorial->getState() : VR50::str();
        if (state == "TUTORIAL_CHECK_MOVE_POT") {
            if (editor_view::HeldObject(*shop)) {
                *click = MarkedPlace();
                return true;
            }
            const auto map = shop->getMap();
            for (const auto& pot : map ? map->getObjects(KGameEditor::kTypePot, -1)
                                       : std::list<std::shared_ptr<KMapObject>>()) {
                if (KGameEditorUser::isLessonPot(pot)) return abovePanel(pot, click);
            }
            return false;
        }
        if (state == "TUTORIAL_UPGRADE_DRAG_POT" && editor_view::HeldObject(*shop)) {
            return clearLawnCell(shop, click);
        }
        if (state == "TUTORIAL_CLICK_POT_TAB") {
            const bool onPots = editor_view::CurrentTab(*shop) == KGameEditorUser::kPotTab;
            return at(editor_view::TabButtons(
                          *shop)[onPots ? KGameEditorUser::kUpgradeTab : KGameEditorUser::kPotTab],
                      click);
        }
        return false;
    }

    // The next place of the garden where the held pot's picture covers no other pot's and the
    // shop takes it: a player puts a pot where she sees room, and the grid under the pot shows
    // her where the shop refuses it (the pot is held there for the look and put back).
    bool clearLawnCell(const std::shared_ptr<KGameEditorUser>& shop, VR50::TVec2* click) {
        const auto held = editor_view::HeldObject(*shop);
        const auto map = shop->getMap();
        if (!held || !map) return false;
        const VR50::TRect rect = held->getScreenRect();
        const VR50::TVec2 at = held->getPosition();
        constexpr int kColumns = (kGardenRight - kGardenLeft) / KGameEditor::kSnapX;
        constexpr int kRows = (kGardenBottom - kGardenTop) / KGameEditor::kSnapY;
        for (; lessonCell_ < kColumns * kRows; ++lessonCell_) {
            const int x = kGardenLeft + (lessonCell_ % kColumns) * KGameEditor::kSnapX;
            const int y = kGardenTop + (lessonCell_ / kColumns) * KGameEditor::kSnapY;
            const int dx = (x / KGameEditor::kSnapX) * KGameEditor::kSnapX - int(at.x);
            const int dy =
                (y / KGameEditor::kSnapY - KGameEditorUser::kPotRowOffset) * KGameEditor::kSnapY -
                int(at.y);
            bool clear = true;
            for (const auto& pot : map->getObjects(KGameEditor::kTypePot, -1)) {
                const VR50::TRect other = pot->getScreenRect();
                clear = clear && !(other.left < rect.right + dx && rect.left + dx < other.right &&
                                   other.top < rect.bottom + dy && rect.top + dy < other.bottom);
            }
            if (clear) {
                held->setPosition(at + VR50::TVec2(float(dx), float(dy)));
                clear = shop->isPlacementAllowed();
                held->setPosition(at);
            }
            if (clear) {
                *click = VR50::TVec2(float(x), float(y));
                ++lessonCell_;
                return true;
            }
        }
        return false;
    }

    static bool at(const std::shared_ptr<KEntityDisplay>& entity, VR50::TVec2* click) {
        // Nothing to press (a screen still being built): the next call looks again.
        *click = entity ? entity->getWorldPosition() : VR50::TVec2(-1, -1);
        return true;
    }

    bool lawnCell(VR50::TVec2* click) {
        constexpr int kColumns = (kLawnRight - kLawnLeft) / 40;
        constexpr int kRows = (kLawnBottom - kLawnTop) / 26;
        const int index = cell_++ % (kColumns * kRows);
        *click = VR50::TVec2(float(kLawnLeft + (index % kColumns) * 40),
                             float(kLawnTop + (index / kColumns) * 26));
        return true;
    }

    bool seen_ = false;
    bool done_ = false;
    int calls_ = 0;
    int cell_ = 0;
    int lessonCell_ = 0;
};

}  // namespace game_run
