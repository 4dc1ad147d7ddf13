#include "game/garden/KAStart.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kStepCost = 10;
constexpr int kTurnCost = 10;
// An open node takes a new parent only when that saves more than this: a fixed margin rather
// than the step cost, which keeps the first route on near ties.
constexpr int kReparentMargin = 20;
// Highest extra cost of one cell; a level file's walk costs run from 1 to 1000.
constexpr int kMaxExtraCost = 1000;

bool IsInsidePoint(const VR50::TVec2& p, int width, int height) {
    // Tested before truncation: -0.5 would truncate into column 0.
    return p.x >= 0.0f && p.y >= 0.0f && p.x < float(width) && p.y < float(height);
}

}  // namespace

KAStart::KAStart(VR50::TVec2 gridSize, VR50::TVec2 /*cellSize*/)
    : width_(int(gridSize.x)), height_(int(gridSize.y)) {
    if (width_ < 0) width_ = 0;
    if (height_ < 0) height_ = 0;
    nodes_.resize(size_t(width_));
    for (int x = 0; x < width_; ++x) {
        auto& column = nodes_[size_t(x)];
        column.resize(size_t(height_));
        for (int y = 0; y < height_; ++y) {
            auto n = std::make_shared<node>();
            n->x = x;
            n->y = y;
            column[size_t(y)] = std::move(n);
        }
    }
}

KAStart::~KAStart() = default;

bool KAStart::isBlocked(int x, int y) const {
    if (!isInside(x, y)) return true;
    return nodes_[size_t(x)][size_t(y)]->blocked;
}

int KAStart::getCellOwner(int x, int y) const {
    if (!isInside(x, y)) return 3;
    return nodes_[size_t(x)][size_t(y)]->owner;
}

std::shared_ptr<const KAStart::node> KAStart::getNode(int x, int y) const {
    if (!isInside(x, y)) return nullptr;
    return nodes_[size_t(x)][size_t(y)];
}

template <class Visit>
void KAStart::forEachCell(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, Visit visit) {
    // Fractional corners step by whole cells from the top-left one, as the callers' object
    // rectangles expect; cells that fall outside the grid are skipped, never written. The steps
    // are counted in whole numbers and only over the grid: a float counter stops moving at
    // 2^24, so a far corner from data once made this loop forever.
    struct Steps {
        double first = 0;  // the first step k of from + k worth taking
        int count = 0;
    };
    const auto steps = [](float from, float to, int size) {
        Steps out;
        // Steps before from + k can reach cell 0 (int() truncates toward zero) or after it has
        // passed the last cell are not taken; NaN and infinite corners take none.
        const double lowest = std::max(0.0, std::floor(-double(from)) - 1.0);
        const double highest =
            std::min(std::floor(double(to) - double(from)), double(size) + 1.0 - double(from));
        if (!(highest >= lowest) || !std::isfinite(highest)) return out;
        out.first = lowest;
        out.count = int(std::min(highest - lowest, double(size) + 2.0)) + 1;
        return out;
    };
    const Steps xs = steps(topLeft.x, bottomRight.x, width_);
    const Steps ys = steps(topLeft.y, bottomRight.y, height_);
    const auto cell = [](float from, const Steps& s, int i) {
        const double at = double(from) + s.first + double(i);
        return at > -1.0 && at < 1e6 ? int(at) : -1;
    };
    for (int i = 0; i < xs.count; ++i) {
        const int x = cell(topLeft.x, xs, i);
        if (x < 0 || x >= width_) continue;
        for (int j = 0; j < ys.count; ++j) {
            const int y = cell(topLeft.y, ys, j);
            if (y < 0 || y >= height_) continue;
            visit(*nodes_[size_t(x)][size_t(y)]);
        }
    }
}

