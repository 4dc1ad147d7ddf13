// Particle throughput of a scripted effect: the peers' particle scene written as a Lua particle
// script (tests/particle_draw/fixtures/effect/peers_scene.lua) and run by TLuaParticleSystem (init
// and animation streams of compiled particle expressions), drawn through the 2D particle renderer.
// N live 8x8 soft dots (lifetime 2 s, emission just above N / 2 per second so the records stay
// full), colour fading over three colours, size from 1.5 to 0.5, spin rising from 0 to 3 rad/s,
// gravity, born in a 600x400 area around the window's centre, fixed steps of 1/60 s (16 or 17 ms,
// 50 ms per three steps). Follows the peers' frame protocol (offscreen SDL, no vsync, glFinish
// after every present, warm-up frames, then timed frames) and prints their RESULT line.
//
// Environment: PARTICLES (10000), WARMUP (30), FRAMES (300), MAX_SECONDS (5), MIN_FRAMES (30),
// SCRIPT (another effect script, a ".lua" file; PARTICLES is set as a global before it runs),
// UPDATE (1; 0 draws the prewarmed particles every frame without updating them: the frame of the
// draw alone, with the change tracking off, since every frame is then the same).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "FrameBench.h"
#include "core/assets/AssetManager.h"
#include "core/particles/LuaParticleSystem.h"
#include "oslayer/d3d9/d3d9.h"
#include "platform/render/Renderer.h"
#include "platform/sprite/ParticleDraw.h"
#include "platform/texture/TextureSurface.h"

using namespace VR50;
using namespace VR50::bench;

namespace {

// The peers' dot: white, alpha falling linearly to 0 at 4 px from the centre.
TTextureHandle MakeDot() {
    TSurfaceTextureHandle t = TSurfaceTexture::Create(8, 8, true, kTextureManaged, true, false);
    if (!t) return nullptr;
    uint32_t* pixels = nullptr;
    uint32_t row = 0;
    if (!t->Lock(&pixels, &row, kLockWriteOnly)) return nullptr;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const float dx = float(x) - 3.5f;
            const float dy = float(y) - 3.5f;
            const float a = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / 4.0f);
            pixels[size_t(y) * row + x] = uint32_t(a * 255.0f + 0.5f) << 24 | 0x00FFFFFFu;
        }
    }
    t->Unlock();
    return t;
}

// Steps of 1/60 s in whole milliseconds: 17, 17, 16, ... (50 ms every three steps).
class TFixedSteps {
public:
    int Next() {
        const int ms = int(std::lround(double(step_ + 1) * 1000.0 / 60.0) -
                           std::lround(double(step_) * 1000.0 / 60.0));
        step_ = (step_ + 1) % 3;
        return ms;
    }

private:
    int step_ = 0;
};

}  // namespace

int main() {
    const int count = int(EnvNumber("PARTICLES", 10000));
    if (count <= 0) {
        std::printf("RESULT_ERROR PARTICLES must be positive\n");
        return 3;
    }

    const bool update = EnvNumber("UPDATE", 1) != 0;
    // Frames that do not change would be skipped by the change tracking.
    if (!update) setenv("VR50_D3D9_CHANGES", "0", 1);

    InstallParticleDraw();
    d3d9::IDirect3DDevice9* device = OpenBenchDevice("particles");
    if (device == nullptr) return 3;
    TRenderer* renderer = TRenderer::Instance();
    const TFrameProtocol protocol;

    auto assets = std::make_unique<TAssetManager>();
    TTextureHandle dot = MakeDot();
    if (!dot) {
        std::printf("RESULT_ERROR texture\n");
        return 3;
    }
    assets->AddAsset(str("dot"), dot, false);

    auto system = std::make_unique<TLuaParticleSystem>();
    char setup[64];
    std::snprintf(setup, sizeof(setup), "PARTICLES = %d", count);
    // The script file goes through the file layer as the game's effects do ("::" names a path
    // outside the assets).
    const char* scriptFile = std::getenv("SCRIPT");
    const str script =
        str("::") +
        str(scriptFile != nullptr && *scriptFile != '\0' ? scriptFile : VR50_PARTICLE_SCENE);
    if (!system->Load(str(setup)) || !system->Load(script)) {
        std::printf("RESULT_ERROR cannot load the script\n");
        return 3;
    }
    if (system->GetCollection().GetCapacity() != count || system->GetAnimStream().empty()) {
        std::printf("RESULT_ERROR the script set no particles or no animation\n");
        return 3;
    }

    // As the peers' prewarm: a lifetime of steps and ten more, so the records are full.
    TFixedSteps steps;
    for (int i = 0; i < 130; ++i) system->Update(steps.Next());

    const float origin[3] = {0.0f, 0.0f, 0.0f};
    auto frame = [&]() {
        if (update) system->Update(steps.Next());
        if (!renderer->BeginDraw()) return;
        device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        if (renderer->Begin2d()) {
            system->Draw(origin);
            renderer->End2d();
        }
        renderer->EndDraw(1);
        (void)device->Present(nullptr, nullptr, nullptr, nullptr);
    };

    RunWarmup(protocol, frame);
    double liveSum = 0.0;
    const TFrameTimes t = RunTimedFrames(protocol, [&] {
        frame();
        liveSum += system->GetParticleCount();
    });
    const int drawCalls = CountDrawCalls(device, frame);

    // Update alone (the script's Update, births and the animation pass), without the device.
    const int updateFrames = 60;
    const double updateStart = NowSeconds();
    for (int i = 0; i < updateFrames; ++i) system->Update(steps.Next());
    const double updateMs = (NowSeconds() - updateStart) * 1000.0 / updateFrames;

    std::printf(
        "RESULT name=particles_lua ms_per_frame=%.3f p50=%.3f p95=%.3f max=%.3f "
        "finish_wait_ms=%.3f frames=%d drawcalls=%d particles=%d live_mean=%.0f "
        "update_ms=%.3f update=%d engine=vireo\n",
        t.msPerFrame, t.p50, t.p95, t.max, t.finishWaitMs, t.frames, drawCalls, count,
        liveSum / t.frames, updateMs, update ? 1 : 0);
    std::fflush(stdout);

    system.reset();
    dot.reset();
    assets.reset();
    CloseBenchDevice();
    return 0;
}
