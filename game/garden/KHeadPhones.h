// The headphone station the player drags from: a click picks up a pair of headphones, the pair
// follows the pointer, and letting go over a pot hands its plant a headphones item. A pot is
// found by a point up to 80 pixels above its picture first (the headphones sit on the plant,
// above the pot), then by the pot's own hit test.
//
// The dragged picture lies on the map while it moves. Main thread only (input and update).
#pragma once

#include <memory>

#include "core/base/Vector.h"
#include "game/garden/KMapObject.h"

class KGameSprite;
class KPot;

class KHeadPhones : public KMapObject {
public:
    static constexpr int kPotRaise = 80;
    static constexpr int kDragDepth = 800;

    explicit KHeadPhones(VR50::TVec2 position);
    ~KHeadPhones() override;

    void setup() override;
    // Starts a drag; a second click while dragging does nothing.
    void onClicked() override;
    bool onMouseMove(int x, int y) override;
    // Ends a drag: the item goes to the plant of the pot under the pointer, if any.
    bool onMouseUp(int x, int y) override;
    std::shared_ptr<KPot> findPotAt(int x, int y);

    bool isDragging() const { return dragging_ != 0; }
    std::shared_ptr<KPot> getTargetPot() const { return targetPot_.lock(); }
    std::shared_ptr<KGameSprite> getDragImage() const { return dragImage_; }

private:
    bool dragMove(int x, int y);
    void showOwnImage(bool show);

    int dragging_ = 0;
    VR50::TVec2 dragStart_;
    std::weak_ptr<KPot> targetPot_;
    std::shared_ptr<KGameSprite> dragImage_;
};
