/*
 * Hands out carried items and tracks whether the station's own one is away. takeItem creates the
 * item, then starts a timed refill that restoreItem ends, or marks the item as out until doAction
 * accepts its return, or changes nothing, so that the next take works at once. itemOut_ ties this
 * together: it blocks another take, reveals the station's request and holds back the overlay
 * pulse.
 */
#include "game/garden/KMapObjectGrab.h"

#include "game/core/KGameGlobal.h"
#include "game/core/Milliseconds.h"
#include "game/garden/KMap.h"
#include "game/level/KCarryingItem.h"
#include "game/level/KLevelStage.h"
#include "game/level/KRequest.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

namespace {
const char* const kRestoreTimer = "restoreItem";
}  // namespace

KMapObjectGrab::KMapObjectGrab(int type, int subtype, const VR50::str& image,
                               const VR50::str& carriedImage)
    : carriedImage_(carriedImage) {
    setNormalSprite(KMapObject::makePicture(image));
    setType(type);
    setSubtype(subtype);
    setCanGiveItem(true);
    // onUpdate does nothing until setPulseOnRequest(true) is called.
    setPulseOnRequest(false);
}

KMapObjectGrab::~KMapObjectGrab() = default;

int KMapObjectGrab::getRestoreTime() const {
    // Below 0 the item never comes back.
    const int seconds = KGameGlobal::getInt(restoreTimeKey_, -1);
    return seconds < 0 ? MsFromWholeSeconds(seconds) : DelayMsFromWholeSeconds(seconds);
}

bool KMapObjectGrab::hasRestoreTime() const {
    // The global value is read anew at each call, so a changed value can turn a station from
    // refilling to returnable or back.
    return getRestoreTime() > -1;
}

void KMapObjectGrab::createRequest() {
    // Besides naming what to bring back, a stored request changes takeItem's course: the waiting
    // station then stays clickable.
    addRequest(std::make_shared<KRequest>(getType(), getSubtype(), 0, VR50::str(), 0));
}

std::shared_ptr<KCarryingItem> KMapObjectGrab::takeItem() {
    if (isHighlighted() || itemOut_) return nullptr;
    auto item = std::make_shared<KCarryingItem>(getType(), getSubtype(),
                                                KMapObject::makePicture(carriedImage_), itemUses_);
    item->setFresh(false);
    const bool restoring = hasRestoreTime();
    if (restoring) {
        takenTime_ = getElapsed();
        beginRefill();
        addMessage([this] { restoreItem(); }, getRestoreTime(), 1, kRestoreTimer);
        setOffered(true);  // no effect on a refilling station
    } else if (returnable_) {
        takenTime_ = getElapsed();
        // Without a request setOffered also sets the highlighted flag, which makes the station
        // unselectable. With one, only the picture changes, so the gardener can still click here
        // to return the item.
        if (requestList().empty()) {
            setOffered(true);
        } else {
            setHighlighted(true);
        }
        itemOut_ = true;
    }
    return item;
}

void KMapObjectGrab::beginRefill() {
    itemOut_ = true;
    setHighlightedFlag(true);
    // The base version is called by name because this class's setHighlighted returns at once for a
    // station with a restore time.
    KMapObject::setHighlighted(true);
}

void KMapObjectGrab::restoreItem() {
    itemOut_ = false;
    setHighlightedFlag(false);
    KMapObject::setHighlighted(false);
    // Drops a timer still pending when the refill is ended early.
    removeMessage(kRestoreTimer);
}

bool KMapObjectGrab::doAction(std::shared_ptr<KRequest> request) {
    return takeItemAction(std::move(request));
}

bool KMapObjectGrab::takeItemAction(std::shared_ptr<KRequest>) {
    // For an item taken at 5000, a return at 5099 is refused and one at 5100 accepted.
    if (takenTime_ + kMinReturnDelay > getElapsed() || !itemOut_) return false;
    setOffered(false);
    itemOut_ = false;
    return true;
}

void KMapObjectGrab::setOffered(bool on) {
    if (hasRestoreTime()) return;
    itemOut_ = on;
    selectHighlightSprite(on);
    if (!on && returnSound_.IsNotEmpty()) (void)PlaySoundAsset(returnSound_, false);
}

void KMapObjectGrab::setItemOut(bool on) {
    itemOut_ = on;
}

void KMapObjectGrab::setHighlighted(bool on) {
    if (hasRestoreTime()) return;
    KMapObject::setHighlighted(on);
}

std::list<std::shared_ptr<KRequest>> KMapObjectGrab::getRequests(bool) {
    if (!itemOut_) return {};
    return requestList();
}

void KMapObjectGrab::onUpdate(int) {
    if (!requestCheckDue()) return;
    const std::shared_ptr<KMap> map = getMap();
    bool carried = false;
    if (const std::shared_ptr<KLevelStage> stage = getStage()) {
        if (const std::shared_ptr<KMapPlayer> player = stage->getMapPlayer()) {
            carried = player->isCarrying(getType(), getSubtype());
        }
    }
    // The pulse calls for a take, so it stays off while the item is out or the player already
    // carries one of this kind.
    setOverlayPulsing(map->isItemRequested(getType(), getSubtype()) && !itemOut_ && !carried);
}
