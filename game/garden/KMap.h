// The play area of a level: a display entity holding the level's map objects as children, the
// walk grid (kept in the A* search), the obstacle lists that feed the grid, and the venue's
// scenery baked into one picture. The stage creates it at (0, 0) with 35 x 35 cells of 40 x 26
// pixels and keeps it as its child.
//
// Positions are map pixels; cell positions are pixels divided by the cell size, fractions kept,
// truncated when a cell is indexed. Cell rectangles include both corners. Owner tags of blocked
// cells: -1 none, 0 walk obstacle (and the outside of the editor's placement areas), 1 map
// object, 2 edit or edit-decoration obstacle; 3 answers for a cell outside the grid.
//
// Main thread only.
#pragma once

#include <list>
#include <memory>

#include "core/base/Rect.h"
#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/entity/KEntityInput.h"
#include "platform/texture/Texture.h"

class KAStart;
class KGameSprite;
class KLevelStage;

struct sMapObstacle {
    // Cells; both corners included.
    VR50::TRect rect;
    // 0 for walk obstacles; the asset id for the edit kinds.
    int value = 0;
};

class KMap : public KEntityInput {
public:
    static constexpr int kOwnerNone = -1;
    static constexpr int kOwnerWalk = 0;
    static constexpr int kOwnerObject = 1;
    static constexpr int kOwnerEdit = 2;
    static constexpr int kOwnerOutside = 3;

    using ObstacleList = std::list<std::shared_ptr<sMapObstacle>>;

    KMap(VR50::TVec2 position, VR50::TVec2 gridSize, VR50::TVec2 cellSize);
    ~KMap() override;

    // Takes the stage from the input parent, blocks the walk obstacles, reads the venue's
    // obstacle pictures into the lists and makes the scenery root. Call once the map is the
    // stage's child and the level's obstacle sections are read.
    void setUp();
    std::weak_ptr<KLevelStage> getStage() const { return stage_; }
    std::shared_ptr<KMap> getSharedThis();

    VR50::TVec2 getGridSize() const { return gridSize_; }
    VR50::TVec2 getCellSize() const { return cellSize_; }
    VR50::TVec2 pixelToCell(VR50::TVec2 pixel) const;
    // The pixel centre of the cell.
    VR50::TVec2 cellToPixel(VR50::TVec2 cell) const;

    int getCellOwner(int x, int y) const;
    // True for a cell outside the grid.
    bool isCellBlocked(int x, int y) const;

    // Ignored whole when the bottom-right corner lies outside the grid; cells left of or above
    // the grid are skipped.
    void blockCells(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, int owner);
    void releaseCells(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, bool force);
    void blockRect(VR50::TRect rect, int owner);
    // Never forced.
    void releaseRect(VR50::TRect rect);
    void setCellsExtraCost(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, int cost);
    // Every cell free, without owner or occupants.
    void freeAllCells();

    // The lists take effect only through the apply operations.
    void addWalkObstacle(VR50::TVec2 topLeft, VR50::TVec2 bottomRight);
    void addEditObstacle(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, int value);
    void addEditDecObstacle(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, int value);
    void applyWalkObstacles(bool block);
    void applyEditObstacles(bool block);
    void applyEditDecObstacles(bool block);
    const ObstacleList& getWalkObstacles() const { return walkObstacles_; }
    const ObstacleList& getEditObstacles() const { return editObstacles_; }
    const ObstacleList& getEditDecObstacles() const { return editDecObstacles_; }
    // Reads one-cell obstacles from a picture laid over the 1024 x 768 screen: grey or black
    // pixels are edit obstacles (value grey / 17), green ones edit-decoration obstacles
    // (green / 17 - 1), pure blue ones walk obstacles. Nothing when the pixels cannot be locked.
    void loadObstacleImage(const VR50::TTextureHandle& texture, VR50::TVec2 offset);
    // Back to the play grid: everything freed, walk obstacles and the map objects blocked again.
    void rebuildObstacles();

    // Top-left pixel of every cell from the start's to the goal's. Empty when the goal cell is
    // blocked or a point lies outside the grid; only the goal's cell when it cannot be reached.
    std::list<VR50::TVec2> findPath(VR50::TVec2 from, VR50::TVec2 to);
    std::shared_ptr<KAStart> getPathSearch() const { return search_; }

    // Debug views, each a toggle: the first call adds it as a named child at depth 1000, the next
    // removes it. Each shows the map as it was when the view was built, drawn into one picture.
    // Cell outlines ("showGrid"):
    void toggleShowGrid();
    // Blocked cells with the owner tag, 3 for all ("showAllMapObstacles"); cells first blocked by
    // a map object in green, the others in blue:
    void toggleShowObstacles(int owner);
    // The obstacle rectangle of every map object ("showRectObjects"):
    void toggleShowObjectRects();
    // The four stand points of every map object ("showStandLocPlayer"):
    void toggleShowStandPoints();

    // The parent of the venue's scenery layers; created by setUp.
    std::shared_ptr<KGameSprite> getSceneryRoot() const { return sceneryRoot_; }
    std::shared_ptr<KGameSprite> getSceneryPicture() const { return sceneryPicture_; }
    // Renders the scenery root into one 1024 x 768 picture behind the map objects.
    void rebuildScenery();

private:
    std::shared_ptr<KGameSprite> sceneryRoot_;
    std::shared_ptr<KGameSprite> sceneryPicture_;
    std::shared_ptr<KAStart> search_;
    std::weak_ptr<KLevelStage> stage_;
    VR50::TVec2 gridSize_;
    VR50::TVec2 cellSize_;
    ObstacleList walkObstacles_;
    ObstacleList editObstacles_;
    ObstacleList editDecObstacles_;
};
