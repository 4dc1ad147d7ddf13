/*
 * Turns a decoration record into a map object whose stand rectangle is adjusted by the record and
 * whose obstacle cells are then blocked.
 */
#include "game/garden/KMapObjectDecoration.h"

#include "game/garden/sDecData.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

KMapObjectDecoration::KMapObjectDecoration(int index, VR50::TVec2 position,
                                           std::shared_ptr<sDecData> record)
    : record_(std::move(record)) {
    setNormalSprite(KMapObject::makePicture(record_ ? record_->image : VR50::str()));
    setPosition(position);
    setType(kType);
    setSubtype(index);
    if (record_) setName(record_->name);
}

KMapObjectDecoration::~KMapObjectDecoration() = default;

void KMapObjectDecoration::setup() {
    KMapObject::setup();
    const VR50::TRect s = getStandRect();
    if (record_ && record_->keepStandRect) {
        const VR50::TRect& a = record_->rect;
        // The record's values are added edge by edge: (0, 0, 4, 3) with (1, 0, -1, 0) gives (1, 0,
        // 3, 3).
        setStandRect(s.left + a.left, s.top + a.top, s.right + a.right, s.bottom + a.bottom);
    } else {
        setStandRect(0, 0, 0, 0);
    }
    // Comes last because setStandRect may have moved the obstacle's first corner.
    blockMapCells(getObstacleRect());
}

void KMapObjectDecoration::onClicked() {}
