/*
 * Hands background and duration to KPopUpMessage and adds no behaviour itself.
 */
#include "game/screen/KPopUpTutorial.h"

KPopUpTutorial::KPopUpTutorial(VR50::str background, int duration)
    : KPopUpMessage(background, duration) {}

KPopUpTutorial::~KPopUpTutorial() = default;
