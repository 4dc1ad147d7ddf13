// The gardener's road from a click to the end of its action: queueing, the path, the interpolated
// cell steps, the arrival, and what she does at the object (requests served after their
// durations, items handed over and taken, the action's sound).
#include <algorithm>
#include <cstdint>

#include "core/base/Log.h"
#include "game/core/Milliseconds.h"
#include "game/entity/Curves.h"
#include "game/entity/KGameState.h"
#include "game/entity/KInterpolator.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KMapObjectGrab.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantPot.h"
#include "game/garden/KPot.h"
#include "game/garden/MapItemType.h"
#include "game/gardener/KActionsQueue.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/level/KCarryingItem.h"
#include "game/level/KRequest.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

namespace {
const char* const kGiveTimer = "giveRequestOnTime";
constexpr int kWalkSeeds = 1;
// How often she looks again at a pot still taking its soil while she waits to sow it.
constexpr int kSoilWaitMs = 100;
}  // namespace

bool KPlayerMaren::onObjectClicked(VR50::TVec2 standPoint, std::shared_ptr<KMapObject> object) {
    if (!object) return false;
    // A station clicked while she stands idle takes its item back at once. Clicked while she is
    // busy, it is a quick player's next "station, target": the click is queued like any other
    // and judged when its turn comes (the visit leaves her the item she holds), where handing
    // the item back at the click would send her on to the target with empty hands.
    const std::shared_ptr<KActionsQueue> pending = getActionsQueue();
    const bool busy = pending && pending->size() > 0;
    const int hand = busy ? -1 : handOfStationItem(*object);
    if (hand >= 0) {
        const int type = object->getType();
        const int subtype = object->getSubtype();
        if (object->getSprite()) object->getSprite()->setAlpha(1.0f);
        if (const std::shared_ptr<KMap> map = map_.lock()) {
            map->setGrabHighlight(type, subtype, false, true);
            map->unhighlightObjects(type, subtype);
        }
        removeFromHand(hand);
        lastHand_ = hand == 0 ? 1 : 0;
        if (countEmptyHands() == 2) goIdle();
        return false;
    }
    if (!canStartWalk()) return false;
    const std::shared_ptr<KActionsQueue> queue = getActionsQueue();
    if (!queue) return false;
    const VR50::TVec2 checkPoint = object->getCheckPosition();
    const std::weak_ptr<KPlayerMaren> self = weakSelf();
    KActionsQueue::Action action;
    if (zenShown_ && !zenActionDelayed_) {
        action = [self, standPoint, object] {
            const std::shared_ptr<KPlayerMaren> me = self.lock();
            if (!me) return;
            const std::weak_ptr<KPlayerMaren> weakMe = me;
            me->addMessage(
                [weakMe, standPoint, object] {
                    if (const std::shared_ptr<KPlayerMaren> m = weakMe.lock()) {
                        m->walkTo(standPoint, object);
                    }
                },
                kZenDelay, 1, "");
        };
        zenActionDelayed_ = true;
    } else {
        action = [self, standPoint, object] {
            if (const std::shared_ptr<KPlayerMaren> me = self.lock())
                me->walkTo(standPoint, object);
        };
    }
    if (queue->addAction(std::move(action), checkPoint) < 0) {
        VR50::LogWarning("gardener: the action queue is full (%d); the click is not queued",
                         KActionsQueue::kMaxActions);
        return false;
    }
    return true;
}

