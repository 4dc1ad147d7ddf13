/*
 * Drives the gardener with two state machines. The action state follows a table of events (idle,
 * walking, arrived, working, mad), while the walk state is set directly from the current pair of
 * waypoints; entering a state sets velocity and animation. When an action ends, resumeQueue brings
 * her back to idle and asks the queue for the next one, which may start a new walk at once. What
 * she carries in her two hands decides which variant of an animation plays. The constructor wires
 * the states, and setup must run before she can be shown.
 */
#include "game/gardener/KPlayerMaren.h"

#include <cmath>
#include <cstdlib>

#include "core/base/Log.h"
#include "core/base/Random.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameInput.h"
#include "game/core/Milliseconds.h"
#include "game/entity/KGameState.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPlantHandler.h"
#include "game/gardener/KActionsQueue.h"
#include "game/gardener/KPlayerHandler.h"
#include "game/level/KCarryingItem.h"
#include "game/level/KLevelStage.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/sound/SoundInstance.h"
#include "platform/texture/Texture.h"

namespace {
const char* const kAnimationFile = "playermaren/maren.xml";
const char* const kRandIdleTimer = "randidle";
const char* const kDepthTimer = "changedepth";
const char* const kSpeedKey = "walkingSpeed";
constexpr float kWalkThresholdX = 15.0f;
constexpr float kWalkThresholdY = 10.0f;
constexpr int kMoodMinDelay = 5000;
constexpr int kMoodMaxDelay = 8000;
constexpr float kSpeedDivisor = 10.0f;
constexpr int kMirrorOn = 1;
constexpr int kMirrorOff = 0;
constexpr int kMirrorKept = -1;
}  // namespace

KPlayerMaren::KPlayerMaren(std::shared_ptr<KLevelStage> stage, std::shared_ptr<KMap> map,
                           std::shared_ptr<KPlayerHandler> handler)
    : actionState_(std::make_shared<KGameState>()),
      stage_(stage),
      map_(map),
      walkState_(std::make_shared<KGameState>()),
      handler_(handler) {
    // Each row is a state, an event and the state it leads to. Work and the mad stand start only
    // from idle, and the mad stand has a row for kEventCalm but none for kEventIdle.
    const int actionTable[][3] = {
        {kIdle, kEventWalk, kWalking}, {kWalking, kEventWalkDone, kArrived},
        {kIdle, kEventWork, kWorking}, {kWorking, kEventIdle, kIdle},
        {kWalking, kEventIdle, kIdle}, {kArrived, kEventIdle, kIdle},
        {kIdle, kEventMad, kMadStand}, {kMadStand, kEventCalm, kIdle}};
    for (const auto& row : actionTable) actionState_->addTransition(row[0], row[1], row[2]);

    // The callbacks hold a plain this, so the state objects must not be driven once the gardener
    // is gone.
    actionState_->setEntryCallback(kIdle, [this] { goIdle(); });
    actionState_->setEntryCallback(kArrived, [this] { onEnterActionDone(); });
    walkState_->setEntryCallback(kLeft, [this] { onEnterWalkLeft(); });
    walkState_->setEntryCallback(kRight, [this] { onEnterWalkRight(); });
    walkState_->setEntryCallback(kUp, [this] { onEnterWalkUp(); });
    walkState_->setEntryCallback(kDown, [this] { onEnterWalkDown(); });
    walkState_->setEntryCallback(kLeftDown, [this] { onEnterWalkLeftDown(); });
    walkState_->setEntryCallback(kLeftUp, [this] { onEnterWalkLeftUp(); });
    walkState_->setEntryCallback(kRightDown, [this] { onEnterWalkRightDown(); });
    walkState_->setEntryCallback(kRightUp, [this] { onEnterWalkRightUp(); });
    walkState_->setEntryCallback(kStanding, [this] { goIdle(); });
    actionState_->setEntryCallback(kMadStand, [this] { onEnterMadStand(); });
    actionState_->setEntryCallback(kWorking, [this] { onEnterWorking(); });

    // One slot for each hand; null means the hand is empty.
    hands_.resize(2);
}

KPlayerMaren::~KPlayerMaren() = default;

