// The level's timed events: the plant handler runs rain and bee swarms, the disaster handler the
// warnings (and the disasters). Their times count from the start of play.
#include "game/core/WeakBind.h"
#include "game/disaster/KDisasterHandler.h"
#include "game/garden/KPlantHandler.h"
#include "game/level/KLevelSchedule.h"
#include "game/stage/KStage.h"

void KStage::attachDisasterHandler() {
    if (disasterHandler_) removeChild(disasterHandler_);
    disasterHandler_ = std::make_shared<KDisasterHandler>();
    addChild(disasterHandler_, 0);
    disasterHandler_->attachToStage();
    eventsScheduled_ = false;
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
        }
    }
}

void KStage::endLevelEvents() {
    if (plantHandler_) plantHandler_->endLevel();
}
