// The level's timed events: the plant handler runs rain and bee swarms, the disaster handler the
// warnings (and the disasters). Their times count from the start of play.
#include "game/core/WeakBind.h"
#include "game/disaster/KDisasterHandler.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantHandler.h"
#include "game/level/KLevelSchedule.h"
#include "game/stage/KStage.h"

void KStage::attachDisasterHandler() {
    if (disasterHandler_) removeChild(disasterHandler_);
    disasterHandler_ = std::make_shared<KDisasterHandler>();
    addChild(disasterHandler_, 0);
    disasterHandler_->attachToStage();
    eventsScheduled_ = false;
    // The ants' plant calls for its column, and clears it, through the level's handler.
    KPlant::PestHooks pests = KPlant::getPestHooks();
    pests.sendAnts = weakBind(disasterHandler_, &KDisasterHandler::sendAnts);
    pests.clearAnts = weakBind(disasterHandler_, &KDisasterHandler::clearAnts);
    KPlant::setPestHooks(std::move(pests));
    if (!plantHandler_) return;
    KPlantHandler::Hooks hooks;
    hooks.showWarning = weakBind(disasterHandler_, &KDisasterHandler::showWarning);
    const std::weak_ptr<KDisasterHandler> disasters = disasterHandler_;
    hooks.dogsActive = [disasters] {
        const auto handler = disasters.lock();
        return handler && handler->isDogsActive();
    };
    hooks.fireActive = [disasters] {
        const auto handler = disasters.lock();
        return handler && handler->isFireActive();
    };
    hooks.windActive = [disasters] {
        const auto handler = disasters.lock();
        return handler && handler->isWindActive();
    };
    plantHandler_->setHooks(std::move(hooks));
}

void KStage::scheduleLevelEvents() {
    // Play may be entered again after the editor; the events are handed over once per level.
    if (eventsScheduled_ || !schedule_ || !plantHandler_) return;
    eventsScheduled_ = true;
    for (const sLevelEvent& event : schedule_->getEvents()) {
        if (event.kind == "rain") {
            plantHandler_->scheduleRain(event.timeMs, event.durationMs);
        } else if (event.kind == "beeswarm") {
            plantHandler_->scheduleBees(event.timeMs, event.plant);
        } else if (disasterHandler_) {
            scheduleDisaster(event);
        }
    }
}

void KStage::scheduleDisaster(const sLevelEvent& event) {
    KDisasterHandler& handler = *disasterHandler_;
    if (event.kind == "ants") {
        handler.scheduleAnts(event.timeMs, event.plant);
    } else if (event.kind == "caterpillar") {
        handler.scheduleCaterpillar(event.timeMs, event.plant);
    } else if (event.kind == "disease") {
        handler.scheduleDisease(event.timeMs, event.plant);
    } else if (event.kind == "broke_pot") {
        handler.scheduleBrokePot(event.timeMs);
    } else if (event.kind == "wind") {
        handler.scheduleWind(event.timeMs);
    } else if (event.kind == "dogs") {
        handler.scheduleDogs(event.timeMs);
    } else if (event.kind == "fire") {
        handler.scheduleFire(event.timeMs);
    }
}

void KStage::endLevelEvents() {
    if (plantHandler_) plantHandler_->endLevel();
}
