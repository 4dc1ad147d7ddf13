/*
 * Puts a can on the map that blocks walk cells and, when the gardener acts on it, empties her
 * hands and reports the dropped count to the stage.
 */
#include "game/garden/KTrash.h"

#include "game/garden/MapItemType.h"
#include "game/level/KLevelStage.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

KTrash::KTrash(VR50::TVec2 position) {
    setNormalSprite(KMapObject::makePicture("mapitems/trash"));
    setPosition(position);
    setType(kItemTrash);
}

KTrash::~KTrash() = default;

void KTrash::setup() {
    KMapObject::setup();
    setName("trash");
    // Only the top edge changes: a stand rectangle of (2, 3, 5, 6) is written back as (2, 4, 5,
    // 6).
    const VR50::TRect stand = getStandRect();
    placeStandPoint(0, VR50::TVec2(-1.0f, 1.0f));
    setStandRect(stand.left, stand.top + 1, stand.right, stand.bottom);
    blockMapCells(getObstacleRect());
}

void KTrash::onPlayerAction() {
    const std::shared_ptr<KLevelStage> stage = getStage();
    const std::shared_ptr<KMapPlayer> player = stage ? stage->getMapPlayer() : nullptr;
    // Without a player the count is 0 and is still scored; without a stage nothing is dropped or
    // scored.
    const int dropped = player ? player->dropItems(false, true) : 0;
    if (stage) {
        stage->scoreAction(kScoreTrash, getPosition() + VR50::TVec2(80.0f, 0.0f), dropped, 0,
                           VR50::str(), VR50::TColorF(0, 0, 0, 0), nullptr);
    }
}
