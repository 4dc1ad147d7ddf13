/*
 * Gives a map object its pictures, its cell footprint and its reaction to the mouse. setup runs
 * once the object is on the map: it finds map and stage through the input parents, derives
 * rectangles and stand points from the picture, then resets the state. From then on a mouse press
 * goes through hitTest to onClicked, which hands the stand point to the player, while onUpdate
 * asks the map at intervals whether this item kind is requested and switches the overlay's pulse.
 * Hit tests read currentImage_, and highlighted_ decides in the base whether a hit counts at all.
 */
#include "game/garden/KMapObject.h"

#include "core/base/Log.h"
#include "core/image/DrawSpec.h"
#include "game/garden/KMap.h"
#include "game/level/KLevelStage.h"
#include "game/sprite/KGameCursor.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteEffects.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/sprite/Sprite.h"
#include "platform/texture/Texture.h"

namespace {
// The overlay pulse: every 60 ms the alpha moves by 0.035 between half and full, without end.
constexpr int kPulseInterval = 60;
// The way from 1.0 to 0.5 takes about 15 steps (0.5 / 0.035 = 14.3), so one direction lasts some
// 900 ms.
constexpr float kPulseStep = 0.035f;
constexpr float kPulseUpper = 1.0f;
constexpr float kPulseLower = 0.5f;
constexpr int kOverlayDepth = 20;
// The cursor kind shown over something that can be clicked.
constexpr int kCursorOver = 1;
// Pictures are measured with this margin so that an object's footprint reaches past its edge.
constexpr int kImageMargin = 10;

const VR50::TRect kNoRect(-1, -1, -1, -1);
}  // namespace

KMapObject::KMapObject() = default;

KMapObject::~KMapObject() = default;

void KMapObject::placeTopLeft(const std::shared_ptr<KGameSprite>& sprite) {
    if (!sprite) return;
    VR50::TDrawSpec& spec = sprite->getDrawSpec();
    spec.center = VR50::TVec2(0.0f, 0.0f);
    spec.flags = VR50::kDrawExplicitCenter;
}

std::shared_ptr<KGameSprite> KMapObject::makePicture(const VR50::str& assetName) {
    std::shared_ptr<KGameSprite> sprite = CreateSpriteFromAsset(assetName);
    return sprite ? sprite : std::make_shared<KGameSprite>(VR50::TVec2());
}

std::shared_ptr<KMapObject> KMapObject::sharedMapObject() {
    return std::dynamic_pointer_cast<KMapObject>(sharedDisplay());
}

VR50::TVec2 KMapObject::getGridPosition() {
    const std::shared_ptr<KMap> map = map_.lock();
    if (!map) return VR50::TVec2();
    return map->pixelToCell(getPosition());
}

void KMapObject::setup() {
    // Looked up only while the link is dead, so a link that still holds is kept. Without a map the
    // rectangles stay as they are and resetState returns at once.
    if (map_.expired()) map_ = std::dynamic_pointer_cast<KMap>(getInputParent());
    currentImage_ = normalImage_;
    if (normalImage_) {
        addChild(normalImage_, 0);
        placeTopLeft(normalImage_);
    }
    const std::shared_ptr<KMap> map = map_.lock();
    // The stage is the map's own input parent, so the map must already hang under it here;
    // otherwise stage_ stays empty and onClicked does nothing.
    if (map && stage_.expired()) {
        stage_ = std::dynamic_pointer_cast<KLevelStage>(map->getInputParent());
    }
    const std::shared_ptr<VR50::TTexture> texture = normalImage_ && normalImage_->getSprite()
                                                        ? normalImage_->getSprite()->GetTexture()
                                                        : nullptr;
    if (map && texture && rectsFromImage_) {
        const int w = texture->GetWidth() + kImageMargin;
        const int h = texture->GetHeight() + kImageMargin;
        const VR50::TVec2 a = map->pixelToCell(VR50::TVec2(0.0f, 0.0f));
        const VR50::TVec2 b = map->pixelToCell(VR50::TVec2(float(w), float(h)));
        const int ax = int(a.x), ay = int(a.y), bx = int(b.x), by = int(b.y);
        // Example: if the picture's far corner falls on cell (5.3, 4.1), it is cut to (5, 4),
        // which gives the obstacle (1, 1, 4, 3) inside the stand rectangle (0, 0, 4, 3).
        setObstacleRect(ax + 1, ay + 1, bx - 1, by - 1);
        setStandRect(ax, ay, bx - 1, by - 1);
        // Must follow the two rectangles, because placeStandPoint measures the obstacle. All four
        // points start on the same spot; setStandPoint or placeStandPoint can spread them later.
        for (int index : {0, 3, 2, 1}) placeStandPoint(index, VR50::TVec2(0.0f, 0.0f));
    }
    resetState();
}

