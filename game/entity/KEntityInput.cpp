/*
 * Passes mouse and key events down a tree of input entities until one handler answers true. Each
 * dispatcher tries the entity's own handler before its input children, so a parent can keep an
 * event from its whole subtree. Coordinates are handed down unchanged. The input map is a further
 * record of the children beside those of the base class, and addChild and removeChild keep them in
 * step. One weak reference, shared by all entities, remembers which entity last took a mouse move.
 */
#include "game/entity/KEntityInput.h"

#include <utility>

namespace {

// Offers the event to the input children from the highest depth to the lowest; equal depths are
// stored in insertion order, so the reverse walk gives the last added first.
template <class Offer>
bool OfferToChildren(const KEntityInput::InputMap& children, Offer offer) {
    // Children A at depth 1, then B and C at depth 5, are asked in the order C, B, A. The walk
    // runs over the live map, so a handler must not remove a child of this entity directly.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (offer(*it->second)) return true;
    }
    return false;
}

}  // namespace

KEntityInput::KEntityInput() = default;

KEntityInput::~KEntityInput() = default;

bool KEntityInput::onMouseDown(int, int) {
    return false;
}

bool KEntityInput::onMouseUp(int, int) {
    return false;
}

bool KEntityInput::onMouseMove(int, int) {
    return false;
}

bool KEntityInput::onKeyDown(char) {
    return false;
}

bool KEntityInput::onKeyUp(char) {
    return false;
}

bool KEntityInput::onMouseRightDown(int, int) {
    return false;
}

bool KEntityInput::onMouseRightUp(int, int) {
    return false;
}

void KEntityInput::onMouseLeave() {}

bool KEntityInput::acceptsMouseDown() const {
    const int state = getGameState()->getCurrent();
    return state == 0 || state == 4;
}

bool KEntityInput::acceptsMouse() const {
    return getGameState()->getCurrent() == 0;
}

bool KEntityInput::dispatchMouseDown(int x, int y) {
    // A refused state stops the press for the whole subtree, not just for this entity.
    if (!acceptsMouseDown()) return false;
    if (onMouseDown(x, y)) return true;
    return OfferToChildren(inputChildren_.entries(),
                           [x, y](KEntityInput& child) { return child.dispatchMouseDown(x, y); });
}

bool KEntityInput::dispatchMouseUp(int x, int y) {
    if (!acceptsMouse()) return false;
    if (onMouseUp(x, y)) return true;
    return OfferToChildren(inputChildren_.entries(),
                           [x, y](KEntityInput& child) { return child.dispatchMouseUp(x, y); });
}

bool KEntityInput::dispatchMouseMove(int x, int y) {
    if (!acceptsMouse()) return false;
    // Only the entity whose own handler took the move is recorded; its ancestors merely pass the
    // true answer up.
    if (onMouseMove(x, y)) {
        setHoveredEntity(sharedInput());
        return true;
    }
    return OfferToChildren(inputChildren_.entries(),
                           [x, y](KEntityInput& child) { return child.dispatchMouseMove(x, y); });
}

// Unlike mouse presses, keys are not filtered by the game state here.
bool KEntityInput::dispatchKeyDown(char key) {
    if (onKeyDown(key)) return true;
    return OfferToChildren(inputChildren_.entries(),
                           [key](KEntityInput& child) { return child.dispatchKeyDown(key); });
}

bool KEntityInput::dispatchKeyUp(char key) {
    if (onKeyUp(key)) return true;
    return OfferToChildren(inputChildren_.entries(),
                           [key](KEntityInput& child) { return child.dispatchKeyUp(key); });
}

bool KEntityInput::dispatchMouseRightDown(int x, int y) {
    if (onMouseRightDown(x, y)) return true;
    return OfferToChildren(inputChildren_.entries(), [x, y](KEntityInput& child) {
        return child.dispatchMouseRightDown(x, y);
    });
}

bool KEntityInput::dispatchMouseRightUp(int x, int y) {
    // Answers false when no child takes it, like the other dispatchers.
    if (onMouseRightUp(x, y)) return true;
    return OfferToChildren(inputChildren_.entries(), [x, y](KEntityInput& child) {
        return child.dispatchMouseRightUp(x, y);
    });
}

void KEntityInput::addChild(std::shared_ptr<KEntityDisplay> child, int depth) {
    if (!child) return;
    if (auto input = std::dynamic_pointer_cast<KEntityInput>(child)) {
        // Drops any earlier entry, so adding a child again moves it instead of storing it twice.
        KEntityInput::removeChild(input);
        input->setInputParent(sharedInput());
        inputChildren_.insert(depth, input);
    }
    KEntityUpdate::addChild(std::move(child), depth);
}

void KEntityInput::removeChild(std::shared_ptr<KEntityDisplay> child) {
    if (!child) return;
    // The result is empty for a child that takes no input; such a child has only the base class's
    // entries to remove.
    if (const std::shared_ptr<KEntityInput> input = inputChildren_.erase(child.get())) {
        if (input->getInputParent().get() == this) input->inputParent_.reset();
    }
    KEntityUpdate::removeChild(std::move(child));
}

std::shared_ptr<KEntityInput> KEntityInput::sharedInput() {
    return std::static_pointer_cast<KEntityInput>(sharedDisplay());
}

namespace {
std::weak_ptr<KEntityInput>& Hovered() {
    static std::weak_ptr<KEntityInput> hovered;
    return hovered;
}
}  // namespace

void KEntityInput::setHoveredEntity(const std::shared_ptr<KEntityInput>& entity) {
    const std::shared_ptr<KEntityInput> previous = Hovered().lock();
    // Moving within the same entity sends no leave call. An entity destroyed in the meantime locks
    // to null and is skipped.
    if (previous && previous != entity) previous->onMouseLeave();
    if (entity) Hovered() = entity;
}
