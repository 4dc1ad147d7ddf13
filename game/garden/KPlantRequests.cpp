// The plant's request script: the kinds and how each is made, the pending queue and its pacing,
// showing a request (bubble, hearts, automation, tutorial, pest warnings), the level-1 scissors
// hold and the suspension while a pest or disease is being treated.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "core/base/Log.h"
#include "game/core/KGameGlobal.h"
#include "game/core/Milliseconds.h"
#include "game/core/WeakBind.h"
#include "game/entity/KGameState.h"
#include "game/garden/KHeartMeter.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantPot.h"
#include "game/level/KCarryingItem.h"
#include "game/level/KLevelStage.h"
#include "game/level/KRequest.h"
#include "game/level/sPlantData.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

namespace {

// A warning whose pests this game does not have yet: the plant's request runs its course and
// nothing attacks; said once.
void NoPests(const char* pests) {
    // The set is static and so shared by all plants: insert reports true only the first time a
    // name is added, and later warnings for the same pests stay silent.
    static std::set<std::string> said;
    if (said.insert(pests).second)
        VR50::LogWarning("the game has no %s; the warning passes", pests);
}

// The fixed settings of one request kind. durationKey names a global setting in seconds, and
// createRequest copies the two flags into the request.
struct RequestKindInfo {
    int kind;
    const char* image;
    const char* durationKey;  // nullptr: no duration
    bool needsItem;
    bool working;
};

// Kinds without a row, such as kRemove and the pest warnings, are built elsewhere with their own
// values. The duration keys are looked up as text at run time, so their spelling must match the
// settings exactly.
constexpr RequestKindInfo kKinds[] = {
    {KPlant::kWater, "request/plant/water", "timeTakesRequestWater", true, true},
    {KPlant::kVaporizer, "request/plant/vaporizer", "timeTakesRequestVaporaizer", true, true},
    {KPlant::kScissors, "request/plant/scissors", "timeTakesRequestScissor", true, true},
    {KPlant::kTalk, "request/plant/speak", "timeTakesRequestTalk", false, true},
    {KPlant::kMusic, "request/plant/headphones", "timeTakesRequestMusic", true, true},
    {KPlant::kRemoveMusic, "request/plant/headphones1", nullptr, false, false},
    {KPlant::kHarvest, "request/plant/harvest", "timeTakesRequestharvest", false, true},
    {KPlant::kPerfume, "request/plant/prefume", "timeTakesRequestPerfume", true, true},
    {KPlant::kIce, "request/plant/ice", "timeTakesRequestIce", true, true},
    {KPlant::kClothes, "request/plant/cloth", "timeTakesRequestCloth", true, true},
};

const RequestKindInfo* findKind(int kind) {
    for (const RequestKindInfo& info : kKinds) {
        if (info.kind == kind) return &info;
    }
    return nullptr;
}

constexpr int kWaterCountForScissors = 2;

}  // namespace

VR50::str KPlant::requestImage(int kind) {
    const RequestKindInfo* info = findKind(kind);
    return info ? VR50::str(info->image) : VR50::str("");
}

// Empty in two cases: the kind has no row, or its row has no duration, as with kRemoveMusic.
VR50::str KPlant::requestDurationKey(int kind) {
    const RequestKindInfo* info = findKind(kind);
    return info && info->durationKey ? VR50::str(info->durationKey) : VR50::str("");
}

void KPlant::loadRequests() {
    const std::shared_ptr<sPlantData> definition = getPlantDef();
    if (definition) {
        for (const std::shared_ptr<KRequest>& entry : definition->requests) {
            if (!entry) continue;
            // A harvest request takes the plant's own subtype in place of the one in the script
            // entry.
            const int subtype = entry->type == kHarvest ? getSubtype() : entry->subtype;
            createRequest(entry->type, subtype, entry->delay);
        }
    }
    // The shovel can take the plant away at any time of its life.
    auto removal = std::make_shared<KRequest>(kRemove, -1, 0, "", 0);
    // Whole seconds first: 2.9 s is 2000 ms.
    removal->setDuration(DelayMsFromWholeSeconds(KGameGlobal::getFloat("timePlantRemove", 0.0f)));
    removal->setWorking(false);
    removal->setNeedsItem(true);
    // The removal skips the pending queue, so it is never shown as a request and does not hold up
    // the script. It is active from the moment the requests are loaded.
    activeRequests_.push_back(std::move(removal));
}