void KPlayerMaren::walkTo(VR50::TVec2 standPoint, std::shared_ptr<KMapObject> object) {
    if (standPoint == getPosition()) {
        target_ = object;
        onEnterActionDone();
        return;
    }
    const std::shared_ptr<KMap> map = map_.lock();
    path_ = map ? map->findPath(getPosition(), standPoint) : std::list<VR50::TVec2>();
    // Deliveries still waiting from the last visit (a request with a duration of its own that
    // does not make her work) are handed over now rather than lost.
    std::vector<std::shared_ptr<PendingDelivery>> pending;
    pending.swap(pending_);
    removeMessage(kGiveTimer);
    for (const auto& delivery : pending) deliverPending(delivery);
    stopLoopSound(0, 0, VR50::TVec2());
    actionState_->sendEvent(kEventWalk);
    const std::weak_ptr<KPlayerMaren> self = weakSelf();
    const std::weak_ptr<KMapObject> weakTarget = object;
    addMessage(
        [self, weakTarget] {
            if (const std::shared_ptr<KPlayerMaren> me = self.lock()) me->startWalk(weakTarget);
        },
        kWalkStartDelay, 1, "");
}

void KPlayerMaren::startWalk(std::weak_ptr<KMapObject> target) {
    if (path_.empty()) {
        // An unreachable stand point: the action ends without acting on any object.
        target_.reset();
        onEnterActionDone();
        return;
    }
    if (const std::shared_ptr<KMapObject> previous = target_.lock()) previous->onPlayerLeft();
    target_ = target;
    nextWaypoint_ = path_.front();
    path_.pop_front();
    setPosition(nextWaypoint_);
    chooseWalkDirection();
    lastWaypoint_ = getPosition();
    walkNextSegment();
}

void KPlayerMaren::walkNextSegment() {
    if (path_.empty()) {
        setPosition(nextWaypoint_);
        actionState_->sendEvent(kEventWalkDone);
        changeDepth(static_cast<int>(getPosition().y) + kArrivalDepthOffset);
        return;
    }
    setPosition(nextWaypoint_);
    lastWaypoint_ = nextWaypoint_;
    nextWaypoint_ = path_.front();
    path_.pop_front();
    chooseWalkDirection();
    changeDepth(static_cast<int>(getPosition().y) + 1);
    float duration = kStepNumerator / float(SafeDivisor(walkingSpeed_, 1.0));
    const int walk = walkState_->getCurrent();
    if (walk == kUp || walk == kDown) {
        const std::shared_ptr<KMap> map = map_.lock();
        const VR50::TVec2 cell = map ? map->getCellSize() : VR50::TVec2(1, 1);
        if (cell.x != 0.0f) duration = duration * cell.y / cell.x;
    }
    const VR50::TVec2 from = getPosition();
    const VR50::TVec2 to = nextWaypoint_;
    const std::weak_ptr<KPlayerMaren> self = weakSelf();
    auto step = std::make_shared<KInterpolator<VR50::TVec2>>(
        // At least 1 ms: a tween of 0 ms never ends and would hold the gardener on the spot.
        static_cast<unsigned int>(std::max(1, DelayMs(duration))),
        static_cast<unsigned int>(kStepInterval),
        [from, to](float t) { return LerpVec2(from, to, t); },
        [self](VR50::TVec2 p) {
            if (const std::shared_ptr<KPlayerMaren> me = self.lock()) me->placeAt(p);
        },
        [self] {
            if (const std::shared_ptr<KPlayerMaren> me = self.lock()) me->walkNextSegment();
        });
    addChild(step, 0);
}

void KPlayerMaren::onEnterActionDone() {
    if (const std::shared_ptr<KActionsQueue> queue = getActionsQueue()) queue->hideCurrentCheck();
    actionState_->sendEvent(kEventIdle);
    const bool done = actOnTarget();
    if (done && canContinueQueue()) resumeQueue();
}

// --- actions at the target

