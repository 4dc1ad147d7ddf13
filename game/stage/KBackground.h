// The invisible input backdrop under the tutorial overlay: every mouse move that reaches it sets
// the normal cursor, so leaving a hovered object always restores the arrow. It takes no click and
// passes every move on; it draws nothing.
#pragma once

#include "game/entity/KEntityInput.h"

class KBackground : public KEntityInput {
public:
    KBackground();
    ~KBackground() override;

    bool onMouseDown(int x, int y) override;
    bool onMouseMove(int x, int y) override;
};
