#include "game/disaster/KDog.h"

#include "core/base/Random.h"
#include "core/base/str.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameInput.h"
#include "game/core/Milliseconds.h"
#include "game/core/WeakBind.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/garden/KMap.h"
#include "game/level/KLevelStage.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/sound/SoundInstance.h"
#include "platform/sprite/AnimatedSprite.h"

using VR50::str;
using VR50::TVec2;

namespace {

const char* const kAnimations[] = {"run", "runup", "rundown", "bark"};
// The step function refills its route and skips points it stands on; a route that never moves
// the dog (a damaged map) must not keep it there. Only steps since the last waypoint was routed
// count: a long list of waypoints the map cannot reach is worked through, not cut short.
constexpr int kMaxRouteSteps = 256;

}  // namespace

KDog::KDog(std::weak_ptr<KLevelStage> stage, std::weak_ptr<KMap> map)
    : stage_(std::move(stage)), map_(std::move(map)) {}

KDog::~KDog() = default;

void KDog::init() {
    sprite_ = CreateAnimatedSprite("events/dog.xml");
    // Without its picture the dog still runs its course, unseen.
    if (!sprite_) sprite_ = std::make_shared<KGameAnimatedSprite>();
    addChild(sprite_, 0);
    setAnimState(kBark);
    sprite_->setFlipHorizontal(true);
}

void KDog::setAnimState(int state) {
    if (state != animState_ && state >= kRun && state <= kBark && sprite_) {
        sprite_->setAnimation(kAnimations[state]);
    }
    animState_ = state;
}

void KDog::update(int dt) {
    KEntityUpdate::update(dt);
    if (!sprite_) return;
    const std::shared_ptr<VR50::TAnimatedSprite> engine = sprite_->getAnimatedSprite();
    if (!engine || engine->GetFrame() != kBarkFrame) return;
    const bool done = !barkSound_ || barkSound_->IsDonePlaying();
    if (done) barkSound_ = PlaySoundAsset("audio/sfx/sfx_bark", false);
}

void KDog::start() {
    if (barkSound_) barkSound_->Stop(0.6f);
    runSoundOn_ = false;
    if (mover_) removeChildDeferred(mover_);
    mover_ = std::make_shared<KEntityUpdate>();
    addChild(mover_, 0);
    move(0);
}

int KDog::venueInt(const char* format) const {
    const std::shared_ptr<KLevelStage> stage = stage_.lock();
    return KGameGlobal::getInt(str::Format(format, stage ? stage->getCurrentVenue() : 1), 0);
}

void KDog::move(int) {
    const std::shared_ptr<KMap> map = map_.lock();
    for (int steps = 0; steps < kMaxRouteSteps; ++steps) {
        // 1. The running sound, renewed whenever the last one has ended.
        if (!runSoundOn_ && !silenced_) {
            playRunSound(KGameInput::getInstance()->getRandom().RandomRange(1, 4));
        }
        const TVec2 here = getPosition();
        // 2. A new route when this one is used up.
        if (route_.empty()) {
            if (!waypoints_.empty() && map) {
                route_ = map->findPath(here, waypoints_.front());
                // Through the cells' centres, as the dog's steps count them.
                for (TVec2& point : route_) point = map->cellToPixel(map->pixelToCell(point));
                if (route_.size() == 1) {
                    // The waypoint lies in the dog's own cell: a hop up and to the right.
                    route_ = {here, here + map->cellToPixel(TVec2(0.0f, -1.0f))};
                } else {
                    waypoints_.pop_front();
                    steps = 0;
                }
                continue;
            }
            waypoints_.clear();
            if (here.x > kOffScreenX) return;
            route_ = {here, TVec2(kRunOffX, here.y)};
            continue;
        }
        // 3. The next point, skipping those the dog stands on.
        const TVec2 next = route_.front();
        route_.pop_front();
        if (next == here) continue;
        // 4. The animation follows the route's direction.
        setAnimState(next.y == here.y ? kRun : next.y < here.y ? kRunUp : kRunDown);
        // 5. The legs themselves come from the venue's settings, read now.
        const TVec2 start(float(venueInt("dogstartx%d")), float(venueInt("dogstarty%d")));
        const TVec2 pointA(float(venueInt("dogpointAx%d")), float(venueInt("dogpointAy%d")));
        const float escapeX = float(venueInt("dogscapepoint%d"));
        switch (runStep_) {
            case -1:
                runStep_ = 0;
                continue;
            case 0:
                runStep_ = 1;
                setAnimState(kRun);
                if (sprite_) sprite_->setFlipHorizontal(true);
                startLeg(TVec2(start.x, pointA.y), pointA);
                return;
            case 1:
                if (backCount_ < 2) {
                    ++backCount_;
                    runStep_ = 0;
                } else {
                    backCount_ = 0;
                    runStep_ = 2;
                }
                if (sprite_) sprite_->setFlipHorizontal(false);
                startLeg(pointA, TVec2(start.x, pointA.y));
                return;
            case 2:
                runStep_ = 3;
                continue;
            case 3:
                runStep_ = 4;
                setAnimState(kRun);
                startLeg(start, TVec2(escapeX, start.y));
                return;
            default:
                return;
        }
    }
}

void KDog::startLeg(TVec2 from, TVec2 to) {
    const int ms = DelayMs(venueInt("dogspeed%d"));
    const std::weak_ptr<KDog> weak = std::static_pointer_cast<KDog>(sharedUpdate());
    if (ms <= 0) {
        // A tween of 0 ms would run without end: a leg without time is done at once.
        placeAt(to);
        addMessage(weakBind(std::static_pointer_cast<KDog>(sharedUpdate()), &KDog::move, 0), 0, 1,
                   str());
        return;
    }
    if (!mover_) {
        mover_ = std::make_shared<KEntityUpdate>();
        addChild(mover_, 0);
    }
    mover_->addChild(std::make_shared<KInterpolator<TVec2>>(
                         unsigned(ms), 0, [from, to](float t) { return LerpVec2(from, to, t); },
                         [weak](TVec2 at) {
                             if (const std::shared_ptr<KDog> dog = weak.lock()) dog->placeAt(at);
                         },
                         [weak] {
                             if (const std::shared_ptr<KDog> dog = weak.lock()) dog->move(0);
                         }),
                     0);
}

void KDog::playRunSound(int loops) {
    runSoundOn_ = true;
    runSound_ = PlaySoundAsset("audio/sfx/sfx_dogs", true);
    float seconds = 0.0f;
    if (runSound_) {
        if (const std::shared_ptr<VR50::TSound> sound = runSound_->GetSound()) {
            seconds = sound->GetLength();
        }
    }
    const VR50::TSoundInstanceHandle playing = runSound_;
    addMessage(weakBind(std::static_pointer_cast<KDog>(sharedUpdate()), &KDog::stopRunSound,
                        playing, 0.0f),
               int(seconds * 1000.0f) * loops, 1, "killsound");
}

void KDog::stopRunSound(const VR50::TSoundInstanceHandle& sound, float fadeSeconds) {
    runSoundOn_ = false;
    if (sound) sound->Stop(fadeSeconds);
}

void KDog::stopSounds() {
    runSoundOn_ = false;
    silenced_ = true;
    removeMessage("killsound");
    if (barkSound_) barkSound_->Stop(0.0f);
    if (runSound_) runSound_->Stop(0.0f);
}
