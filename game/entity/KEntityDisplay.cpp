/*
 * Keeps a tree of entities whose positions are relative to their parents, and walks it downwards
 * to draw, to search by name and to record positions before a tick. World positions are found by
 * summing local ones up the weak parent links. addChild and removeChild change the child map and
 * the parent link together, yet a child may sit in one map while its link names another parent, so
 * the link is compared before it is relied on.
 */
#include "game/entity/KEntityDisplay.h"

#include <utility>
#include <vector>

#include "game/entity/KScenePlacements.h"

KEntityDisplay::KEntityDisplay(VR50::TVec2 position) {
    // The qualified name shows that no override can run here: during construction the object is
    // still only this base.
    KEntityDisplay::setPosition(position);
}

KEntityDisplay::~KEntityDisplay() = default;

void KEntityDisplay::savePreviousPosition() {
    const std::shared_ptr<KEntityDisplay> parent = getParent();
    savePreviousPositionUnder(parent ? parent->getWorldPosition() : VR50::TVec2());
}

void KEntityDisplay::savePreviousPositionUnder(VR50::TVec2 parentWorld) {
    const VR50::TVec2 world = parentWorld + getPosition();
    keepPreviousPosition(world);
    for (const auto& entry : children_.entries()) {
        KEntityDisplay* child = entry.second.get();
        // A child since given to another parent is placed by that one.
        if (child->parent_.lock().get() == this) {
            child->savePreviousPositionUnder(world);
        } else {
            child->savePreviousPosition();
        }
    }
}

void KEntityDisplay::keepPreviousPosition(VR50::TVec2) {}

void KEntityDisplay::draw(float t) {
    if (!visible_) return;
    drawSelf(t);
    for (const auto& entry : children_.entries()) entry.second->draw(t);
}

void KEntityDisplay::drawSelf(float) {}

void KEntityDisplay::addChild(std::shared_ptr<KEntityDisplay> child, int depth) {
    if (!child) return;
    // Called by qualified name so that only the display entry goes. KEntityInput::addChild has
    // already stored its own entry for the child by now, and a virtual call would take that out
    // again.
    KEntityDisplay::removeChild(child);
    child->setParent(sharedDisplay());
    child->depth_ = depth;
    children_.insert(depth, std::move(child));
}

void KEntityDisplay::removeChild(std::shared_ptr<KEntityDisplay> child) {
    if (!child || !children_.erase(child.get())) return;
    // A child meanwhile given to another parent keeps that link.
    if (child->getParent().get() == this) child->parent_.reset();
}

void KEntityDisplay::setPositionXY(int x, int y) {
    setPosition(VR50::TVec2(float(x), float(y)));
}

void KEntityDisplay::setPosition(VR50::TVec2 position) {
    position_ = position;
}

void KEntityDisplay::placeAt(VR50::TVec2 position) {
    setPosition(position);
}

void KEntityDisplay::setWorldPosition(VR50::TVec2 point) {
    const std::shared_ptr<KEntityDisplay> parent = getParent();
    // A parent at world (100, 50) and the point (130, 90) give the local position (30, 40).
    setPosition(point - (parent ? parent->getWorldPosition() : VR50::TVec2()));
}

VR50::TVec2 KEntityDisplay::getPosition() {
    return position_;
}

VR50::TVec2 KEntityDisplay::getWorldPosition() {
    const std::shared_ptr<KEntityDisplay> parent = getParent();
    return getPosition() + (parent ? parent->getWorldPosition() : VR50::TVec2());
}

void KEntityDisplay::build() {
    built_ = true;
    if (name_.IsNotEmpty()) applySpec(name_);
}

void KEntityDisplay::applySpec(VR50::str name) {
    built_ = true;
    setName(name);
    const sScenePlacement* placement = KScenePlacements::get().find(name);
    if (!placement) return;
    setPosition(VR50::TVec2(float(placement->position_x), float(placement->position_y)));
}

std::shared_ptr<KEntityDisplay> KEntityDisplay::findChild(const VR50::str& name, int levels) {
    if (levels == 0) return nullptr;
    // A negative count is never lowered, so it never reaches 0 and the search has no depth limit;
    // 2 covers this entity and its direct children.
    if (levels > 0) --levels;
    if (name_ == name) return sharedDisplay();
    for (const auto& entry : children_.entries()) {
        if (std::shared_ptr<KEntityDisplay> found = entry.second->findChild(name, levels)) {
            return found;
        }
    }
    return nullptr;
}

void KEntityDisplay::removeChildByName(const VR50::str& name) {
    if (std::shared_ptr<KEntityDisplay> found = findChild(name, -1)) removeChild(found);
}

void KEntityDisplay::removeAllChildren() {
    // Copied first because removeChild erases from the map being walked, which would invalidate
    // the loop's iterator.
    std::vector<std::shared_ptr<KEntityDisplay>> children;
    children.reserve(children_.entries().size());
    for (const auto& entry : children_.entries()) children.push_back(entry.second);
    for (const auto& child : children) removeChild(child);
}

void KEntityDisplay::addChildNamed(std::shared_ptr<KEntityDisplay> child, const VR50::str& name,
                                   int depth) {
    if (!child) return;
    addChild(child, depth);
    child->setName(name);
}
