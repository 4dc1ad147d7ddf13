// The plant's afflictions: caterpillars and ants, which put a spray request at the front of the
// queue, and a disease, whose cure is shown at once. Each drains the hearts faster while it lasts
// and shows its animations on the plant; the cure brings the pace and the requests back.
// The affliction counters stay exact, so the disaster handler can pick a plant that has none.
#include <algorithm>
#include <memory>

#include "game/core/KGameGlobal.h"
#include "game/core/Milliseconds.h"
#include "game/core/WeakBind.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/garden/KHeartMeter.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantPot.h"
#include "game/level/KRequest.h"
#include "game/level/sPlantData.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

namespace {

// afflictionTotal slot of all episodes; afflictionCount slots by affliction.
constexpr int kTotal = 1;
constexpr int kAnts = 1;
constexpr int kCaterpillars = 2;
constexpr int kDisease = 3;

constexpr int kShakeMs = 60;
const VR50::TVec2 kShake(5.0f, 0.0f);
// One poison (or critical) animation per plant place of the pot, 40 px apart.
constexpr float kPoisonStep = 40.0f;
constexpr float kPoisonY = 80.0f;

// Builds an affliction's request by hand, since these kinds come from the pest code and not from
// the plant's definition. The subtype is -1 and the delay is 0, so the request adds no waiting
// time of its own once it stands at the front of the queue.
std::shared_ptr<KRequest> AfflictionRequest(int kind, const VR50::str& image, int durationMs) {
    auto request = std::make_shared<KRequest>(kind, -1, 0, image, 0);
    // A negative duration becomes 0, so a setting that converts to -500 ms gives a request with no
    // duration.
    request->setDuration(durationMs < 0 ? 0 : durationMs);
    request->setWorking(true);
    return request;
}

// A holder of one looping animation per plant place.
std::shared_ptr<KGameSprite> PoisonRow(const char* animation, int places) {
    // The holder only groups the row, so removing this one child takes all its animations away
    // together.
    std::shared_ptr<KGameSprite> holder = CreateSpriteFromAsset("");
    for (int i = 0; i < places; ++i) {
        std::shared_ptr<KGameAnimatedSprite> poison = CreateAnimatedSprite(animation);
        holder->addChild(poison, 0);
        // Positions are relative to the holder: a pot with three places gets its animations at x
        // 0, 40 and 80, all at y 80.
        poison->setPositionXY(kPoisonStep * float(i), kPoisonY);
        poison->setAnimation("main");
    }
    return holder;
}

}  // namespace

void KPlant::setHeartPace(float ms) {
    if (hearts_) hearts_->setHeartTime(ms);
}

// Goes back to the patience that setupHearts first gave the meter. Without a definition there is
// nothing to go back to, and the current pace stays.
void KPlant::restorePatience() {
    const std::shared_ptr<sPlantData> definition = getPlantDef();
    if (definition) setHeartPace(float(definition->patience));
}

// Only queues the warning; nothing is shown or slowed here. When showNextRequest takes it from the
// front, it starts the timer that leads to startCaterpillars. The counters rise now, so the plant
// already counts as afflicted during the warning.
void KPlant::addCaterpillarRequest() {
    pendingRequests_.push_front(
        AfflictionRequest(kCaterpillarWarning, "request/plant/catterpilard",
                          DelayMsFromSeconds(KGameGlobal::getFloat("anticatspeed", 0.0f))));
    ++afflictionTotal_[kTotal];
    ++afflictionCount_[kCaterpillars];
    hasCaterpillars_ = true;
}

void KPlant::addAntsRequest() {
    const PestHooks& hooks = getPestHooks();
    // A missing hook counts as not upgraded. The upgrade changes only the picture here; the
    // duration comes from the same setting in both cases.
    const bool upgraded = hooks.isUpgradeActive && hooks.isUpgradeActive("antiant");
    pendingRequests_.push_front(
        AfflictionRequest(kAntWarning, upgraded ? "request/plant/antiant2" : "request/plant/ants",
                          DelayMsFromSeconds(KGameGlobal::getFloat("antiantspeed", 0.0f))));
    ++afflictionTotal_[kTotal];
    ++afflictionCount_[kAnts];
    hasAnts_ = true;
}

void KPlant::startCaterpillars() {
    // Driven off before the attack: the timer finds nothing to do.
    if (afflictionCount_[kCaterpillars] <= 0) return;
    setHeartPace(float(DelayMsFromWholeSeconds(KGameGlobal::getInt("speedHeartsCater", 0))));
    std::shared_ptr<KGameAnimatedSprite> leaves =
        CreateAnimatedSprite("events/cater/anim_leaves.xml");
    // stopCaterpillars looks for both animations by the record names applied here, "caterleaves"
    // and "cater", so a change to either name must be made in both methods.
    addChild(leaves, 0);
    leaves->setAnimation("anim1");
    leaves->applySpec("caterleaves");
    std::shared_ptr<KGameAnimatedSprite> caterpillar =
        CreateAnimatedSprite("events/cater/caterpillar.xml");
    addChild(caterpillar, 0);
    caterpillar->setAnimation("main");
    caterpillar->applySpec("cater");
}

