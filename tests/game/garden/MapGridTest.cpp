// The map's walk grid: conversions, cell queries, the edge rule of blocking rectangles, the
// obstacle lists, the rebuild for play and paths in pixels.

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <vector>

#include "game/entity/KEntityDisplay.h"
#include "game/garden/KAStart.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapGridObject.h"

namespace {

using VR50::TRect;
using VR50::TVec2;

// The grid starts at pixel (0, 0) and has 35 by 35 cells of 40 by 26 pixels. The expected cells
// and pixels in the tests below are worked out from these sizes, so changing them here breaks
// those numbers.
std::shared_ptr<KMap> MakeMap() {
    return std::make_shared<KMap>(TVec2(0, 0), TVec2(35, 35), TVec2(40, 26));
}

// The loop bounds must match the grid size in MakeMap. A cell blocked twice still counts as one
// here, which is why some tests also read the occupants of a node.
int CountBlocked(const KMap& map) {
    int n = 0;
    for (int x = 0; x < 35; ++x) {
        for (int y = 0; y < 35; ++y) n += map.isCellBlocked(x, y) ? 1 : 0;
    }
    return n;
}

// A map object as far as the grid sees one: it blocks its rectangle at its grid position.
class GridObject : public KEntityDisplay, public KMapGridObject {
public:
    // The map is kept by reference, so it must outlive any call to blockMapCells. The position is
    // in pixels, the obstacle in cells.
    GridObject(KMap& map, TVec2 position, TRect obstacle) : map_(map), obstacle_(obstacle) {
        setPosition(position);
    }
    TRect getObstacleRect() override { return obstacle_; }
    void blockMapCells(TRect rect) override {
        const TVec2 grid = map_.pixelToCell(getPosition());
        // The rectangle's corners are cell offsets from the object's own cell, and both corners
        // are included.
        map_.blockCells(TVec2(grid.x + float(rect.left), grid.y + float(rect.top)),
                        TVec2(grid.x + float(rect.right), grid.y + float(rect.bottom)),
                        KMap::kOwnerObject);
    }
    TVec2 getStandPointAt(int index) override {
        return TVec2(getPosition().x + float(index), getPosition().y);
    }

private:
    KMap& map_;
    TRect obstacle_;
};

TEST(MapGrid, PixelsAndCells) {
    const auto map = MakeMap();
    // The fraction within the cell is kept: 60 / 40 = 1.5 and 13 / 26 = 0.5.
    const TVec2 cell = map->pixelToCell(TVec2(60, 13));
    EXPECT_FLOAT_EQ(cell.x, 1.5f);
    EXPECT_FLOAT_EQ(cell.y, 0.5f);
    // The way back gives the middle of the cell, not its corner: (1 + 0.5) * 40 = 60 and (0 + 0.5)
    // * 26 = 13.
    const TVec2 centre = map->cellToPixel(TVec2(1, 0));
    EXPECT_FLOAT_EQ(centre.x, 60.0f);
    EXPECT_FLOAT_EQ(centre.y, 13.0f);
}

TEST(MapGrid, CellsOutsideTheGridAnswerBlockedWithOwnerThree) {
    const auto map = MakeMap();
    const struct {
        int x, y;
        int owner;
        bool blocked;
    } cases[] = {{35, 0, 3, true}, {-1, 4, 3, true}, {0, 35, 3, true}, {34, 34, -1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(map->getCellOwner(c.x, c.y), c.owner);
        EXPECT_EQ(map->isCellBlocked(c.x, c.y), c.blocked);
    }
}

// The two edges are treated differently: a bottom-right corner beyond the last column or row
// refuses the whole rectangle, while cells above or left of the grid are merely left out.
TEST(MapGrid, BlockingNeedsTheBottomRightCornerInsideAndNeverWritesOutside) {
    struct Case {
        const char* what;
        TVec2 topLeft, bottomRight;
        int blocked;
    };
    // Both corners belong to the rectangle, so (30, 5) to (34, 10) is 5 columns by 6 rows. For (3,
    // -2) to (4, 1), rows -2 and -1 drop out and rows 0 and 1 remain in two columns, giving 4
    // cells.
    const Case cases[] = {
        {"past the right edge: nothing", TVec2(30, 5), TVec2(35, 10), 0},
        {"up to the last column", TVec2(30, 5), TVec2(34, 10), 5 * 6},
        {"past the bottom edge: nothing", TVec2(0, 30), TVec2(1, 35), 0},
        // A pot near row 0: its rectangle starts above the grid.
        {"over the top edge", TVec2(3, -2), TVec2(4, 1), 2 * 2},
        {"over the left edge", TVec2(-3, 3), TVec2(0, 3), 1},
        {"wholly above", TVec2(3, -3), TVec2(4, -1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto map = MakeMap();
        map->blockCells(c.topLeft, c.bottomRight, KMap::kOwnerObject);
        EXPECT_EQ(CountBlocked(*map), c.blocked);
        // Releasing has to follow the same edge rule as blocking; otherwise a clipped rectangle
        // would leave cells blocked.
        map->releaseCells(c.topLeft, c.bottomRight, false);
        EXPECT_EQ(CountBlocked(*map), 0);
    }
}

TEST(MapGrid, TheFirstOwnerStaysUntilTheLastRelease) {
    const auto map = MakeMap();
    map->blockRect(TRect(2, 2, 3, 3), KMap::kOwnerWalk);
    map->blockRect(TRect(2, 2, 3, 3), KMap::kOwnerEdit);
    EXPECT_EQ(map->getCellOwner(3, 3), KMap::kOwnerWalk);
    // The cells were blocked twice, so this release only lowers their count from 2 to 1.
    map->releaseRect(TRect(2, 2, 3, 3));
    EXPECT_TRUE(map->isCellBlocked(2, 2));
    EXPECT_EQ(map->getCellOwner(2, 2), KMap::kOwnerWalk);
    map->releaseRect(TRect(2, 2, 3, 3));
    EXPECT_FALSE(map->isCellBlocked(2, 2));
    EXPECT_EQ(map->getCellOwner(2, 2), KMap::kOwnerNone);
}

TEST(MapGrid, ObstacleListsTakeEffectOnlyWhenApplied) {
    const auto map = MakeMap();
    map->addWalkObstacle(TVec2(1.7f, 1.2f), TVec2(2.9f, 1.9f));  // truncated: (1, 1) - (2, 1)
    map->addEditObstacle(TVec2(5, 5), TVec2(5, 6), 7);
    map->addEditDecObstacle(TVec2(8, 8), TVec2(8, 8), 3);
    EXPECT_EQ(CountBlocked(*map), 0);
    EXPECT_EQ(map->getWalkObstacles().front()->rect, TRect(1, 1, 2, 1));
    EXPECT_EQ(map->getEditObstacles().front()->value, 7);

    map->applyWalkObstacles(true);
    map->applyEditObstacles(true);
    map->applyEditDecObstacles(true);
    // Walk cells (1, 1) and (2, 1), edit cells (5, 5) and (5, 6), and the single cell (8, 8).
    EXPECT_EQ(CountBlocked(*map), 2 + 2 + 1);
    EXPECT_EQ(map->getCellOwner(2, 1), KMap::kOwnerWalk);
    EXPECT_EQ(map->getCellOwner(5, 6), KMap::kOwnerEdit);
    EXPECT_EQ(map->getCellOwner(8, 8), KMap::kOwnerEdit);
    // Passing false takes back just that list's cells, so the two walk cells stay blocked.
    map->applyEditObstacles(false);
    map->applyEditDecObstacles(false);
    EXPECT_EQ(CountBlocked(*map), 2);
}

TEST(MapGrid, RebuildingFreesEverythingThenBlocksWalkObstaclesAndObjects) {
    const auto map = MakeMap();
    map->addWalkObstacle(TVec2(0, 0), TVec2(1, 0));
    // Pixel (400, 260) is cell (10, 10), so the object covers the four cells up to (11, 11).
    auto object = std::make_shared<GridObject>(*map, TVec2(400, 260), TRect(0, 0, 1, 1));
    map->addChild(object, 10);
    map->addChild(std::make_shared<KEntityDisplay>(), 5);  // not a map object
    // Whatever the editor left: the placement outside blocked twice, cell counts run up.
    map->blockCells(TVec2(20, 20), TVec2(25, 25), KMap::kOwnerWalk);
    map->blockCells(TVec2(20, 20), TVec2(25, 25), KMap::kOwnerEdit);
    // These are the very cells the object will block, so a count left over here would show up in
    // its occupants.
    map->blockCells(TVec2(10, 10), TVec2(11, 11), KMap::kOwnerEdit);

    map->rebuildObstacles();
    EXPECT_EQ(CountBlocked(*map), 2 + 4);
    EXPECT_EQ(map->getCellOwner(0, 0), KMap::kOwnerWalk);
    EXPECT_EQ(map->getCellOwner(11, 11), KMap::kOwnerObject);
    // One occupant, not two: the old block was cleared before the object added its own.
    EXPECT_EQ(map->getPathSearch()->getNode(10, 10)->occupants, 1);
    // This cell had been blocked twice, so a single release would have left it at 1.
    EXPECT_EQ(map->getPathSearch()->getNode(22, 22)->occupants, 0);
}

// The shop's grid for pots: the venue's edit obstacles mark only its paths and rugs, so the walk
// obstacles (walls, beds, props) are blocked as well, or a pot could be put on a wall or a bed
// where the gardener never reaches it. Whatever the last grid left is freed first.
TEST(MapGrid, ThePotGridBlocksTheWalkObstaclesBesideTheEditObstacles) {
    const auto map = MakeMap();
    map->addWalkObstacle(TVec2(0, 0), TVec2(1, 0));     // a wall
    map->addEditObstacle(TVec2(5, 5), TVec2(5, 6), 1);  // a path
    // These 36 cells must be gone after the rebuild, or the count below would be 40 instead of 4.
    map->blockCells(TVec2(20, 20), TVec2(25, 25), KMap::kOwnerEdit);

    map->rebuildEditGrid(true);
    EXPECT_EQ(CountBlocked(*map), 2 + 2);
    EXPECT_TRUE(map->isCellBlocked(0, 0)) << "no pot on the wall";
    EXPECT_TRUE(map->isCellBlocked(1, 0));
    EXPECT_EQ(map->getCellOwner(0, 0), KMap::kOwnerWalk);
    EXPECT_EQ(map->getCellOwner(5, 6), KMap::kOwnerEdit);
    EXPECT_FALSE(map->isCellBlocked(22, 22));
}

TEST(MapGrid, PathsRunInTopLeftPixelsOfTheCells) {
    const auto map = MakeMap();
    // Two pixels of cell (1, 0).
    EXPECT_EQ(map->findPath(TVec2(41, 3), TVec2(79, 25)), (std::list<TVec2>{TVec2(40, 0)}));
    // The path includes the start cell and ends at the target's cell, 100 / 40 = 2.5 being column
    // 2. Its points are cell corners, unlike the centres cellToPixel returns.
    EXPECT_EQ(map->findPath(TVec2(5, 5), TVec2(100, 5)),
              (std::list<TVec2>{TVec2(0, 0), TVec2(40, 0), TVec2(80, 0)}));
    // This blocks the target cell itself, and the path then comes back empty rather than stopping
    // beside it.
    map->blockRect(TRect(2, 0, 2, 0), KMap::kOwnerObject);
    EXPECT_TRUE(map->findPath(TVec2(5, 5), TVec2(100, 5)).empty());
    // Outside the 1400 x 910 grid.
    EXPECT_TRUE(map->findPath(TVec2(5, 5), TVec2(1400, 5)).empty());
    // -1 / 40 truncates to 0, so a bare cast to int would wrongly take this start for column 0.
    EXPECT_TRUE(map->findPath(TVec2(-1, 5), TVec2(5, 5)).empty());
}

TEST(MapGrid, FreeAllCellsClearsOwnersAndCounts) {
    const auto map = MakeMap();
    // 34 is the last index, so this fills the whole grid; with 35 the edge rule would block
    // nothing.
    map->blockCells(TVec2(0, 0), TVec2(34, 34), KMap::kOwnerWalk);
    map->blockCells(TVec2(3, 3), TVec2(4, 4), KMap::kOwnerObject);
    map->freeAllCells();
    EXPECT_EQ(CountBlocked(*map), 0);
    EXPECT_EQ(map->getCellOwner(3, 3), KMap::kOwnerNone);
    // This cell was blocked twice, so the count must be reset to 0, not lowered by one.
    EXPECT_EQ(map->getPathSearch()->getNode(4, 4)->occupants, 0);
}

}  // namespace
