// The trash can: the gardener throws everything she carries away here, harvested plants too.
#pragma once

#include "core/base/Vector.h"
#include "game/garden/KMapObject.h"

class KTrash : public KMapObject {
public:
    explicit KTrash(VR50::TVec2 position);
    ~KTrash() override;

    // The base set-up, the name "trash", the stand point below and left of the can, the stand
    // rectangle one row lower at the top, its obstacle cells blocked.
    void setup() override;
    // Empties the gardener's hands.
    void onPlayerAction() override;
    // Items thrown away at the last visit.
    int getLastDropCount() const { return lastDropCount_; }

private:
    int lastDropCount_ = 0;
};
