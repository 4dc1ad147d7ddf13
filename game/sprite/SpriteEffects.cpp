/*
 * Changes sprites and entities in place, either once or through steps that run as named timers on
 * an owner. A repeating step carries its whole state in the arguments captured by its callback, so
 * nothing about a running effect is stored here. The name is the only handle on an effect:
 * removing it ends every effect the owner runs under that name. Callbacks hold the sprite or
 * entity by shared pointer, which keeps it alive while its timer exists, but hold the owner by
 * plain pointer. The searches and overlays instead walk an entity tree recursively.
 */
#include "game/sprite/SpriteEffects.h"

#include <algorithm>

#include "game/entity/KEntityUpdate.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KRectRender.h"

namespace {

// Progress credited to one move step. Steps are counted and real time is not measured, so late
// ticks make a move take longer instead of making it jump.
constexpr int kTickMs = 16;
constexpr float kScreenWidth = 1024.0f;
constexpr float kScreenHeight = 768.0f;
const VR50::str kBlink("Blink");
const VR50::str kFadeInOut("fadeInOut");
const VR50::str kScale("scale");
const VR50::str kMove("move");
const VR50::str kMoveTo("MoveTo");
const VR50::str kTint("tint");

}  // namespace

// The upper bound is applied before the lower one. The exact comparison at the end works because a
// clamped value is the bound itself: 0.9 + 0.2 with max 1.0 becomes 1.0 and gives false. Landing
// on a bound without clamping gives false too.
bool EffectAdjustAlpha(std::shared_ptr<KGameSprite> sprite, float delta, float max, float min) {
    float a = sprite->getAlpha() + delta;
    if (a > max) a = max;
    if (a < min) a = min;
    sprite->setAlpha(a);
    return a != max && a != min;
}

void EffectToggleVisible(std::shared_ptr<KGameSprite> sprite) {
    sprite->setVisible(!sprite->isVisible());
}

void EffectSetTint(std::shared_ptr<KGameSprite> sprite, VR50::TColorF colour) {
    sprite->getDrawSpec().tint = colour;
}

// Timers named "tint" are removed first, so that none still pending can overwrite the colour set
// here.
void EffectTint(KEntityUpdate* owner, std::shared_ptr<KGameSprite> sprite, VR50::TColorF colour) {
    owner->removeMessage(kTint);
    EffectSetTint(std::move(sprite), colour);
}

void EffectRotateStep(std::shared_ptr<KGameSprite> sprite, int divisions) {
    sprite->getDrawSpec().transform.Rotate(3.14159f / float(divisions));
}

void EffectStopBlink(KEntityUpdate* owner) {
    owner->removeMessage(kBlink);
}

void EffectStopFadeInOut(KEntityUpdate* owner) {
    owner->removeMessage(kFadeInOut);
}

void RemoveSpriteFromParent(KEntityDisplay* parent, std::shared_ptr<KGameSprite> sprite) {
    if (parent && sprite) parent->removeChild(sprite);
}

// Recursive: a hit in any child ends the search before the entity itself is tested. An entity that
// is not a sprite is never the answer, but its children are still searched.
std::shared_ptr<KGameSprite> FindSpriteAt(std::shared_ptr<KEntityDisplay> root, int x, int y,
                                          int depth) {
    if (!root) return nullptr;
    // Copied: a hit test renders, and nothing may change the children under the walk.
    const KEntityDisplay::ChildMap children = *root->getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (std::shared_ptr<KGameSprite> found = FindSpriteAt(it->second, x, y, depth)) {
            return found;
        }
    }
    auto sprite = std::dynamic_pointer_cast<KGameSprite>(root);
    if (sprite && sprite->isVisible() && sprite->hitTest(VR50::TPoint(x, y), depth)) return sprite;
    return nullptr;
}

