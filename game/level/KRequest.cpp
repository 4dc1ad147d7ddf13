/*
 * Holds one request's pass counts, item list and optional bubble. The constructor only creates the
 * bubble; show() attaches it and then the number, and showCount() may be called again to refresh
 * that number.
 */
#include "game/level/KRequest.h"

#include <algorithm>

#include "core/base/Color.h"
#include "core/base/Rect.h"
#include "game/level/KCarryingItem.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"

namespace {
const char* const kCountFont = "fonts/coaster_black.mvec";
constexpr int kCountSize = 20;
constexpr int kCountOffsetY = 22;
}  // namespace

KRequest::KRequest(int type_, int subtype_, int delay_, const VR50::str& image, int count)
    : type(type_), subtype(subtype_), delay(delay_), itemValue(0), count_(count) {
    if (image.IsEmpty()) return;
    bubble_ = CreateSpriteFromAsset(image);
    // A missing picture still gives a bubble (drawing nothing).
    if (!bubble_) bubble_ = std::make_shared<KGameSprite>();
}

KRequest::~KRequest() = default;

int KRequest::getPassCount() const {
    // Count 3 with 1 done gives 2; count 0 gives 0, which is raised to 1.
    return std::max(count_ - doneCount_, 1);
}

void KRequest::addItem(std::shared_ptr<KCarryingItem> item) {
    items_.push_back(std::move(item));
}

void KRequest::show() {
    if (!bubble_) return;
    addChild(bubble_, 0);
    showCount();
}

void KRequest::showCount() {
    // Tests the full count, not the rest: with 2 of 3 passes done the number 1 still shows.
    if (count_ <= 1) return;
    // The pointer is overwritten next, so the old number must leave the children first or both
    // would be drawn.
    if (countText_) removeChild(countText_);
    countText_ = CreateTextSprite(VR50::str::Format("%d", count_ - doneCount_), kCountFont,
                                  kCountSize, VR50::TRect(0, 0, 50, 60), 0,
                                  VR50::TColorF(0, 0, 0, 1), false, 2, VR50::TColorF(1, 0, 0, 1));
    if (!countText_) return;
    addChild(countText_, 0);
    countText_->setPositionXY(0, kCountOffsetY);
}