bool KPlayerMaren::actOnTarget() {
    const std::shared_ptr<KMapObject> object = target_.lock();
    // Gone, or left the map while she walked (a lost plant, a vanished token): nothing to do.
    if (!object || object->hasLeftMap()) return true;
    // At a station whose item she already holds (a click queued while she was busy) the visit
    // leaves her the item: nothing is served or taken, and the queue moves on.
    if (handOfStationItem(*object) >= 0) return true;
    const bool noRequest = object->getRequests(false).empty();
    const bool served = serveRequests(object);
    const bool took = takeItemFrom(object);
    if (!noRequest && !served && !took) {
        // A pot still taking its soil is sown once the soil is ready: she waits by it with her
        // seeds rather than forget the clicks made meanwhile (a quick player's soil, pot, seeds
        // and the same pot again).
        const std::shared_ptr<KPot> pot = std::dynamic_pointer_cast<KPot>(object);
        if (pot && pot->getState() == KPot::stPreparing && isCarrying(kWalkSeeds, -1)) {
            const std::weak_ptr<KPlayerMaren> self = weakSelf();
            addMessage(
                [self] {
                    const std::shared_ptr<KPlayerMaren> me = self.lock();
                    if (me && me->actOnTarget() && me->canContinueQueue()) me->resumeQueue();
                },
                kSoilWaitMs, 1, kGiveTimer);
            return false;
        }
        refuseAction();
        return false;
    }
    return noRequest || took;
}

bool KPlayerMaren::serveRequests(const std::shared_ptr<KMapObject>& object) {
    if (!object) return false;
    object->onPlayerAction();
    const std::list<std::shared_ptr<KRequest>> requests = object->getRequests(false);
    int workTime = 0;
    int soundTime = 0;
    bool served = false;
    int lastKind = -1;
    for (const auto& request : requests) {
        if (!canServeRequest(request)) continue;
        served = true;
        giveRequest(request, object, workTime, soundTime);
        lastKind = request->type;
        if (request->type == kWindProtectionKind || request->isEndOfBatch()) break;
    }
    if (!served) return false;
    const std::weak_ptr<KPlayerMaren> self = weakSelf();
    addMessage(
        [self] {
            if (const std::shared_ptr<KPlayerMaren> me = self.lock()) me->resumeQueue();
        },
        workTime, 1, kGiveTimer);
    if (soundTime > 0) {
        stopLoopSound(0, 0, VR50::TVec2());
        playActionSound(lastKind);
    }
    return true;
}

void KPlayerMaren::giveRequest(const std::shared_ptr<KRequest>& request,
                               const std::shared_ptr<KMapObject>& object, int& workTime,
                               int& soundTime) {
    if (!request) return;
    const std::weak_ptr<KPlayerMaren> self = weakSelf();
    const int passes = request->getPassCount();
    for (int pass = 0; pass < passes; ++pass) {
        auto delivery = std::make_shared<PendingDelivery>();
        delivery->request = request;
        delivery->object = object;
        pending_.push_back(delivery);
        addMessage(
            [self, delivery] {
                if (const std::shared_ptr<KPlayerMaren> me = self.lock()) {
                    me->deliverPending(delivery);
                }
            },
            request->getDuration(), 1, kGiveTimer);
        if (request->getDuration() > soundTime) soundTime = request->getDuration();
        if (!request->isWorking()) continue;
        workKind_ = request->type;
        if (request->type == kTalkKind) {
            // The talk pose stands by the pot's size.
            if (const auto plant = std::dynamic_pointer_cast<KPlant>(object)) {
                if (const std::shared_ptr<KPlantPot> pot = plant->getPot()) {
                    talkPotCapacity_ = pot->getCapacity();
                }
            }
        }
        actionState_->sendEvent(kEventWork);
        setCarriedItemsVisible(false);
        addMessage(
            [self] {
                if (const std::shared_ptr<KPlayerMaren> me = self.lock()) {
                    me->setCarriedItemsVisible(true);
                }
            },
            request->getDuration(), 1, "");
        if (request->getDuration() > workTime) workTime = request->getDuration();
    }
}

void KPlayerMaren::deliverPending(const std::shared_ptr<PendingDelivery>& pending) {
    if (pending->done) return;
    pending->done = true;
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (*it == pending) {
            pending_.erase(it);
            break;
        }
    }
    deliverRequest(pending->request, pending->object);
}

