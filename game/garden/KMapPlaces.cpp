// Where things stand and where the player may put things: the venue's stand locations, shared by
// the objects inside them, and the editor's placement grids and view.
#include <algorithm>

#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/core/KGameGlobal.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPot.h"
#include "game/garden/MapItemType.h"
#include "game/level/KLevelStage.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

namespace {
// Six cell rows: objects are lowered by what their stand rectangle lacks of these while they
// block their placement rectangles.
constexpr float kPlacementDrop = 156.0f;
// Pots of these capacities keep four free rows above and below them in the pot placement grid.
constexpr int kPotClearRows = 4;
constexpr int kTutorialPlacementLevel = 3;
// The smallest stand area of an object a player sets down, in cells each way.
constexpr int kSmallestStandCells = 2;
const char* const kPlacementViewName = "showEditFreeLocations";
}  // namespace

void KMap::assignStandLocations() {
    const std::shared_ptr<KLevelStage> stage =
        std::dynamic_pointer_cast<KLevelStage>(getInputParent());
    const int venue = stage ? stage->getCurrentVenue() : 1;
    for (int n = 0;; ++n) {
        const int x1 = KGameGlobal::getInt(VR50::str::Format("x1Rect%d", n), -1);
        if (x1 == -1) break;
        const int y1 = KGameGlobal::getInt(VR50::str::Format("y1Rect%d", n), -1);
        const int x2 = KGameGlobal::getInt(VR50::str::Format("x2Rect%d", n), -1);
        const int y2 = KGameGlobal::getInt(VR50::str::Format("y2Rect%d", n), -1);
        const VR50::TVec2 point =
            GetSpecPosition(VR50::str::Format("stand_loc_table_v%d_%d", venue, n));
        for (const auto& object : getAllObjects()) {
            if (object->getType() == kItemPot) continue;
            const VR50::TVec2 cell = pixelToCell(object->getPosition());
            const int cx = int(cell.x), cy = int(cell.y);
            const VR50::TRect s = object->getStandRect();
            if (cx + s.left >= x1 && cx + s.right <= x2 && cy + s.top >= y1 &&
                cy + s.bottom <= y2) {
                object->setStandPoint(0, point - object->getPosition());
                object->setStandPos(0);
            }
        }
    }
}

int KMap::getObjectCapacity() const {
    const int columns = std::max(0, int(getGridSize().x)) / kSmallestStandCells;
    const int rows = std::max(0, int(getGridSize().y)) / kSmallestStandCells;
    return columns * rows;
}

VR50::TVec2 KMap::getPlacementOffset(std::shared_ptr<KMapObject> object) {
    const VR50::TRect s = object->getStandRect();
    const int rows = s.bottom - s.top + 1;
    return VR50::TVec2(0.0f, kPlacementDrop - float(rows) * getCellSize().y);
}

void KMap::invertFreeCells() {
    const VR50::TVec2 size = getGridSize();
    for (int x = 0; x < int(size.x); ++x) {
        for (int y = 0; y < int(size.y); ++y) {
            const VR50::TVec2 cell{float(x), float(y)};
            if (!isCellBlocked(x, y)) {
                blockCells(cell, cell, kOwnerWalk);
            } else if (getCellOwner(x, y) != kOwnerObject) {
                releaseCells(cell, cell, false);
            }
        }
    }
}

void KMap::prepareDecorationPlaces(bool block) {
    freeAllCells();
    applyEditDecObstacles(block);
    invertFreeCells();
    prepareObjectPlaces(false);
}

void KMap::preparePotPlaces(bool block) {
    freeAllCells();
    applyEditObstacles(block);
    invertFreeCells();
    prepareObjectPlaces(true);
}

void KMap::rebuildEditGrid(bool block, bool playersOnly) {
    freeAllCells();
    // The venue's edit obstacles mark where no pot goes; walls, beds and props take none either.
    applyWalkObstacles(block);
    applyEditObstacles(block);
    prepareObjectPlaces(!playersOnly, playersOnly);
}

void KMap::prepareObjectPlaces(bool potVariant, bool playersOnly) {
    for (const auto& object : getAllObjects()) {
        if (playersOnly && !object->isSavedInMapFile()) continue;
        const VR50::TVec2 offset = getPlacementOffset(object);
        const VR50::TVec2 home = object->getPosition();
        object->setPosition(home + offset);
        VR50::TRect rect = object->getStandRect();
        if (potVariant && object->getType() == kItemPot) {
            const auto pot = std::dynamic_pointer_cast<KPot>(object);
            const int capacity = pot ? pot->getCapacity() : 0;
            if (capacity >= 1 && capacity <= 3) {
                rect = VR50::TRect(rect.left, rect.top - kPotClearRows, rect.right,
                                   rect.bottom + kPotClearRows);
            }
        }
        object->blockMapCells(rect);
        object->setPosition(home);
    }
}

void KMap::showEditFreeLocations(bool show) {
    if (std::shared_ptr<KEntityDisplay> old = findChild(kPlacementViewName, -1)) {
        // The view may sit below another child; take it from its own parent.
        if (std::shared_ptr<KEntityDisplay> parent = old->getParent()) parent->removeChild(old);
    }
    if (!show) return;
    std::shared_ptr<KGameSprite> view = KMapObject::makePicture(VR50::str());
    addChildNamed(view, kPlacementViewName, 1);

    std::shared_ptr<KGameSprite> veil = KMapObject::makePicture("mapitems/black");
    veil->getDrawSpec().transform.Scale(1024.0f, 768.0f);
    veil->setAlpha(0.5f);
    view->addChild(veil, 0);

    const std::shared_ptr<KLevelStage> stage =
        std::dynamic_pointer_cast<KLevelStage>(getInputParent());
    const int venue = stage ? stage->getCurrentVenue() : 1;
    // Only a picture of that name: the name's fallback is every frame of the venue's map, the
    // garden as its level began, which drawn over the shop showed the pieces a bought decoration
    // replaced and the old places of the pots.
    const VR50::str placesName = VR50::str::Format("map/venue%d/perspective", venue);
    if (GetAssetTexture(placesName)) {
        std::shared_ptr<KGameSprite> places = KMapObject::makePicture(placesName);
        places->setAlpha(0.6f);
        // Map pictures stand on their top-left corner: the screen-sized picture covers the
        // screen from its origin (placed at the screen's middle it covered only the lower right
        // quarter).
        places->setPositionXY(0, 0);
        view->addChild(places, 0);
    }

    if (stage && stage->isTutorialActive() && stage->getCurrentLevel() == kTutorialPlacementLevel) {
        tutorialPotImage_ = KMapObject::makePicture("editor/dragobject/pot_h");
        view->addChild(tutorialPotImage_, 0);
        tutorialPotImage_->applySpec("allowed_place_pot");
    }
}
