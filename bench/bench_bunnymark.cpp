// Bunnymark through the engine's renderer: N copies of a 26x37 sprite moving +-2 px per frame
// and bouncing off the edges of an 800x600 window, drawn in array order with one texture
// ("draw") or eight textures interleaved ("multi": sprite i uses texture i % 8). Follows the
// peers' frame protocol (offscreen SDL, no vsync, glFinish after every present, warm-up frames,
// then timed frames) and prints their RESULT line, so one harness times both.
//
// In "multi" the eight images go through the engine's texture atlas by default (ATLAS=1): they
// share one page, so the draw cache keeps them in one batch; ATLAS=0 draws eight loose textures.
// MAX_COUNT_MS=<budget> runs the peers' max_count.sh search instead, in this process: doubling
// from 1000 sprites until the mean frame time exceeds the budget, then bisection to 2 % (at least
// 100 sprites), at most 16 probes of 20 warm-up and up to 120 timed frames (3 s).
//
// Besides the peers' fields the line reports submit_ms (moving the sprites and drawing them into
// the draw cache) and cpu_ms (that plus EndDraw, which hands the batch to the device), per frame.
//
// Environment: BUNNIES (10000), MODE (draw|multi), ATLAS (1), MAX_COUNT_MS (unset), WARMUP (30),
// FRAMES (300), MAX_SECONDS (5), MIN_FRAMES (30), BUNNY_PNG (the peers' bunny.png; a generated
// sprite when it cannot be read).
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <stdlib.h>

#include "FrameBench.h"
#include "core/assets/AssetManager.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "core/image/DrawSpec.h"
#include "core/image/ImageCodec.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/texture/TextureAtlas.h"
#include "platform/texture/TextureSurface.h"

using namespace VR50;
using namespace VR50::bench;

namespace {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB
};

Image LoadBunny() {
    Image image;
    std::string path;
    if (const char* given = std::getenv("BUNNY_PNG")) {
        path = given;
    } else {
        path = __FILE__;
        path = path.substr(0, path.find_last_of('/')) +
               "/../../shared/bench-peers/love-bunnymark/bunny.png";
    }
    uint8_t* bytes = nullptr;
    bool alpha = false;
    if (LoadPngImage(("::" + path).c_str(), bytes, image.width, image.height, alpha)) {
        image.pixels.resize(size_t(image.width) * image.height);
        std::memcpy(image.pixels.data(), bytes, image.pixels.size() * 4);
        FreePngImage(bytes);
        return image;
    }
    // A stand-in of the same size: an opaque oval on a transparent background.
    std::fprintf(stderr, "bunnymark: %s not readable, using a generated sprite\n", path.c_str());
    image.width = 26;
    image.height = 37;
    image.pixels.assign(26 * 37, 0);
    for (int y = 0; y < 37; ++y) {
        for (int x = 0; x < 26; ++x) {
            const float dx = (x - 12.5f) / 13.0f;
            const float dy = (y - 18.0f) / 18.5f;
            if (dx * dx + dy * dy <= 1.0f) image.pixels[y * 26 + x] = 0xFFE0E0E0u;
        }
    }
    return image;
}

// The image with each channel scaled as the peers tint their eight textures.
Image Tinted(const Image& image, float r, float g, float b) {
    Image out = image;
    for (uint32_t& c : out.pixels) {
        const uint32_t cr = uint32_t(float((c >> 16) & 0xFF) * r);
        const uint32_t cg = uint32_t(float((c >> 8) & 0xFF) * g);
        const uint32_t cb = uint32_t(float(c & 0xFF) * b);
        c = (c & 0xFF000000u) | cr << 16 | cg << 8 | cb;
    }
    return out;
}

TTextureHandle MakeTexture(const Image& image) {
    TSurfaceTextureHandle t = TSurfaceTexture::Create(uint32_t(image.width), uint32_t(image.height),
                                                      true, kTextureManaged, true, false);
    if (!t) return nullptr;
    uint32_t* pixels = nullptr;
    uint32_t row = 0;
    if (!t->Lock(&pixels, &row, kLockWriteOnly)) return nullptr;
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(pixels + size_t(y) * row, image.pixels.data() + size_t(y) * image.width,
                    size_t(image.width) * 4);
    }
    t->Unlock();
    return t;
}

