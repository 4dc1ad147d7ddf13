/*
 * Lets the player drag a soil bag from the station to a pot. Hovering records grabPoint_, a press
 * puts the bag on the map there, and each move goes through dragMove, which tracks the pot below
 * in targetPot_ and swaps the bag for a preview over an empty one. Releasing runs dragMove once
 * more, then hands the pot a soil request. dragState_ is 1 from press to release and 0 otherwise;
 * setup must have built dragSprite_ before the first press.
 */
#include "game/garden/KSoil.h"

#include "core/base/Rect.h"
#include "game/core/SceneLoader.h"
#include "game/garden/HeldItemDrag.h"
#include "game/garden/KMap.h"
#include "game/garden/KPot.h"
#include "game/garden/MapItemType.h"
#include "game/level/KRequest.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameCursor.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/sprite/AnimatedSprite.h"

namespace {
constexpr int kCursorDrag = 2;
constexpr int kCursorOverDrag = 3;

void ShowStillFrame(const std::shared_ptr<KGameAnimatedSprite>& anim) {
    if (!anim) return;
    if (const std::shared_ptr<VR50::TAnimatedSprite> sprite = anim->getAnimatedSprite()) {
        sprite->SetFrame(KSoil::kStillFrame);
    }
}
}  // namespace

// grabPoint_ starts at the station's own position, so a press that comes before any hover still
// has a place to put the bag.
KSoil::KSoil(VR50::TVec2 position) : grabPoint_(position) {
    setType(kItemSoil);
    setNormalSprite(KMapObject::makePicture("mapitems/soil"));
    setName("soil");
    setPosition(position);
}

KSoil::~KSoil() = default;

void KSoil::setup() {
    KMapObject::setup();
    const VR50::TRect saved = getSavedStandRect();
    setStandRect(saved.left, saved.top + 1, saved.right, saved.bottom);
    setOverlayImage("mapitems/soil_h", VR50::TVec2(0.0f, 0.0f));
    setPulseOnRequest(true);
    dragSprite_ = MakeHeldItemPicture("mapitems/soil");
}

void KSoil::showOwnImage(bool show) {
    if (const std::shared_ptr<KGameSprite> image = getSprite()) image->setVisible(show);
}

void KSoil::onClicked() {
    if (dragState_ != 0) return;
    dragState_ = 1;
    if (const std::shared_ptr<KMap> map = getMap()) {
        map->addChild(dragSprite_, kDragDepth);
        dragSprite_->setPosition(grabPoint_);
    }
    KGameCursor::setCursor(kCursorOverDrag);
    showOwnImage(false);
}

bool KSoil::dragMove(int x, int y) {
    // Undoes the setPulseOnRequest(true) that onMouseMove makes just before calling here, so the
    // station does not pulse during a drag.
    setPulseOnRequest(false);
    setOverlayPulsing(false);
    dragSprite_->setPosition(VR50::TVec2(float(x), float(y)));
    std::shared_ptr<KPot> pot = findPotAt(x, y);
    // The preview is rebuilt only when the pot under the pointer changes, not on each move. The
    // old pot loses its target mark before targetPot_ is overwritten, as nothing else here still
    // refers to it.
    if (pot != targetPot_) {
        removeDropAnim(dropAnim_);
        dropAnim_.reset();
        if (targetPot_) targetPot_->showSoilTarget(false);
        // Must be set before createDropAnim, which reads targetPot_ for the depth and the
        // position.
        targetPot_ = pot;
        if (pot) {
            pot->showSoilTarget(true);
            if (pot->getState() == KPot::stEmpty) {
                dropAnim_ = createDropAnim(true);
                dragSprite_->setVisible(false);
                ShowStillFrame(dropAnim_);
            } else {
                // No preview stands in for the bag over a pot that cannot take soil.
                dragSprite_->setVisible(true);
            }
        } else {
            dragSprite_->setVisible(true);
        }
    }
    KGameCursor::setCursor(kCursorOverDrag);
    return true;
}

bool KSoil::onMouseMove(int x, int y) {
    setPulseOnRequest(true);
    if (dragState_ == 1) return dragMove(x, y);
    if (hitTest(x, y)) {
        grabPoint_ = VR50::TVec2(float(x), float(y));
        KGameCursor::setCursor(kCursorDrag);
        return true;
    }
    // The pointer is neither dragging nor over the station: its picture is shown again and any
    // remaining preview is taken down.
    showOwnImage(true);
    removeDropAnim(dropAnim_);
    dropAnim_.reset();
    return false;
}

bool KSoil::onMouseUp(int x, int y) {
    if (dragState_ != 1) return false;
    // Brings targetPot_ up to date with the release point, which may differ from the last move.
    dragMove(x, y);
    if (const std::shared_ptr<KMap> map = getMap()) map->removeChild(dragSprite_);
    dragState_ = 0;
    if (const std::shared_ptr<KPot> pot = targetPot_) {
        // The state is read before doAction gives the pot its soil request, so the animation is
        // chosen by what the pot was at the moment of release.
        if (pot->getState() == KPot::stEmpty) {
            removeDropAnim(dropAnim_);
            // A second animation replaces the preview: it sits at the lower kDropDepthOffset, and
            // it belongs to the timer below rather than to dropAnim_, so later hovering does not
            // remove it.
            std::shared_ptr<KGameAnimatedSprite> drop = createDropAnim(false);
            if (drop) {
                drop->setAnimation("main");
                ShowStillFrame(drop);
                // The callback keeps the animation alive but holds the map weakly, so a map that
                // is gone by then is simply skipped.
                std::weak_ptr<KMap> weakMap = getMap();
                addMessage(
                    [weakMap, drop] {
                        if (const auto map = weakMap.lock()) map->removeChild(drop);
                    },
                    pot->getPrepareTime(), 1, VR50::str());
            }
        }
        // Only lets go of the pointer; the preview itself has already left the map above.
        dropAnim_.reset();
        (void)pot->doAction(std::make_shared<KRequest>(KPot::kRequestSoil, -1, 0, VR50::str(), 0));
        pot->showSoilTarget(false);
    }
    showOwnImage(true);
    return true;
}

std::shared_ptr<KPot> KSoil::findPotAt(int x, int y) {
    const std::shared_ptr<KMap> map = getMap();
    return map ? FindPotUnderHeldItem(*map, x, y, kPotRaise) : nullptr;
}

// Needs a map and a targetPot_, otherwise returns null. The depth follows the pot's y: a pot at y
// 300 gets its preview at depth 400 and its drop at 310, so the preview has the higher depth of
// the two.
std::shared_ptr<KGameAnimatedSprite> KSoil::createDropAnim(bool preview) {
    const std::shared_ptr<KMap> map = getMap();
    if (!map || !targetPot_) return nullptr;
    std::shared_ptr<KGameAnimatedSprite> anim = CreateAnimatedSprite("mapitems/soil_anim.xml");
    if (!anim) return nullptr;
    const float y = targetPot_->getPosition().y;
    map->addChild(anim, int(y + float(preview ? kPreviewDepthOffset : kDropDepthOffset)));
    const sScenePlacement offset = SceneLoader::getInstance()->getPlacement("off_dropanim");
    // Placed after addChild, because a world position can only be turned into a local one once the
    // parent is known.
    anim->setWorldPosition(targetPot_->getWorldPosition() +
                           VR50::TVec2(float(offset.position_x), float(offset.position_y)));
    return anim;
}

void KSoil::removeDropAnim(const std::shared_ptr<KGameAnimatedSprite>& anim) {
    if (!anim) return;
    if (const std::shared_ptr<KMap> map = getMap()) map->removeChild(anim);
}
