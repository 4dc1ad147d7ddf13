/*
 * Passes a live or replayed key to the default logic; types other than down and up do nothing.
 */
#include "game/core/KGameKeyEvent.h"

#include "game/core/KGameLogic.h"

void KGameKeyEvent::execute() {
    const std::shared_ptr<KGameLogic> logic = KGameLogic::getDefault();
    if (getType() == kKeyDown) {
        (void)logic->dispatchKeyDown(key_);
    } else if (getType() == kKeyUp) {
        (void)logic->dispatchKeyUp(key_);
    }
}