void KPlant::startAnts() {
    if (afflictionTotal_[kTotal] <= 0) return;
    setHeartPace(float(DelayMsFromWholeSeconds(KGameGlobal::getInt("speedHeartsAnt", 0))));
    const std::shared_ptr<KGameSprite> image = getSprite();
    // The faster pace is already set at this point; a plant without a picture only misses the
    // shake.
    if (!image) return;
    // The resting place is read once, and each step is computed from it. The shake therefore runs
    // between p and p + (5, 0) and does not drift, however many steps it makes.
    const VR50::TVec2 p = image->getPosition();
    const std::weak_ptr<KGameSprite> weakImage = image;
    auto plantShake = std::make_shared<KInterpolator<VR50::TVec2>>(
        kShakeMs, 0, 0, [p](float t) { return EaseInOutQuadVec2(p, p + kShake, t); },
        [weakImage](VR50::TVec2 at) {
            if (const auto shaken = weakImage.lock()) shaken->placeAt(at);
        },
        nullptr);
    // stopAnts finds the shake by this name.
    plantShake->setName("shakeAnts");
    addChild(plantShake, 0);

    const std::shared_ptr<KPlantPot> pot = pot_.lock();
    const std::shared_ptr<KMapObject> potObject = pot ? pot->getPotObject() : nullptr;
    if (!potObject) return;
    // The pot shakes around its own position, because the plant and the pot are placed
    // independently.
    const VR50::TVec2 q = potObject->getPosition();
    const std::weak_ptr<KMapObject> weakPot = potObject;
    auto potShake = std::make_shared<KInterpolator<VR50::TVec2>>(
        kShakeMs, 0, 0, [q](float t) { return EaseInOutQuadVec2(q, q + kShake, t); },
        [weakPot](VR50::TVec2 at) {
            if (const auto shaken = weakPot.lock()) shaken->placeAt(at);
        },
        nullptr);
    // The pot's shake hangs under the plant's, so removing "shakeAnts" stops both at once.
    plantShake->addChild(potShake, 0);
}

// Shows the poison at once, starts the timer for the critical stage and puts the cure ahead of the
// script. The pace of the hearts changes only in diseaseCritical.
void KPlant::startDisease() {
    std::shared_ptr<KGameSprite> holder = PoisonRow("events/diseases/posion.xml", getPotCapacity());
    holder->applySpec("spdisease");
    addChild(holder, 0);
    // healDisease does not cancel this timer. It may still fire after the cure, which is why
    // diseaseCritical first looks for the "spdisease" holder.
    addMessage(weakBind(sharedPlant(), &KPlant::diseaseCritical),
               DelayMsFromWholeSeconds(KGameGlobal::getInt("timeTakesDisease", 0)), 1, "");
    auto cure =
        AfflictionRequest(kDiseaseCure, "request/plant/disease",
                          DelayMsFromWholeSeconds(KGameGlobal::getInt("timeTakesHealDisease", 0)));
    cure->setNeedsItem(false);
    // The order matters. The cure goes to the front, then the suspension sets the request on show
    // aside and cancels the waiting timers, and only then is the front shown. Showing first would
    // overwrite currentRequest_, and the cure itself would be set aside.
    pendingRequests_.push_front(std::move(cure));
    suspendRequests(true);
    showNextRequest(false);
    ++afflictionTotal_[kTotal];
    ++afflictionCount_[kDisease];
}

void KPlant::diseaseCritical() {
    const std::shared_ptr<KEntityDisplay> disease = findChild("spdisease", -1);
    // Cured before it turned critical.
    if (!disease) return;
    std::shared_ptr<KGameSprite> critical =
        PoisonRow("events/diseases/diseasecritic.xml", getPotCapacity());
    // As a child of the disease holder, the critical row goes with it when healDisease removes
    // that holder.
    disease->addChild(critical, 0);
    critical->applySpec("spdiseasecritic");
    setHeartPace(float(DelayMsFromWholeSeconds(KGameGlobal::getInt("speedHeartsDisease", 0))));
}

// Undoes startDisease: pace, pictures, requests and counters. Call it once for each startDisease,
// or the counters no longer match the afflictions.
void KPlant::healDisease() {
    restorePatience();
    if (const std::shared_ptr<KEntityDisplay> disease = findChild("spdisease", -1)) {
        if (const std::shared_ptr<KEntityDisplay> parent = disease->getParent()) {
            parent->removeChild(disease);
        }
    }
    // Brings back the request that startDisease set aside, or starts the wait for the next one
    // when there was none.
    suspendRequests(false);
    --afflictionTotal_[kTotal];
    --afflictionCount_[kDisease];
}

// Also works before the attack has begun: the animations are then simply not found, and the
// lowered count makes the pending startCaterpillars return early.
void KPlant::stopCaterpillars() {
    restorePatience();
    suspendRequests(false);
    for (const char* name : {"cater", "caterleaves"}) {
        if (const std::shared_ptr<KEntityDisplay> found = findChild(name, -1)) {
            // Each animation is detached through the parent it actually has, so this does not
            // depend on where findChild found it.
            if (const std::shared_ptr<KEntityDisplay> parent = found->getParent()) {
                parent->removeChild(found);
            }
        }
    }
    --afflictionTotal_[kTotal];
    --afflictionCount_[kCaterpillars];
    hasCaterpillars_ = false;
}

void KPlant::stopAnts() {
    const PestHooks& hooks = getPestHooks();
    // The hook is optional; the plant's own state is restored with or without it.
    if (hooks.clearAnts) hooks.clearAnts();
    restorePatience();
    --afflictionTotal_[kTotal];
    --afflictionCount_[kAnts];
    hasAnts_ = false;
    // Both shakes stop where they are: the plant and the pot keep their last step.
    if (const std::shared_ptr<KEntityDisplay> shake = findChild("shakeAnts", -1)) {
        if (const std::shared_ptr<KEntityDisplay> parent = shake->getParent()) {
            parent->removeChild(shake);
        }
    }
    suspendRequests(false);
}