void KMapObject::onAddedToMap() {}

void KMapObject::resetState() {
    if (map_.expired()) return;
    state_ = 0;
    // state_ is already 0 when the hook runs, so an override that reads getState sees the new
    // state. The normal picture becomes current after the hook, which overrides any choice of
    // current picture made in it.
    onStateChanged(0);
    currentImage_ = normalImage_;
}

void KMapObject::onPlayStart() {}

void KMapObject::onClicked() {
    const std::shared_ptr<KLevelStage> stage = stage_.lock();
    if (!stage) return;
    const std::shared_ptr<KMapPlayer> player = stage->getMapPlayer();
    if (player) player->onMapObjectClicked(getStandPoint(), sharedMapObject());
}

void KMapObject::onPlayerAction() {
    if (type_ == kTypeSoil && normalImage_) normalImage_->setAlpha(0.5f);
}

void KMapObject::onPlayerLeft() {}

void KMapObject::onHover() {}

bool KMapObject::isSelectable() {
    // highlighted_ is the flag set by selectHighlightSprite and setHighlightedFlag, not by
    // setHighlighted, so an object can show its highlight picture and still take clicks.
    return !highlighted_;
}

bool KMapObject::hitTest(int x, int y) {
    const VR50::TRect screen = getScreenRect();
    if (!isSelectable()) return false;
    // The picture is tried first. A point on its transparent part can still hit through the click
    // rectangle below, which counts only when neither its left nor its right is -1.
    if (currentImage_ && FindSpriteAt(currentImage_, x, y, hitAlpha_)) return true;
    return clickRect_.left != -1 && clickRect_.right != -1 && screen.Contains(VR50::TPoint(x, y));
}

bool KMapObject::onMouseDown(int x, int y) {
    if (!hitTest(x, y)) return false;
    onClicked();
    return true;
}

bool KMapObject::onMouseMove(int x, int y) {
    if (hitTest(x, y)) {
        KGameCursor::setCursor(kCursorOver);
        onHover();
    }
    return false;
}

void KMapObject::addRequest(std::shared_ptr<KRequest> request) {
    requests_.push_back(std::move(request));
}

bool KMapObject::doAction(std::shared_ptr<KRequest>) {
    return false;
}

std::shared_ptr<KCarryingItem> KMapObject::takeItem() {
    return nullptr;
}

void KMapObject::onExtraAction() {}

void KMapObject::setHighlighted(bool on) {
    // The old picture must leave the display before currentImage_ changes, since afterwards
    // nothing here would know which child to remove. highlighted_ is left alone: this changes what
    // is drawn, not whether the object can be clicked.
    if (currentImage_) removeChild(currentImage_);
    currentImage_ = on && highlightImage_ ? highlightImage_ : normalImage_;
    if (currentImage_) addChild(currentImage_, 0);
}

std::list<std::shared_ptr<KRequest>> KMapObject::getRequests(bool) {
    return requests_;
}

VR50::TVec2 KMapObject::getStandPoint() {
    return getStandPointAt(standPos_);
}

VR50::TVec2 KMapObject::getMapPosition() {
    return getWorldPosition();
}

void KMapObject::onStateChanged(int) {}

void KMapObject::setStandPos(int index) {
    if (index < 0 || index >= kStandPoints) {
        VR50::LogWarning(
            "map object '%s': stand position %d is not one of the %d stand points, kept %d",
            objectName_.c_str(), index, kStandPoints, standPos_);
        return;
    }
    standPos_ = index;
}

void KMapObject::setObstacleRect(int left, int top, int right, int bottom) {
    obstacleRect_ = VR50::TRect(left, top, right, bottom);
}

