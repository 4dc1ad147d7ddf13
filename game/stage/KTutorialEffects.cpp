/*
 * Builds the effects shown at a level's end as children of one owner entity. The KStageTutorial
 * methods at the bottom pass their getEntity() to the free functions, which return without doing
 * anything when it is null. The outro clock and the win effect are added under fixed names, so a
 * later call finds the earlier child and replaces or reuses it. The win effect works in three
 * stages: arm sets flags, drawSelf makes the particle effects and places them, and onUpdate moves
 * them on.
 */
#include "game/stage/KTutorialEffects.h"

#include "core/anim/Clock.h"
#include "core/image/DrawSpec.h"
#include "game/core/KGameGlobal.h"
#include "game/core/WeakBind.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/level/KSimulatorClock.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/sprite/TFxSprite.h"
#include "game/sprite/TFxSpriteAnimTask.h"
#include "platform/texture/Texture.h"

using VR50::str;
using VR50::TVec2;

namespace {

const char* const kOutroClockName = "clock_outro";
const char* const kOutroClockPlacement = "simclock2";
const char* const kWinEffectName = "win_effect";
const char* const kWinScript = "fx/win_expert.lua";
const char* const kStarsScript = "fx/win_expert_stars/win_expert_stars.lua";
const char* const kBonusReadyAnimation = "misc/bonus_ready.xml";
const char* const kBonusReadyPlacement = "overtoken_effect";

}  // namespace

namespace KTutorialEffects {

std::shared_ptr<KSimulatorClock> findOutroClock(const std::shared_ptr<KEntityUpdate>& owner) {
    // The cast also gives null when a child of that name is of another type, so callers need only
    // one test.
    if (!owner) return nullptr;
    return std::dynamic_pointer_cast<KSimulatorClock>(owner->findChild(kOutroClockName, 2));
}

void showOutroClock(const std::shared_ptr<KEntityUpdate>& owner, float value) {
    if (!owner) return;
    // One outro clock at a time: an earlier copy would stay drawn under the new one.
    if (const std::shared_ptr<KSimulatorClock> earlier = findOutroClock(owner)) {
        // Removal is deferred, so the earlier clock may still be among the children for a while.
        // Without its name, findOutroClock can no longer return it in place of the new one.
        earlier->setName(str());
        owner->removeChildDeferred(earlier);
    }
    KSimulatorClock::Parts parts;
    parts["piece"] = VR50::TTexture::Get("hud/simulatorclock/clock_piece");
    parts["piece2"] = VR50::TTexture::Get("hud/simulatorclock/clock_piece2");
    parts["arrow"] = VR50::TTexture::Get("hud/simulatorclock/arrow");
    auto clock = std::make_shared<KSimulatorClock>(parts);
    owner->addChildNamed(clock, kOutroClockName, kOutroClockDepth);
    clock->setValue(value);
    clock->setPlacementName(kOutroClockPlacement);
}

// Moves the clock from its present value to 1 over ms, then calls onDone. Without a clock, a
// message of the same length calls onDone instead, so the caller's timing stays the same. Without
// an owner, onDone is dropped uncalled.
void runOutroClock(const std::shared_ptr<KEntityUpdate>& owner, std::function<void()> onDone,
                   int ms) {
    if (!owner) return;
    // A tween of 0 ms would run without end and never call onDone.
    const unsigned int duration = ms > 0 ? unsigned(ms) : 1u;
    const std::shared_ptr<KSimulatorClock> clock = findOutroClock(owner);
    if (!clock) {
        // Nothing to run, but what waits for the clock still comes.
        owner->addMessage(std::move(onDone), int(duration), 1, str());
        return;
    }
    // Read once and captured by value: every step is reckoned from the same start. A clock at 0.25
    // stands at 0.625 halfway and at 1 at the end. Reading the live value in each step would add
    // the progress up and bend the run.
    const float from = clock->getValue();
    auto tween = std::make_shared<KInterpolator<float>>(
        duration, 0, [from](float t) { return Lerp(from, 1.0f, t); },
        weakBind(clock, &KSimulatorClock::setValue), std::move(onDone));
    owner->addChild(tween, 0);
}

void showBonusReady(const std::shared_ptr<KEntityUpdate>& owner) {
    if (!owner) return;
    const std::shared_ptr<KGameAnimatedSprite> sparkle = CreateAnimatedSprite(kBonusReadyAnimation);
    if (!sparkle) return;
    // The game's animation clock stands still while the level is paused; the sparkle runs on a
    // clock of its own that the owner's updates move.
    const VR50::TClockHandle clock = VR50::TClock::Create();
    // The clock is exchanged before "once" is chosen, so the animation is timed by the private
    // clock from its start.
    if (const auto animated = sparkle->getAnimatedSprite()) animated->SetClock(clock);
    owner->addChild(sparkle, kBonusReadyDepth);
    sparkle->setAnimation("once");
    sparkle->applySpec(kBonusReadyPlacement);
    // Turns the tween's progress into elapsed milliseconds: at t = 0.5 the private clock is set to
    // 1250 of 2500. The removal message below uses the same length, so the two must change
    // together.
    auto time = std::make_shared<KInterpolator<int>>(
        unsigned(kBonusReadyMs), 0, [](float t) { return LerpInt(0, kBonusReadyMs, t); },
        [clock](int ms) { clock->SetTime(ms); }, nullptr);
    owner->addChild(time, 0);
    // The owner keeps the message, so a strong pointer to the owner inside it would make the owner
    // hold itself. The sparkle is captured strongly, as removeChild needs it.
    const std::weak_ptr<KEntityUpdate> weakOwner = owner;
    owner->addMessage(
        [weakOwner, sparkle] {
            if (const std::shared_ptr<KEntityUpdate> locked = weakOwner.lock()) {
                locked->removeChild(sparkle);
            }
        },
        kBonusReadyMs, 1, str());
}

void showWinEffect(const std::shared_ptr<KEntityUpdate>& owner, bool stars) {
    if (!owner) return;
    // A second call arms the effect already there. showExpertWin followed by showExpertStars
    // therefore leaves one entity playing both, and the win effect does not start over.
    auto effect = std::dynamic_pointer_cast<KWinEffect>(owner->findChild(kWinEffectName, 2));
    if (!effect) {
        effect = std::make_shared<KWinEffect>();
        owner->addChildNamed(effect, kWinEffectName, kWinEffectDepth);
    }
    effect->arm(stars);
}

}  // namespace KTutorialEffects

