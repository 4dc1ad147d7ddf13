#pragma once

// The developer's replay switch on the venue map: in cheat mode, P flips whether the next level
// replays its stored record; the global cheat keys come first.

#include "game/entity/KEntityInput.h"

class KReplay : public KEntityInput {
public:
    KReplay() = default;
    ~KReplay() override = default;

    bool onKeyDown(char key) override;
};
