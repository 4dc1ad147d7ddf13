/*
 * Drives the radio through a two-state machine whose entry callbacks do the visible work. In
 * stWaiting it pulses, and getRequests hands out the single request built in setup; doAction moves
 * it to stPlaying, where a timer sends evReloaded to bring it back. onPlayerLeft re-enters
 * stWaiting through evUntargeted, which undoes the highlight that getRequests switched on.
 */
#include "game/garden/KRadio.h"

#include "game/core/KGameGlobal.h"
#include "game/core/Milliseconds.h"
#include "game/entity/KGameState.h"
#include "game/garden/MapItemType.h"
#include "game/level/KRequest.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

KRadio::KRadio(VR50::TVec2 position) : state_(std::make_shared<KGameState>()) {
    setNormalSprite(KMapObject::makePicture("mapitems/radio"));
    setPosition(position);
    setType(kItemRadio);
    state_->addTransition(stWaiting, evUntargeted, stWaiting);
    // There is no transition from waiting to playing: doAction sets that state directly.
    state_->addTransition(stPlaying, evReloaded, stWaiting);
}

KRadio::~KRadio() = default;

void KRadio::setup() {
    setHighlightSprite(KMapObject::makePicture("mapitems/radioh"));
    KMapObject::setup();
    setName("radio");
    // The glow pulses around the radio while it waits to be switched on.
    setOverlayImage("mapitems/radioh", VR50::TVec2(0.0f, 0.0f));
    // The radio owns state_, and state_ keeps these callbacks, so a shared pointer captured here
    // would form a cycle and the radio would never be freed.
    const std::weak_ptr<KRadio> weak = std::static_pointer_cast<KRadio>(sharedMapObject());
    state_->setEntryCallback(stWaiting, [weak] {
        if (const std::shared_ptr<KRadio> radio = weak.lock()) radio->onWaiting();
    });
    state_->setEntryCallback(stPlaying, [weak] {
        if (const std::shared_ptr<KRadio> radio = weak.lock()) radio->onPlaying();
    });
    // Comes after both callbacks are installed, so that entering the first state already runs
    // onWaiting.
    state_->setState(stWaiting);
    const VR50::TRect saved = getSavedStandRect();
    setStandRect(saved.left, saved.top + 1, saved.right, saved.bottom);
    request_ = std::make_shared<KRequest>(-1, -1, 0, VR50::str(), 0);
    request_->setDuration(DelayMsFromWholeSeconds(KGameGlobal::getInt("timeTurnOnRadio", 0)));
    request_->setNeedsItem(false);
    blockMapCells(getObstacleRect());
}

int KRadio::getRadioState() const {
    return state_->getCurrent();
}

void KRadio::onWaiting() {
    setOverlayPulsing(true);
    setHighlighted(false);
    selectHighlightSprite(false);
}

void KRadio::onPlaying() {
    // The timer holds the state machine weakly, so if the radio is gone when it fires, nothing
    // happens.
    const std::weak_ptr<KGameState> state = state_;
    addMessage(
        [state] {
            if (const std::shared_ptr<KGameState> machine = state.lock()) {
                machine->sendEvent(evReloaded);
            }
        },
        DelayMsFromWholeSeconds(KGameGlobal::getInt("timeReloadRadio", 0)), 1, VR50::str());
}

std::list<std::shared_ptr<KRequest>> KRadio::getRequests(bool peek) {
    // Tested before any display call, so a peek or a playing radio leaves the highlight as it was.
    if (peek || state_->getCurrent() != stWaiting || !request_) return {};
    setOverlayPulsing(false);
    setHighlighted(true);
    selectHighlightSprite(true);
    return {request_};
}

void KRadio::onPlayerLeft() {
    state_->sendEvent(evUntargeted);
}

bool KRadio::doAction(std::shared_ptr<KRequest>) {
    state_->setState(stPlaying);
    return true;
}
