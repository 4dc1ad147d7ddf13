// The editor's work on map objects: a new object out of a slot, an object lifted off the map,
// dragging on the 40 x 26 grid, putting down where the deploy rectangle allows, the recycle
// basket, and the test that the gardener can still reach the objects after a move.
#include <cmath>

#include "game/editor/KButtonEditSet.h"
#include "game/editor/KGameEditor.h"
#include "game/editor/KRectDeploy.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/gardener/KPlayerHandler.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/stage/KStage.h"

using VR50::str;
using VR50::TRect;
using VR50::TVec2;

namespace {

// Objects must stand inside this part of the screen for the gardener to be sent to them.
constexpr float kReachLeft = 50.0f;
constexpr float kReachRight = 1000.0f;
constexpr float kReachTop = 50.0f;
constexpr float kReachBottom = 700.0f;

TVec2 WholeCell(const std::shared_ptr<KMap>& map, TVec2 pixel) {
    const TVec2 cell = map->pixelToCell(pixel);
    return TVec2(std::trunc(cell.x), std::trunc(cell.y));
}

}  // namespace

void KGameEditor::takeFromSlot(std::weak_ptr<KButtonEditSet> weakSlot) {
    const std::shared_ptr<KButtonEditSet> slot = weakSlot.lock();
    const std::shared_ptr<KMap> map = getMap();
    const std::shared_ptr<KLoaderMapObjects> loader = map ? map->getLoaderMapObjects() : nullptr;
    if (!slot || !loader) return;
    // A second item replaces the one held: the first is dropped, not put back.
    if (heldObject_) removeChild(heldObject_);
    const std::shared_ptr<KMapObject> object =
        loader->createObject(slot->getItemName(), dragPosition_, str(), 0, 0);
    heldObject_.reset();
    deployRect_.reset();
    if (!object) return;
    // The creator put it on the map; it stays in the editor's hand until it is put down.
    map->removeObject(object);
    object->setPosition(dragPosition_);
    heldObject_ = object;
    addChild(object, kHeldDepth);
    createDeployRect(object);
    object->setLevel(currentLevel());
    object->setAllLevels(!shift_);
    if (control_) object->setSavedInMapFile(false);
}

void KGameEditor::pickUp(std::shared_ptr<KMapObject> object) {
    if (!object) return;
    object->releaseMapCells();
    if (const std::shared_ptr<KMap> map = getMap()) map->removeChild(object);
    heldObject_ = object;
    addChild(object, kHeldDepth);
    createDeployRect(object);
}

std::shared_ptr<KRectDeploy> KGameEditor::makeDeployRect(
    const std::shared_ptr<KMapObject>& object) {
    const TRect stand = object->getStandRect();
    auto rect = std::make_shared<KRectDeploy>(TVec2(float(stand.left), float(stand.top)),
                                              TVec2(float(stand.right), float(stand.bottom)),
                                              stage_, object);
    // Map-object pictures stand on their top-left corner and cover their own stand cells, so the
    // half-transparent grid goes over the picture: under it the player would not see it.
    object->addChild(rect, kDeployDepth);
    return rect;
}

void KGameEditor::createDeployRect(std::shared_ptr<KMapObject> object) {
    const std::shared_ptr<KRectDeploy> rect = makeDeployRect(object);
    rect->buildOverlay();
    deployRect_ = rect;
}

void KGameEditor::dragTo(int x, int y) {
    if (snap_) {
        x = (x / kSnapX) * kSnapX;
        y = (y / kSnapY) * kSnapY;
    }
    dragPosition_ = TVec2(float(x), float(y));
    if (!heldObject_) return;
    const TVec2 at = heldObject_->getPosition();
    if (at.x == dragPosition_.x && at.y == dragPosition_.y) return;
    heldObject_->setPosition(dragPosition_);
    if (deployRect_) (void)deployRect_->checkPlacement();
}

