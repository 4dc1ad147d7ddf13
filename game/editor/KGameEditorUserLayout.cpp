// The shop's pot layout in the level's deploy areas, the map's grids for placing pots and other
// objects, and the dark shade over the garden with the pots raised above it.
#include "core/base/Log.h"
#include "game/core/KGameGlobal.h"
#include "game/editor/KButtonEditSet.h"
#include "game/editor/KGameEditorUser.h"
#include "game/editor/KRectDeploy.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPot.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

using VR50::str;
using VR50::TVec2;

namespace {

struct DeployArea {
    int column = 0;
    int row = 0;
    int limit = 0;
    // An area whose first column is 0 is absent.
    bool present() const { return column != 0; }
};

DeployArea ReadArea(int index) {
    DeployArea area;
    area.column = KGameGlobal::getInt(str::Format("locatePotsFrom%dX", index), 0);
    area.row = KGameGlobal::getInt(str::Format("locatePotsFrom%dY", index), 0);
    area.limit = KGameGlobal::getInt(str::Format("locatePotsTo%dX", index), 0);
    return area;
}

TVec2 CellPixel(int column, int row) {
    return TVec2(float(KGameEditor::kSnapX * column),
                 float(KGameEditor::kSnapY * (row - KGameEditorUser::kPotRowOffset)));
}

}  // namespace

void KGameEditorUser::arrangePots() {
    const std::shared_ptr<KMap> map = getMap();
    if (!map) return;
    int index = 1;
    DeployArea area = ReadArea(index);
    int column = area.column;
    int leftOver = 0;
    for (const std::shared_ptr<KMapObject>& object : map->getObjects(kTypePot, -1)) {
        const auto pot = std::dynamic_pointer_cast<KPot>(object);
        const int width = pot ? pot->getCapacity() : 1;
        // Off the garden while its place is sought, as a pot in the hand is: the grid and the
        // pictures it is tested against are the others'.
        const TVec2 was = object->getPosition();
        map->removeObject(object);
        rebuildObstacles();
        // The placement check a drag makes, with its cells where a carried pot's foot stands: a
        // pot two columns from another stands with its rim over the other's.
        const std::shared_ptr<KRectDeploy> rect = makeDeployRect(object);
        rect->setPosition(TVec2(0.0f, float(kDeployDrop)));
        bool placed = false;
        while (!placed && area.present()) {
            if (area.limit < column + width) {
                area = ReadArea(++index);
                column = area.column;
                continue;
            }
            object->setPosition(CellPixel(column, area.row));
            placed = !rect->checkPlacement();
            column += placed ? width + 1 : 1;
        }
        rect->detach();
        // The player's pots are hers: one that finds no place in an area keeps its own.
        if (!placed) {
            object->setPosition(was);
            ++leftOver;
        }
        map->addObject(object);
        object->blockMapCells(VR50::TRect(-1, -1, -1, -1));
    }
    if (leftOver > 0) {
        VR50::LogWarning("arrangePots: %d pots found no place in a deploy area and keep theirs",
                         leftOver);
    }
}

bool KGameEditorUser::areAllPotsPlaced() const {
    // Only a pot the player can take now holds the shop: one whose slot is bought or too dear
    // could never be placed, and the shop would never let go.
    return !findWaitingPot();
}

void KGameEditorUser::prepareDecorationGrid() {
    const std::shared_ptr<KMap> map = getMap();
    if (!map) return;
    map->rebuildObstacles();
    map->applyEditDecObstacles(true);
}

void KGameEditorUser::rebuildObstacles() {
    if (const std::shared_ptr<KMap> map = getMap()) map->rebuildEditGrid(true);
}

void KGameEditorUser::setPotsShade(bool on) {
    const std::shared_ptr<KMap> map = getMap();
    if (!map) return;
    if (const std::shared_ptr<KEntityDisplay> old = map->findChild(kShadeName, -1)) {
        if (const std::shared_ptr<KEntityDisplay> parent = old->getParent()) {
            parent->removeChild(old);
        }
    }
    if (on) {
        std::shared_ptr<KGameSprite> shade = makeSprite("mapitems/black");
        map->addChild(shade, kShadeDepth);
        shade->getDrawSpec().transform.Scale(1024.0f, 768.0f);
        shade->setAlpha(0.72f);
        shade->setPositionXY(512, 384);
        shade->setName(kShadeName);
    }
    // The depths change on the tutorial layer's next tick; the map may be gone by then.
    const std::weak_ptr<KMap> weakMap = map;
    const std::shared_ptr<KEntityUpdate> timers = tutorialTimers();
    for (const std::shared_ptr<KMapObject>& pot : map->getObjects(kTypePot, -1)) {
        const int depth = pot->getSortDepth() + (on ? kRaisedPotDepth : 0);
        const std::weak_ptr<KMapObject> weakPot = pot;
        timers->addMessage(
            [weakMap, weakPot, depth] {
                const std::shared_ptr<KMap> locked = weakMap.lock();
                const std::shared_ptr<KMapObject> object = weakPot.lock();
                // Re-adding at the same depth would only move the pot behind its equals.
                if (locked && object && object->getParent() == locked &&
                    object->getDepth() != depth) {
                    locked->addChild(object, depth);
                }
            },
            1, 1, "changedepth");
    }
}
