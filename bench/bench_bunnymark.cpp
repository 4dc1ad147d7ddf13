// Bunnymark through the engine's renderer: N copies of a 26x37 sprite moving +-2 px per frame
// and bouncing off the edges of an 800x600 window, drawn in array order with one texture
// ("draw") or eight textures interleaved ("multi": sprite i uses texture i % 8). Follows the
// peers' frame protocol (offscreen SDL, no vsync, glFinish after every present, warm-up frames,
// then timed frames) and prints their RESULT line, so one harness times both.
//
// Environment: BUNNIES (10000), MODE (draw|multi), WARMUP (30), FRAMES (300), MAX_SECONDS (5),
// MIN_FRAMES (30), BUNNY_PNG (the peers' bunny.png; a generated sprite when it cannot be read).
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

#include "FrameBench.h"
#include "core/DrawSpec.h"
#include "core/ImageCodec.h"
#include "core/Settings.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/Renderer.h"
#include "platform/RendererImpl.h"
#include "platform/TextureSurface.h"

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
TTextureHandle MakeTexture(const Image& image, float r, float g, float b) {
    TSurfaceTextureHandle t = TSurfaceTexture::Create(uint32_t(image.width), uint32_t(image.height),
                                                      true, kTextureManaged, true, false);
    if (!t) return nullptr;
    uint32_t* pixels = nullptr;
    uint32_t row = 0;
    if (!t->Lock(&pixels, &row, kLockWriteOnly)) return nullptr;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint32_t c = image.pixels[size_t(y) * image.width + x];
            const uint32_t cr = uint32_t(float((c >> 16) & 0xFF) * r);
            const uint32_t cg = uint32_t(float((c >> 8) & 0xFF) * g);
            const uint32_t cb = uint32_t(float(c & 0xFF) * b);
            pixels[size_t(y) * row + x] = (c & 0xFF000000u) | cr << 16 | cg << 8 | cb;
        }
    }
    t->Unlock();
    return t;
}

struct Bunny {
    float x, y, vx, vy;
};

}  // namespace

int main() {
    const int count = int(EnvNumber("BUNNIES", 10000));
    const std::string mode = std::getenv("MODE") ? std::getenv("MODE") : "draw";
    if (mode != "draw" && mode != "multi") {
        std::printf("RESULT_ERROR unknown MODE %s\n", mode.c_str());
        return 3;
    }

    d3d9::IDirect3DDevice9* device = OpenBenchDevice("bunnymark");
    if (device == nullptr) return 3;
    TRenderer* renderer = TRenderer::Instance();
    const TFrameProtocol protocol;

    const Image bunny = LoadBunny();
    std::vector<TTextureHandle> textures;
    if (mode == "draw") {
        textures.push_back(MakeTexture(bunny, 1.0f, 1.0f, 1.0f));
    } else {
        for (int t = 0; t < 8; ++t) {
            textures.push_back(MakeTexture(bunny, 0.5f + 0.5f * float(t % 2),
                                           0.5f + 0.5f * float((t / 2) % 2),
                                           0.5f + 0.5f * float((t / 4) % 2)));
        }
    }
    for (const TTextureHandle& t : textures) {
        if (!t) {
            std::printf("RESULT_ERROR texture\n");
            return 3;
        }
    }

    std::mt19937 random(1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Bunny> bunnies(static_cast<size_t>(count));
    for (Bunny& b : bunnies) {
        b.x = unit(random) * kWidth;
        b.y = unit(random) * kHeight;
        b.vx = unit(random) * 4.0f - 2.0f;
        b.vy = unit(random) * 4.0f - 2.0f;
    }

    // Top-left corner at the position, as the peers draw.
    TDrawSpec spec(TVec2(), 1.0f, 1.0f, kDrawExplicitCenter);
    auto frame = [&]() {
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
                textures[n == 1 ? 0 : (i + 1) % n]->Draw(spec);
            }
            renderer->End2d();
        }
        renderer->EndDraw(1);
        (void)device->Present(nullptr, nullptr, nullptr, nullptr);
    };

    RunWarmup(protocol, frame);
    const TFrameTimes t = RunTimedFrames(protocol, frame);
    const int drawCalls = CountDrawCalls(device, frame);

    std::printf(
        "RESULT name=bunnymark_%s ms_per_frame=%.3f p50=%.3f p95=%.3f max=%.3f "
        "finish_wait_ms=%.3f frames=%d drawcalls=%d bunnies=%d engine=vireo\n",
        mode.c_str(), t.msPerFrame, t.p50, t.p95, t.max, t.finishWaitMs, t.frames, drawCalls,
        count);
    std::fflush(stdout);

    textures.clear();
    CloseBenchDevice();
    return 0;
}
