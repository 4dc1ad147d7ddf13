// The map's debug views: each one built once into a 1024 x 768 picture, shown by a sprite under
// a named child of the map.
#include "game/garden/KMap.h"

#include <vector>

#include "core/base/Color.h"
#include "game/entity/KEntityDisplay.h"
#include "game/garden/KMapGridObject.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KRectRender.h"
#include "game/sprite/SpriteFactory.h"

namespace {

constexpr int kDebugScreenWidth = 1024;
constexpr int kDebugScreenHeight = 768;

// The pointers are borrowed from the map's children and stay valid only while those children
// exist, so use the list at once and do not store it.
std::vector<KMapGridObject*> GridObjects(const KMap& map) {
    std::vector<KMapGridObject*> objects;
    for (const auto& entry : *map.getChildren()) {
        if (auto* object = dynamic_cast<KMapGridObject*>(entry.second.get())) {
            objects.push_back(object);
        }
    }
    return objects;
}

// Removes the named view when it exists; true when it did.
bool RemoveView(KMap& map, const VR50::str& name) {
    const std::shared_ptr<KEntityDisplay> view = map.findChild(name, -1);
    if (!view) return false;
    // The view is detached through its actual parent. The answer is true even if it had none,
    // which makes the calling toggle stop instead of building a second view.
    if (const std::shared_ptr<KEntityDisplay> parent = view->getParent()) {
        parent->removeChild(view);
    }
    return true;
}

const VR50::TColorF kDebugRed(1.0f, 0.0f, 0.0f, 1.0f);
const VR50::TColorF kDebugGreen(0.353f, 0.988f, 0.0f, 1.0f);
const VR50::TColorF kDebugBlue(0.0f, 0.0f, 1.0f, 1.0f);

// The result may be empty, so the callers test it before rendering into it.
VR50::TTextureHandle MakeViewPicture() {
    return VR50::TTexture::Create(kDebugScreenWidth, kDebugScreenHeight, true,
                                  VR50::kTextureManaged);
}

// A sprite showing the picture, centred on its position.
std::shared_ptr<KGameSprite> MakePictureSprite(const VR50::TTextureHandle& picture) {
    std::shared_ptr<KGameSprite> sprite = CreateSpriteFromAsset(VR50::str());
    // Without a picture the sprite is still returned, with its texture left as it was; the callers
    // test only for a missing sprite.
    if (sprite && picture) sprite->getSprite()->SetTexture(picture);
    return sprite;
}

}  // namespace

void KMap::toggleShowGrid() {
    if (RemoveView(*this, "showGrid")) return;
    auto holder = std::make_shared<KEntityDisplay>(VR50::TVec2());
    // The holder takes the name before anything is drawn, so even if the picture or sprite fails,
    // the next call finds the holder and removes it.
    addChildNamed(holder, "showGrid", 1000);
    const VR50::TTextureHandle picture = MakeViewPicture();
    if (picture) {
        // Runs over the whole grid, which can be larger than the picture: with 35 columns of 40
        // pixels, column 26 starts at 1040, past the 1024 edge.
        for (int x = 0; x < int(gridSize_.x); ++x) {
            for (int y = 0; y < int(gridSize_.y); ++y) {
                const VR50::TVec2 corner(float(int(float(x) * cellSize_.x)),
                                         float(int(float(y) * cellSize_.y)));
                auto rect = std::make_shared<KRectRender>(corner, cellSize_, 1, kDebugRed);
                rect->render(picture);
            }
        }
    }
    std::shared_ptr<KGameSprite> sprite = MakePictureSprite(picture);
    if (!sprite) return;
    holder->addChildNamed(sprite, "grid", -1);
    // The outlines are centred on the cells' top-left corners; half a cell back lays them on
    // the cell borders.
    const VR50::TVec2 at = getPosition();
    // For a map at (0, 0) with 40 x 26 cells the sprite's centre lands at (492, 371) instead of
    // (512, 384).
    sprite->setPosition(VR50::TVec2(at.x + kDebugScreenWidth / 2 - cellSize_.x / 2.0f,
                                    at.y + kDebugScreenHeight / 2 - cellSize_.y / 2.0f));
}

