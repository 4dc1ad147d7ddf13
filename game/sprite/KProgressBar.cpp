#include "game/sprite/KProgressBar.h"

#include "core/base/Log.h"
#include "core/image/DrawSpec.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

namespace {
// Both pictures are drawn from their top-left corner at the bar's position; the fill only as
// far as its source rectangle reaches.
constexpr int kBackgroundMode = VR50::kDrawExplicitCenter;
constexpr int kFillMode = VR50::kDrawExplicitCenter | VR50::kDrawSourceRect;

int FillTextureHeight(const std::shared_ptr<KGameSprite>& fill) {
    if (!fill || !fill->getSprite()) return 0;
    const VR50::TTextureHandle texture = fill->getSprite()->GetTexture();
    return texture ? texture->GetHeight() : 0;
}
}  // namespace

KProgressBar::KProgressBar(VR50::str backgroundImage, VR50::str fillImage)
    : background_(CreateSpriteFromAsset(backgroundImage)),
      fill_(CreateSpriteFromAsset(fillImage)) {}

KProgressBar::~KProgressBar() = default;

void KProgressBar::attachSprites() {
    if (background_) {
        addChild(background_, 0);
        background_->getDrawSpec().center = VR50::TVec2(0.0f, 0.0f);
        background_->getDrawSpec().flags = kBackgroundMode;
    }
    setFillSprite(fill_);
    speed_ = 0.0f;
    setValue(0.0f, true);
}

void KProgressBar::setFillSprite(std::shared_ptr<KGameSprite> fill) {
    if (fill_ && fill_ != fill) removeChild(fill_);
    fill_ = std::move(fill);
    if (!fill_) return;
    addChild(fill_, 0);
    fill_->getDrawSpec().center = VR50::TVec2(0.0f, 0.0f);
    fill_->getDrawSpec().flags = kFillMode;
}

void KProgressBar::setValue(float value, bool notify) {
    // NaN (a ratio of bad data) counts as empty: stored, it would never compare equal again and
    // the fill's clipping would be undefined.
    if (!(value >= 0.0f)) value = 0.0f;
    if (value > 1.0f) value = 1.0f;
    if (value == value_) return;
    value_ = value;
    // Held to the end: the callback may take the bar out of the tree, releasing its last owner.
    std::shared_ptr<KEntityDisplay> keep;
    if (notify && value_ == 1.0f && onFull_) {
        keep = weak_from_this().lock();
        // A copy: the callback may replace itself.
        const Callback onFull = onFull_;
        onFull();
    }
    clipFill();
}

void KProgressBar::addValue(float delta) {
    setValue(value_ + delta, true);
}

void KProgressBar::fillOver(int ms) {
    if (ms <= 0) {
        // A zero time from data would make the speed infinite (and 0 × inf a NaN value).
        VR50::LogWarning("KProgressBar::fillOver: time %d ms taken as 1 ms", ms);
        ms = 1;
    }
    speed_ = (value_ == 1.0f ? -1.0f : 1.0f) / float(ms);
}

void KProgressBar::setReversed(bool reversed) {
    if (reversed == reversed_) return;
    reversed_ = reversed;
    if (!fill_) return;
    const float height = float(FillTextureHeight(fill_));
    const VR50::TVec2 at = fill_->getPosition();
    fill_->setPosition(VR50::TVec2(at.x, reversed ? at.y + height : at.y - height));
}

void KProgressBar::onUpdate(int dt) {
    accumulated_ += dt;
    if (accumulated_ < stepInterval_) return;
    const int gathered = accumulated_;
    accumulated_ = 0;
    addValue(float(gathered) * speed_);
}

void KProgressBar::clipFill() {
    if (!fill_ || !fill_->getSprite()) return;
    const VR50::TTextureHandle texture = fill_->getSprite()->GetTexture();
    if (!texture) return;
    const int w = texture->GetWidth();
    const int h = texture->GetHeight();
    VR50::TRect& rect = fill_->getDrawSpec().sourceRect;
    if (!vertical_) {
        rect = VR50::TRect(0, 0, int(float(w) * value_), h);
    } else if (!reversed_) {
        rect = VR50::TRect(0, 0, w, int(float(h) * value_));
    } else {
        // Negative height: drawn upward from the origin, which setReversed put at the bottom.
        rect = VR50::TRect(0, h, w, int(float(h) * (1.0f - value_)));
    }
}