// The label is placed first, so the early return and a label that already fits need nothing more.
// A second placement follows only when an edge is crossed.
void PlaceOnScreen(KGameSprite& label, VR50::TVec2 at) {
    label.setWorldPosition(at);
    const std::shared_ptr<VR50::TSprite> sprite = label.getSprite();
    const auto texture = sprite ? sprite->GetTexture() : nullptr;
    if (!texture) return;
    // Where the picture is drawn there: its draw spec at that place on the screen.
    VR50::TDrawSpec spec = label.getDrawSpec();
    // The spec is a copy. Only its translation row is replaced, so scale and rotation still count
    // in the corners while the label's own spec stays untouched.
    spec.transform[2][0] = at.x;
    spec.transform[2][1] = at.y;
    VR50::TVec2 corners[4];
    texture->GetDrawCorners(spec, corners, nullptr);
    // Both extremes start from a real corner, not from zero, which would stretch the box to the
    // screen's origin. All corners are compared because a rotated picture has no fixed top-left
    // one.
    VR50::TVec2 low = corners[0], high = corners[0];
    for (const VR50::TVec2& corner : corners) {
        low = VR50::TVec2(std::min(low.x, corner.x), std::min(low.y, corner.y));
        high = VR50::TVec2(std::max(high.x, corner.x), std::max(high.y, corner.y));
    }
    // Over the right (bottom) edge it moves left (up); the left (top) edge wins when it is wider
    // than the screen, so its start is read.
    const auto shift = [](float from, float to, float limit) {
        float by = 0.0f;
        if (to > limit) by = limit - to;
        if (from + by < 0.0f) by = -from;
        return by;
    };
    const VR50::TVec2 by(shift(low.x, high.x, kScreenWidth), shift(low.y, high.y, kScreenHeight));
    if (by.x != 0.0f || by.y != 0.0f) label.setWorldPosition(at + by);
}

void EffectFadeInOut(KEntityUpdate* owner, std::shared_ptr<KGameSprite> sprite, int interval,
                     float delta, float max, float min, int count) {
    owner->addMessage([=] { EffectFadeInOutStep(owner, sprite, interval, delta, max, min, count); },
                      interval, -1, kFadeInOut);
}

// While the alpha is between the bounds the running timer simply continues. At a bound it is
// removed before the reversed fade is added, since removal by name afterwards would take the new
// timer as well. With count 2 the fade turns at the first bound and ends at the second; -1 is
// never decremented.
void EffectFadeInOutStep(KEntityUpdate* owner, std::shared_ptr<KGameSprite> sprite, int interval,
                         float delta, float max, float min, int count) {
    if (EffectAdjustAlpha(sprite, delta, max, min)) return;
    EffectStopFadeInOut(owner);
    if (count > -1) --count;
    if (count != 0) EffectFadeInOut(owner, sprite, interval, -delta, max, min, count);
}

// The first toggle happens inside the call itself. A count of 3 toggles three times and leaves the
// visibility inverted, while an even count restores it. A negative count is never decremented, so
// it goes on until EffectStopBlink.
void EffectBlink(KEntityUpdate* owner, std::shared_ptr<KGameSprite> sprite, float period,
                 int count) {
    EffectToggleVisible(sprite);
    if (count > 0) --count;
    if (count == 0) {
        EffectStopBlink(owner);
        return;
    }
    owner->addMessage([=] { EffectBlink(owner, sprite, period, count); }, int(period), 1, kBlink);
}

// current is the caller's running sum of steps, used only to decide when to turn; the transform is
// multiplied by 1 + step separately. With step 0.1, upper 1.2 and current 1.25, step becomes -0.1,
// current 1.15 and the picture is scaled by 0.9. The turn that brings count to 0 still applies its
// step, and the next call ends the effect.
void EffectPulseScale(std::shared_ptr<KGameSprite> sprite, KEntityUpdate* owner, float step,
                      float upper, float lower, int count, float current) {
    if (count <= 0 && count != -1) return;
    // The sign test lets a turn happen once per bound: a value still outside after turning is
    // already heading back and must not be reversed again.
    if (current > upper && step > 0.0f) {
        step = -step;
        if (count != -1) --count;
    }
    if (current < lower && step < 0.0f) {
        step = -step;
        if (count != -1) --count;
    }
    current += step;
    sprite->getDrawSpec().transform.Scale(1.0f + step);
    owner->addMessage([=] { EffectPulseScale(sprite, owner, step, upper, lower, count, current); },
                      0, 1, kScale);
}