void KMapObject::setClickRect(int left, int top, int right, int bottom) {
    clickRect_ = VR50::TRect(left, top, right, bottom);
}

void KMapObject::setStandRect(int left, int top, int right, int bottom) {
    standRect_ = VR50::TRect(left, top, right, bottom);
    // Example: with the obstacle at (1, 1, 4, 3), a stand rectangle starting at (2, 0) moves the
    // obstacle's left to 3 and leaves its top at 1. The right and bottom edges are not adjusted,
    // so a small obstacle can end up with its left beyond its right.
    if (obstacleRect_.left <= left) obstacleRect_.left = left + 1;
    if (obstacleRect_.top <= top) obstacleRect_.top = top + 1;
    savedStandRect_ = standRect_;
}

void KMapObject::blockMapCells(VR50::TRect rect) {
    // Only a rectangle with all four values at -1 means the stored one. A new rectangle is stored
    // even when there is no map yet, so a later call with (-1, -1, -1, -1) can apply it.
    if (!(rect == kNoRect)) blockedRect_ = rect;
    const std::shared_ptr<KMap> map = std::dynamic_pointer_cast<KMap>(getInputParent());
    if (!map) return;
    const VR50::TVec2 grid = map->pixelToCell(getPosition());
    map->blockCells(grid + VR50::TVec2(float(blockedRect_.left), float(blockedRect_.top)),
                    grid + VR50::TVec2(float(blockedRect_.right), float(blockedRect_.bottom)),
                    KMap::kOwnerObject);
}

void KMapObject::releaseMapCells() {
    const std::shared_ptr<KMap> map = std::dynamic_pointer_cast<KMap>(getInputParent());
    if (!map) return;
    // The cells are worked out from the present position, so release them before moving the
    // object; after a move other cells would be released and the old ones stay blocked.
    // blockedRect_ is kept, which lets blockMapCells apply it again at the new place.
    const VR50::TVec2 grid = map->pixelToCell(getPosition());
    map->releaseCells(grid + VR50::TVec2(float(blockedRect_.left), float(blockedRect_.top)),
                      grid + VR50::TVec2(float(blockedRect_.right), float(blockedRect_.bottom)),
                      false);
}

int KMapObject::getSortDepth() {
    // The depth follows the obstacle's top edge rather than the picture's, counting 20 pixels for
    // each cell row: at y = 100 with an obstacle top of 1 the result is 120.
    return int(getPosition().y + 20.0f * float(obstacleRect_.top));
}

VR50::TRect KMapObject::getScreenRect() {
    if (clickRect_.left == -1 && clickRect_.right == -1) return clickRect_;
    const VR50::TVec2 p = getPosition();
    return VR50::TRect(int(float(clickRect_.left) + p.x), int(float(clickRect_.top) + p.y),
                       int(float(clickRect_.right) + p.x), int(float(clickRect_.bottom) + p.y));
}

VR50::TVec2 KMapObject::getImageCentre() {
    const VR50::TVec2 p = getPosition();
    if (!normalImage_ || !normalImage_->getSprite()) return p;
    const std::shared_ptr<VR50::TTexture> texture = normalImage_->getSprite()->GetTexture();
    if (!texture) return p;
    // Half the size is enough because pictures are drawn from their top-left corner: a 64 x 40
    // texture at (100, 50) has its centre at (132, 70). Without a texture the position itself is
    // returned.
    return p + VR50::TVec2(float(texture->GetWidth()) / 2.0f, float(texture->GetHeight()) / 2.0f);
}

VR50::TVec2 KMapObject::getStandPointAt(int index) {
    // An index outside 0 .. 3 falls back to the object's position. Stand points are stored as
    // pixel offsets, so they move along with the object.
    if (index < 0 || index >= kStandPoints) return getPosition();
    return getPosition() + standPoints_[size_t(index)];
}

void KMapObject::setStandPoint(int index, VR50::TVec2 offset) {
    if (index < 0 || index >= kStandPoints) return;
    standPoints_[size_t(index)] = offset;
}

