// Base of every object the game shows or runs: a node of a tree with a local position, a name, a
// visible flag and children ordered by an integer depth (equal depths keep the order they were
// added in). Drawing walks the tree from the root: an entity draws itself, then its children in
// ascending depth.
//
// Ownership: entities live in shared pointers; a parent holds its children strongly, a child
// refers to its parent weakly. An entity must be owned by a shared pointer before it is given
// children or a parent (so never from inside its own constructor).
//
// Main thread only. Code that runs inside a walk of an entity's children (a draw, an update, an
// input handler, a timer) removes children of that entity only with the deferred removal of
// KEntityUpdate; the walks iterate the live maps.
#pragma once

#include <map>
#include <memory>

#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/entity/KChildMap.h"

class KEntityDisplay : public virtual std::enable_shared_from_this<KEntityDisplay> {
public:
    using ChildMap = std::multimap<int, std::shared_ptr<KEntityDisplay>>;

    explicit KEntityDisplay(VR50::TVec2 position = VR50::TVec2());
    // Virtual, so that an entity released through any base pointer is destroyed whole.
    virtual ~KEntityDisplay();
    KEntityDisplay(const KEntityDisplay&) = delete;
    KEntityDisplay& operator=(const KEntityDisplay&) = delete;

    // Called on the root before each logic tick: every entity of the subtree is told where it
    // is in the world now (keepPreviousPosition). World positions are summed on the way down,
    // one add per entity, not a walk up to the root for each.
    void savePreviousPosition();
    // Draws the subtree when visible; t is the interpolation factor between the last two ticks.
    virtual void draw(float t);
    virtual void drawSelf(float t);
    // Adds the child at the depth, after children already at that depth; adding a child again
    // moves it. The child is not taken out of another parent's map.
    virtual void addChild(std::shared_ptr<KEntityDisplay> child, int depth);
    // Removes the first entry holding the child; a pointer that is not a child changes nothing.
    virtual void removeChild(std::shared_ptr<KEntityDisplay> child);
    virtual void setPositionXY(int x, int y);
    virtual void setPosition(VR50::TVec2 position);
    virtual void placeAt(VR50::TVec2 position);
    // Local position = point minus the parent's world position ((0, 0) without a live parent).
    virtual void setWorldPosition(VR50::TVec2 point);
    virtual VR50::TVec2 getPosition();
    virtual VR50::TVec2 getWorldPosition();
    // Marks the entity built and applies the placement record of its name, if it has a name.
    virtual void build();
    // Takes the name and, when the scene loader has a record of it, the record's position.
    virtual void applySpec(VR50::str name);

    void setParent(const std::shared_ptr<KEntityDisplay>& parent) { parent_ = parent; }
    // Empty when there is none or it is gone.
    std::shared_ptr<KEntityDisplay> getParent() const { return parent_.lock(); }
    // The map itself (not a copy), for callers that walk the children; changed only through
    // addChild and removeChild.
    std::shared_ptr<const ChildMap> getChildren() const { return children_.map(); }
    // Depth-first search by exact name. levels counts this entity as the first level: 0 finds
    // nothing, 1 examines only this entity, negative searches the whole subtree.
    std::shared_ptr<KEntityDisplay> findChild(const VR50::str& name, int levels);
    // Searches the whole subtree but removes only from this entity's own children.
    void removeChildByName(const VR50::str& name);
    // Removes every display child (through removeChild, so the other trees lose them too).
    void removeAllChildren();
    void addChildNamed(std::shared_ptr<KEntityDisplay> child, const VR50::str& name, int depth);

    void setVisible(bool visible) { visible_ = visible; }
    bool isVisible() const { return visible_; }
    // The opacity this entity's children's pictures are drawn at: a game sprite's alpha, 1 for
    // any other entity. Read by every child's draw, so kept here rather than found by the type.
    float getChildOpacity() const { return childOpacity_; }
    void setName(const VR50::str& name) { name_ = name; }
    VR50::str getName() const { return name_; }
    bool isBuilt() const { return built_; }
    // The key under which the current parent stores this entity.
    int getDepth() const { return depth_; }
    std::shared_ptr<KEntityDisplay> sharedDisplay() { return shared_from_this(); }

protected:
    // This entity's world position before the tick; the base keeps nothing.
    virtual void keepPreviousPosition(VR50::TVec2 world);

    // For subclasses whose build or applySpec replaces the base's.
    void setBuilt(bool built) { built_ = built; }
    void setChildOpacity(float opacity) { childOpacity_ = opacity; }

private:
    void savePreviousPositionUnder(VR50::TVec2 parentWorld);

    int depth_ = 0;
    KChildMap<KEntityDisplay> children_;
    std::weak_ptr<KEntityDisplay> parent_;
    VR50::TVec2 position_;
    VR50::str name_;
    bool visible_ = true;
    bool built_ = false;
    float childOpacity_ = 1.0f;
};
