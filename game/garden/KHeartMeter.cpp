#include "game/garden/KHeartMeter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "core/image/DrawSpec.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

namespace {

// Pictures drawn with their top-left corner on the bar's position.
void placeTopLeft(const std::shared_ptr<KGameSprite>& sprite) {
    if (!sprite) return;
    VR50::TDrawSpec& spec = sprite->getDrawSpec();
    spec.center = VR50::TVec2(0.0f, 0.0f);
    spec.flags |= VR50::kDrawExplicitCenter;
}

}  // namespace

// ---- KHeartBar ----

KHeartBar::KHeartBar(const VR50::str& background, const VR50::str& fill)
    : background_(CreateSpriteFromAsset(background)), fill_(CreateSpriteFromAsset(fill)) {
    placeTopLeft(background_);
    placeTopLeft(fill_);
}

KHeartBar::~KHeartBar() = default;

void KHeartBar::onUpdate(int dt) {
    if (speed_ <= 0.0f || value_ >= 1.0f) {
        carry_ = 0;
        return;
    }
    carry_ += std::max(dt, 0);
    while (carry_ >= kStepInterval && value_ < 1.0f) {
        carry_ -= kStepInterval;
        setValue(value_ + speed_ * float(kStepInterval), true);
    }
}

void KHeartBar::attachSprites() {
    addChild(background_, 0);
    addChild(fill_, 1);
}

void KHeartBar::drawSelf(float t) {
    KEntityUpdate::drawSelf(t);
    // Before the children draw: the fill shows the drained part, from the top.
    if (!fill_) return;
    fill_->setVisible(value_ > 0.0f);
    clipFill();
}

void KHeartBar::clipFill() {
    const std::shared_ptr<VR50::TSprite> sprite = fill_->getSprite();
    const VR50::TTextureHandle texture = sprite ? sprite->GetTexture() : nullptr;
    VR50::TDrawSpec& spec = fill_->getDrawSpec();
    if (!texture || texture->GetWidth() == 0) {
        spec.flags &= ~VR50::kDrawSourceRect;
        return;
    }
    const int width = int(texture->GetWidth());
    const int height = int(texture->GetHeight());
    const int shown = std::clamp(int(std::lround(float(height) * value_)), 0, height);
    spec.sourceRect = VR50::TRect(0, 0, width, shown);
    spec.flags |= VR50::kDrawSourceRect;
}

void KHeartBar::setValue(float value, bool notify) {
    if (std::isnan(value)) value = 0.0f;
    value_ = std::clamp(value, 0.0f, 1.0f);
    if (notify && value_ >= 1.0f) runOnFull();
}

void KHeartBar::fillOver(int ms) {
    speed_ = ms > 0 ? 1.0f / float(ms) : 0.0f;
    carry_ = 0;
}

void KHeartBar::runOnFull() {
    if (!onFull_) return;
    // Held for the call: the callback may replace itself.
    const std::function<void()> callback = onFull_;
    callback();
}

bool KHeartBar::isRunning() const {
    return getGameState()->getCurrent() == 0;
}

// ---- KHearts ----

KHearts::KHearts(int count) : barContainer_(std::make_shared<KEntityUpdate>()) {
    count = std::max(count, 1);
    bars_.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        auto bar = std::make_shared<KHeartBar>("misc/hearts/h3", "misc/hearts/h1");
        barContainer_->addChild(bar, 0);
        bar->attachSprites();
        bar->setPositionXY(kBarSpacing * i, 0);
        bar->fillOver(heartTime_);
        bar->getGameState()->setState(1);
        // The bars live inside the meter and run only from its update.
        if (i > 0) bar->setOnFull([this, i] { setCurrent(i - 1); });
        bars_[size_t(i)] = std::move(bar);
    }
    setHearts(10.0f);
    setCurrent(count - 1);
}

KHearts::~KHearts() {
    for (const auto& bar : bars_) bar->setOnFull(nullptr);
}

void KHearts::update(int dt) {
    if (current_ >= 0 && current_ < getBarCount()) bars_[size_t(current_)]->update(dt);
}

void KHearts::onUpdate(int) {}

float KHearts::getHearts() const {
    if (current_ < 0 || current_ >= getBarCount()) return 0.0f;
    return float(current_) + 1.0f - bars_[size_t(current_)]->getValue();
}

void KHearts::setHearts(float hearts) {
    float h = std::isnan(hearts) ? 0.0f : hearts;
    if (h <= 0.0f) {
        // Every heart empty: the first one is current, so the meter reads 0.
        for (const auto& bar : bars_) {
            bar->setValue(1.0f, false);
            bar->fillOver(heartTime_);
            bar->getGameState()->setState(1);
        }
        setCurrent(0);
    } else {
        const int last = getBarCount() - 1;
        for (int i = 0; i <= last; ++i) {
            const std::shared_ptr<KHeartBar>& bar = bars_[size_t(i)];
            if (h <= 0.0f) {
                bar->setValue(1.0f, false);
                bar->fillOver(heartTime_);
                bar->getGameState()->setState(1);
            } else if (h < 1.0f) {
                bar->setValue(1.0f - h, true);
                bar->fillOver(heartTime_);
                setCurrent(i);
                h = 0.0f;
            } else {
                bar->setValue(0.0f, true);
                bar->fillOver(heartTime_);
                h -= 1.0f;
                bar->getGameState()->setState(1);
                if (h == 0.0f || i == last) setCurrent(i);
            }
        }
    }
    if (getHearts() == 0.0f && !bars_.empty() && bars_[0]->hasOnFull()) bars_[0]->runOnFull();
}

void KHearts::addHearts(float delta) {
    float h = getHearts() + delta;
    if (!(h >= kMinHearts)) h = kMinHearts;
    setHearts(h);
}

void KHearts::setHeartTime(float ms) {
    // Out-of-range values (0, negative, NaN, beyond int) never reach the int or the division.
    float clamped = std::isnan(ms) ? float(kMinHeartTime) : ms;
    clamped = std::clamp(clamped, float(kMinHeartTime), float(kMaxHeartTime));
    heartTime_ = int(clamped);
    for (const auto& bar : bars_) {
        if (bar->getValue() != 1.0f) bar->fillOver(heartTime_);
    }
}

void KHearts::setOnFirstFull(std::function<void()> callback) {
    if (!bars_.empty()) bars_[0]->setOnFull(std::move(callback));
}

void KHearts::setCurrent(int index) {
    if (index < 0 || index >= getBarCount()) return;
    current_ = index;
    bars_[size_t(index)]->getGameState()->setState(0);
}

void KHearts::showBars() {
    addChild(barContainer_, 0);
}

std::shared_ptr<KHeartBar> KHearts::getBar(int index) const {
    if (index < 0 || index >= getBarCount()) return nullptr;
    return bars_[size_t(index)];
}