bool KGameEditor::place() {
    if (!heldObject_ || !deployRect_) return false;
    const std::shared_ptr<KMap> map = getMap();
    if (!map || deployRect_->checkPlacement()) return false;
    const TRect saved = heldObject_->getSavedStandRect();
    const std::shared_ptr<KMapObject> object = heldObject_;
    removeChild(object);
    map->addObject(object);
    object->blockMapCells(saved);
    object->resetState();
    object->setHighlighted(false);
    deployRect_->detach();
    heldObject_.reset();
    deployRect_.reset();
    return true;
}

void KGameEditor::removeObject(std::shared_ptr<KMapObject> object) {
    if (!object) return;
    removeChild(object);
    if (const std::shared_ptr<KMap> map = getMap()) map->removeObject(object);
}

void KGameEditor::onRecycle() {
    if (!heldObject_) return;
    removeObject(heldObject_);
    heldObject_.reset();
    deployRect_.reset();
}

bool KGameEditor::canPickUp(std::shared_ptr<KMapObject>) {
    return true;
}

std::shared_ptr<KMapObject> KGameEditor::objectAt(const std::shared_ptr<KMap>& map, int x, int y) {
    if (!map) return nullptr;
    const auto& children = *map->getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const auto object = std::dynamic_pointer_cast<KMapObject>(it->second);
        if (!object) continue;
        // Tested on its normal picture: a highlight glow would widen the hit.
        const bool highlighted = !object->isSelectable();
        object->selectHighlightSprite(false);
        const bool hit = object->getName().IsNotEmpty() && object->hitTest(x, y);
        object->selectHighlightSprite(highlighted);
        if (hit) return object;
    }
    return nullptr;
}

int KGameEditor::isReachable(std::shared_ptr<KMapObject> object) {
    const TVec2 at = object->getPosition();
    if (at.x < kReachLeft || at.x > kReachRight || at.y < kReachTop || at.y > kReachBottom) {
        return kNoStandPoint;
    }
    const std::shared_ptr<KStage> stage = stage_.lock();
    const std::shared_ptr<KMap> map = getMap();
    const std::shared_ptr<KPlayerHandler> handler = stage ? stage->getPlayerHandler() : nullptr;
    const std::shared_ptr<KPlayerMaren> player = handler ? handler->getPlayer() : nullptr;
    if (!map || !player) return kNoStandPoint;
    const TVec2 from = player->getPosition();
    for (int i = 0; i < KMapObject::kStandPoints; ++i) {
        if (map->findPath(from, object->getStandPointAt(i)).size() > 1) return i;
    }
    return kNoStandPoint;
}

bool KGameEditor::checkReachability(std::shared_ptr<KMapObject> object) {
    const std::shared_ptr<KMap> map = getMap();
    if (!map || !object) return false;
    map->rebuildObstacles();
    const TVec2 cell = WholeCell(map, object->getPosition());
    const TRect o = object->getObstacleRect();
    const TRect area(o.left + int(cell.x), o.top + int(cell.y), o.right + int(cell.x),
                     o.bottom + int(cell.y));
    const auto editGrid = [&map] {
        map->freeAllCells();
        map->applyEditObstacles(true);
        for (const auto& placed : map->getAllObjects())
            placed->blockMapCells(placed->getStandRect());
    };
    const int r = isReachable(object);
    if (r == kNoStandPoint) {
        editGrid();
        return false;
    }
    object->setStandPos(r);
    const auto& children = *map->getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const auto other = std::dynamic_pointer_cast<KMapObject>(it->second);
        if (!other || other == object) continue;
        const TVec2 stand = WholeCell(map, other->getStandPoint());
        if (stand.x < float(area.left) || stand.x > float(area.right) ||
            stand.y < float(area.top) || stand.y > float(area.bottom)) {
            continue;
        }
        const int r2 = isReachable(other);
        if (r2 == kNoStandPoint) {
            editGrid();
            return false;
        }
        other->setStandPos(r2);
    }
    return true;
}
