// The plant's harvest: the harvest-ready pictures once its script is done, the harvested plants
// the gardener picks up one per pot slot, the headphones coming off, and the relax tokens a
// completing plant drops.
#include <memory>
#include <utility>

#include "game/core/KGameGlobal.h"
#include "game/entity/KGameState.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantPot.h"
#include "game/garden/KTokenPlant.h"
#include "game/level/KCarryingItem.h"
#include "game/level/KLevelStage.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

namespace {

constexpr int kTypeHeadphones = 11;

}  // namespace

void KPlant::clearPlantSprites() {
    const std::shared_ptr<KGameSprite> normal = getSprite();
    for (const std::shared_ptr<KGameSprite>& sprite : plantSprites_) {
        if (normal && sprite) normal->removeChild(sprite);
    }
    plantSprites_.clear();
}

void KPlant::onHarvestDone() {
    done_ = true;
    // A finished plant waits for the gardener without losing hearts.
    setHeartsRunning(false);
    clearPlantSprites();

    const std::shared_ptr<KGameSprite> normal = getSprite();
    const VR50::str image = VR50::str::Format("mapitems/plants/%d/done", getSubtype());
    const VR50::str record = VR50::str("plantdone") + getPlacementSuffix();
    const int capacity = getPotCapacity();
    for (int slot = 0; slot < capacity; ++slot) {
        std::shared_ptr<KGameSprite> sprite = makePicture(image);
        if (!sprite) continue;
        doneSprites_.push_back(sprite);
        sprite->applySpec(slot == 0 ? record : record + VR50::str::Format("_%d", slot + 1));
        if (normal) normal->addChild(sprite, 0);
    }
    setCanGiveItem(true);

    const std::shared_ptr<KPlantPot> pot = pot_.lock();
    if (pot) {
        pot->stopProtection();
        pot->showPlantSign(false);
    }
    if (heartsHolder_) {
        if (const std::shared_ptr<KMap> map = getMap()) map->removeChild(heartsHolder_);
    }

    const std::shared_ptr<KLevelStage> stage = getStage();
    if (KGameGlobal::getInt("done_check_out_tutorial", 0) > 0) {
        if (stage) stage->sendTutorialEvent("done_check_out");
    } else {
        KGameGlobal::getInstance()->setValue("done_check_out_tutorial", "1");
        const std::shared_ptr<KMapObject> potObject = pot ? pot->getPotObject() : nullptr;
        if (stage && potObject)
            stage->removeTutorialInputEntity(potObject, "TUTORIAL_HARVEST_PLANTS");
    }
}

std::shared_ptr<KCarryingItem> KPlant::takeItem() {
    if (getState() == stTaken) return nullptr;
    // Held for the call: the last pick-up lets the pot release the plant.
    const std::shared_ptr<KPlant> self = sharedPlant();
    auto item = std::make_shared<KCarryingItem>(
        kTypePlant, getSubtype(),
        makePicture(VR50::str::Format("mapitems/plants/%d/carry", getSubtype())), 0);
    item->setHarvested(1);

    if (!doneSprites_.empty()) {
        if (const std::shared_ptr<KGameSprite> normal = getSprite()) {
            normal->removeChild(doneSprites_.back());
        }
        doneSprites_.pop_back();
    }
    removeHeadphones();
    if (plantSprites_.empty() && doneSprites_.empty()) {
        if (const std::shared_ptr<KPlantPot> pot = pot_.lock()) pot->removePlant(false);
        plantState_->setState(stTaken);
    }
    return item;
}

void KPlant::removeHeadphones() {
    if (!headphonesSprite_) return;
    if (const std::shared_ptr<KMap> map = getMap()) {
        map->setGrabHighlight(kTypeHeadphones, -1, false, true);
    }
    removeChild(headphonesSprite_);
}

void KPlant::dropTokens() {
    // A plant that has left the map (lost to the wind or its hearts) earns nothing.
    if (hasLeftMap()) return;
    const std::shared_ptr<KMap> map = getMap();
    if (!map) return;
    const VR50::TVec2 target = getStandPoint();
    for (int i = 0; i < tokenCount_; ++i) {
        const VR50::TVec2 at = target + VR50::TVec2(float(kTokenSpacing * i), -float(kTokenRise));
        auto token = std::make_shared<KTokenPlant>(at, target);
        map->addChild(token, kTokenDepth);
        token->setup();
    }
}
