// The walk grid's A* search: step costs, the tie order of the open list, the re-parent margin,
// blocking counts and owners, and the edges of the grid.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <utility>
#include <vector>

#include "game/garden/KAStart.h"

namespace {

using Cells = std::vector<std::pair<int, int>>;
using VR50::TVec2;

Cells ToCells(const std::list<TVec2>& path) {
    Cells cells;
    for (const TVec2& p : path) cells.emplace_back(int(p.x), int(p.y));
    return cells;
}

TVec2 At(int x, int y) {
    return TVec2(float(x), float(y));
}

void Block(KAStart& grid, int x, int y, int owner = 0) {
    grid.blockCells(At(x, y), At(x, y), owner);
}

TEST(AStar, StepCostsAreTenStraightTwentyAfterATurnPlusTheCellsExtraCost) {
    struct Case {
        const char* what;
        Cells extra;  // cells with extra cost 30
        std::pair<int, int> goal;
        Cells path;
        std::vector<int> g;  // g of each path cell
    };
    const Case cases[] = {
        {"straight", {}, {3, 0}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {0, 10, 20, 30}},
        // Right and down tie after the first expansion: right first.
        {"one turn", {}, {2, 2}, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}, {0, 10, 20, 40, 50}},
        {"extra cost straight", {{1, 0}}, {2, 0}, {{0, 0}, {1, 0}, {2, 0}}, {0, 40, 50}},
        // Entered after the turn at (1, 0): 20 + 30.
        {"extra cost after a turn", {{1, 1}}, {1, 1}, {{0, 0}, {1, 0}, {1, 1}}, {0, 10, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KAStart grid(TVec2(4, 3), TVec2(40, 26));
        // Row 1 open only from column 1 on, so the turn case cannot go down first.
        if (c.goal == std::make_pair(1, 1)) Block(grid, 0, 1);
        for (const auto& e : c.extra)
            grid.setExtraCost(At(e.first, e.second), At(e.first, e.second), 30);
        EXPECT_EQ(ToCells(grid.findPath(At(0, 0), At(c.goal.first, c.goal.second))), c.path);
        for (size_t i = 0; i < c.path.size(); ++i) {
            EXPECT_EQ(grid.getNode(c.path[i].first, c.path[i].second)->g, c.g[i]) << i;
        }
    }
}

TEST(AStar, EqualCostsExpandUpThenLeftThenRightThenDown) {
    struct Case {
        const char* what;
        Cells blocked;
        std::pair<int, int> goal;
        Cells path;
    };
    const Case cases[] = {
        // Up and left tie: up first.
        {"up before left", {}, {0, 0}, {{2, 2}, {2, 1}, {2, 0}, {1, 0}, {0, 0}}},
        {"up before right", {}, {4, 0}, {{2, 2}, {2, 1}, {2, 0}, {3, 0}, {4, 0}}},
        {"left before down", {}, {0, 4}, {{2, 2}, {1, 2}, {0, 2}, {0, 3}, {0, 4}}},
        {"right before down", {}, {4, 4}, {{2, 2}, {3, 2}, {4, 2}, {4, 3}, {4, 4}}},
        // The wall above leaves left and right equal: left first.
        {"left before right", {{2, 1}}, {2, 0}, {{2, 2}, {1, 2}, {1, 1}, {1, 0}, {2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KAStart grid(TVec2(5, 5), TVec2(40, 26));
        for (const auto& b : c.blocked) Block(grid, b.first, b.second);
        EXPECT_EQ(ToCells(grid.findPath(At(2, 2), At(c.goal.first, c.goal.second))), c.path);
    }
}

TEST(AStar, AnOpenCellTakesANewParentOnlyWhenThatSavesMoreThanTwenty) {
    // Found by stepping the rule through random 4 x 4 grids: (0, 1) is opened from (1, 1) at
    // g 90 and, as 90 > 50 + 20, re-parented from (0, 0) at g 50, although its new g (50 + 20
    // for the turn + 30 extra = 100) is higher; the route then runs round by row 0. Never
    // re-parenting, or re-parenting on a real saving, both give the route through (2, 1) and
    // (1, 1).
    KAStart grid(TVec2(4, 4), TVec2(40, 26));
    for (const auto& b : Cells{{1, 2}, {2, 2}, {2, 3}}) Block(grid, b.first, b.second);
    const struct { int x, y, cost; } extra[] = {{0, 1, 30}, {0, 3, 20}, {2, 1, 30}, {3, 2, 10}};
    for (const auto& e : extra) grid.setExtraCost(At(e.x, e.y), At(e.x, e.y), e.cost);
    const Cells expected = {{3, 1}, {3, 0}, {2, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}};
    EXPECT_EQ(ToCells(grid.findPath(At(3, 1), At(1, 3))), expected);
}

TEST(AStar, AReparentedCellAtTheLowestCostGoesFirst) {
    // Another random find: (2, 1), opened at g 50, is re-parented from (1, 1) at g 40 to f 70, the
    // lowest key in the open list, and is expanded before the older entry of that key; queued
    // behind it, the route would run along row 3 instead.
    KAStart grid(TVec2(5, 4), TVec2(40, 26));
    for (const auto& b : Cells{{0, 0}, {1, 0}, {2, 0}, {3, 2}}) Block(grid, b.first, b.second);
    const struct { int x, y, cost; } extra[] = {{1, 3, 20}, {2, 3, 30}, {3, 0, 20}};
    for (const auto& e : extra) grid.setExtraCost(At(e.x, e.y), At(e.x, e.y), e.cost);
    const Cells expected = {{1, 3}, {1, 2}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}};
    EXPECT_EQ(ToCells(grid.findPath(At(1, 3), At(4, 2))), expected);
}

TEST(AStar, GoalsThatCannotBeReached) {
    KAStart grid(TVec2(5, 5), TVec2(40, 26));
    // A blocked goal: nothing, and no node is touched: the last search's states stay.
    Block(grid, 4, 4);
    ASSERT_EQ(grid.findPath(At(0, 0), At(2, 0)).size(), 3u);
    EXPECT_TRUE(grid.findPath(At(0, 0), At(4, 4)).empty());
    EXPECT_EQ(grid.getNode(1, 0)->state, KAStart::kClosed);
    EXPECT_EQ(grid.getNode(2, 0)->parent, grid.getNode(1, 0));

    // A goal walled in: only the goal cell.
    for (const auto& b : Cells{{1, 0}, {1, 1}, {0, 1}}) Block(grid, b.first, b.second);
    EXPECT_EQ(ToCells(grid.findPath(At(3, 3), At(0, 0))), (Cells{{0, 0}}));
    // The same cell as start and goal.
    EXPECT_EQ(ToCells(grid.findPath(At(2, 2), At(2, 2))), (Cells{{2, 2}}));
}

TEST(AStar, PointsOutsideTheGridFindNoPath) {
    const struct {
        TVec2 start, goal;
        bool found;
    } cases[] = {
        {TVec2(-0.5f, 2), TVec2(2, 2), false},  // would truncate into column 0
        {TVec2(2, 2), TVec2(2, -1), false},    {TVec2(5, 2), TVec2(2, 2), false},
        {TVec2(2, 2), TVec2(2, 5), false},     {TVec2(4.99f, 0), TVec2(0, 4.99f), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.start.x << "," << c.start.y << " -> " << c.goal.x << "," << c.goal.y);
        KAStart grid(TVec2(5, 5), TVec2(40, 26));
        const auto path = grid.findPath(c.start, c.goal);
        EXPECT_EQ(!path.empty(), c.found);
        if (c.found) {
            EXPECT_EQ(ToCells(path).front(), std::make_pair(4, 0));
            EXPECT_EQ(ToCells(path).back(), std::make_pair(0, 4));
        }
    }
}

TEST(AStar, ASearchFromABlockedCellLeavesItBlocked) {
    KAStart grid(TVec2(4, 1), TVec2(40, 26));
    Block(grid, 0, 0, 1);
    EXPECT_EQ(ToCells(grid.findPath(At(0, 0), At(3, 0))), (Cells{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    EXPECT_TRUE(grid.isBlocked(0, 0));
    EXPECT_EQ(grid.getCellOwner(0, 0), 1);
    EXPECT_EQ(grid.getNode(0, 0)->occupants, 1);
    // Another search does not walk through it.
    EXPECT_EQ(ToCells(grid.findPath(At(3, 0), At(0, 0))), Cells{});
    EXPECT_EQ(ToCells(grid.findPath(At(3, 0), At(1, 0))), (Cells{{3, 0}, {2, 0}, {1, 0}}));
}

TEST(AStar, BlockingsCountAndKeepTheFirstOwner) {
    KAStart grid(TVec2(3, 3), TVec2(40, 26));
    grid.blockCells(At(0, 0), At(1, 1), 1);
    grid.blockCells(At(1, 1), At(2, 2), 2);
    EXPECT_EQ(grid.getCellOwner(1, 1), 1);
    EXPECT_EQ(grid.getCellOwner(2, 2), 2);
    EXPECT_EQ(grid.getNode(1, 1)->occupants, 2);

    grid.releaseCells(At(1, 1), At(1, 1), false);
    EXPECT_TRUE(grid.isBlocked(1, 1));
    EXPECT_EQ(grid.getNode(1, 1)->occupants, 1);
    grid.releaseCells(At(1, 1), At(1, 1), false);
    EXPECT_FALSE(grid.isBlocked(1, 1));
    EXPECT_EQ(grid.getCellOwner(1, 1), -1);

    // Force frees whatever the count; a free cell released stays free at 0.
    grid.blockCells(At(0, 0), At(0, 0), 0);
    grid.releaseCells(At(0, 0), At(0, 0), true);
    EXPECT_FALSE(grid.isBlocked(0, 0));
    EXPECT_EQ(grid.getNode(0, 0)->occupants, 0);
    grid.releaseCells(At(0, 0), At(0, 0), false);
    EXPECT_EQ(grid.getNode(0, 0)->occupants, 0);
    EXPECT_FALSE(grid.isBlocked(0, 0));
}

TEST(AStar, RectanglesIncludeBothCornersAndStayInsideTheGrid) {
    struct Case {
        const char* what;
        TVec2 topLeft, bottomRight;
        int blocked;
    };
    const Case cases[] = {
        {"whole corners", TVec2(1, 1), TVec2(2, 3), 6},
        {"fractional corners step from the top-left", TVec2(0.5f, 0.5f), TVec2(1.6f, 1.2f), 2},
        {"reversed covers nothing", TVec2(3, 3), TVec2(2, 2), 0},
        {"over row 0 and column 0", TVec2(-2, -2), TVec2(1, 0), 2},
        {"over the far edges", TVec2(3, 3), TVec2(7, 9), 1},
        // A float counter stops at 2^24 (16,777,216 + 1 == 16,777,216): these used to loop
        // forever, freezing the game on Play.
        {"a far corner", TVec2(3, 3), TVec2(16777216.0f, 3), 1},
        {"both corners far", TVec2(16777216.0f, 0), TVec2(16777300.0f, 3), 0},
        {"a far negative corner", TVec2(-1e30f, 0), TVec2(0, 0), 1},
        {"not a number", TVec2(std::nanf(""), 0), TVec2(3, 3), 0},
        {"infinite", TVec2(0, 0), TVec2(INFINITY, 0), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KAStart grid(TVec2(4, 4), TVec2(40, 26));
        grid.blockCells(c.topLeft, c.bottomRight, 0);
        grid.setExtraCost(c.topLeft, c.bottomRight, 5);
        int blocked = 0;
        for (int x = 0; x < 4; ++x) {
            for (int y = 0; y < 4; ++y) {
                blocked += grid.isBlocked(x, y) ? 1 : 0;
                EXPECT_EQ(grid.getNode(x, y)->extraCost, grid.isBlocked(x, y) ? 5 : 0);
            }
        }
        EXPECT_EQ(blocked, c.blocked);
        grid.releaseCells(c.topLeft, c.bottomRight, false);
        EXPECT_FALSE(grid.isBlocked(0, 0));
    }
}

// Walk costs from data are bounded, so a path's summed cost cannot overflow.
TEST(AStar, HugeExtraCostsAreBounded) {
    KAStart grid(TVec2(4, 1), TVec2(40, 26));
    grid.setExtraCost(TVec2(1, 0), TVec2(2, 0), std::numeric_limits<int>::max());
    EXPECT_EQ(grid.getNode(1, 0)->extraCost, 1000);
    grid.setExtraCost(TVec2(1, 0), TVec2(2, 0), -5);
    EXPECT_EQ(grid.getNode(2, 0)->extraCost, 0);
}

TEST(AStar, EdgeRowsAndColumnsAreWalked) {
    KAStart grid(TVec2(3, 3), TVec2(40, 26));
    Block(grid, 1, 1);
    EXPECT_EQ(ToCells(grid.findPath(At(0, 2), At(2, 0))),
              (Cells{{0, 2}, {0, 1}, {0, 0}, {1, 0}, {2, 0}}));
    EXPECT_TRUE(grid.isBlocked(3, 0));
    EXPECT_TRUE(grid.isBlocked(0, -1));
    EXPECT_EQ(grid.getCellOwner(-1, 0), 3);
}

}  // namespace