// Each step multiplies the previous result, so a step of 0.01 gives 1.01, then 1.0201. It has no
// end of its own and shares its timer name with EffectPulseScale, so removing "scale" stops both.
void EffectScale(KEntityUpdate* owner, std::shared_ptr<KGameSprite> sprite, float step,
                 float spare) {
    sprite->getDrawSpec().transform.Scale(1.0f + step);
    owner->addMessage([=] { EffectScale(owner, sprite, step, spare); }, 0, 1, kScale);
}

// Starts from the position at the time of the step, so changes made by other code in between are
// kept. A velocity of 0.1 at speed 2 moves 3.2 units per step, until the "move" timer is removed.
void EffectMove(std::shared_ptr<KEntityDisplay> entity, KEntityUpdate* owner, VR50::TVec2 velocity,
                float speed, int spare) {
    const VR50::TVec2 at = entity->getPosition();
    const float scale = float(kTickMs) * speed;
    entity->setPosition(VR50::TVec2(at.x + velocity.x * scale, at.y + velocity.y * scale));
    owner->addMessage([=] { EffectMove(entity, owner, velocity, speed, spare); }, 0, 1, kMove);
}

// Each position is computed from the fixed end points, so rounding does not build up and outside
// changes are overwritten. A duration of 40 from elapsed 0 gives fractions 0, 0.4 and 0.8, then 48
// passes the end. A duration of 0 lands at once and never reaches the division.
void EffectMoveTo(std::shared_ptr<KEntityDisplay> entity, KEntityUpdate* owner, VR50::TVec2 from,
                  VR50::TVec2 to, int duration, int elapsed) {
    // The last step lands on the target itself: stopping at the last whole tick before the
    // duration would leave the entity up to one step short.
    if (elapsed >= duration) {
        entity->setPosition(to);
        return;
    }
    const float t = float(elapsed) / float(duration);
    entity->setPosition(VR50::TVec2(from.x - (from.x - to.x) * t, from.y - (from.y - to.y) * t));
    elapsed += kTickMs;
    owner->addMessage([=] { EffectMoveTo(entity, owner, from, to, duration, elapsed); }, 0, 1,
                      kMoveTo);
}

void AddEntityBoundsOverlay(std::shared_ptr<KEntityDisplay> root) {
    if (!root) return;
    const KEntityDisplay::ChildMap children = *root->getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        AddEntityBoundsOverlay(it->second);
    // Added after the walk, so this call gives the new rectangle no overlay of its own. The size
    // is the same for every entity, whatever it draws.
    root->addChild(std::make_shared<KRectRender>(VR50::TVec2(), VR50::TVec2(10.0f, 10.0f), 5,
                                                 VR50::TColorF(1.0f, 0.0f, 0.0f, 1.0f)),
                   50);
}

// Stops at the first sprite on each branch: its children get no rectangle. The rectangle is
// returned only when root itself is a sprite; those made deeper down are reachable only through
// the tree. A sprite without a texture gets one of zero size.
std::shared_ptr<KRectRender> AddSpriteBoundsOverlay(std::shared_ptr<KEntityDisplay> root) {
    if (!root) return nullptr;
    if (auto sprite = std::dynamic_pointer_cast<KGameSprite>(root)) {
        const std::shared_ptr<VR50::TTexture> texture = sprite->getSprite()->GetTexture();
        const VR50::TVec2 size =
            texture ? VR50::TVec2(float(texture->GetWidth()), float(texture->GetHeight()))
                    : VR50::TVec2();
        auto rect = std::make_shared<KRectRender>(VR50::TVec2(), size, 5,
                                                  VR50::TColorF(1.0f, 0.0f, 0.0f, 1.0f));
        sprite->addChild(rect, 0);
        return rect;
    }
    const KEntityDisplay::ChildMap children = *root->getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        (void)AddSpriteBoundsOverlay(it->second);
    }
    return nullptr;
}
