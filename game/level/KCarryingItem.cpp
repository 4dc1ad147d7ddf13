/*
 * Puts an item's picture on screen with a number badge of its uses: show attaches the picture,
 * then hands the count to setCount, which makes or updates the badge.
 */
#include "game/level/KCarryingItem.h"

#include "core/base/Color.h"
#include "core/base/Rect.h"
#include "core/base/str.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"

namespace {
const char* const kBadgeFont = "fonts/coaster_black.mvec";
constexpr int kBadgeSize = 16;
constexpr int kBadgeX = 15;
}  // namespace

KCarryingItem::KCarryingItem(int type, int subtype, std::shared_ptr<KGameSprite> image, int uses)
    : type_(type), subtype_(subtype), uses_(uses), image_(std::move(image)) {}

KCarryingItem::~KCarryingItem() = default;

void KCarryingItem::show() {
    if (image_) addChild(image_, 0);
    setCount(uses_);
}

void KCarryingItem::setCount(int n) {
    // An item with -1 or 0 uses therefore gets no badge from show, and a badge already there keeps
    // its number.
    if (n <= 0) return;
    uses_ = n;
    if (!countText_) {
        countText_ =
            CreateTextSprite("", kBadgeFont, kBadgeSize, VR50::TRect(0, 0, 50, 60), 0,
                             VR50::TColorF(0, 0, 0, 1), false, 2, VR50::TColorF(1, 0, 0, 1));
        // uses_ already holds n at this point, so the count stands without a badge and the next
        // call tries again to make one.
        if (!countText_) return;
        addChild(countText_, 0);
        countText_->setPositionXY(kBadgeX, 0);
    }
    countText_->setText(VR50::str::Format("%d", uses_));
}
