#include "game/garden/KPlantPot.h"

#include "game/garden/KMapObject.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/SpriteFactory.h"

void KPlantPot::blowPlantAway() {
    std::shared_ptr<KMapObject> plant = getPlantObject();
    std::shared_ptr<KMapObject> potObject = getPotObject();
    if (!plant || !potObject) return;
    if (auto blow = CreateAnimatedSprite("events/wind/blow.xml")) {
        plant->addChild(blow, 0);
        blow->applySpec("blowanim");
        blow->setAnimation("main");
    }
    plant->getGameState()->setState(1);
    // The timer is the pot's own: it goes with the pot, so the pot is alive when it fires.
    potObject->addMessage([this] { removePlant(true); }, kBlowAwayDelay, 1, "");
}
