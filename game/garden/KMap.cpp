/*
 * Turns obstacle lists and map objects into blocked cells of the A* grid, and bakes the venue's
 * scenery into one full-screen picture. Obstacles are first collected, from callers or from
 * coloured pictures, and reach the grid when an apply method or rebuildObstacles runs. Pixel
 * positions become fractional cells on the way into the path search and whole pixels on the way
 * out. The scenery root is made by setUp, so rebuildScenery does nothing before it. The screen
 * backdrop and the render targets made ahead are shared by all maps, outside any instance.
 */
#include "game/garden/KMap.h"

#include <utility>
#include <vector>

#include "core/base/Color.h"
#include "game/garden/KAStart.h"
#include "game/garden/KMapGridObject.h"
#include "game/garden/VenueScenery.h"
#include "game/level/KLevelStage.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameSpriteReBuild.h"
#include "game/sprite/SpriteFactory.h"

namespace {

// Obstacle pictures are drawn for the 1024 x 768 screen with the game's 40 x 26 cells, whatever
// the map's own cell size.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr double kPictureCellWidth = 40.0;
constexpr double kPictureCellHeight = 26.0;

// The casts cut towards zero, so 39.9 becomes 39 and -0.5 becomes 0.
VR50::TVec2 Truncated(VR50::TVec2 v) {
    return VR50::TVec2(float(int(v.x)), float(int(v.y)));
}

// Fractions of the corners are cut off. Since both corners are included, passing the same cell
// twice gives an obstacle of exactly one cell.
std::shared_ptr<sMapObstacle> MakeObstacle(VR50::TVec2 topLeft, VR50::TVec2 bottomRight,
                                           int value) {
    auto obstacle = std::make_shared<sMapObstacle>();
    obstacle->rect =
        VR50::TRect(int(topLeft.x), int(topLeft.y), int(bottomRight.x), int(bottomRight.y));
    obstacle->value = value;
    return obstacle;
}

}  // namespace

KMap::KMap(VR50::TVec2 position, VR50::TVec2 gridSize, VR50::TVec2 cellSize)
    : search_(std::make_shared<KAStart>(gridSize, cellSize)),
      gridSize_(gridSize),
      cellSize_(cellSize) {
    KEntityDisplay::setPosition(position);
    addDefaultDecorations();
}

KMap::~KMap() = default;

// Needs a shared_ptr that already owns the map, so it cannot be used from the constructor.
std::shared_ptr<KMap> KMap::getSharedThis() {
    return std::dynamic_pointer_cast<KMap>(shared_from_this());
}

void KMap::setUp() {
    stage_ = std::dynamic_pointer_cast<KLevelStage>(getInputParent());
    // Blocks just the walk obstacles listed so far. Those the pictures below add to the list reach
    // the grid with a later apply, such as the one in rebuildObstacles.
    applyWalkObstacles(true);

    const std::shared_ptr<KLevelStage> stage = stage_.lock();
    // Without a stage the obstacle pictures of venue 1 are read.
    const int venue = stage ? stage->getCurrentVenue() : 1;
    for (const char* name : {"bloks", "bloks_walk"}) {
        const std::shared_ptr<KGameSprite> picture =
            CreateSpriteFromAsset(GetVenueAssetPath(venue, VR50::str(name)));
        if (picture && picture->getSprite()) {
            loadObstacleImage(picture->getSprite()->GetTexture(), VR50::TVec2());
        }
    }

    sceneryRoot_ = CreateSpriteAtXY(VR50::str(), kScreenWidth / 2, kScreenHeight / 2);
    addChild(sceneryRoot_, 0);
    // A map without a stage (tools, benches) builds its venue itself.
    if (stage) BuildVenueMap(getSharedThis(), venue);
}

// Keeps the fraction: with 40 x 26 cells, pixel (100, 65) is cell (2.5, 2.5).
VR50::TVec2 KMap::pixelToCell(VR50::TVec2 pixel) const {
    return VR50::TVec2(pixel.x / cellSize_.x, pixel.y / cellSize_.y);
}

