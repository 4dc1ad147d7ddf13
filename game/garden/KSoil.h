// The soil station the player drags soil from. A press on it starts a drag: a soil bag follows
// the pointer; over an empty pot a still frame of the soil animation stands in for it; released
// over a pot, the pot gets a soil request (it decides itself) and an empty pot shows the soil
// animation for as long as its soil takes to prepare. The gardener takes no part in it.
//
// Pots are found by their screen rectangle raised by 80 pixels (the bag is held above the pot),
// then by their own hit test. Held by shared pointer; main thread only.
#pragma once

#include <memory>

#include "core/base/Vector.h"
#include "game/garden/KMapObject.h"

class KGameAnimatedSprite;
class KGameSprite;
class KPot;

class KSoil : public KMapObject {
public:
    static constexpr int kDragDepth = 800;
    // The target area of a pot: its screen rectangle moved up by this many pixels.
    static constexpr int kPotRaise = 80;
    static constexpr int kPreviewDepthOffset = 100;
    static constexpr int kDropDepthOffset = 10;
    static constexpr int kStillFrame = 2;

    explicit KSoil(VR50::TVec2 position);
    ~KSoil() override;

    void setup() override;
    // Starts a drag.
    void onClicked() override;
    bool onMouseMove(int x, int y) override;
    bool onMouseUp(int x, int y) override;

    std::shared_ptr<KPot> findPotAt(int x, int y);
    std::shared_ptr<KGameAnimatedSprite> createDropAnim(bool preview);
    void removeDropAnim(const std::shared_ptr<KGameAnimatedSprite>& anim);

    bool isDragging() const { return dragState_ != 0; }
    VR50::TVec2 getGrabPoint() const { return grabPoint_; }
    std::shared_ptr<KGameSprite> getDragSprite() const { return dragSprite_; }
    std::shared_ptr<KPot> getTargetPot() const { return targetPot_; }
    std::shared_ptr<KGameAnimatedSprite> getDropAnim() const { return dropAnim_; }

private:
    // The drag part of a pointer move; true while dragging.
    bool dragMove(int x, int y);
    void showOwnImage(bool show);

    int dragState_ = 0;
    VR50::TVec2 grabPoint_;
    std::shared_ptr<KGameSprite> dragSprite_;
    std::shared_ptr<KPot> targetPot_;
    std::shared_ptr<KGameAnimatedSprite> dropAnim_;
};
