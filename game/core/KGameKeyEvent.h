#pragma once

// A key game event: the low byte of the platform key code, down or up.

#include "game/core/KGameEvent.h"

class KGameKeyEvent : public KGameEvent {
public:
    KGameKeyEvent(char key, int type, int time) : KGameEvent(type, time), key_(key) {}

    // Hands the key to the default logic's key-down or key-up dispatcher.
    void execute() override;

    char getKey() const { return key_; }

private:
    char key_;
};
