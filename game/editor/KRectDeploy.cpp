#include "game/editor/KRectDeploy.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/MapItemType.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KRectRender.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"
#include "platform/sprite/Sprite.h"
#include "platform/texture/Texture.h"

using VR50::TColorF;
using VR50::TVec2;

const TColorF KRectDeploy::kAllowed(0.48627451f, 0.98823529f, 0.0f, 1.0f);
const TColorF KRectDeploy::kRefused(1.0f, 0.0f, 0.0f, 1.0f);

namespace {
constexpr const char* kSignAsset = "editor/forbidden";
constexpr float kGridAlpha = 0.5f;
constexpr int kRimWidth = 2;
constexpr float kRimShade = 0.55f;
// The sign stands above the object's top-left corner.
const TVec2 kSignCentre(0.0f, -50.0f);
// The garden's picture: the screen, which the map's grid outgrows by a few cells.
constexpr int kPictureWidth = 1024;
constexpr int kPictureHeight = 768;
// A grown plant's picture rises this far above its pot's top edge (the plants' placements).
constexpr int kGrownPlantRise = 125;

// Where an object's picture is drawn: its click rectangle, or, for one hit on its picture, the
// picture's own size from its position.
VR50::TRect PictureRect(const std::shared_ptr<KMapObject>& object) {
    const VR50::TRect click = object->getScreenRect();
    if (click.left != -1 || click.right != -1) return click;
    const TVec2 at = object->getPosition();
    const TVec2 size = (object->getImageCentre() - at) * 2.0f;
    return VR50::TRect(int(at.x), int(at.y), int(at.x + size.x), int(at.y + size.y));
}

// A pixel at least this opaque is seen; a pot's soft shadow (a quarter opaque) is not.
constexpr uint32_t kSeenAlpha = 128;

// The box of the seen pixels of a texture, from its top-left corner: (0, 0, 0, 0) for a picture
// seen nowhere, the whole picture while its pixels cannot be read. Pictures do not change once
// loaded, so each is read once.
VR50::TRect SeenBox(const VR50::TTextureHandle& texture) {
    static std::map<std::string, VR50::TRect> boxes;
    const std::string name = texture->GetName().c_str();
    const auto found = boxes.find(name);
    if (!name.empty() && found != boxes.end()) return found->second;
    const int w = int(texture->GetWidth());
    const int h = int(texture->GetHeight());
    // A picture still loading has no size yet: it is read again once it has one.
    if (w <= 0 || h <= 0) return VR50::TRect(0, 0, 0, 0);
    uint32_t* pixels = nullptr;
    uint32_t pitch = 0;
    // Held by another reader: the whole picture counts this time, and the next check reads it.
    if (!texture->Lock(&pixels, &pitch, VR50::kLockReadOnly)) return VR50::TRect(0, 0, w, h);
    VR50::TRect box(w, h, 0, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if ((pixels[size_t(y) * pitch + size_t(x)] >> 24) < kSeenAlpha) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    texture->Unlock();
    if (box.left >= box.right) box = VR50::TRect(0, 0, 0, 0);
    if (!name.empty()) boxes[name] = box;
    return box;
}

}  // namespace

VR50::TRect KRectDeploy::SeenPicture(const std::shared_ptr<KMapObject>& object) {
    const std::shared_ptr<KGameSprite> image = object ? object->getSprite() : nullptr;
    const VR50::TTextureHandle texture =
        image && image->getSprite() ? image->getSprite()->GetTexture() : VR50::TTextureHandle();
    if (!texture) return VR50::TRect(0, 0, 0, 0);
    const VR50::TRect box = SeenBox(texture);
    const TVec2 at = object->getPosition();
    return VR50::TRect(int(at.x) + box.left, int(at.y) + box.top, int(at.x) + box.right,
                       int(at.y) + box.bottom);
}

std::shared_ptr<KMapObject> KRectDeploy::PotSeenUnder(KMap& map,
                                                      const std::shared_ptr<KMapObject>& pot) {
    const VR50::TRect seen = SeenPicture(pot);
    if (seen.left >= seen.right || seen.top >= seen.bottom) return nullptr;
    for (const std::shared_ptr<KMapObject>& other : map.getObjects(kItemPot, -1)) {
        if (!other || other == pot) continue;
        const VR50::TRect rect = SeenPicture(other);
        if (rect.left < seen.right && seen.left < rect.right && rect.top < seen.bottom &&
            seen.top < rect.bottom) {
            return other;
        }
    }
    return nullptr;
}

bool KRectDeploy::InsidePicture(const std::shared_ptr<KMapObject>& object) {
    VR50::TRect picture = PictureRect(object);
    // A click rectangle may be narrower than the picture (the long planter's rim reaches 40
    // pixels past it): the picture's own extent counts too.
    const TVec2 at = object->getPosition();
    const TVec2 size = (object->getImageCentre() - at) * 2.0f;
    if (size.x > 0.0f && size.y > 0.0f) {
        picture.left = std::min(picture.left, int(at.x));
        picture.top = std::min(picture.top, int(at.y));
        picture.right = std::max(picture.right, int(at.x + size.x));
        picture.bottom = std::max(picture.bottom, int(at.y + size.y));
    }
    return picture.left >= 0 && picture.top >= 0 && picture.right <= kPictureWidth &&
           picture.bottom <= kPictureHeight;
}

bool KRectDeploy::CoversPlayersObject(KMap& map, const std::shared_ptr<KMapObject>& object,
                                      bool plantRoom) {
    return CoveredObject(map, object, plantRoom) != nullptr;
}

std::shared_ptr<KMapObject> KRectDeploy::CoveredObject(KMap& map,
                                                       const std::shared_ptr<KMapObject>& object,
                                                       bool plantRoom) {
    const VR50::TRect rect = PictureRect(object);
    for (const std::shared_ptr<KMapObject>& other : map.getAllObjects()) {
        if (!other || other == object) continue;
        if (!other->isSavedInMapFile() && other->getType() != kItemDecoration) continue;
        VR50::TRect taken = PictureRect(other);
        // A pot's room goes up to where its grown plant will stand.
        if (plantRoom && other->getType() == kItemPot) taken.top -= kGrownPlantRise;
        if (CoverEachOther(rect, taken)) return other;
    }
    return nullptr;
}

bool KRectDeploy::CoverEachOther(const VR50::TRect& a, const VR50::TRect& b) {
    // A sliver in common (a pot's foot at a table's edge) hides nothing; a quarter of the
    // smaller picture does.
    const int w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const int h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    const int smaller =
        std::min((a.right - a.left) * (a.bottom - a.top), (b.right - b.left) * (b.bottom - b.top));
    return w > 0 && h > 0 && 4 * w * h > smaller;
}

std::shared_ptr<KMapObject> KRectDeploy::PotOverPicture(KMap& map, const VR50::TRect& picture) {
    for (const std::shared_ptr<KMapObject>& pot : map.getObjects(kItemPot, -1)) {
        if (pot && CoverEachOther(picture, PictureRect(pot))) return pot;
    }
    return nullptr;
}

bool KRectDeploy::IsStation(const std::shared_ptr<KMapObject>& object) {
    const int type = object ? object->getType() : kItemNone;
    return type != kItemNone && type != kItemPlant && type != kItemPot && type != kItemDecoration &&
           type != kItemHeadphones;
}

std::shared_ptr<KMapObject> KRectDeploy::StationCovering(
    KMap& map, const std::shared_ptr<KMapObject>& object) {
    const VR50::TRect rect = PictureRect(object);
    for (const std::shared_ptr<KMapObject>& station : map.getAllObjects()) {
        if (station != object && IsStation(station) && CoverEachOther(rect, PictureRect(station))) {
            return station;
        }
    }
    return nullptr;
}

bool KRectDeploy::PlantWouldCoverStation(KMap& map, const std::shared_ptr<KMapObject>& pot) {
    VR50::TRect plant = PictureRect(pot);
    plant.top -= kGrownPlantRise;
    for (const std::shared_ptr<KMapObject>& object : map.getAllObjects()) {
        if (!IsStation(object) || object == pot) continue;
        const VR50::TRect rect = PictureRect(object);
        if (rect.left < plant.right && plant.left < rect.right && rect.top < plant.bottom &&
            plant.top < rect.bottom) {
            return true;
        }
    }
    return false;
}

KRectDeploy::KRectDeploy(TVec2 firstCorner, TVec2 secondCorner, std::weak_ptr<KStage> stage,
                         std::shared_ptr<KMapObject> object)
    : first_(firstCorner),
      second_(secondCorner),
      stage_(std::move(stage)),
      object_(std::move(object)) {}

KRectDeploy::~KRectDeploy() = default;

void KRectDeploy::detach() {
    if (sign_) {
        if (const std::shared_ptr<KEntityDisplay> parent = sign_->getParent()) {
            parent->removeChild(sign_);
        }
    }
    if (const std::shared_ptr<KEntityDisplay> parent = getParent()) {
        parent->removeChild(sharedDisplay());
    }
}

int KRectDeploy::columns() const {
    return int(second_.x - first_.x);
}

int KRectDeploy::rows() const {
    return int(second_.y - first_.y);
}

void KRectDeploy::buildOverlay() {
    const int w = columns();
    const int h = rows();
    // A stand rectangle whose corners are swapped makes no grid; the sign still works.
    const VR50::TTextureHandle texture =
        w >= 0 && h >= 0 ? VR50::TTexture::Create(uint32_t((w + 1) * kCellWidth + kMarginX),
                                                  uint32_t((h + 1) * kCellHeight + kMarginY), true,
                                                  VR50::kTextureManaged)
                         : VR50::TTextureHandle();
    grid_ = CreateSpriteFromAsset(VR50::str());
    if (texture) grid_->getSprite()->SetTexture(texture);
    addChild(grid_, 0);
    for (int i = 0; i <= w; ++i) {
        for (int j = 0; j <= h; ++j) paintCell(TVec2(float(i), float(j)), kAllowed);
    }
    grid_->setPosition(TVec2(first_.x * kCellWidth, first_.y * kCellHeight));
    grid_->getDrawSpec().center = TVec2(0.0f, 0.0f);
    grid_->getDrawSpec().flags = VR50::kDrawExplicitCenter;
    grid_->setAlpha(kGridAlpha);

    sign_ = CreateSpriteFromAsset(kSignAsset);
    if (!sign_) return;  // no picture: the deploy goes on without its sign
    if (const std::shared_ptr<KEntityInput> parent = getInputParent()) {
        parent->addChild(sign_, 0);
    } else {
        addChild(sign_, 0);
    }
    sign_->setVisible(false);
    sign_->getDrawSpec().center = kSignCentre;
    sign_->getDrawSpec().flags = VR50::kDrawExplicitCenter;
}

void KRectDeploy::paintCell(TVec2 cell, TColorF colour) {
    if (!grid_) return;
    const VR50::TTextureHandle texture = grid_->getSprite()->GetTexture();
    if (!texture) return;
    const int left = kMarginX + kCellWidth * int(cell.x);
    const int top = kMarginY + kCellHeight * int(cell.y);
    const std::shared_ptr<KRectRender> tile = KRectRender::KRectRenderFromCorners(
        left, top, left + kCellWidth, top + kCellHeight, KRectRender::kFilled, colour);
    tile->render(texture);
    // A darker rim on each tile, so the cells read as a grid and not as one block.
    const VR50::TColorF rim(colour.r * kRimShade, colour.g * kRimShade, colour.b * kRimShade,
                            colour.a);
    KRectRender::KRectRenderFromCorners(left, top, left + kCellWidth, top + kCellHeight, kRimWidth,
                                        rim)
        ->render(texture);
}

TVec2 KRectDeploy::cellOf(TVec2 position) const {
    const std::shared_ptr<KStage> stage = stage_.lock();
    const std::shared_ptr<KMap> map = stage ? stage->getMap() : nullptr;
    if (!map) return TVec2(-1.0f, -1.0f);
    const TVec2 c = map->pixelToCell(position);
    return TVec2(std::floor(c.x), std::floor(c.y));
}

void KRectDeploy::setHome(TVec2 position) {
    home_ = cellOf(position);
    hasHome_ = true;
}

bool KRectDeploy::isAtHome() {
    const std::shared_ptr<KMapObject> object = object_.lock();
    return hasHome_ && object && cellOf(object->getPosition()) == home_;
}

bool KRectDeploy::checkPlacement() {
    const std::shared_ptr<KStage> stage = stage_.lock();
    const std::shared_ptr<KMap> map = stage ? stage->getMap() : nullptr;
    const std::shared_ptr<KMapObject> object = object_.lock();
    if (!map || !object) return true;
    const int w = columns();
    const int h = rows();
    if (isAtHome()) {
        for (int i = 0; i <= w; ++i) {
            for (int j = 0; j <= h; ++j) paintCell(TVec2(float(i), float(j)), kAllowed);
        }
        if (sign_) sign_->setVisible(false);
        return false;
    }
    // The object's picture stands on its top-left corner; its foot is one row further down.
    const TVec2 c = map->pixelToCell(getWorldPosition()) + TVec2(0.0f, 1.0f);
    if (c.x < kFirstCell || c.x > kLastCell || c.y < kFirstCell || c.y > kLastCell) return true;
    const int cx = int(c.x);
    const int cy = int(c.y);

    // The obstacle area at the candidate place: the object's obstacle rectangle grown by one
    // cell up and left, never inverted.
    const VR50::TRect obstacle = object->getObstacleRect();
    const int left = obstacle.left - 1 + cx;
    const int top = obstacle.top - 1 + cy;
    const int right = std::max(obstacle.right, obstacle.left - 1) + cx;
    const int bottom = std::max(obstacle.bottom, obstacle.top - 1) + cy;

    if (sign_) sign_->setVisible(false);
    bool refused = false;
    for (int i = 0; i <= w; ++i) {
        for (int j = 0; j <= h; ++j) {
            const int x = cx + i + int(first_.x);
            const int y = cy + j + int(first_.y);
            const int owner = map->getCellOwner(x, y);
            const bool inObstacle = x >= left && x <= right && y >= top && y <= bottom;
            const bool placedOwner = owner == KMap::kOwnerWalk || owner == KMap::kOwnerObject ||
                                     owner == KMap::kOwnerEdit;
            // A cell off the grid (tag 3) is refused only under the object's obstacle area: the
            // stand area may reach over the grid's edge.
            const bool refusedCell = map->isCellBlocked(x, y) && (placedOwner || inObstacle);
            paintCell(TVec2(float(i), float(j)), refusedCell ? kRefused : kAllowed);
            if (refusedCell) {
                if (sign_) sign_->setVisible(true);
                refused = true;
            }
        }
    }
    // Its picture stays inside the garden's picture, where the player can see it and take it,
    // and covers none of the player's objects nor a decoration: the cells see only the feet,
    // and a pot one row in front of another would hide it.
    if (!refused && (!InsidePicture(object) ||
                     ((object->isSavedInMapFile() || object->getType() == kItemDecoration) &&
                      CoversPlayersObject(*map, object, false)))) {
        if (sign_) sign_->setVisible(true);
        refused = true;
    }
    // Nor does it share more than a sliver with a station's picture: drawn in front, it would hide
    // what the gardener must reach; drawn behind (venue 4's lantern under the clothes rack), no
    // press could find it again.
    if (!refused && (object->isSavedInMapFile() || object->getType() == kItemDecoration) &&
        StationCovering(*map, object)) {
        if (sign_) sign_->setVisible(true);
        refused = true;
    }
    // Pots stand side by side closer than their pictures are wide, and the share the rule above
    // lets through is a rim drawn over the other pot's rim: two pots' seen pictures share none.
    if (!refused && object->getType() == kItemPot && PotSeenUnder(*map, object)) {
        if (sign_) sign_->setVisible(true);
        refused = true;
    }
    // The cells see only where a pot stands; a station or packet just behind it would vanish
    // behind the plant that grows in it.
    if (!refused && object->getType() == kItemPot && PlantWouldCoverStation(*map, object)) {
        if (sign_) sign_->setVisible(true);
        refused = true;
    }
    return refused;
}
