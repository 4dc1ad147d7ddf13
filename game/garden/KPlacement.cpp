#include "game/garden/KPlacement.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/MapItemType.h"
#include "game/sprite/KGameSprite.h"
#include "platform/sprite/Sprite.h"
#include "platform/texture/Texture.h"

using VR50::TVec2;

namespace {

// The garden's picture: the screen, which the map's grid outgrows by a few cells.
constexpr int kPictureWidth = 1024;
constexpr int kPictureHeight = 768;
// A grown plant's picture rises this far above its pot's top edge (the plants' placements).
constexpr int kGrownPlantRise = 125;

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

VR50::TRect KPlacement::PictureRect(const std::shared_ptr<KMapObject>& object) {
    const VR50::TRect click = object->getScreenRect();
    if (click.left != -1 || click.right != -1) return click;
    const TVec2 at = object->getPosition();
    const TVec2 size = (object->getImageCentre() - at) * 2.0f;
    return VR50::TRect(int(at.x), int(at.y), int(at.x + size.x), int(at.y + size.y));
}

VR50::TRect KPlacement::SeenPicture(const std::shared_ptr<KMapObject>& object) {
    const std::shared_ptr<KGameSprite> image = object ? object->getSprite() : nullptr;
    const VR50::TTextureHandle texture =
        image && image->getSprite() ? image->getSprite()->GetTexture() : VR50::TTextureHandle();
    if (!texture) return VR50::TRect(0, 0, 0, 0);
    const VR50::TRect box = SeenBox(texture);
    const TVec2 at = object->getPosition();
    return VR50::TRect(int(at.x) + box.left, int(at.y) + box.top, int(at.x) + box.right,
                       int(at.y) + box.bottom);
}

std::shared_ptr<KMapObject> KPlacement::PotSeenUnder(KMap& map,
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

bool KPlacement::InsidePicture(const std::shared_ptr<KMapObject>& object) {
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

std::shared_ptr<KMapObject> KPlacement::CoveredObject(KMap& map,
                                                      const std::shared_ptr<KMapObject>& object,
                                                      bool plantRoom, Against against) {
    const VR50::TRect rect = PictureRect(object);
    for (const std::shared_ptr<KMapObject>& other : map.getAllObjects()) {
        if (!other || other == object) continue;
        const bool players = other->isSavedInMapFile();
        if (!players && (against == kPlayersObjects || other->getType() != kItemDecoration)) {
            continue;
        }
        VR50::TRect taken = PictureRect(other);
        // A pot's room goes up to where its grown plant will stand.
        if (plantRoom && other->getType() == kItemPot) taken.top -= kGrownPlantRise;
        if (CoverEachOther(rect, taken)) return other;
    }
    return nullptr;
}

bool KPlacement::CoverEachOther(const VR50::TRect& a, const VR50::TRect& b) {
    // A sliver in common (a pot's foot at a table's edge) hides nothing; a quarter of the
    // smaller picture does.
    const int w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const int h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    const int smaller =
        std::min((a.right - a.left) * (a.bottom - a.top), (b.right - b.left) * (b.bottom - b.top));
    return w > 0 && h > 0 && 4 * w * h > smaller;
}

std::shared_ptr<KMapObject> KPlacement::PotOverPicture(KMap& map, const VR50::TRect& picture) {
    for (const std::shared_ptr<KMapObject>& pot : map.getObjects(kItemPot, -1)) {
        if (pot && CoverEachOther(picture, PictureRect(pot))) return pot;
    }
    return nullptr;
}

bool KPlacement::IsStation(const std::shared_ptr<KMapObject>& object) {
    const int type = object ? object->getType() : kItemNone;
    return type != kItemNone && type != kItemPlant && type != kItemPot && type != kItemDecoration &&
           type != kItemHeadphones;
}

std::shared_ptr<KMapObject> KPlacement::StationCovering(KMap& map,
                                                        const std::shared_ptr<KMapObject>& object) {
    const VR50::TRect rect = PictureRect(object);
    for (const std::shared_ptr<KMapObject>& station : map.getAllObjects()) {
        if (station != object && IsStation(station) && CoverEachOther(rect, PictureRect(station))) {
            return station;
        }
    }
    return nullptr;
}

bool KPlacement::PlantWouldCoverStation(KMap& map, const std::shared_ptr<KMapObject>& pot) {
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

const char* KPlacement::Describe(Verdict verdict) {
    switch (verdict) {
        case kTaken:
        case kHome:
            return "taken";
        case kNoMap:
            return "no garden to stand on";
        case kOffGrid:
            return "off the garden's cells";
        case kCells:
            return "on a path, an obstacle or another object's cells";
        case kOffPicture:
            return "with its picture off the screen";
        case kCoversObject:
            return "over another of the garden's objects";
        case kHidesStation:
            return "over a station";
        case kOverPot:
            return "over another pot";
        case kPlantOverStation:
            return "where its plant would hide a station";
        case kUnderShelf:
            return "under the shop's shelf";
        case kPointerAboveGarden:
            return "with the pointer above the garden";
        case kPointerOnShelf:
            return "with the pointer on the shelf";
        case kOutsideLessonPlace:
            return "off the lesson's marked place";
    }
    return "refused";
}

void KPlacement::PrepareGrid(KMap& map, const std::shared_ptr<KMapObject>& object,
                             Against against) {
    if (object && object->getType() == kItemPot) {
        map.rebuildEditGrid(true, against == kPlayersObjects);
    } else if (against == kWholeGarden) {
        map.rebuildObstacles();
        map.applyEditDecObstacles(true);
    } else {
        map.freeAllCells();
        map.applyWalkObstacles(true);
        for (const std::shared_ptr<KMapObject>& other : map.getAllObjects()) {
            if (other->isSavedInMapFile()) other->blockMapCells(other->getObstacleRect());
        }
        map.applyEditDecObstacles(true);
    }
    // The cells the grid gave the object itself, where the grid put them (a pot's placement
    // rectangle below its picture, anything else's obstacle rectangle where it stands).
    if (!object || std::dynamic_pointer_cast<KMap>(object->getInputParent()).get() != &map) return;
    if (against == kPlayersObjects && !object->isSavedInMapFile()) return;
    const TVec2 at = object->getPosition();
    if (object->getType() == kItemPot) object->setPosition(at + map.getPlacementOffset(object));
    object->releaseMapCells();
    object->setPosition(at);
}

KPlacement KPlacement::Judge(KMap& map, const std::shared_ptr<KMapObject>& object, TVec2 cellsAt,
                             Against against) {
    KPlacement answer;
    if (!object) return answer;
    // The object's picture stands on its top-left corner; its foot is one row further down.
    const TVec2 c = map.pixelToCell(cellsAt) + TVec2(0.0f, 1.0f);
    if (!(c.x >= kFirstCell && c.x <= kLastCell && c.y >= kFirstCell && c.y <= kLastCell)) {
        answer.verdict = kOffGrid;
        return answer;
    }
    const int cx = int(c.x);
    const int cy = int(c.y);
    const VR50::TRect stand = object->getStandRect();

    // The obstacle area at the candidate place: the object's obstacle rectangle grown by one
    // cell up and left, never inverted.
    const VR50::TRect obstacle = object->getObstacleRect();
    const int left = obstacle.left - 1 + cx;
    const int top = obstacle.top - 1 + cy;
    const int right = std::max(obstacle.right, obstacle.left - 1) + cx;
    const int bottom = std::max(obstacle.bottom, obstacle.top - 1) + cy;
    for (int i = 0; i <= stand.right - stand.left; ++i) {
        for (int j = 0; j <= stand.bottom - stand.top; ++j) {
            const int x = cx + i + stand.left;
            const int y = cy + j + stand.top;
            const int owner = map.getCellOwner(x, y);
            const bool inObstacle = x >= left && x <= right && y >= top && y <= bottom;
            const bool placedOwner = owner == KMap::kOwnerWalk || owner == KMap::kOwnerObject ||
                                     owner == KMap::kOwnerEdit;
            // A cell off the grid (tag 3) is refused only under the object's obstacle area: the
            // stand area may reach over the grid's edge.
            if (map.isCellBlocked(x, y) && (placedOwner || inObstacle)) {
                answer.refusedCells.push_back(TVec2(float(i), float(j)));
            }
        }
    }
    if (!answer.refusedCells.empty()) {
        answer.verdict = kCells;
        return answer;
    }
    const bool owned = object->isSavedInMapFile() || object->getType() == kItemDecoration;
    const bool pot = object->getType() == kItemPot;
    // Its picture stays inside the garden's picture, where the player can see it and take it,
    // and covers none of the player's objects nor a decoration: the cells see only the feet,
    // and a pot one row in front of another would hide it.
    if (!InsidePicture(object)) {
        answer.verdict = kOffPicture;
    } else if (owned && CoveredObject(map, object, false, against)) {
        answer.verdict = kCoversObject;
    } else if (owned && against == kWholeGarden && StationCovering(map, object)) {
        // Drawn in front, it would hide what the gardener must reach; drawn behind (venue 4's
        // lantern under the clothes rack), no press could find it again.
        answer.verdict = kHidesStation;
    } else if (pot && PotSeenUnder(map, object)) {
        // Pots stand side by side closer than their pictures are wide, and the share the rule
        // above lets through is a rim drawn over the other pot's rim.
        answer.verdict = kOverPot;
    } else if (pot && against == kWholeGarden && PlantWouldCoverStation(map, object)) {
        // A station or packet just behind the pot would vanish behind the plant grown in it.
        answer.verdict = kPlantOverStation;
    } else {
        answer.verdict = kTaken;
    }
    return answer;
}
