// Bee swarms: at its time a swarm flies from the top-left corner to the pot of its plant kind
// that bees have visited least, stays there (the pot keeps it) and flies off the left edge when
// its stay is over or the gardener drives it away. A swarm that stayed its full time lets the
// plant it visited drop its relax tokens. Each swarm keeps its own plant and loop sound.
#include <algorithm>
#include <memory>

#include "game/core/KGameGlobal.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantHandler.h"
#include "game/garden/KPot.h"
#include "game/garden/MapItemType.h"
#include "game/sprite/KFxSprite.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/sound/SoundInstance.h"

namespace {

constexpr int kFlightInMs = 6000;
constexpr int kFlightOutMs = 2000;
constexpr float kBeeSoundFadeSeconds = 6.0f;
constexpr float kStormFadeSeconds = 3.0f;
const VR50::TVec2 kSwarmStart(0.0f, 0.0f);
// Off the left edge of the map.
const VR50::TVec2 kSwarmExit(-50.0f, 200.0f);

using VecTween = KInterpolator<VR50::TVec2>;

std::shared_ptr<VecTween> FlightTween(int ms, VR50::TVec2 from, VR50::TVec2 to,
                                      const std::shared_ptr<KEntityDisplay>& swarm,
                                      std::function<void()> onDone) {
    const std::weak_ptr<KEntityDisplay> weak = swarm;
    return std::make_shared<VecTween>(
        unsigned(ms), 0, [from, to](float t) { return EaseInOutQuadVec2(from, to, t); },
        [weak](VR50::TVec2 at) {
            if (const std::shared_ptr<KEntityDisplay> locked = weak.lock()) locked->placeAt(at);
        },
        std::move(onDone));
}

// Whether the entity is the swarm or rides on it (a later swarm on the same pot).
bool RidesOn(std::shared_ptr<KEntityDisplay> entity, const std::shared_ptr<KEntityDisplay>& swarm) {
    for (; entity; entity = entity->getParent()) {
        if (entity == swarm) return true;
    }
    return false;
}

std::function<void()> RemoveFromParent(const std::weak_ptr<KEntityDisplay>& child) {
    return [child] {
        const std::shared_ptr<KEntityDisplay> locked = child.lock();
        const std::shared_ptr<KEntityDisplay> parent = locked ? locked->getParent() : nullptr;
        if (parent) parent->removeChild(locked);
    };
}

}  // namespace

void KPlantHandler::scheduleBees(int time, int kind) {
    after(time, [kind](KPlantHandler& handler) { handler.startBees(kind); });
}

void KPlantHandler::startBees(int kind) {
    const std::shared_ptr<KMap> map = lockMap();
    std::shared_ptr<KPot> chosen;
    if (map) {
        for (const std::shared_ptr<KMapObject>& object : map->getObjects(kItemPot, -1)) {
            const auto pot = std::dynamic_pointer_cast<KPot>(object);
            const std::shared_ptr<KPlant> plant = pot ? pot->getPlant() : nullptr;
            if (!plant || plant->getSubtype() != kind || pot->hasBees()) continue;
            if (!chosen || pot->getBeeVisits() < chosen->getBeeVisits()) chosen = pot;
        }
    }
    const std::shared_ptr<KPlant> plant = chosen ? chosen->getPlant() : nullptr;
    if (!plant || plant->getState() == KPlant::stDone) {
        after(kRetryMs, [kind](KPlantHandler& handler) { handler.startBees(kind); });
        return;
    }
    chosen->addBeeVisit();
    chosen->setHasBees(true);
    // Without its effect the swarm still flies, stays and leaves, unseen.
    std::shared_ptr<KGameSprite> swarm = CreateFxSprite("fx/bees.lua");
    if (!swarm) swarm = std::make_shared<KGameSprite>(kSwarmStart);
    map->addChild(swarm, kSwarmArrivingDepth);
    swarm->setPosition(kSwarmStart);
    const VR50::TVec2 target =
        chosen->getImageCentre() + VR50::TVec2(float(KGameGlobal::getInt("beexoffset", 0)),
                                               float(KGameGlobal::getInt("beeyoffset", 0)));
    const std::weak_ptr<KPlantHandler> weakHandler = sharedHandler();
    const std::weak_ptr<KGameSprite> weakSwarm = swarm;
    const std::weak_ptr<KPot> weakPot = chosen;
    addChild(FlightTween(kFlightInMs, kSwarmStart, target, swarm,
                         [weakHandler, weakSwarm, weakPot] {
                             const std::shared_ptr<KPlantHandler> handler = weakHandler.lock();
                             const std::shared_ptr<KGameSprite> arrived = weakSwarm.lock();
                             const std::shared_ptr<KPot> pot = weakPot.lock();
                             if (handler && arrived && pot) handler->beesArrived(arrived, pot);
                         }),
             0);
    sSwarm record;
    record.swarm = swarm;
    record.plant = plant;
    record.pot = chosen;
    if (const std::shared_ptr<KGameAssetSound> sound = GetSoundAsset("audio/sfx/sfx_bees_loop")) {
        if (sound->getSound()) record.sound = sound->getSound()->Play(true, 0.0f);
    }
    swarms_.push_back(std::move(record));
}

