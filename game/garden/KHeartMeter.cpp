/*
 * Lays a number of hearts out over a row of progress bars and drains them from right to left. A
 * bar's value is its drained part, its state is 0 when running and 1 when paused, and update()
 * steps just the bar at current_. When a bar other than the first is full, its callback makes its
 * left neighbour current; the first bar's callback belongs to the owner.
 */
#include "game/garden/KHeartMeter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

// ---- KHearts ----

KHearts::KHearts(int count) : barContainer_(std::make_shared<KEntityUpdate>()) {
    count = std::max(count, 1);
    bars_.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        auto bar = std::make_shared<KProgressBar>("misc/hearts/h3", "misc/hearts/h1");
        bar->setStepInterval(kStepInterval);
        barContainer_->addChild(bar, 0);
        bar->attachSprites();
        bar->setPositionXY(kBarSpacing * i, 0);
        bar->fillOver(heartTime_);
        bar->setVertical(true);
        bar->getGameState()->setState(1);
        // The bars live inside the meter and run only from its update.
        if (i > 0) bar->setOnFull([this, i] { setCurrent(i - 1); });
        bars_[size_t(i)] = std::move(bar);
    }
    // With 4 bars this makes all four whole, drops the other 6 hearts and leaves the last bar
    // current.
    setHearts(10.0f);
    setCurrent(count - 1);
}

// getBar() hands out shared pointers, so a bar can outlive the meter; its callback holds a plain
// this and must not remain.
KHearts::~KHearts() {
    for (const auto& bar : bars_) bar->setOnFull(nullptr);
}

void KHearts::update(int dt) {
    if (current_ >= 0 && current_ < getBarCount()) bars_[size_t(current_)]->update(dt);
}

void KHearts::onUpdate(int) {}

float KHearts::getHearts() const {
    if (current_ < 0 || current_ >= getBarCount()) return 0.0f;
    // With current_ at 2 and that bar drained by 0.25, this gives 2 + 1 - 0.25 = 2.75 hearts.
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
        current_ = 0;
    } else {
        const int last = getBarCount() - 1;
        // For 2.5 hearts on 4 bars, bars 0 and 1 become whole, bar 2 gets the value 0.5 and
        // becomes current, and bar 3 is emptied. Exactly 2 hearts end on a whole bar, so bar 1
        // becomes current.
        for (int i = 0; i <= last; ++i) {
            const std::shared_ptr<KProgressBar>& bar = bars_[size_t(i)];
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
    // Setting the meter to 0 tells the owner just as draining the last heart does.
    if (getHearts() == 0.0f && !bars_.empty()) {
        // A copy: the callback may release the meter's owner.
        const KProgressBar::Callback onFull = bars_[0]->getOnFull();
        if (onFull) onFull();
    }
}

void KHearts::addHearts(float delta) {
    float h = getHearts() + delta;
    // Negated so that NaN, which fails every comparison, also ends up at kMinHearts. 0.5 hearts
    // with a delta of -2 become 0.1.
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

// The previous bar keeps its state; it stops draining because update() follows current_.
void KHearts::setCurrent(int index) {
    if (index < 0 || index >= getBarCount()) return;
    current_ = index;
    bars_[size_t(index)]->getGameState()->setState(0);
}

void KHearts::showBars() {
    addChild(barContainer_, 0);
}

std::shared_ptr<KProgressBar> KHearts::getBar(int index) const {
    if (index < 0 || index >= getBarCount()) return nullptr;
    return bars_[size_t(index)];
}
