// The plant's hearts: the meter over the plant, its start value and pace, the operations that
// set, take and add hearts, and the loss of the plant when the last heart runs out.
#include <memory>

#include "game/core/WeakBind.h"
#include "game/garden/KHeartMeter.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantPot.h"
#include "game/level/sPlantData.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/SpriteFactory.h"

void KPlant::setupHearts() {
    const std::shared_ptr<sPlantData> definition = getPlantDef();
    const std::shared_ptr<KPlantPot> pot = pot_.lock();
    float start = definition ? float(definition->startCountHearts) : 0.0f;
    // A plant sown as part of a colour chain starts with one heart more.
    if (pot && pot->getColorStreak() > 1) start += 1.0f;

    hearts_ = std::make_shared<KHearts>(kHeartBars);
    heartsHolder_ = std::make_shared<KEntityDisplay>(VR50::TVec2(0.0f, 0.0f));
    heartsHolder_->setPosition(getPosition());
    if (const std::shared_ptr<KMap> map = getMap()) {
        map->addChild(heartsHolder_, getSortDepth() + kHeartsDepthOffset);
    }
    heartsHolder_->addChild(hearts_, kHeartsDepth);
    hearts_->setHearts(start);
    hearts_->setHeartTime(definition ? float(definition->patience) : 0.0f);
    // Weakly: the meter may outlive the plant in someone's hands, never keeping it or its pot.
    hearts_->setOnFirstFull(weakBind(sharedPlant(), &KPlant::onHeartsRunOut));
    hearts_->showBars();
    hearts_->applySpec(VR50::str("offset_hearts") + getPlacementSuffix());
    // The patience starts with the first request.
    setHeartsRunning(false);
}

void KPlant::onHeartsRunOut() {
    // A finished plant only waits to be taken; it is never lost.
    if (done_ || getState() == stDone || getState() == stTaken) return;
    if (const std::shared_ptr<KPlantPot> pot = pot_.lock()) pot->blowPlantAway();
}

void KPlant::setHeartsRunning(bool running) {
    if (hearts_) hearts_->getGameState()->setState(running ? 0 : 1);
}

bool KPlant::areHeartsRunning() const {
    return hearts_ && hearts_->getGameState()->getCurrent() == 0;
}

float KPlant::getHearts() const {
    return hearts_ ? hearts_->getHearts() : float(kHeartBars);
}

void KPlant::setHearts(float value) {
    if (hearts_) hearts_->setHearts(value);
}

void KPlant::removeHearts(float count) {
    if (hearts_) hearts_->addHearts(-count);
}

namespace {

// An animation over the plant that removes itself after its time.
void playHeartAnimation(const std::shared_ptr<KPlant>& plant, const char* animation,
                        const char* placement, int lifetime) {
    std::shared_ptr<KGameAnimatedSprite> sprite = CreateAnimatedSprite(animation);
    if (!sprite) return;
    plant->addChild(sprite, KPlant::kHeartAnimDepth);
    sprite->applySpec(placement);
    sprite->setAnimation("main");
    std::weak_ptr<KEntityDisplay> weakSprite = sprite;
    plant->addMessage(
        [weakPlant = std::weak_ptr<KPlant>(plant), weakSprite] {
            const std::shared_ptr<KPlant> owner = weakPlant.lock();
            const std::shared_ptr<KEntityDisplay> shown = weakSprite.lock();
            if (owner && shown) owner->removeChild(shown);
        },
        lifetime, 1, "");
}

}  // namespace

void KPlant::increaseHearts(float count, bool sound) {
    playHeartAnimation(sharedPlant(), "misc/heartincrease.xml", "heartincrease", kHeartIncreaseMs);
    if (hearts_) hearts_->addHearts(count);
    if (sound) (void)PlaySoundAsset("audio/sfx/hearts", false);
}

void KPlant::showHeartBonus() {
    playHeartAnimation(sharedPlant(), "misc/heartbonus.xml", "heartbonus", kHeartBonusMs);
}