void KMap::toggleShowObstacles(int owner) {
    if (RemoveView(*this, "showAllMapObstacles")) return;
    std::shared_ptr<KGameSprite> sprite = CreateSpriteFromAsset(VR50::str());
    // Here the sprite itself is the named child. If it cannot be made, nothing is added and the
    // next call tries to build the view again.
    if (!sprite) return;
    addChildNamed(sprite, "showAllMapObstacles", 1000);
    const VR50::TTextureHandle picture = MakeViewPicture();
    if (picture) {
        for (int x = 0; x < int(gridSize_.x); ++x) {
            for (int y = 0; y < int(gridSize_.y); ++y) {
                if (!isCellBlocked(x, y)) continue;
                const int tag = getCellOwner(x, y);
                // kOwnerOutside works as the wildcard, since getCellOwner gives that tag for cells
                // outside the grid and this loop stays inside it.
                if (owner != kOwnerOutside && tag != owner) continue;
                // Each edge is computed from its own cell index and then truncated, so
                // neighbouring cells share an edge even when the cell size has a fraction. Cell
                // (2, 3) of 40 x 26 spans (80, 78) to (120, 104).
                const auto rect = KRectRender::KRectRenderFromCorners(
                    int(float(x) * cellSize_.x), int(float(y) * cellSize_.y),
                    int(float(x + 1) * cellSize_.x), int(float(y + 1) * cellSize_.y), 1,
                    tag == kOwnerObject ? kDebugGreen : kDebugBlue);
                rect->render(picture);
            }
        }
        sprite->getSprite()->SetTexture(picture);
    }
    sprite->setPositionXY(kDebugScreenWidth / 2, kDebugScreenHeight / 2);
}

void KMap::toggleShowObjectRects() {
    if (RemoveView(*this, "showRectObjects")) return;
    // The rectangles are rendered while the holder has no parent, so their world positions are
    // map pixels, the picture's own coordinates.
    auto holder = std::make_shared<KEntityDisplay>(VR50::TVec2());
    const VR50::TTextureHandle picture = MakeViewPicture();
    for (KMapGridObject* object : GridObjects(*this)) {
        // Casts across from the grid interface to the display entity, whose position is needed
        // below.
        auto* entity = dynamic_cast<KEntityDisplay*>(object);
        if (!entity) continue;
        // The rectangle is in cells relative to the object's own cell, so its left and top can be
        // negative.
        const VR50::TRect r = object->getObstacleRect();
        const VR50::TVec2 grid = pixelToCell(entity->getPosition());
        // Laid over the cells the object blocks.
        const float left = float(int(grid.x + float(r.left))) * cellSize_.x;
        const float top = float(int(grid.y + float(r.top))) * cellSize_.y;
        // Both corners are included, hence the + 1: from -1 to 1 is three columns, 120 pixels at a
        // cell width of 40.
        const VR50::TVec2 size(float(r.right - r.left + 1) * cellSize_.x,
                               float(r.bottom - r.top + 1) * cellSize_.y);
        // The rectangle is placed by its centre. An object at x = 200 is in column 5; with left -1
        // and right 1 the area starts at 160, is 120 wide and is centred at 220.
        auto rect = std::make_shared<KRectRender>(
            VR50::TVec2(left + size.x / 2.0f, top + size.y / 2.0f), size, 5, kDebugRed);
        holder->addChild(rect, 1000);
        if (picture) rect->render(picture);
    }
    // Must stay after the loop: once the holder is a child of the map, the map's position would
    // enter the rectangles' world positions.
    addChildNamed(holder, "showRectObjects", 1000);
    std::shared_ptr<KGameSprite> sprite = MakePictureSprite(picture);
    // The holder stays on the map under its name without a sprite, so the next call still switches
    // the view off.
    if (!sprite) return;
    holder->addChild(sprite, -1);
    sprite->setPositionXY(kDebugScreenWidth / 2, kDebugScreenHeight / 2);
}

void KMap::toggleShowStandPoints() {
    if (RemoveView(*this, "showStandLocPlayer")) return;
    auto holder = std::make_shared<KEntityDisplay>(VR50::TVec2());
    const VR50::TTextureHandle picture = MakeViewPicture();
    for (KMapGridObject* object : GridObjects(*this)) {
        for (int index = 0; index < 4; ++index) {
            auto rect =
                std::make_shared<KRectRender>(VR50::TVec2(), VR50::TVec2(10, 10), 5, kDebugRed);
            holder->addChild(rect, 0);
            // The rectangle is created at (0, 0), so it has to be moved to the stand point before
            // it is rendered.
            rect->setPosition(object->getStandPointAt(index));
            if (picture) rect->render(picture);
        }
    }
    // As with the object rectangles, the holder joins the map only after rendering, so the stand
    // points are drawn at their own coordinates without the map's position added.
    addChildNamed(holder, "showStandLocPlayer", 1000);
    std::shared_ptr<KGameSprite> sprite = MakePictureSprite(picture);
    if (!sprite) return;
    holder->addChild(sprite, -1);
    sprite->setPositionXY(kDebugScreenWidth / 2, kDebugScreenHeight / 2);
}
