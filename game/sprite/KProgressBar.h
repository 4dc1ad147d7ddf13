// The game's fill bar: a fill image over an optional background image, the fill clipped to a
// value from 0 to 1. It can run by itself at a speed (value per millisecond), applied in steps of
// the gathered time, and calls back when a change makes it full. The relax meter, the pots' bars,
// each heart of a heart meter and the end-of-level token bar are bars of this kind.
//
// The bar's position is the top-left corner of both images. Horizontal bars grow to the right,
// vertical ones downward; a reversed vertical bar grows upward from its bottom edge.
//
// Use: construct, set the orientation, attachSprites, then add it to a running entity. It moves
// only while its run state is 0 (a parent pauses it with 1). Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "core/base/str.h"
#include "game/entity/KEntityUpdate.h"

class KGameSprite;

class KProgressBar : public KEntityUpdate {
public:
    using Callback = std::function<void()>;

    // Makes both sprites from catalogue names (an empty name gives an empty picture); nothing is
    // attached yet.
    KProgressBar(VR50::str backgroundImage, VR50::str fillImage);
    ~KProgressBar() override;

    // Attaches the background and the fill as children at depth 0, then speed 0 and value 0.
    void attachSprites();
    // Replaces the fill picture; its clipping is recomputed at the next value change.
    void setFillSprite(std::shared_ptr<KGameSprite> fill);

    // Clamps to 0..1 (NaN gives 0). An unchanged value does nothing at all; a notifying change to
    // exactly 1 runs onFull.
    void setValue(float value, bool notify);
    float getValue() const { return value_; }
    void addValue(float delta);
    void setSpeed(float perMs) { speed_ = perMs; }
    float getSpeed() const { return speed_; }
    // Speed that fills the bar from 0 to 1 in ms, or drains it when it is full now. A time of 0
    // or less (from data) is taken as 1 ms: the bar reaches its end at its next step.
    void fillOver(int ms);
    // Milliseconds gathered before a step; 0 or less steps every tick.
    void setStepInterval(int ms) { stepInterval_ = ms; }
    // Read when the fill is next clipped.
    void setVertical(bool vertical) { vertical_ = vertical; }
    bool isVertical() const { return vertical_; }
    // Switches upward growth on (off) and moves the fill picture down (up) by its height, at once;
    // repeating the current mode changes nothing.
    void setReversed(bool reversed);
    bool isReversed() const { return reversed_; }
    void setOnFull(Callback onFull) { onFull_ = std::move(onFull); }
    Callback getOnFull() const { return onFull_; }

    std::shared_ptr<KGameSprite> getBackground() const { return background_; }
    std::shared_ptr<KGameSprite> getFill() const { return fill_; }

    // Gathers dt; once stepInterval is reached applies the whole gathered time at the speed.
    void onUpdate(int dt) override;

private:
    void clipFill();

    float value_ = 0.0f;
    float speed_ = 0.0f;
    bool vertical_ = false;
    bool reversed_ = false;
    std::shared_ptr<KGameSprite> background_;
    std::shared_ptr<KGameSprite> fill_;
    Callback onFull_;
    int accumulated_ = 0;
    int stepInterval_ = 16;
};
