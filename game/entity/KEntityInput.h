// An updated entity that takes mouse and key input. It keeps a third tree of input children; each
// kind of event has a handler (overridden by subclasses, answering whether it took the event) and
// a dispatcher that offers the event to the entity first and then to its input children, from the
// highest depth to the lowest (what is drawn on top first; among equal depths the child added
// last first), until one takes it.
//
// The dispatchers do no hit testing: each handler decides from the position whether the event
// concerns it. Acceptance by run state: mouse down in states 0 and 4, mouse up and move only in 0,
// keys and the right button in every state; a refused event reaches neither the entity nor its
// input subtree.
//
// Main thread only; handlers remove entities only with the deferred removal of KEntityUpdate.
#pragma once

#include <map>
#include <memory>

#include "game/entity/KEntityUpdate.h"

class KEntityInput : public KEntityUpdate {
public:
    using InputMap = std::multimap<int, std::shared_ptr<KEntityInput>>;

    KEntityInput();
    ~KEntityInput() override;

    // Handlers: false in the base.
    virtual bool onMouseDown(int x, int y);
    virtual bool onMouseUp(int x, int y);
    virtual bool onMouseMove(int x, int y);
    virtual bool onKeyDown(char key);
    virtual bool onKeyUp(char key);
    virtual bool onMouseRightDown(int x, int y);
    virtual bool onMouseRightUp(int x, int y);
    // Dispatchers: true when the entity or one of its input descendants took the event.
    virtual bool dispatchMouseDown(int x, int y);
    virtual bool dispatchMouseUp(int x, int y);
    // An entity whose own onMouseMove answers true reports itself as the hovered entity.
    virtual bool dispatchMouseMove(int x, int y);
    virtual bool dispatchKeyDown(char key);
    virtual bool dispatchKeyUp(char key);
    virtual bool dispatchMouseRightDown(int x, int y);
    virtual bool dispatchMouseRightUp(int x, int y);
    // Called when the hover passes from this entity to another; empty in the base.
    virtual void onMouseLeave();
    // The entity under the pointer, as the last mouse move found it. Tells the previously
    // hovered entity, when it is another live one, that the mouse left it; an empty pointer is
    // not stored.
    static void setHoveredEntity(const std::shared_ptr<KEntityInput>& entity);

    void addChild(std::shared_ptr<KEntityDisplay> child, int depth) override;
    void removeChild(std::shared_ptr<KEntityDisplay> child) override;

    void setInputParent(const std::shared_ptr<KEntityInput>& parent) { inputParent_ = parent; }
    std::shared_ptr<KEntityInput> getInputParent() const { return inputParent_.lock(); }
    std::shared_ptr<const InputMap> getInputChildren() const { return inputChildren_.map(); }
    std::shared_ptr<KEntityInput> sharedInput();

private:
    // Whether the entity's run state lets mouse down (true) or mouse up and move (false) through.
    bool acceptsMouseDown() const;
    bool acceptsMouse() const;

    KChildMap<KEntityInput> inputChildren_;
    std::weak_ptr<KEntityInput> inputParent_;
};