// Appends to the end of the queue, so the script keeps the order of its definition. A kind without
// a row gets an empty image and keeps the duration and flags a new KRequest has.
void KPlant::createRequest(int kind, int subtype, int delay) {
    auto request = std::make_shared<KRequest>(kind, subtype, delay, requestImage(kind), 0);
    if (const RequestKindInfo* info = findKind(kind)) {
        if (info->durationKey) {
            request->setDuration(
                DelayMsFromSeconds(KGameGlobal::getFloat(info->durationKey, 0.0f)));
        }
        request->setNeedsItem(info->needsItem);
        request->setWorking(info->working);
    }
    if (kind == kRemoveMusic) {
        request->addItem(std::make_shared<KCarryingItem>(
            kMusic, -1, CreateSpriteFromAsset("playermaren/carryingitems/headphone"), 0));
    }
    pendingRequests_.push_back(std::move(request));
}

void KPlant::scheduleNextRequest() {
    if (!pendingRequests_.empty()) {
        // The delay of the front request counts from this call, not from the start of the script.
        // The name lets triggerNextRequest fire the timer early and suspendRequests cancel it.
        addMessage(weakBind(sharedPlant(), &KPlant::showNextRequest, false),
                   DelayMs(pendingRequests_.front()->delay), 1, "nextRequest");
        return;
    }
    // With nothing left in the queue the script is over, and the pictures left from care go too.
    plantState_->sendEvent(2);
    dropCareImages();
}

void KPlant::dropCareImages() {
    // The loop runs over the addresses of the fields, so reset empties the fields themselves and a
    // second call finds nothing to remove.
    for (std::shared_ptr<KGameSprite>* image : {&clothesFront_, &clothesBack_, &iceSprite_}) {
        if (!*image) continue;
        removeChild(*image);
        image->reset();
    }
}

