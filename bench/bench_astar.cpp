// A* searches on the game's largest walk grid (35 x 35 cells): items_per_second is searches per
// second. Each search resets every node, so the grid size sets a floor under every case.

#include <benchmark/benchmark.h>

#include <memory>

#include "core/base/Vector.h"
#include "game/garden/KAStart.h"

namespace {

using VR50::TVec2;

constexpr int kSize = 35;

std::unique_ptr<KAStart> MakeGrid() {
    return std::make_unique<KAStart>(TVec2(kSize, kSize), TVec2(40, 26));
}

// Garden-like obstacles: rows of beds with gaps at alternating ends, so a walk from the top to
// the bottom winds through every row.
void AddBeds(KAStart& grid) {
    for (int row = 3; row < kSize - 1; row += 4) {
        const bool gapLeft = (row / 4) % 2 == 0;
        const float left = gapLeft ? 3.0f : 0.0f;
        const float right = gapLeft ? float(kSize - 1) : float(kSize - 4);
        grid.blockCells(TVec2(left, float(row)), TVec2(right, float(row) + 1.0f), 1);
    }
}

void BM_AStarOpenCornerToCorner(benchmark::State& state) {
    auto grid = MakeGrid();
    for (auto _ : state) {
        auto path = grid->findPath(TVec2(0, 0), TVec2(kSize - 1, kSize - 1));
        benchmark::DoNotOptimize(path);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_AStarOpenCornerToCorner);

void BM_AStarWindingBeds(benchmark::State& state) {
    auto grid = MakeGrid();
    AddBeds(*grid);
    grid->setExtraCost(TVec2(10, 0), TVec2(20, 34), 30);  // a costly lawn across the middle
    for (auto _ : state) {
        auto path = grid->findPath(TVec2(17, 0), TVec2(17, kSize - 1));
        benchmark::DoNotOptimize(path);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_AStarWindingBeds);

void BM_AStarUnreachableGoal(benchmark::State& state) {
    // The whole grid is expanded before the search gives up: the worst case.
    auto grid = MakeGrid();
    grid->blockCells(TVec2(kSize - 3, kSize - 3), TVec2(kSize - 1, kSize - 3), 0);
    grid->blockCells(TVec2(kSize - 3, kSize - 2), TVec2(kSize - 3, kSize - 1), 0);
    for (auto _ : state) {
        auto path = grid->findPath(TVec2(0, 0), TVec2(kSize - 1, kSize - 1));
        benchmark::DoNotOptimize(path);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_AStarUnreachableGoal);

void BM_AStarShortWalk(benchmark::State& state) {
    // A typical click: a few cells away.
    auto grid = MakeGrid();
    AddBeds(*grid);
    for (auto _ : state) {
        auto path = grid->findPath(TVec2(10, 10), TVec2(14, 13));
        benchmark::DoNotOptimize(path);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_AStarShortWalk);

}  // namespace