// Needs a gardener already held by a shared pointer, so it can't be used in the constructor.
std::weak_ptr<KPlayerMaren> KPlayerMaren::weakSelf() {
    return std::static_pointer_cast<KPlayerMaren>(sharedInput());
}

void KPlayerMaren::setup() {
    sprite_ = CreateAnimatedSprite(kAnimationFile);
    if (!sprite_) sprite_ = std::make_shared<KGameAnimatedSprite>();
    addChild(sprite_, 0);
    int height = 0;
    if (sprite_->getSprite() && sprite_->getSprite()->GetTexture()) {
        height = static_cast<int>(sprite_->getSprite()->GetTexture()->GetHeight());
    }
    // The sprite is raised by half its texture height in whole pixels: 301 gives -150. Without a
    // picture or texture it stays at 0.
    sprite_->setPositionXY(0, -(height / 2));
    if (const std::shared_ptr<KMap> map = map_.lock()) {
        // The cell size becomes a vector of length 1, so diagonal walks follow the grid's slope at
        // the same speed as straight ones. A cell of 40 by 30 gives (0.8, 0.6), and speed 10 then
        // moves her by (8, 6), again a length of 10.
        diagonalStep_ = map->getCellSize();
        diagonalStep_.Normalize();
    }
    goIdle();
    harvestSlot_ = 0;
    harvestCount_ = 0;
}

bool KPlayerMaren::onMouseDown(int, int) {
    return false;
}

void KPlayerMaren::onMapObjectClicked(VR50::TVec2 standPoint, std::shared_ptr<KMapObject> object) {
    (void)onObjectClicked(standPoint, std::move(object));
}

int KPlayerMaren::getActionState() const {
    return actionState_->getCurrent();
}

int KPlayerMaren::getWalkState() const {
    return walkState_->getCurrent();
}

// Null when the handler is gone or has not made its queue yet, so callers test the result.
std::shared_ptr<KActionsQueue> KPlayerMaren::getActionsQueue() const {
    const std::shared_ptr<KPlayerHandler> handler = handler_.lock();
    return handler ? handler->getActionsQueue() : nullptr;
}

void KPlayerMaren::stopLoopSound(int, int, VR50::TVec2) {
    // The sound is stopped but kept; onUpdate lets go of it once she is no longer working.
    if (loopSound_) loopSound_->Stop(0.0f);
}

// Ends the current action. The queue advances only if the event really brought her to idle, so a
// call during the mad stand does not start another action; endMadStand advances it then.
void KPlayerMaren::resumeQueue() {
    actionState_->sendEvent(kEventIdle);
    if (actionState_->getCurrent() != kIdle) return;
    if (const std::shared_ptr<KActionsQueue> queue = getActionsQueue()) queue->next();
}

void KPlayerMaren::refuseAction() {
    // Pending actions go first, so that the next call inside resumeQueue finds only the refused
    // one. A queue of four shrinks to one and then to none, and nothing new starts.
    if (const std::shared_ptr<KActionsQueue> queue = getActionsQueue()) queue->clearPending();
    resumeQueue();
    // The queue goes on at once, as it always did (recorded runs replay tick for tick); the
    // player sees the refusal from her pose and hears it. A click made since starts a walk,
    // whose animation takes over.
    (void)PlaySoundAsset(kRefuseSound, false);
    // Set last because entering idle runs goIdle, which would replace the pose with the idle
    // animation.
    if (sprite_ && actionState_->getCurrent() == kIdle) sprite_->setAnimation(kRefusePose);
}

void KPlayerMaren::endMadStand() {
    if (actionState_->getCurrent() != kMadStand) return;
    // The calm event comes before next, because the action that next runs may need her idle to
    // start walking or working.
    actionState_->sendEvent(kEventCalm);
    if (const std::shared_ptr<KActionsQueue> queue = getActionsQueue()) queue->next();
}