// Half a cell is added, so cell (2, 2) of 40 x 26 gives (100, 65). Going back through pixelToCell
// yields (2.5, 2.5), which has to be truncated to get the cell again.
VR50::TVec2 KMap::cellToPixel(VR50::TVec2 cell) const {
    return VR50::TVec2(cell.x * cellSize_.x + cellSize_.x / 2.0f,
                       cell.y * cellSize_.y + cellSize_.y / 2.0f);
}

int KMap::getCellOwner(int x, int y) const {
    // The bounds are tested first, so the search is not asked for the owner of a cell it does not
    // have.
    if (!search_->isInside(x, y)) return kOwnerOutside;
    return search_->getCellOwner(x, y);
}

bool KMap::isCellBlocked(int x, int y) const {
    return search_->isBlocked(x, y);
}

void KMap::blockCells(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, int owner) {
    // A rectangle hanging over the right or bottom edge is dropped whole; one reaching over the
    // left or top edge (pots near row 0) keeps its cells inside the grid.
    if (!search_->isInside(int(bottomRight.x), int(bottomRight.y)) || bottomRight.x < 0.0f ||
        bottomRight.y < 0.0f) {
        return;
    }
    search_->blockCells(topLeft, bottomRight, owner);
}

void KMap::releaseCells(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, bool force) {
    search_->releaseCells(topLeft, bottomRight, force);
}

void KMap::blockRect(VR50::TRect rect, int owner) {
    blockCells(VR50::TVec2(float(rect.left), float(rect.top)),
               VR50::TVec2(float(rect.right), float(rect.bottom)), owner);
}

void KMap::releaseRect(VR50::TRect rect) {
    releaseCells(VR50::TVec2(float(rect.left), float(rect.top)),
                 VR50::TVec2(float(rect.right), float(rect.bottom)), false);
}

void KMap::setCellsExtraCost(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, int cost) {
    search_->setExtraCost(topLeft, bottomRight, cost);
}

// Works cell by cell with a forced release, whoever owns the cell. releaseRect, by contrast, never
// forces, so it cannot stand in for this when the grid must end up empty.
void KMap::freeAllCells() {
    for (int x = 0; x < search_->getWidth(); ++x) {
        for (int y = 0; y < search_->getHeight(); ++y) {
            if (!search_->isBlocked(x, y)) continue;
            const VR50::TVec2 cell{float(x), float(y)};
            search_->releaseCells(cell, cell, true);
        }
    }
}

void KMap::addWalkObstacle(VR50::TVec2 topLeft, VR50::TVec2 bottomRight) {
    walkObstacles_.push_back(MakeObstacle(topLeft, bottomRight, 0));
}

void KMap::addEditObstacle(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, int value) {
    editObstacles_.push_back(MakeObstacle(topLeft, bottomRight, value));
}

void KMap::addEditDecObstacle(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, int value) {
    editDecObstacles_.push_back(MakeObstacle(topLeft, bottomRight, value));
}

// The list itself stays unchanged, so the same rectangles can be blocked now and released later.
void KMap::applyWalkObstacles(bool block) {
    for (const auto& obstacle : walkObstacles_) {
        if (block) {
            blockRect(obstacle->rect, kOwnerWalk);
        } else {
            releaseRect(obstacle->rect);
        }
    }
}

void KMap::applyEditObstacles(bool block) {
    for (const auto& obstacle : editObstacles_) {
        if (block) {
            blockRect(obstacle->rect, kOwnerEdit);
        } else {
            releaseRect(obstacle->rect);
        }
    }
}

// Uses the same owner tag as applyEditObstacles, so a blocked cell does not tell which of the two
// lists it came from.
void KMap::applyEditDecObstacles(bool block) {
    for (const auto& obstacle : editDecObstacles_) {
        if (block) {
            blockRect(obstacle->rect, kOwnerEdit);
        } else {
            releaseRect(obstacle->rect);
        }
    }
}

