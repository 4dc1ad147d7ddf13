/*
 * Builds the plant, ticks its hearts, tells others where to stand and what it asks for, and clears
 * its attachments off the map. The state machine wired in the constructor leads from created to
 * caring to done, and entering done calls onHarvestDone. Capacity, definition, picture suffix and
 * stand point come from the pot, which is held weakly, so each of these lookups has a fallback for
 * a pot that is gone. setup follows construction and builds pictures and hearts before it loads
 * and schedules the requests.
 */
#include "game/garden/KPlant.h"

#include <algorithm>
#include <utility>

#include "game/core/KGameGlobal.h"
#include "game/core/Milliseconds.h"
#include "game/core/WeakBind.h"
#include "game/entity/KGameState.h"
#include "game/garden/KHeartMeter.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlantPot.h"
#include "game/level/KLevelStage.h"
#include "game/level/KRequest.h"
#include "game/level/sPlantData.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteEffects.h"
#include "game/sprite/SpriteFactory.h"

namespace {

// One set of hooks shared by all plants. As a local static it is built on first use, so it does
// not depend on the order in which globals are initialised.
KPlant::PestHooks& pestHooks() {
    static KPlant::PestHooks hooks;
    return hooks;
}

}  // namespace

void KPlant::setPestHooks(PestHooks hooks) {
    // Replaces the whole set: a hook left empty in the argument clears the earlier one.
    pestHooks() = std::move(hooks);
}

const KPlant::PestHooks& KPlant::getPestHooks() {
    return pestHooks();
}

KPlant::KPlant(VR50::TVec2 position, int definition, std::shared_ptr<KPlantPot> pot)
    : plantState_(std::make_shared<KGameState>()), pot_(pot) {
    setPosition(position);
    setSubtype(definition);
    setType(kTypePlant);
    setName("plant");
    // The stations pulse for what a plant asks.
    setHasRequests(true);

    // No transition here leads from created straight to done; the way goes through caring.
    plantState_->addTransition(stCreated, 1, stCaring);
    plantState_->addTransition(stCaring, 0, stCreated);
    plantState_->addTransition(stCaring, 2, stDone);
    // The machine is the plant's own and goes with it: the callback never outlives `this`.
    plantState_->setEntryCallback(stDone, [this] { onHarvestDone(); });

    plantSprites_.resize(1);
    // Five zeros each. restoreHeartPace reads index 4 without a range test, so kAfflictionSlots
    // must not drop below 5.
    afflictionTotal_.assign(kAfflictionSlots, 0);
    afflictionCount_.assign(kAfflictionSlots, 0);
    requestHolder_ = CreateSpriteFromAsset("");
}

KPlant::~KPlant() {
    // getPlantState hands the machine out as a shared pointer, so the callback, which captures
    // this plant, is cleared before the plant goes.
    plantState_->setEntryCallback(stDone, nullptr);
    if (requestHolder_ && getStage()) {
        if (const std::shared_ptr<KMap> map = getMap()) map->removeChild(requestHolder_);
    }
}

std::shared_ptr<KPlant> KPlant::sharedPlant() {
    return std::static_pointer_cast<KPlant>(sharedDisplay());
}

// ---- set-up and update ----

void KPlant::setup() {
    setNormalSprite(CreateSpriteFromAsset(""));
    KMapObject::setup();
    const std::shared_ptr<sPlantData> definition = getPlantDef();
    requestCount_ = definition ? int(definition->requests.size()) : 0;
    // The images must exist before frame 0 is set, and the requests must be queued before one is
    // scheduled, because scheduling with nothing left ends the script.
    buildGrowImages();
    setupHearts();
    setGrowFrame(0);
    loadRequests();
    scheduleNextRequest();
    setCanGiveItem(false);
}

void KPlant::onUpdate(int dt) {
    // Runs before the drain, so hearts lost in this update reach the pictures at the next one at
    // the earliest.
    refreshWilt();
    if (hearts_ && hearts_->getGameState()->getCurrent() == 0 && heartsMayDrain()) {
        hearts_->update(dt);
    }
}

bool KPlant::heartsMayDrain() {
    const std::shared_ptr<KLevelStage> stage = getStage();
    if (!stage) return true;
    // False just for level 1 with its tutorial running; level 1 after the tutorial and a tutorial
    // in level 2 both let the hearts drain.
    return !(stage->getCurrentLevel() == 1 && stage->isTutorialActive());
}

// ---- map object ----

bool KPlant::onMouseDown(int, int) {
    return false;
}

bool KPlant::dispatchMouseDown(int, int) {
    return false;
}