void KPlantHandler::beesArrived(std::shared_ptr<KGameSprite> swarm, std::shared_ptr<KPot> pot) {
    if (!swarm || !pot) return;
    const std::shared_ptr<KPlant> visited = getSwarmPlant(swarm);
    // The swarm settles only on the plant it came for; a pot emptied meanwhile sends it off.
    if (pot->getPlant() && pot->getPlant() == visited) {
        if (const std::shared_ptr<KMap> map = lockMap()) map->removeChild(swarm);
        pot->receiveBees(swarm);
        return;
    }
    if (!pot->getBeesSwarm()) pot->setHasBees(false);
    sendBeesAway(swarm, swarm->getWorldPosition(), false);
}

void KPlantHandler::sendBeesAway(std::shared_ptr<KEntityDisplay> swarm, VR50::TVec2 from,
                                 bool chased) {
    if (!swarm) return;
    const std::shared_ptr<KMap> map = lockMap();
    if (map) {
        if (const std::shared_ptr<KEntityDisplay> parent = swarm->getParent()) {
            parent->removeChild(swarm);
        }
        map->addChild(swarm, kSwarmLeavingDepth);
        swarm->setWorldPosition(from);
        addChild(FlightTween(kFlightOutMs, swarm->getPosition(), kSwarmExit, swarm,
                             RemoveFromParent(swarm)),
                 0);
    }
    // This swarm and those riding on it: the first one's plant is rewarded, every loop ends.
    bool rewarded = false;
    for (auto it = swarms_.begin(); it != swarms_.end();) {
        if (!RidesOn(it->swarm, swarm)) {
            ++it;
            continue;
        }
        if (it->swarm == swarm && !chased && !rewarded) {
            rewarded = true;
            const std::shared_ptr<KPlant> plant = it->plant.lock();
            const std::shared_ptr<KPot> pot = it->pot.lock();
            // A plant that has left its pot drops nothing.
            if (plant && pot && pot->getPlant() == plant) plant->dropTokens();
        }
        if (it->sound) it->sound->Stop(kBeeSoundFadeSeconds);
        it = swarms_.erase(it);
    }
}

std::shared_ptr<KPlant> KPlantHandler::getSwarmPlant(
    const std::shared_ptr<KEntityDisplay>& swarm) const {
    for (const sSwarm& record : swarms_) {
        if (record.swarm == swarm) return record.plant.lock();
    }
    return nullptr;
}

VR50::TSoundInstanceHandle KPlantHandler::getSwarmSound(
    const std::shared_ptr<KEntityDisplay>& swarm) const {
    for (const sSwarm& record : swarms_) {
        if (record.swarm == swarm) return record.sound;
    }
    return nullptr;
}

void KPlantHandler::stopSounds() {
    for (sSwarm& record : swarms_) {
        if (record.sound) record.sound->Stop(kBeeSoundFadeSeconds);
        record.sound.reset();
    }
    if (stormSound_) {
        stormSound_->Stop(kStormFadeSeconds);
        stormSound_.reset();
    }
}

void KPlantHandler::endLevel() {
    stopSounds();
    // Timers and tweens freeze with the handler: no swarm or rain starts after the end.
    getGameState()->setState(1);
}
