#pragma once

// A mouse game event at a window position: down, up, move, right down, right up, leave.

#include "game/core/KGameEvent.h"

class KGameMouseEvent : public KGameEvent {
public:
    KGameMouseEvent(int x, int y, int type, int time) : KGameEvent(type, time), x_(x), y_(y) {}

    // Hands the position to the default logic's dispatcher of the code; codes without one (right
    // up, leave) do nothing.
    void execute() override;

    int getX() const { return x_; }
    int getY() const { return y_; }

private:
    int x_;
    int y_;
};
