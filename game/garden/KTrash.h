// The trash can: the gardener throws everything she carries away here, harvested plants too.
#pragma once

#include "core/base/Vector.h"
#include "game/garden/KMapObject.h"

class KTrash : public KMapObject {
public:
    // The scoring action of items thrown away.
    static constexpr int kScoreTrash = 6;

    explicit KTrash(VR50::TVec2 position);
    ~KTrash() override;

    // The base set-up, the name "trash", the stand point below and left of the can, the stand
    // rectangle one row lower at the top, its obstacle cells blocked.
    void setup() override;
    // Empties the gardener's hands and scores the items thrown away (action 6), none too.
    void onPlayerAction() override;
};
