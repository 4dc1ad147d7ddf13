// The walk grid of the level map and the A* search over it. One node per cell keeps the cell's
// blocking (a flag, the count of blockings not yet released and the tag of the first blocker)
// and an extra cost for stepping into it; the search's working values live in the same nodes
// and are reset by every search. Moves go to the four neighbours only; a straight step costs 10,
// a step after a change of direction 20, each plus the entered cell's extra cost.
//
// Cells are whole-number coordinates; positions given as vectors are truncated toward zero.
// Rectangles include both corners and are clipped to the grid; a start or goal outside the grid
// finds no path. Main thread only: the map owns the single instance and forwards to it.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <vector>

#include "core/base/Vector.h"

class KAStart {
public:
    // Search states of a node. Blocking is the separate flag `blocked`, so a search that starts
    // on a blocked cell leaves the cell blocked.
    static constexpr int kClosed = 0;
    static constexpr int kOpen = 1;
    static constexpr int kFree = 3;

    struct node {
        int x = 0;
        int y = 0;
        int g = 0;
        int h = 0;
        int f = 0;
        std::shared_ptr<node> parent;
        int state = kFree;
        bool blocked = false;
        // Tag of the first blocker still recorded; -1 none.
        int owner = -1;
        int occupants = 0;
        int extraCost = 0;
    };

    // The cell size is accepted for the map's sake and not used.
    KAStart(VR50::TVec2 gridSize, VR50::TVec2 cellSize);
    virtual ~KAStart();
    KAStart(const KAStart&) = delete;
    KAStart& operator=(const KAStart&) = delete;

    // True outside the grid and for a blocked cell.
    bool isBlocked(int x, int y) const;
    // The owner tag; 3 outside the grid (never stored).
    int getCellOwner(int x, int y) const;
    void setExtraCost(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, int cost);
    // Blocks every cell: one more occupant each, the owner tag kept when one is recorded.
    void blockCells(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, int owner);
    // One occupant fewer each; a cell left with none, or any cell when forced, becomes free.
    void releaseCells(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, bool force);
    // Cells from the start's to the goal's, both included. Empty when the goal cell is blocked or
    // either point lies outside the grid; only the goal cell when the goal cannot be reached.
    std::list<VR50::TVec2> findPath(VR50::TVec2 start, VR50::TVec2 goal);

    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    bool isInside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    // The node of a cell inside the grid; empty outside.
    std::shared_ptr<const node> getNode(int x, int y) const;

private:
    using OpenList = std::multimap<int, std::shared_ptr<node>>;

    // Calls visit(node) for every cell of the rectangle that lies in the grid.
    template <class Visit>
    void forEachCell(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, Visit visit);
    void reopen(const std::shared_ptr<node>& n);

    int width_ = 0;
    int height_ = 0;
    // Column x holds the nodes of rows 0 .. height - 1.
    std::vector<std::vector<std::shared_ptr<node>>> nodes_;
    OpenList open_;
};