void KAStart::setExtraCost(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, int cost) {
    // Bounded so that a path's summed cost stays far from an int's end.
    const int bounded = std::clamp(cost, 0, kMaxExtraCost);
    forEachCell(topLeft, bottomRight, [bounded](node& n) { n.extraCost = bounded; });
}

void KAStart::blockCells(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, int owner) {
    forEachCell(topLeft, bottomRight, [owner](node& n) {
        n.blocked = true;
        ++n.occupants;
        if (n.owner == -1) n.owner = owner;
    });
}

void KAStart::releaseCells(VR50::TVec2 topLeft, VR50::TVec2 bottomRight, bool force) {
    forEachCell(topLeft, bottomRight, [force](node& n) {
        --n.occupants;
        if (n.occupants <= 0 || force) {
            n.blocked = false;
            n.state = kFree;
            n.occupants = 0;
            n.owner = -1;
        }
    });
}

void KAStart::reopen(const std::shared_ptr<node>& n) {
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (it->second == n) {
            open_.erase(it);
            break;
        }
    }
    if (open_.empty() || n->f <= open_.begin()->first) {
        // A hint at the front puts the entry before every entry of an equal key.
        open_.emplace_hint(open_.begin(), n->f, n);
    } else {
        open_.emplace(n->f, n);
    }
}

std::list<VR50::TVec2> KAStart::findPath(VR50::TVec2 start, VR50::TVec2 goal) {
    std::list<VR50::TVec2> path;
    if (!IsInsidePoint(start, width_, height_) || !IsInsidePoint(goal, width_, height_)) {
        return path;
    }
    const int gx = int(goal.x);
    const int gy = int(goal.y);
    if (nodes_[size_t(gx)][size_t(gy)]->blocked) return path;

    for (auto& column : nodes_) {
        for (auto& n : column) {
            n->state = kFree;
            n->parent.reset();
        }
    }
    open_.clear();

    std::shared_ptr<node> current = nodes_[size_t(int(start.x))][size_t(int(start.y))];
    current->state = kOpen;
    current->g = 0;
    current->h = 0;
    current->f = 0;
    open_.emplace(0, current);

    while (!(current->x == gx && current->y == gy) && !open_.empty()) {
        current = open_.begin()->second;
        open_.erase(open_.begin());
        current->state = kClosed;
        const int cx = current->x;
        const int cy = current->y;
        const std::shared_ptr<node>& from = current->parent;
        const bool enteredVertically = from && from->x == cx;
        const bool enteredHorizontally = from && from->y == cy;
        // Row by row, then column by column: above, left, right, below. The tie order of the
        // open list keeps that order among equal costs.
        for (int ny = cy - 1; ny <= cy + 1; ++ny) {
            for (int nx = cx - 1; nx <= cx + 1; ++nx) {
                if (!isInside(nx, ny) || (nx != cx && ny != cy)) continue;
                const std::shared_ptr<node>& next = nodes_[size_t(nx)][size_t(ny)];
                if (next->state == kClosed || next->blocked) continue;
                int cost = kStepCost + next->extraCost;
                if ((enteredVertically && nx != cx) || (enteredHorizontally && ny != cy)) {
                    cost += kTurnCost;
                }
                if (next->state == kFree) {
                    next->state = kOpen;
                    next->parent = current;
                    next->g = current->g + cost;
                    next->h = kStepCost * (std::abs(gx - nx) + std::abs(gy - ny));
                    next->f = next->g + next->h;
                    open_.emplace(next->f, next);
                } else if (next->g > current->g + kReparentMargin) {
                    next->parent = current;
                    next->g = current->g + cost;
                    next->h = kStepCost * (std::abs(gx - nx) + std::abs(gy - ny));
                    next->f = next->g + next->h;
                    reopen(next);
                }
            }
        }
    }

    for (std::shared_ptr<node> n = nodes_[size_t(gx)][size_t(gy)]; n; n = n->parent) {
        path.emplace_front(float(n->x), float(n->y));
    }
    return path;
}