// The images as files of a scratch folder, gathered by an atlas onto one page; answers the
// proxies in the order of the images (empty when the build fails).
std::vector<TTextureHandle> MakeAtlasTextures(const std::vector<Image>& images,
                                              TTextureAtlasHandle& atlas) {
    std::vector<str> names;
    atlas = TTextureAtlas::Create(str(""));
    for (size_t i = 0; i < images.size(); ++i) {
        const Image& image = images[i];
        const str name = str::Format("user:bunny%d.png", int(i));
        if (!SavePngImage(name.c_str(), 1.0f, image.width, image.height, image.width * 4,
                          image.pixels.data())) {
            return {};
        }
        atlas->AddImage(name);
        names.push_back(name);
    }
    atlas->Finish(true);
    std::vector<TTextureHandle> proxies;
    for (const str& name : names) {
        TTextureHandle proxy = TTexture::Find(name);
        if (!proxy) return {};
        proxies.push_back(proxy);
    }
    return proxies;
}

struct Bunny {
    float x, y, vx, vy;
};

struct TScene {
    TRenderer* renderer;
    d3d9::IDirect3DDevice9* device;
    std::vector<TTextureHandle> textures;
    std::vector<Bunny> bunnies;
    TDrawSpec spec{TVec2(), 1.0f, 1.0f, kDrawExplicitCenter};  // top-left corner at the position

    // The peers' start: positions and speeds from a generator seeded with 1.
    void Place(int count) {
        std::mt19937 random(1);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        bunnies.assign(static_cast<size_t>(count), Bunny{});
        for (Bunny& b : bunnies) {
            b.x = unit(random) * kWidth;
            b.y = unit(random) * kHeight;
            b.vx = unit(random) * 4.0f - 2.0f;
            b.vy = unit(random) * 4.0f - 2.0f;
        }
    }

    // Per timed frame: the engine's own work (moving and drawing sprites into the draw cache),
    // and that plus handing the batch to the device (EndDraw), before present and glFinish.
    double submitSum = 0.0;
    double cpuSum = 0.0;

    void Frame() {
        const double start = NowSeconds();
        for (Bunny& b : bunnies) {
            b.x += b.vx;
            b.y += b.vy;
            if (b.x < 0 || b.x > kWidth) b.vx = -b.vx;
            if (b.y < 0 || b.y > kHeight) b.vy = -b.vy;
        }
        if (!renderer->BeginDraw()) return;
        device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        if (renderer->Begin2d()) {
            const size_t n = textures.size();
            for (size_t i = 0; i < bunnies.size(); ++i) {
                spec.transform[2][0] = bunnies[i].x;
                spec.transform[2][1] = bunnies[i].y;
                // Sprite i (counted from 1, as Lua counts) uses texture i % 8.
                textures[n == 1 ? 0 : (i + 1) % n]->Draw(spec);
            }
            renderer->End2d();
        }
        const double submitted = NowSeconds();
        renderer->EndDraw(1);
        const double ended = NowSeconds();
        submitSum += submitted - start;
        cpuSum += ended - start;
        (void)device->Present(nullptr, nullptr, nullptr, nullptr);
    }

    TFrameTimes Measure(int count, const TFrameProtocol& protocol) {
        Place(count);
        auto frame = [this] { Frame(); };
        RunWarmup(protocol, frame);
        submitSum = cpuSum = 0.0;
        return RunTimedFrames(protocol, frame);
    }
};

// The peers' max_count.sh: the largest count whose mean frame time holds the budget.
void SearchMaxCount(TScene& scene, const std::string& mode, double budget) {
    TFrameProtocol probe;
    probe.warmup = 20;
    probe.maxFrames = 120;
    probe.maxSeconds = 3;
    probe.minFrames = 20;
    int probes = 0;
    std::string trace;
    double msAtMax = -1.0;
    auto holds = [&](int n, double* ms) {
        ++probes;
        *ms = scene.Measure(n, probe).msPerFrame;
        char entry[48];
        std::snprintf(entry, sizeof entry, "%s%d:%.3f", trace.empty() ? "" : ",", n, *ms);
        trace += entry;
        return *ms <= budget;
    };
    int lo = 0;
    int hi = 0;
    double ms = 0.0;
    for (int n = 1000; probes < 16; n *= 2) {  // doubling
        if (!holds(n, &ms)) {
            hi = n;
            break;
        }
        lo = n;
        msAtMax = ms;
        if (n * 2 > 2000000) {
            hi = n * 2;
            break;
        }
    }
    while (probes < 16 && hi - lo > 100 && hi - lo > lo / 50) {  // bisection
        const int mid = (lo + hi) / 2;
        if (holds(mid, &ms)) {
            lo = mid;
            msAtMax = ms;
        } else {
            hi = mid;
        }
    }
    char atMax[32] = "NA";
    if (msAtMax >= 0.0) std::snprintf(atMax, sizeof atMax, "%.3f", msAtMax);
    std::printf(
        "RESULT name=bunnymark_max_%s max_bunnies=%d first_failing=%d budget_ms=%g probes=%d "
        "ms_at_max=%s atlas=%d engine=vireo trace=%s\n",
        mode.c_str(), lo, hi, budget, probes, atMax, scene.textures.size() > 1 ? 1 : 0,
        trace.c_str());
}

}  // namespace

