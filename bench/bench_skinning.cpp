// CPU skinning throughput on one core: skinned vertices per millisecond, for normal vertices
// (position and normal, four influences) and colour vertices (position only), with the bone
// matrices recomputed every frame as a skinned model's draw does.
#include "core/model/Skeletal.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace VR50;

// Times skinning over generated vertices. Each benchmark builds its TFixture before the timed
// loop; an iteration then derives the bones from the world matrices and skins the vertices with
// them. That order matters, since the fixture's constructor fills the world matrices but not the
// bones. Once the loop ends, Report turns the iteration count into rates.
constexpr size_t kBones = 32;

struct TFixture {
    explicit TFixture(unsigned count) : influences(count), normal(count), color(count) {
        for (unsigned i = 0; i < count; ++i) {
            const float a = float(i) * 0.01f;
            normal[i].position = TVec3(std::cos(a), float(i % 100) * 0.02f, std::sin(a));
            normal[i].normal = TVec3(std::cos(a), 0.0f, std::sin(a));
            color[i].position = normal[i].position;
            for (int k = 0; k < 4; ++k) {
                // Steps of 7 give each vertex four different bones, wrapped below kBones: vertex
                // 30 gets 30, 5, 12 and 19.
                influences[i].bones[k] = uint16_t((i + unsigned(k) * 7) % kBones);
                influences[i].weights[k] = 0.25f;
            }
        }
        for (size_t b = 0; b < kBones; ++b) {
            // A unit quaternion holding the half angle, so bone b turns by b * 0.1 rad about y,
            // 3.1 rad for bone 31.
            TVec4 q(0.0f, std::sin(float(b) * 0.05f), 0.0f, std::cos(float(b) * 0.05f));
            QuaternionToMatrix(q, worlds[b]);
            worlds[b][1][3] = float(b) * 0.1f;
        }
        // The copies size the output arrays to count, as skinning gets only raw pointers.
        skinnedNormal = normal;
        skinnedColor = color;
    }
    std::vector<TSkinVertex> influences;
    std::vector<TNormalVertex> normal, skinnedNormal;
    std::vector<TColorVertex> color, skinnedColor;
    TMat4 worlds[kBones];
    TSkinBone bones[kBones];
};

void Report(benchmark::State& state, unsigned count) {
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    // kIsRate divides by seconds, hence the 1000: 500 runs of 10000 vertices in one second give
    // 5000 per millisecond.
    state.counters["vertices_per_ms"] = benchmark::Counter(
        double(state.iterations()) * count / 1000.0, benchmark::Counter::kIsRate);
}

void BM_SkinNormalVertices(benchmark::State& state) {
    const unsigned count = unsigned(state.range(0));
    TFixture f(count);
    for (auto _ : state) {
        for (size_t b = 0; b < kBones; ++b) UpdateSkinBone(f.bones[b], f.worlds[b]);
        SkinNormalVertices(f.influences.data(), f.normal.data(), f.skinnedNormal.data(), count,
                           f.bones, kBones);
        benchmark::DoNotOptimize(f.skinnedNormal.data());
        benchmark::ClobberMemory();
    }
    Report(state, count);
}
BENCHMARK(BM_SkinNormalVertices)->Arg(1000)->Arg(10000);

void BM_SkinColorVertices(benchmark::State& state) {
    const unsigned count = unsigned(state.range(0));
    TFixture f(count);
    for (auto _ : state) {
        for (size_t b = 0; b < kBones; ++b) UpdateSkinBone(f.bones[b], f.worlds[b]);
        SkinColorVertices(f.influences.data(), f.color.data(), f.skinnedColor.data(), count,
                          f.bones, kBones);
        // Makes the compiler treat the skinned output as used, so the work is not removed.
        benchmark::DoNotOptimize(f.skinnedColor.data());
        benchmark::ClobberMemory();
    }
    Report(state, count);
}
BENCHMARK(BM_SkinColorVertices)->Arg(1000)->Arg(10000);

}  // namespace