// With keepCurrent false, takes the front of the queue and makes it current; with true, tries
// again to show the request already taken.
void KPlant::showNextRequest(bool keepCurrent) {
    if (!keepCurrent) {
        // A direct call, as from startDisease, may come while the timer still waits; left in
        // place, it would take a second request from the queue.
        removeMessage("nextRequest");
        if (pendingRequests_.empty()) return;
        currentRequest_ = pendingRequests_.front();
        activeRequests_.push_back(currentRequest_);
        pendingRequests_.pop_front();
    }
    const std::shared_ptr<KRequest> request = currentRequest_;
    if (!request) return;
    const std::shared_ptr<KLevelStage> stage = getStage();
    const bool tutorial = stage && stage->isTutorialActive();

    // Level 1's tutorial teaches watering first: the scissors wait for two waterings.
    const int waterCount = KGameGlobal::getInt("watercount", 0);
    // The stage is read safely here because tutorial is true only when there is one. With a
    // watercount of 1 the scissors wait; with 2 they are shown.
    if (request->type == kScissors && tutorial && stage->getCurrentLevel() == 1 &&
        waterCount < kWaterCountForScissors) {
        // The retry passes true because the scissors have already left the queue; false would skip
        // them and take the request behind them.
        addMessage(weakBind(sharedPlant(), &KPlant::showNextRequest, true), kTutorialHoldRetry, 1,
                   "");
        return;
    }

    const std::shared_ptr<KPlantPot> pot = pot_.lock();
    const bool automatic = pot && pot->hasAutoRequest(request->type);
    if (!automatic) {
        removeRequestHolder();
        requestHolder_ = CreateSpriteFromAsset("");
        if (requestHolder_) {
            requestHolder_->setPosition(getPosition());
            if (const std::shared_ptr<KMap> map = getMap()) {
                // The holder is a child of the map, not of the plant, so it needs the plant's
                // position and a depth derived from the plant's own.
                map->addChild(requestHolder_, getSortDepth() + kRequestDepthOffset);
            }
            requestHolder_->addChild(request, 0);
        }
        request->show();
    }
    request->applySpec(VR50::str("plant_offset_request") + getPlacementSuffix());
    plantState_->setState(stCaring);
    // The first request shown outside a tutorial starts the patience that setupHearts left
    // stopped.
    if (!tutorial) setHeartsRunning(true);
    requestShownAt_ = getElapsed();

    if (automatic) {
        // The request is captured itself, so the timer answers this one even if currentRequest_
        // changes meanwhile. The plant is held weakly, so the timer does not keep it alive.
        addMessage(
            [weak = std::weak_ptr<KPlant>(sharedPlant()), request] {
                if (const std::shared_ptr<KPlant> plant = weak.lock()) {
                    (void)plant->doAction(request);
                }
            },
            kAutoRequestDelay, 1, "autoRequest");
        pot->playAutomationAnim(true);
    }

    if (stage) {
        if (request->type == kHarvest) {
            stage->sendTutorialEvent("done_start_check_out");
        } else if (request->type == kScissors) {
            stage->sendTutorialEvent("done_request_scisors");
        } else if (request->type == kWater) {
            stage->sendTutorialEvent("done_request_water");
        }
    }

    const bool mixed = KGameGlobal::getInt("antibug_mixed", 0) == 1;
    if (request->type == kCaterpillarWarning) {
        // The time until the attack runs from the showing of the warning, not from its queuing.
        addMessage(
            [weak = std::weak_ptr<KPlant>(sharedPlant())] {
                if (const std::shared_ptr<KPlant> plant = weak.lock()) plant->startCaterpillars();
            },
            DelayMsFromWholeSeconds(KGameGlobal::getInt("timeTakesCater", 0)), 1, "");
        // The type changes only after the comparisons above; changed earlier, the warning would no
        // longer be recognised and no attack would be set up.
        if (mixed) request->type = kMixedAntiPest;
    } else if (request->type == kAntWarning) {
        if (getPestHooks().sendAnts) {
            getPestHooks().sendAnts();
        } else {
            NoPests("ants");
        }
        if (mixed) request->type = kMixedAntiPest;
    }
}

// Cuts the waiting time short by firing the timer that scheduleNextRequest has set.
void KPlant::triggerNextRequest() {
    fireMessage("nextRequest");
}

void KPlant::suspendRequests(bool suspend) {
    if (suspend) {
        if (currentRequest_ && requestHolder_) {
            suspendedRequest_ = currentRequest_;
            // While set aside, the request is not among the active ones, so it waits without being
            // open to an answer.
            activeRequests_.remove(currentRequest_);
            requestHolder_->removeChild(currentRequest_);
        }
        // Both timers must go: one would answer a request during the treatment, the other would
        // show a new one over it.
        removeMessage("autoRequest");
        removeMessage("nextRequest");
        return;
    }
    if (suspendedRequest_) {
        // The request returns to the front and is shown at once, without its delay. With A set
        // aside and B pending, the queue becomes A, B; then A is current and B waits again.
        pendingRequests_.push_front(suspendedRequest_);
        suspendedRequest_.reset();
        showNextRequest(false);
    } else {
        // Nothing was set aside, so the front request waits its full delay again, even if part of
        // it had passed before the suspension.
        scheduleNextRequest();
    }
}

// Closes an answered request and moves the script on: its bubble goes, and the delay of the next
// request begins now.
void KPlant::answerRequest(const std::shared_ptr<KRequest>& request) {
    activeRequests_.remove(request);
    removeRequestHolder();
    currentRequest_.reset();
    scheduleNextRequest();
}
