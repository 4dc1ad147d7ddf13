// The time to bake a venue's scenery: every layer of the venue (built once from the game's
// asset tree) rendered into one 1024x768 render-target picture, as the map does after a level
// loads, when play starts, at nightfall and after a decoration swap. glFinish ends every bake,
// so the time includes the GPU's work (Mesa's llvmpipe on the offscreen driver).
//
//   build/release/bench/bench_venue_bake [--benchmark_filter=Venue/1]
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "FrameBench.h"
#include "core/assets/AssetManager.h"
#include "core/assets/RendererData.h"
#include "core/files/File.h"
#include "game/core/SceneLoader.h"
#include "game/entity/KEntityDisplay.h"
#include "game/garden/KMap.h"
#include "game/garden/VenueScenery.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameSpriteReBuild.h"
#include "game/sprite/KTextureMap.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/texture/D3DTextureData.h"
#include "platform/texture/Texture.h"

namespace {

using namespace VR50;

// The device, the asset tree and the catalogue, opened once for every benchmark.
bool Ready() {
    static const bool ready = [] {
        ClearPathTable();
        SetAssetsFolder(str(BLOOMRALLY_ASSETS_DIR));
        ScanFolder(str(BLOOMRALLY_ASSETS_DIR), str(""));
        if (!bench::OpenBenchDevice("venue bake bench")) return false;
        if (!TDxTextureData::ChooseFormats(0, d3d9::D3DDEVTYPE_HAL, d3d9::D3DFMT_X8R8G8B8)) {
            return false;
        }
        RegisterTextureAssetFactory();
        static std::unique_ptr<TAssetManager> assets = std::make_unique<TAssetManager>();
        // The general group and every venue's: the loading dialog would load one venue's.
        if (!KGameLibrary::getInstance()->loadAssetList("assets.csv", "")) return false;
        for (int venue = 1; venue <= 5; ++venue) {
            if (!KGameLibrary::getInstance()->loadAssetList("assets.csv",
                                                            str::Format("venue%d", venue))) {
                return false;
            }
        }
        SceneLoader::getInstance()->load("drawspecification.xml", true);
        return true;
    }();
    return ready;
}

bool WaitLoaded(const std::shared_ptr<TTexture>& texture) {
    for (int i = 0; texture && i < 4000 && texture->GetLoadState() == TAsset::kNotLoaded; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return texture && texture->GetLoadState() == TAsset::kLoaded;
}

void BM_BakeVenue(benchmark::State& state) {
    const int venue = int(state.range(0));
    if (!Ready()) {
        state.SkipWithError("no GL device or asset tree");
        return;
    }
    const auto page = std::dynamic_pointer_cast<KGameAssetMap>(
        KGameLibrary::getInstance()->getAsset(str::Format("map/venue%d", venue)));
    if (!page || !page->textureMap || !WaitLoaded(page->textureMap->getTexture())) {
        state.SkipWithError("venue page not loaded");
        return;
    }
    auto map = std::make_shared<KMap>(TVec2(0, 0), TVec2(35, 35), TVec2(40, 26));
    map->setUp();
    BuildVenueMap(map, venue);
    state.counters["layers"] = double(map->getSceneryRoot()->getChildren()->size());
    // The first bake uploads the venue's page; every later one finds it on the device.
    map->rebuildScenery();
    glFinish();
    for (auto _ : state) {
        map->rebuildScenery();
        glFinish();
        benchmark::DoNotOptimize(map->getSceneryPicture().get());
    }
}
BENCHMARK(BM_BakeVenue)->Name("Venue")->DenseRange(1, 5)->Unit(benchmark::kMillisecond);

}  // namespace
