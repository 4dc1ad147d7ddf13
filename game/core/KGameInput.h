// The game's input recorder. This holds the part the entity tree reports to: the entity last
// reported under the mouse, which is told when the hover passes to another entity.
//
// A process-wide singleton made on first use. Main thread only.
#pragma once

#include <memory>

class KEntityInput;

class KGameInput {
public:
    static std::shared_ptr<KGameInput> getInstance();
    static bool hasInstance();
    static void releaseInstance();

    // Tells the previously hovered entity, when it still exists and is another one, that the
    // mouse left it; then keeps the given entity (weakly) unless the pointer is empty.
    void setHoveredEntity(const std::shared_ptr<KEntityInput>& entity);

private:
    std::weak_ptr<KEntityInput> hoveredEntity_;
};