void KMapObject::placeStandPoint(int index, VR50::TVec2 cellOffset) {
    const std::shared_ptr<KMap> map = map_.lock();
    if (!map || index < 0 || index >= kStandPoints) return;
    VR50::TVec2 size(float(obstacleRect_.right - obstacleRect_.left + 1),
                     float(obstacleRect_.bottom - obstacleRect_.top + 1));
    // A picture about one cell wide gives an obstacle such as (1, 1, 0, 0), whose size comes out
    // as 0; it is then treated as one cell.
    if (size.x < 1.0f) size.x = 1.0f;
    if (size.y < 1.0f) size.y = 1.0f;
    // For the obstacle (1, 1, 4, 3) the size is (4, 3) and the cell (2, 4), the row just below the
    // obstacle. Only the size enters the sum, not the obstacle's own offset.
    const VR50::TVec2 cell = VR50::TVec2(size.x / 2.0f, size.y + 1.0f) + cellOffset;
    standPoints_[size_t(index)] = map->cellToPixel(cell);
}

void KMapObject::setNormalSprite(std::shared_ptr<KGameSprite> sprite) {
    // Only stores the picture; setup puts it on the display and measures it, so this belongs
    // before setup. Use setImage for an object already set up.
    normalImage_ = std::move(sprite);
}

void KMapObject::setImage(const VR50::str& assetName) {
    // The highlight picture may be the one on display, so both current and normal are removed.
    // Rectangles and stand points keep their old values even if the new picture has another size.
    if (currentImage_) removeChild(currentImage_);
    if (normalImage_) removeChild(normalImage_);
    normalImage_ = makePicture(assetName);
    currentImage_ = normalImage_;
    placeTopLeft(normalImage_);
    addChild(normalImage_, 0);
}

void KMapObject::setHighlightSprite(std::shared_ptr<KGameSprite> sprite) {
    highlightImage_ = std::move(sprite);
    // An empty pointer is accepted and takes the highlight away; the places that choose a picture
    // then fall back to the normal one.
    placeTopLeft(highlightImage_);
}

void KMapObject::setOverlayImage(const VR50::str& assetName, VR50::TVec2 centre) {
    if (overlayImage_) removeChild(overlayImage_);
    overlayImage_ = makePicture(assetName);
    if (!overlayImage_) return;
    VR50::TDrawSpec& spec = overlayImage_->getDrawSpec();
    spec.center = centre;
    spec.flags = VR50::kDrawExplicitCenter;
    // A pulsing overlay that is replaced goes on pulsing in its new picture.
    if (overlayPulsing_) {
        addChild(overlayImage_, kOverlayDepth);
        // The running fade was started on the old picture, so it is stopped and begun again on the
        // new one.
        EffectStopFadeInOut(this);
        EffectFadeInOut(this, overlayImage_, kPulseInterval, kPulseStep, kPulseUpper, kPulseLower,
                        -1);
    }
}

void KMapObject::selectHighlightSprite(bool on) {
    currentImage_ = on && highlightImage_ ? highlightImage_ : normalImage_;
    // Set even when there is no highlight picture, so the object stops taking hits while its
    // normal picture stays current.
    highlighted_ = on;
}

void KMapObject::setOverlayPulsing(bool on) {
    // Asking for the state already in force does nothing, so onUpdate can call this at every check
    // without restarting the fade.
    if (!overlayImage_ || on == overlayPulsing_) return;
    if (on) {
        addChild(overlayImage_, kOverlayDepth);
        EffectFadeInOut(this, overlayImage_, kPulseInterval, kPulseStep, kPulseUpper, kPulseLower,
                        -1);
    } else {
        EffectStopFadeInOut(this);
        removeChild(overlayImage_);
    }
    overlayPulsing_ = on;
}

bool KMapObject::requestCheckDue() {
    if (map_.expired() || !pulseOnRequest_ || !requestCheckEnabled_) return false;
    // The gap must exceed the interval: after a check at 1000 the next passes at 1601, not at
    // 1600. The time is noted only when the check passes, so a check switched on after a long
    // pause is due at once.
    if (getElapsed() - lastRequestCheck_ <= kRequestCheckInterval) return false;
    lastRequestCheck_ = getElapsed();
    return true;
}

void KMapObject::onUpdate(int) {
    if (!requestCheckDue()) return;
    const std::shared_ptr<KMap> map = map_.lock();
    // map needs no test, as requestCheckDue has just refused an expired link.
    setOverlayPulsing(map->isItemRequested(type_, subtype_));
}
