// Small visual effects for sprites and entities without a class of their own: fades, blinking,
// scaling, moving, tinting and rotating, the sprite under a point, a floating label kept on the
// screen, and two debug overlays.
// Animated effects are named timers of an owner entity ("fadeInOut", "Blink", "scale", "move",
// "MoveTo"): each step is a timer callback that schedules the next one, so an effect stands
// still while its owner is paused and stops when the owner's timers of its name are removed.
#pragma once

#include <memory>

#include "core/base/Color.h"
#include "core/base/Vector.h"

class KEntityDisplay;
class KEntityUpdate;
class KGameSprite;
class KRectRender;

// Moves the alpha by delta clamped to [min, max]; false when it now sits on a bound.
bool EffectAdjustAlpha(std::shared_ptr<KGameSprite> sprite, float delta, float max, float min);
void EffectToggleVisible(std::shared_ptr<KGameSprite> sprite);
void EffectSetTint(std::shared_ptr<KGameSprite> sprite, VR50::TColorF colour);
void EffectTint(KEntityUpdate* owner, std::shared_ptr<KGameSprite> sprite, VR50::TColorF colour);
void EffectRotateStep(std::shared_ptr<KGameSprite> sprite, int divisions);
void EffectStopBlink(KEntityUpdate* owner);
void EffectStopFadeInOut(KEntityUpdate* owner);
void RemoveSpriteFromParent(KEntityDisplay* parent, std::shared_ptr<KGameSprite> sprite);
// The visible sprite drawn on top at (x, y) by the alpha of its pixels (depth is the hit
// test's alpha threshold); children before their parent, higher depths first.
std::shared_ptr<KGameSprite> FindSpriteAt(std::shared_ptr<KEntityDisplay> root, int x, int y,
                                          int depth);
// Puts a floating label (a picture with its text inside it, in the screen's tree) at `at` in
// screen pixels, moved the least that keeps its picture wholly on the 1024 x 768 screen: a label
// beside an object by the screen's edge is read whole. A label without a picture stands at `at`.
void PlaceOnScreen(KGameSprite& label, VR50::TVec2 at);

// Fades by delta every interval ms between min and max, turning at each bound; count bounds
// (-1: endless).
void EffectFadeInOut(KEntityUpdate* owner, std::shared_ptr<KGameSprite> sprite, int interval,
                     float delta, float max, float min, int count);
void EffectFadeInOutStep(KEntityUpdate* owner, std::shared_ptr<KGameSprite> sprite, int interval,
                         float delta, float max, float min, int count);
// Toggles visibility now and every period ms, count toggles in all (-1: endless).
void EffectBlink(KEntityUpdate* owner, std::shared_ptr<KGameSprite> sprite, float period,
                 int count);
void EffectPulseScale(std::shared_ptr<KGameSprite> sprite, KEntityUpdate* owner, float step,
                      float upper, float lower, int count, float current);
void EffectScale(KEntityUpdate* owner, std::shared_ptr<KGameSprite> sprite, float step,
                 float spare);
void EffectMove(std::shared_ptr<KEntityDisplay> entity, KEntityUpdate* owner, VR50::TVec2 velocity,
                float speed, int spare);
// One 16 ms step of progress per tick from `from`, ending exactly on `to`.
void EffectMoveTo(std::shared_ptr<KEntityDisplay> entity, KEntityUpdate* owner, VR50::TVec2 from,
                  VR50::TVec2 to, int duration, int elapsed);

void AddEntityBoundsOverlay(std::shared_ptr<KEntityDisplay> root);
std::shared_ptr<KRectRender> AddSpriteBoundsOverlay(std::shared_ptr<KEntityDisplay> root);