int main() {
    const int count = int(EnvNumber("BUNNIES", 10000));
    const std::string mode = std::getenv("MODE") ? std::getenv("MODE") : "draw";
    const bool useAtlas = EnvNumber("ATLAS", 1) != 0 && mode == "multi";
    const double maxCountBudget = EnvNumber("MAX_COUNT_MS", 0);
    if (mode != "draw" && mode != "multi") {
        std::printf("RESULT_ERROR unknown MODE %s\n", mode.c_str());
        return 3;
    }

    d3d9::IDirect3DDevice9* device = OpenBenchDevice("bunnymark");
    if (device == nullptr) return 3;
    TScene scene{TRenderer::Instance(), device, {}, {}};

    // Scratch folder for the atlas's image files, removed at the end.
    std::string scratch = "/tmp/vr50_bunnymark_XXXXXX";
    std::unique_ptr<TAssetManager> assets;
    TTextureAtlasHandle atlas;
    const Image bunny = LoadBunny();
    if (mode == "draw") {
        scene.textures.push_back(MakeTexture(bunny));
    } else {
        std::vector<Image> images;
        for (int t = 0; t < 8; ++t) {
            images.push_back(Tinted(bunny, 0.5f + 0.5f * float(t % 2),
                                    0.5f + 0.5f * float((t / 2) % 2),
                                    0.5f + 0.5f * float((t / 4) % 2)));
        }
        if (useAtlas) {
            if (::mkdtemp(scratch.data()) == nullptr) {
                std::printf("RESULT_ERROR no scratch folder\n");
                return 3;
            }
            SetSpecialFolders(str(scratch.c_str()), str(""), str(""));
            RegisterTextureAssetFactory();
            assets = std::make_unique<TAssetManager>();
            scene.textures = MakeAtlasTextures(images, atlas);
        } else {
            for (const Image& image : images) scene.textures.push_back(MakeTexture(image));
        }
    }
    if (scene.textures.empty()) {
        std::printf("RESULT_ERROR texture\n");
        return 3;
    }
    for (const TTextureHandle& t : scene.textures) {
        if (!t) {
            std::printf("RESULT_ERROR texture\n");
            return 3;
        }
    }

    if (maxCountBudget > 0) {
        SearchMaxCount(scene, mode, maxCountBudget);
    } else {
        const TFrameTimes t = scene.Measure(count, TFrameProtocol());
        const double submitMs = scene.submitSum / t.frames * 1000.0;
        const double cpuMs = scene.cpuSum / t.frames * 1000.0;
        const int drawCalls = CountDrawCalls(device, [&scene] { scene.Frame(); });
        std::printf(
            "RESULT name=bunnymark_%s ms_per_frame=%.3f p50=%.3f p95=%.3f max=%.3f "
            "finish_wait_ms=%.3f frames=%d drawcalls=%d bunnies=%d atlas=%d submit_ms=%.3f "
            "cpu_ms=%.3f engine=vireo\n",
            mode.c_str(), t.msPerFrame, t.p50, t.p95, t.max, t.finishWaitMs, t.frames, drawCalls,
            count, useAtlas ? 1 : 0, submitMs, cpuMs);
    }
    std::fflush(stdout);

    scene.textures.clear();
    atlas.reset();
    assets.reset();
    CloseBenchDevice();
    if (useAtlas) {
        const std::string rm = "rm -rf '" + scratch + "'";
        (void)std::system(rm.c_str());
    }
    return 0;
}
