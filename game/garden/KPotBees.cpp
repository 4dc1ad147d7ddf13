// What bees and wind do to a pot: a swarm sits on it for a while and leaves, or the gardener
// drives it off; a gust blows an unprotected growing plant away, or shakes leaves off the pot.
#include <algorithm>

#include "core/particles/LuaParticleSystem.h"
#include "game/core/KGameGlobal.h"
#include "game/core/Milliseconds.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantHandler.h"
#include "game/garden/KPot.h"
#include "game/level/KLevelStage.h"
#include "game/sprite/KFxSprite.h"
#include "game/sprite/TFxSprite.h"

namespace {
const char* const kStayTimer = "goAwaySwarmBees";
}  // namespace

void KPot::receiveBees(std::shared_ptr<KEntityDisplay> swarm) {
    if (!swarm) return;
    const VR50::TVec2 at = swarm->getWorldPosition();
    if (beesSwarm_) {
        beesSwarm_->addChild(swarm, 0);
    } else {
        addChild(swarm, 0);
        beesSwarm_ = swarm;
    }
    // Reparenting must not make the swarm jump on the screen.
    swarm->setWorldPosition(at);
    const int stay = DelayMsFromWholeSeconds(KGameGlobal::getInt("timeStayPotBees", 0));
    const std::weak_ptr<KPot> weak = getSharedThis();
    addMessage(
        [weak] {
            if (const std::shared_ptr<KPot> pot = weak.lock()) pot->releaseBees();
        },
        stay, 1, kStayTimer);
}

std::shared_ptr<KEntityDisplay> KPot::takeBees() {
    std::shared_ptr<KEntityDisplay> swarm = std::move(beesSwarm_);
    beesSwarm_.reset();
    if (swarm) removeChild(swarm);
    removeMessage(kStayTimer);
    setHasBees(false);
    return swarm;
}

void KPot::releaseBees() {
    sendBeesAway(false);
}

void KPot::chaseBees() {
    sendBeesAway(true);
}

void KPot::sendBeesAway(bool chased) {
    if (beesSwarm_) {
        removeMessage(kStayTimer);
        const VR50::TVec2 from = beesSwarm_->getWorldPosition();
        const std::shared_ptr<KEntityDisplay> swarm = takeBees();
        const std::shared_ptr<KLevelStage> stage = getStage();
        if (const std::shared_ptr<KPlantHandler> handler =
                stage ? stage->getPlantHandler() : nullptr) {
            handler->sendBeesAway(swarm, from, chased);
        }
    }
    if (potFx_) {
        if (const std::shared_ptr<TFxSprite> fx = potFx_->getFxSprite()) {
            fx->GetParticleSystem().Done();
        }
        removeChild(potFx_);
        potFx_.reset();
    }
}

void KPot::onWind() {
    if (plant_ && !plant_->isDone() && !protectionActive_) {
        blowPlantAway();
        return;
    }
    if (potFx_) removeChild(potFx_);
    potFx_ = CreateFxSprite("fx/dropleaf_fast.lua");
    if (potFx_) addChild(potFx_, 0);
}
