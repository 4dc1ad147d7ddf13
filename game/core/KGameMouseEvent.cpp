/*
 * Routes a live or replayed mouse event to the default logic's dispatcher for its type, ignoring
 * the dispatcher's result.
 */
#include "game/core/KGameMouseEvent.h"

#include "game/core/KGameLogic.h"

void KGameMouseEvent::execute() {
    // Holding the pointer keeps the logic alive should the dispatch lead to clearInstances.
    const std::shared_ptr<KGameLogic> logic = KGameLogic::getDefault();
    switch (getType()) {
        case kMouseDown:
            (void)logic->dispatchMouseDown(x_, y_);
            break;
        case kMouseUp:
            (void)logic->dispatchMouseUp(x_, y_);
            break;
        case kMouseMove:
            (void)logic->dispatchMouseMove(x_, y_);
            break;
        case kMouseRightDown:
            (void)logic->dispatchMouseRightDown(x_, y_);
            break;
        default:
            break;
    }
}