void KPlayerMaren::onEnterMadStand() {
    if (sprite_) sprite_->setAnimation("madstand");
    // A bee swarm that followed her flies off from where it is on the screen, unchased: the
    // plant it visited keeps its reward.
    if (const std::shared_ptr<KEntityDisplay> swarm = findChild("SwarmBees", -1)) {
        // Read before the swarm leaves its parent, since its place on the screen depends on the
        // parent's. The local pointer keeps the swarm alive between removal and hand-over.
        const VR50::TVec2 from = swarm->getWorldPosition();
        if (const std::shared_ptr<KEntityDisplay> parent = swarm->getParent()) {
            parent->removeChild(swarm);
        }
        const std::shared_ptr<KLevelStage> stage = stage_.lock();
        if (const std::shared_ptr<KPlantHandler> plants =
                stage ? stage->getPlantHandler() : nullptr) {
            plants->sendBeesAway(swarm, from, false);
        }
    }
    // Reads the setting again, so a speed given through setWalkingSpeed lasts only until the next
    // mad stand if the setting is valid.
    loadWalkingSpeed();
}

// --- animation and walk direction

VR50::str KPlayerMaren::getHandAnimation(const VR50::str& base) const {
    // With base "idle", empty hands give "idle", one harvested item "idlehand", one other item
    // "idlehandhold" and two items "idlehandtwo". The harvested flag is overwritten by each item,
    // but it is used only when there is exactly one.
    int occupied = 0;
    bool harvested = false;
    for (const auto& item : hands_) {
        if (!item) continue;
        ++occupied;
        harvested = item->getHarvested() > 0;
    }
    if (occupied == 0) return base;
    if (occupied == 2) return base + "handtwo";
    return base + (harvested ? "hand" : "handhold");
}

void KPlayerMaren::cancelRandIdle() {
    // The flag tells whether a mood is scheduled. It must change together with the timer, or
    // onUpdate would schedule no further mood.
    if (!randIdlePending_) return;
    removeMessage(kRandIdleTimer);
    randIdlePending_ = false;
}

// Serves as the entry action of both kIdle and kStanding, so either state machine can bring her to
// rest.
void KPlayerMaren::goIdle() {
    velocity_ = VR50::TVec2();
    const VR50::str name = getHandAnimation("idle");
    if (sprite_) {
        // Walking left mirrors the sprite; without this reset the idle picture would stay
        // mirrored.
        sprite_->setFlipHorizontal(false);
        sprite_->setAnimation(name);
    }
    cancelRandIdle();
    // Entering kStanding calls goIdle, so this relies on setState not calling back again when she
    // already stands.
    walkState_->setState(kStanding);
    placeCarriedItems();
}

// Shared by all eight directions. The animation depends on what she carries, and a scheduled mood
// is dropped so that it can't break into the walk.
void KPlayerMaren::setWalkVelocity(VR50::TVec2 velocity, const VR50::str& base, int mirror) {
    velocity_ = velocity;
    if (sprite_) {
        sprite_->setAnimation(getHandAnimation(base));
        if (mirror != kMirrorKept) sprite_->setFlipHorizontal(mirror == kMirrorOn);
    }
    cancelRandIdle();
}

void KPlayerMaren::onEnterWalkLeft() {
    // There is no separate left animation: the right one is mirrored, here and in the left
    // diagonals.
    setWalkVelocity(VR50::TVec2(-walkingSpeed_, 0), "walkright", kMirrorOn);
}

void KPlayerMaren::onEnterWalkRight() {
    setWalkVelocity(VR50::TVec2(walkingSpeed_, 0), "walkright", kMirrorOff);
}

void KPlayerMaren::onEnterWalkUp() {
    // Up and down borrow the diagonal animations and keep the mirroring of the walk before, so she
    // goes on facing the same side. Screen y grows downwards, hence the minus.
    setWalkVelocity(VR50::TVec2(0, -walkingSpeed_), "walkrightup", kMirrorKept);
}

void KPlayerMaren::onEnterWalkDown() {
    setWalkVelocity(VR50::TVec2(0, walkingSpeed_), "walkrightdown", kMirrorKept);
}

void KPlayerMaren::onEnterWalkLeftDown() {
    const VR50::TVec2 d = diagonalStep_;
    setWalkVelocity(VR50::TVec2(-d.x * walkingSpeed_, d.y * walkingSpeed_), "walkrightdown",
                    kMirrorOn);
}

