#include "game/hud/KPopUp.h"

KPopUp::KPopUp(int duration) {
    // The timer lives in this entity's own timer list and dies with it, so `this` is safe here
    // (a weak hold cannot be made inside the constructor).
    if (duration > 0) addMessage([this] { close(); }, duration, 1, VR50::str());
}

KPopUp::~KPopUp() = default;

void KPopUp::close() {
    cancelTimers();
    if (const std::shared_ptr<KEntityInput> parent = getInputParent()) {
        parent->removeChildDeferred(sharedUpdate());
    }
}

void KPopUp::cancelTimers() {
    getMessages()->removeAll();
}