void KPlayerMaren::deliverRequest(const std::shared_ptr<KRequest>& request,
                                  const std::shared_ptr<KMapObject>& object) {
    if (!request) return;
    if (request->isWorking() && !spriteAtRest_) {
        float dx = -kWorkShift;
        if (request->type == kTalkKind) {
            if (talkPotCapacity_ == 1) dx = kTalkShift;
            if (talkPotCapacity_ == 2) dx = -kTalkShift;
        }
        if (sprite_) sprite_->setPosition(sprite_->getPosition() + VR50::TVec2(dx, 0));
        spriteAtRest_ = true;
    }
    if (!canServeRequest(request)) return;
    if (const std::shared_ptr<KCarryingItem> item =
            getCarriedItem(request->type, request->subtype)) {
        request->subtype = item->getSubtype();
        request->itemValue = item->getHarvested();
    }
    // An object that left the map during the work (a plant lost to its hearts) takes nothing:
    // no points after its loss.
    if (!object || object->hasLeftMap() || !object->doAction(request)) return;
    carryItems(request->getItems());
    const std::shared_ptr<KCarryingItem> item = getCarriedItem(request->type, request->subtype);
    if (!item) return;
    const bool ownStation =
        object->getType() == request->type && object->getSubtype() == request->subtype;
    if (ownStation || item->getUses() == 0 || item->getUses() == 1) {
        int subtype = request->subtype;
        (void)removeCarriedItem(request->type, subtype);
        request->subtype = subtype;
    }
}

void KPlayerMaren::carryItems(const std::list<std::shared_ptr<KCarryingItem>>& items) {
    for (const auto& item : items) (void)carryItem(item);
}

bool KPlayerMaren::takeItemFrom(const std::shared_ptr<KMapObject>& object) {
    if (!object) return false;
    if (!object->canGiveItem() || !canTakeItem()) return false;
    const std::shared_ptr<KCarryingItem> item = object->takeItem();
    const bool taken = carryItem(item);
    if (const auto grab = std::dynamic_pointer_cast<KMapObjectGrab>(object)) {
        grab->setItemOut(taken);
    }
    return taken;
}

bool KPlayerMaren::removeCarriedItem(int type, int& subtype) {
    for (int hand = 0; hand < 2; ++hand) {
        const std::shared_ptr<KCarryingItem> item = hands_[hand];
        if (!item || item->getType() != type) continue;
        if (subtype != -1 && item->getSubtype() != subtype) continue;
        if (item->getHarvested() > 0) --harvestCount_;
        subtype = item->getSubtype();
        removeFromHand(hand);
        if (const std::shared_ptr<KMap> map = map_.lock()) {
            map->setGrabHighlight(type, subtype, false, false);
            map->unhighlightObjects(type, subtype);
        }
        goIdle();
        lastHand_ = hand == 0 ? 1 : 0;
        return true;
    }
    goIdle();
    return false;
}

VR50::str KPlayerMaren::getActionSound(int kind) {
    switch (kind) {
        case 1:
            return "audio/sfx/sfx_seed";
        case 5:
            return "audio/sfx/sfx_water";
        case 8:
            return "audio/sfx/sfx_cleanleaves";
        case 9:
            return "audio/sfx/sfx_prune";
        case 10:
            return "audio/sfx/sfx_talk_v3";
        case 13:
            return "audio/sfx/sfx_harvest";
        case 14:
            return "audio/sfx/sfx_perfume";
        case 15:
            return "audio/sfx/sfx_ice";
        case 27:
        case 28:
        case 32:
            return "audio/sfx/sfx_spry";
        case 29:
            return "audio/sfx/sfx_cleanleaves";
        default:
            return VR50::str();
    }
}

void KPlayerMaren::playActionSound(int kind) {
    const VR50::str sound = getActionSound(kind);
    if (sound.IsEmpty()) return;
    (void)PlaySoundAsset(sound, false);
}