// Takes one sample per cell, at the cell's middle, and scales it to the texture's real size. The
// offset moves the resulting cells, not the sampled pixels.
void KMap::loadObstacleImage(const VR50::TTextureHandle& texture, VR50::TVec2 offset) {
    if (!texture) return;
    const double tw = texture->GetWidth();
    const double th = texture->GetHeight();
    // Only whole cells count: 40 x 26 cells give 25 columns (1024 / 40 = 25.6) and 29 rows, so
    // grid cells beyond these get nothing from the picture unless the offset moves them there.
    const int columns = int(kScreenWidth / cellSize_.x);
    const int rows = int(kScreenHeight / cellSize_.y);
    uint32_t* pixels = nullptr;
    uint32_t pitch = 0;
    // Unlock only a lock of our own: a failed lock may mean someone else holds it.
    if (!texture->Lock(&pixels, &pitch, VR50::kLockReadOnly)) return;
    for (double cx = 0.5; cx < columns; cx += 1.0) {
        for (double cy = 0.5; cy < rows; cy += 1.0) {
            // For column 2, cx is 2.5: pixel 100 in a texture 1024 wide, pixel 50 in one 512 wide.
            const int px = int(cx * kPictureCellWidth * tw / kScreenWidth);
            const int py = int(cy * kPictureCellHeight * th / kScreenHeight);
            // With cells smaller than the picture's the samples would run past its edge.
            if (px < 0 || py < 0 || px >= int(tw) || py >= int(th)) continue;
            VR50::TColor pixel;
            // The pitch is counted in pixels here, as it steps through an array of 32-bit values.
            pixel.SetARGB(pixels[size_t(py) * pitch + size_t(px)]);
            const int r = pixel.GetR();
            const int g = pixel.GetG();
            const int b = pixel.GetB();
            // Pixels this transparent count as empty, whatever their colour.
            if (pixel.GetA() <= 100) continue;
            const VR50::TVec2 cell(float(cx - 0.5) + offset.x, float(cy - 0.5) + offset.y);
            // Black passes this test too and gives value 0; white is left out. A grey of 51 gives
            // value 3.
            if (r == g && g == b && r != 255) {
                addEditObstacle(cell, cell, r / 17);
            } else if (r == 0 && b == 0 && g > 16) {
                // The g > 16 test keeps the value from going negative: 17 gives 0, 34 gives 1.
                addEditDecObstacle(cell, cell, g / 17 - 1);
            } else if (r == 0 && g == 0 && b == 255) {
                addWalkObstacle(cell, cell);
            }
        }
    }
    // The loops skip samples with continue and never return, so the lock taken above is always
    // given back here.
    texture->Unlock();
}

// The grid is emptied first, so blockings from the edit lists disappear as well; those lists are
// not applied again here.
void KMap::rebuildObstacles() {
    freeAllCells();
    applyWalkObstacles(true);
    // A copy: blocking may not reorder the children, but the walk must not depend on it.
    const std::vector<std::shared_ptr<KEntityDisplay>> children = [this] {
        std::vector<std::shared_ptr<KEntityDisplay>> list;
        for (const auto& entry : *getChildren()) list.push_back(entry.second);
        return list;
    }();
    for (const auto& child : children) {
        // Children that are not grid objects, such as the scenery picture, block nothing and are
        // passed over.
        if (auto* object = dynamic_cast<KMapGridObject*>(child.get())) {
            object->blockMapCells(object->getObstacleRect());
        }
    }
}

std::list<VR50::TVec2> KMap::findPath(VR50::TVec2 from, VR50::TVec2 to) {
    std::list<VR50::TVec2> path = search_->findPath(pixelToCell(from), pixelToCell(to));
    for (VR50::TVec2& cell : path) {
        // This is the cell's top-left corner, not the centre cellToPixel would give: cell (2, 3)
        // of 40 x 26 becomes (80, 78).
        cell = Truncated(VR50::TVec2(cell.x * cellSize_.x, cell.y * cellSize_.y));
    }
    return path;
}

namespace {
struct TScreenBackdrop {
    // Weak, so registering a backdrop does not keep its texture alive; once the texture is gone,
    // lock() gives an empty pointer.
    std::weak_ptr<VR50::TTexture> texture;
    // Serves only as an identity to compare; it is never dereferenced.
    const void* owner = nullptr;
};
TScreenBackdrop& ScreenBackdrop() {
    static TScreenBackdrop backdrop;
    return backdrop;
}
// What the next new scenery picture takes (makeSceneryTargetAhead, holdSceneryBackdrop).
struct TSceneryAhead {
    std::shared_ptr<VR50::TTexture> layers;   // with alpha: the scenery root's rendering
    std::shared_ptr<VR50::TTexture> picture;  // opaque: the rendering over the backdrop
    // Held just to keep the texture loaded. rebuildScenery takes the backdrop it draws from
    // ScreenBackdrop(), not from here.
    std::shared_ptr<VR50::TTexture> backdrop;
};
TSceneryAhead& SceneryAhead() {
    static TSceneryAhead ahead;
    return ahead;
}
}  // namespace