bool KPlant::dispatchMouseMove(int, int) {
    return false;
}

void KPlant::onPlayerAction() {}

bool KPlant::hitTest(int x, int y) {
    if (KMapObject::hitTest(x, y)) return true;
    // The selectable test guards the bubble alone; the base test above has already had its say.
    if (!isSelectable() || !currentRequest_) return false;
    return FindSpriteAt(currentRequest_, x, y, 1) != nullptr;
}

VR50::TVec2 KPlant::getStandPoint() {
    const std::shared_ptr<KPlantPot> pot = pot_.lock();
    const std::shared_ptr<KMapObject> potObject = pot ? pot->getPotObject() : nullptr;
    return potObject ? potObject->getStandPoint() : KMapObject::getStandPoint();
}

VR50::TVec2 KPlant::getCheckPosition() {
    const std::shared_ptr<KPlantPot> pot = pot_.lock();
    const std::shared_ptr<KMapObject> potObject = pot ? pot->getPotObject() : nullptr;
    return potObject ? potObject->getCheckPosition() : KMapObject::getCheckPosition();
}

std::list<std::shared_ptr<KRequest>> KPlant::getRequests(bool) {
    // A copy, so the additions below leave the plant's own list alone. With water active and
    // protection needed, the result is protection, water, beverage.
    std::list<std::shared_ptr<KRequest>> result = activeRequests_;
    result.push_back(std::make_shared<KRequest>(kBeverage, -1, 0, "", 0));
    const std::shared_ptr<KPlantPot> pot = pot_.lock();
    if (pot && pot->needsProtection() && getState() != stDone) {
        auto protection = std::make_shared<KRequest>(kWindProtection, -1, 0, "", 0);
        protection->setDuration(
            DelayMsFromWholeSeconds(KGameGlobal::getInt("timeTakesSecureWind", 0)));
        protection->setNeedsItem(false);
        protection->setWorking(true);
        result.push_front(std::move(protection));
    }
    return result;
}

// ---- core ----

int KPlant::getState() const {
    return plantState_->getCurrent();
}

int KPlant::getAfflictionCount(int kind) const {
    // The negative test comes before the cast, which would turn -1 into a huge index.
    if (kind < 0 || kind >= int(afflictionCount_.size())) return 0;
    return afflictionCount_[size_t(kind)];
}

int KPlant::getAfflictionTotal(int slot) const {
    if (slot < 0 || slot >= int(afflictionTotal_.size())) return 0;
    return afflictionTotal_[size_t(slot)];
}

void KPlant::restoreHeartPace() {
    // Slot 4 serves as a marker here: a count of 3 drops to 0 in one call, even when the hearts or
    // the definition are missing.
    if (afflictionCount_[4] <= 0) return;
    const std::shared_ptr<sPlantData> definition = getPlantDef();
    if (hearts_ && definition) hearts_->setHeartTime(float(definition->patience));
    afflictionCount_[4] = 0;
}

void KPlant::restartInPot() {
    // Held for the call: the pot lets this plant go while it replaces it.
    const std::shared_ptr<KPlant> self = sharedPlant();
    if (const std::shared_ptr<KPlantPot> pot = pot_.lock()) pot->replacePlant();
    removeFromMap();
}

int KPlant::getPotCapacity() const {
    const std::shared_ptr<KPlantPot> pot = pot_.lock();
    // The fallback is 1, not 0, so loops over the pot's slots still run once.
    return pot ? pot->getCapacity() : 1;
}

VR50::str KPlant::getPlacementSuffix() const {
    const std::shared_ptr<KPlantPot> pot = pot_.lock();
    return pot ? pot->getPlantImageSuffix() : VR50::str("");
}

std::shared_ptr<sPlantData> KPlant::getPlantDef() const {
    const std::shared_ptr<KPlantPot> pot = pot_.lock();
    return pot ? pot->getPlantDef(getSubtype()) : nullptr;
}

// ---- leaving ----

void KPlant::removeRequestHolder() {
    if (!requestHolder_) return;
    // The pointer is kept after the holder leaves the map, so the field does not tell whether the
    // bubble is displayed.
    if (const std::shared_ptr<KMap> map = getMap()) map->removeChild(requestHolder_);
}

void KPlant::removeFromMap() {
    markLeftMap();
    const std::shared_ptr<KMap> map = getMap();
    if (map && requestHolder_) map->removeChild(requestHolder_);
    if (map && heartsHolder_) map->removeChild(heartsHolder_);
    // Does not depend on the map: the bees are released even when the plant no longer has one.
    if (const std::shared_ptr<KPlantPot> pot = pot_.lock()) pot->releaseBees();
}