void KPlayerMaren::onEnterWalkLeftUp() {
    const VR50::TVec2 d = diagonalStep_;
    setWalkVelocity(VR50::TVec2(-d.x * walkingSpeed_, -d.y * walkingSpeed_), "walkrightup",
                    kMirrorOn);
}

void KPlayerMaren::onEnterWalkRightDown() {
    const VR50::TVec2 d = diagonalStep_;
    setWalkVelocity(VR50::TVec2(d.x * walkingSpeed_, d.y * walkingSpeed_), "walkrightdown",
                    kMirrorOff);
}

void KPlayerMaren::onEnterWalkRightUp() {
    const VR50::TVec2 d = diagonalStep_;
    setWalkVelocity(VR50::TVec2(d.x * walkingSpeed_, -d.y * walkingSpeed_), "walkrightup",
                    kMirrorOff);
}

// Only stores the pair; the direction changes when chooseWalkDirection is called afterwards.
void KPlayerMaren::setWaypoints(VR50::TVec2 last, VR50::TVec2 next) {
    lastWaypoint_ = last;
    nextWaypoint_ = next;
}

// Small deviations count as straight. From (100, 100), a waypoint at (140, 105) gives right
// because 5 is under 10, (110, 160) gives down because 10 is under 15, and (140, 130) gives
// right-down.
void KPlayerMaren::chooseWalkDirection() {
    const VR50::TVec2 p = lastWaypoint_;
    const VR50::TVec2 q = nextWaypoint_;
    const float dx = std::fabs(p.x - q.x);
    const float dy = std::fabs(p.y - q.y);
    // Two equal waypoints match none of the branches below, so she stays in the state set here.
    if (dx < kWalkThresholdX && dy < kWalkThresholdY) walkState_->setState(kStanding);
    if (q.x > p.x && dy < kWalkThresholdY) {
        walkState_->setState(kRight);
    } else if (q.x < p.x && dy < kWalkThresholdY) {
        walkState_->setState(kLeft);
    } else if (q.y < p.y && dx < kWalkThresholdX) {
        walkState_->setState(kUp);
    } else if (q.y > p.y && dx < kWalkThresholdX) {
        walkState_->setState(kDown);
    } else if (q.x > p.x && q.y > p.y) {
        walkState_->setState(kRightDown);
    } else if (q.x < p.x && q.y > p.y) {
        walkState_->setState(kLeftDown);
    } else if (q.x < p.x && q.y < p.y) {
        walkState_->setState(kLeftUp);
    } else if (q.x > p.x && q.y < p.y) {
        walkState_->setState(kRightUp);
    }
    if (walkState_->getPrevious() != walkState_->getCurrent()) placeCarriedItems();
}

// Reads workKind_ and talkPotCapacity_, so both must be set before the work event is sent.
void KPlayerMaren::onEnterWorking() {
    VR50::TVec2 shift(kWorkShift, 0);
    if (sprite_) sprite_->setAnimation(workKind_ == kTalkKind ? "talk" : "working");
    if (workKind_ == kTalkKind) {
        // When talking she shifts left for a capacity of 1 and right for 2; other capacities keep
        // the work shift.
        if (talkPotCapacity_ == 1) shift.x = -kTalkShift;
        if (talkPotCapacity_ == 2) shift.x = kTalkShift;
    }
    // The flag lets the shift be added once. Without it, entering work again before the sprite is
    // back at rest would move it further each time.
    if (spriteAtRest_) {
        spriteAtRest_ = false;
        if (sprite_) sprite_->setPosition(sprite_->getPosition() + shift);
    }
    cancelRandIdle();
}

void KPlayerMaren::playMood() {
    if (countEmptyHands() != 2) return;
    const std::shared_ptr<KLevelStage> stage = stage_.lock();
    const std::shared_ptr<KLevelHud> hud = stage ? stage->getLevelHud() : nullptr;
    if (!hud) return;
    static const char* const kMoods[] = {"verymad", "mad", "handhip", "happy", "veryhappy"};
    const int level = hud->getRelaxLevel();
    if (level < 1) return;
    // Levels 1 to 5 pick the moods in order: 1 is "verymad", 3 is "handhip", and 5 or more is
    // "veryhappy". Levels below 1 have returned already.
    const char* const mood = kMoods[level >= 5 ? 4 : level - 1];
    // An animation still playing is not cut off. The flag is cleared either way, so onUpdate can
    // schedule the next mood.
    if (sprite_ && !sprite_->isAnimating(-1)) sprite_->setAnimation(mood);
    randIdlePending_ = false;
}