KWinEffect::KWinEffect() : task_(std::make_unique<TFxSpriteAnimTask>()) {}

KWinEffect::~KWinEffect() {
    // The effects leave the task before it goes.
    win_.reset();
    stars_.reset();
}

// Sets flags only; the scripts are loaded at the next draw. A later call without stars leaves
// stars armed earlier as they were.
void KWinEffect::arm(bool stars) {
    armed_ = true;
    if (stars) starsArmed_ = true;
}

// The remainder is carried to the next update. If the step were 10 ms, two updates of 16 ms would
// give one step with 6 left, then two steps with 2 left. Time is used up even before the effects
// exist, so a new effect does not begin with a burst of late steps.
void KWinEffect::onUpdate(int dt) {
    // Whole steps of the shared task's size, so the effects move as they do elsewhere.
    pendingMs_ += dt;
    while (pendingMs_ >= TFxSpriteAnimTask::kStepMs) {
        pendingMs_ -= TFxSpriteAnimTask::kStepMs;
        if (win_) win_->Step(TFxSpriteAnimTask::kStepMs);
        if (stars_) stars_->Step(TFxSpriteAnimTask::kStepMs);
    }
}

void KWinEffect::drawSelf(float) {
    if (!armed_) return;
    // Made once and kept; while creation yields nothing, each draw tries again.
    if (!win_) win_ = CreateTFxSprite(KTutorialEffects::kFxLayer, kWinScript, task_.get());
    if (starsArmed_ && !stars_) {
        stars_ = CreateTFxSprite(KTutorialEffects::kFxLayer, kStarsScript, task_.get());
    }
    if (win_) {
        win_->SetEmitterPosition(
            VR50::TVec3(KTutorialEffects::kWinEffectAt.x, KTutorialEffects::kWinEffectAt.y, 0));
        win_->Draw(VR50::TDrawSpec(), -1);
    }
    if (stars_) {
        // Read at every draw, so a changed global moves the stars at the next frame. A global that
        // is not set counts as 0.
        const float x = float(KGameGlobal::getInt("expert_stars_x", 0));
        const float y = float(KGameGlobal::getInt("expert_stars_y", 0));
        stars_->SetEmitterPosition(VR50::TVec3(x, y, 0));
        stars_->Draw(VR50::TDrawSpec(), -1);
    }
}

// ---- every tutorial's effects ----

void KStageTutorial::showOutroClock(float value) {
    KTutorialEffects::showOutroClock(getEntity(), value);
}

void KStageTutorial::runOutroClock(std::function<void()> onDone, int ms) {
    KTutorialEffects::runOutroClock(getEntity(), std::move(onDone), ms);
}

void KStageTutorial::showBonusReady() {
    KTutorialEffects::showBonusReady(getEntity());
}

void KStageTutorial::showExpertWin() {
    KTutorialEffects::showWinEffect(getEntity(), false);
}

void KStageTutorial::showExpertStars() {
    // True arms the win effect along with the stars, so showExpertWin need not be called first.
    KTutorialEffects::showWinEffect(getEntity(), true);
}
