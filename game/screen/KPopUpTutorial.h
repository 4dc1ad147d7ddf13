// The message pop-up the tutorial builds for its states and named dialogs (the confirm box is
// one). The tutorial makes them with duration -1: they never close by themselves.
#pragma once

#include "core/base/str.h"
#include "game/hud/KPopUpMessage.h"

class KPopUpTutorial : public KPopUpMessage {
public:
    KPopUpTutorial(VR50::str background, int duration);
    ~KPopUpTutorial() override;
};