void KPlayerMaren::startZen() {
    setCarriedItemsVisible(false);
    // Remembered for endZen. Calls must come in pairs, since a second start would store "zen"
    // itself.
    savedAnimation_ = sprite_ ? sprite_->getAnimationName() : VR50::str();
    if (sprite_) sprite_->setAnimation("zen");
    zenShown_ = true;
    cancelRandIdle();
}

void KPlayerMaren::endZen() {
    setCarriedItemsVisible(true);
    zenShown_ = false;
    zenActionDelayed_ = false;
    if (sprite_) sprite_->setAnimation(savedAnimation_);
}

// The move happens later, from a message of the map, not inside the caller. Weak pointers keep the
// waiting message from prolonging either life, and it does nothing if the map or the gardener is
// gone.
void KPlayerMaren::changeDepth(int depth) {
    const std::shared_ptr<KMap> map = map_.lock();
    if (!map) return;
    std::weak_ptr<KMap> weakMap = map;
    std::weak_ptr<KEntityDisplay> self = sharedDisplay();
    map->addMessage(
        [weakMap, self, depth] {
            const std::shared_ptr<KMap> m = weakMap.lock();
            const std::shared_ptr<KEntityDisplay> me = self.lock();
            if (m && me) m->addChild(me, depth);
        },
        1, 1, kDepthTimer);
}

void KPlayerMaren::loadWalkingSpeed() {
    // The setting is in tenths: 35 gives 3.5. The cast comes before the division, which would
    // otherwise lose the fraction.
    const float speed = static_cast<float>(KGameGlobal::getInt(kSpeedKey, 0)) / kSpeedDivisor;
    if (!setWalkingSpeed(speed)) {
        VR50::LogWarning("gardener: global \"%s\" gives the speed %g; kept %g", kSpeedKey,
                         static_cast<double>(speed), static_cast<double>(walkingSpeed_));
    }
}

// Returns false for a speed that can't serve as a divisor and leaves the old one in place, so a
// bad setting does not stop her walking.
bool KPlayerMaren::setWalkingSpeed(float speed) {
    // The step time is divided by it.
    if (SafeDivisor(speed, 0.0) == 0.0) return false;
    walkingSpeed_ = speed;
    return true;
}

void KPlayerMaren::onUpdate(int) {
    // Stands before the tutorial test, so a work sound ends even while the tutorial holds back the
    // rest of the update.
    if (loopSound_ && actionState_->getCurrent() != kWorking) {
        loopSound_->Stop(0.0f);
        loopSound_.reset();
    }
    const std::shared_ptr<KLevelStage> stage = stage_.lock();
    if (stage && stage->isTutorialActive()) return;
    if (!sprite_) return;
    // Once an animation has run out, the carried items are shown again and one mood is scheduled.
    // The flag keeps later updates from restarting the delay.
    if (!sprite_->isAnimating(-1)) {
        setCarriedItemsVisible(true);
        if (!randIdlePending_) {
            removeMessage(kRandIdleTimer);
            // Without an input object the delay is the minimum of 5000. Otherwise it is drawn from
            // the input's shared generator, so an added or dropped draw changes the numbers that
            // follow.
            int delay = kMoodMinDelay;
            if (KGameInput::hasInstance()) {
                delay = KGameInput::getInstance()->getRandom().RandomRange(kMoodMinDelay,
                                                                           kMoodMaxDelay);
            }
            // The timer holds her weakly, so a waiting mood does not keep her alive.
            const std::weak_ptr<KPlayerMaren> self = weakSelf();
            addMessage(
                [self] {
                    if (const std::shared_ptr<KPlayerMaren> me = self.lock()) me->playMood();
                },
                delay, 1, kRandIdleTimer);
            randIdlePending_ = true;
        }
    } else if (velocity_ != VR50::TVec2()) {
        setCarriedItemsVisible(true);
    }
}
