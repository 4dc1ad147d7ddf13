/*
 * Carries one drag through the input calls, with dragging_ deciding how each is taken. A move over
 * the station records the pointer, a click puts the drag picture there and hides the station's
 * own, later moves go through dragMove(), which keeps the target pot current, and the release
 * removes the picture and hands the item to that pot's plant.
 */
#include "game/garden/KHeadPhones.h"

#include "core/base/Rect.h"
#include "game/garden/HeldItemDrag.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPot.h"
#include "game/garden/MapItemType.h"
#include "game/level/KRequest.h"
#include "game/sprite/KGameCursor.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

namespace {
constexpr int kCursorDrag = 2;
constexpr int kCursorOverDrag = 3;
}  // namespace

KHeadPhones::KHeadPhones(VR50::TVec2 position) : dragStart_(position) {
    setType(kItemHeadphones);
    setNormalSprite(KMapObject::makePicture("mapitems/headphonestation0"));
    setName("headphones");
    setPosition(position);
}

KHeadPhones::~KHeadPhones() = default;

void KHeadPhones::setup() {
    KMapObject::setup();
    const VR50::TRect saved = getSavedStandRect();
    setStandRect(saved.left, saved.top + 1, saved.right, saved.bottom);
    setOverlayImage("mapitems/headphonestation0_h", VR50::TVec2(0.0f, 0.0f));
    setPulseOnRequest(true);
    dragImage_ = MakeHeldItemPicture("mapitems/headphonestation0");
}

void KHeadPhones::showOwnImage(bool show) {
    if (const std::shared_ptr<KGameSprite> image = getSprite()) image->setVisible(show);
}

void KHeadPhones::onClicked() {
    if (dragging_ != 0) return;
    dragging_ = 1;
    if (const std::shared_ptr<KMap> map = getMap(); map && dragImage_) {
        map->addChild(dragImage_, kDragDepth);
        dragImage_->setPosition(dragStart_);
    }
    KGameCursor::setCursor(kCursorOverDrag);
    showOwnImage(false);
}

bool KHeadPhones::dragMove(int x, int y) {
    setPulseOnRequest(false);
    setOverlayPulsing(false);
    if (dragImage_) dragImage_->setPosition(VR50::TVec2(float(x), float(y)));
    const std::shared_ptr<KPot> pot = findPotAt(x, y);
    // The picture's visibility is touched only when the pot under the pointer changes. A target
    // that no longer exists locks to null and so compares as no pot.
    if (pot != targetPot_.lock()) {
        if (pot && pot->getPlant()) {
            targetPot_ = pot;
            if (pot->getState() == KPot::stEmpty && dragImage_) dragImage_->setVisible(false);
        } else {
            if (dragImage_) dragImage_->setVisible(true);
            targetPot_ = pot;
        }
    }
    KGameCursor::setCursor(kCursorOverDrag);
    return true;
}

bool KHeadPhones::onMouseMove(int x, int y) {
    // Switched on for every move, but dragMove() switches it off again, so it stays on only while
    // nothing is being dragged.
    setPulseOnRequest(true);
    if (dragging_ != 0) return dragMove(x, y);
    if (hitTest(x, y)) {
        // onClicked() gets no coordinates, so the last hover point is kept here as the place where
        // the drag picture first appears.
        dragStart_ = VR50::TVec2(float(x), float(y));
        KGameCursor::setCursor(kCursorDrag);
        return true;
    }
    showOwnImage(true);
    setOverlayPulsing(false);
    return false;
}

bool KHeadPhones::onMouseUp(int x, int y) {
    if (dragging_ == 0) return false;
    // A last move at the release point brings targetPot_ up to date, so the item goes to the pot
    // where the button was let go.
    dragMove(x, y);
    if (const std::shared_ptr<KMap> map = getMap(); map && dragImage_) {
        map->removeChild(dragImage_);
    }
    dragging_ = 0;
    if (const std::shared_ptr<KPot> pot = targetPot_.lock()) {
        auto item = std::make_shared<KRequest>(kItemHeadphoneStation, -1, 0, VR50::str(), 0);
        if (const std::shared_ptr<KPlant> plant = pot->getPlant()) (void)plant->doAction(item);
    }
    showOwnImage(true);
    return true;
}

std::shared_ptr<KPot> KHeadPhones::findPotAt(int x, int y) {
    const std::shared_ptr<KMap> map = getMap();
    return map ? FindPotUnderHeldItem(*map, x, y, kPotRaise) : nullptr;
}
