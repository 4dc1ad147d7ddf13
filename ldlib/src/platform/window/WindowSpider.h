// Walk objects handed each direct child of a window by TWindow::Walk.
#pragma once

namespace VR50 {

class TWindow;
class TWindowHost;
class TWindowModalBase;

class TWindowSpider {
public:
    virtual ~TWindowSpider() = default;
    // False ends the walk.
    virtual bool Visit(TWindow* window) = 0;
};

// Keeps the largest right and bottom edge of the visited windows.
class GetLargest : public TWindowSpider {
public:
    GetLargest(int right, int bottom) : largestRight_(right), largestBottom_(bottom) {}
    bool Visit(TWindow* window) override;

    int largestRight_;
    int largestBottom_;
};

// Removes each visited child from the parent and queues it for destruction.
class ChildrenDelete : public TWindowSpider {
public:
    ChildrenDelete(TWindow* parent, TWindowHost* host) : parent_(parent), host_(host) {}
    bool Visit(TWindow* window) override;

private:
    TWindow* parent_;
    TWindowHost* host_;
};

// Tells every tracked window of the subtree that the pointer left it, parents first.
class TLeaveSpider : public TWindowSpider {
public:
    explicit TLeaveSpider(TWindowModalBase* modal) : modal_(modal) {}
    bool Visit(TWindow* window) override;

private:
    TWindowModalBase* modal_;
};

// Ands every visited window's flags with the mask, optionally through the whole subtree.
class TWindowClearFlags : public TWindowSpider {
public:
    TWindowClearFlags(unsigned mask, bool recurse) : mask_(mask), recurse_(recurse) {}
    bool Visit(TWindow* window) override;

private:
    unsigned mask_;
    bool recurse_;
};

}  // namespace VR50