// Fills the alpha target first, then the opaque one, and answers false when both are there. After
// rebuildScenery has taken the set, the next calls start again.
bool KMap::makeSceneryTargetAhead() {
    TSceneryAhead& ahead = SceneryAhead();
    if (!ahead.layers) {
        ahead.layers = MakeRenderTarget(kScreenWidth, kScreenHeight, true);
        return true;
    }
    if (!ahead.picture) {
        ahead.picture = MakeRenderTarget(kScreenWidth, kScreenHeight, false);
        return true;
    }
    return false;
}

void KMap::holdSceneryBackdrop(std::shared_ptr<VR50::TTexture> backdrop) {
    SceneryAhead().backdrop = std::move(backdrop);
}

void KMap::dropSceneryAhead() {
    SceneryAhead() = TSceneryAhead();
}

void KMap::setScreenBackdrop(const std::shared_ptr<VR50::TTexture>& backdrop, const void* owner) {
    ScreenBackdrop() = TScreenBackdrop{backdrop, owner};
}

void KMap::dropScreenBackdrop(const void* owner) {
    // If screen B has set its backdrop after screen A, a late drop by A finds B as the owner and
    // changes nothing.
    if (ScreenBackdrop().owner == owner) ScreenBackdrop() = TScreenBackdrop();
}

bool KMap::hidesScreen(const KEntityDisplay* root) const {
    const auto picture = std::dynamic_pointer_cast<KGameSpriteReBuild>(sceneryPicture_);
    if (!picture || !picture->isOpaque() || picture->getAlpha() != 1.0f) return false;
    // Drawn where it stands (it never moves: no interpolation), centred on the screen.
    const VR50::TVec2 at = picture->getWorldPosition();
    // Exact comparison works because 512 and 384 have exact float values.
    if (at.x != float(kScreenWidth / 2) || at.y != float(kScreenHeight / 2)) return false;
    std::shared_ptr<KEntityDisplay> entity = picture;
    for (; entity; entity = entity->getParent()) {
        if (!entity->isVisible()) return false;
        // The root's own visibility has been tested by the time it is matched. If the chain ends
        // without meeting root, the answer is false.
        if (entity.get() == root) return true;
    }
    return false;
}

void KMap::rebuildScenery() {
    if (!sceneryRoot_) return;
    // The picture there is drawn again into its own render targets: a new picture would make
    // new ones, which costs the driver a frame's worth of work at play start and nightfall.
    if (const auto shown = std::dynamic_pointer_cast<KGameSpriteReBuild>(sceneryPicture_);
        shown && shown->getSource() == sceneryRoot_ && shown->getParent().get() == this) {
        // The backdrop is set before the redraw so that the new rendering uses it; it may be
        // empty.
        shown->setBackdrop(ScreenBackdrop().texture.lock());
        shown->redraw();
        return;
    }
    // Empties the shared set, so no later picture can take the same targets. The local copy keeps
    // the held backdrop alive until this function returns, which lets the weak pointer below still
    // find it.
    TSceneryAhead ahead = std::exchange(SceneryAhead(), TSceneryAhead());
    const std::shared_ptr<KGameSpriteReBuild> picture =
        CreateRebuildSprite(sceneryRoot_, kScreenWidth, kScreenHeight,
                            ScreenBackdrop().texture.lock(), ahead.layers, ahead.picture);
    removeChild(sceneryPicture_);
    // The root leaves the display because the picture now shows its content. sceneryRoot_ still
    // holds it, so its layers can be rendered again by the redraw above.
    removeChild(sceneryRoot_);
    addChild(picture, -1);
    picture->setPositionXY(kScreenWidth / 2, kScreenHeight / 2);
    sceneryPicture_ = picture;
}
