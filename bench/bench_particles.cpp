// Particle throughput through the engine's 2D particle renderer: N live 8x8 soft dots (lifetime
// 2 s, a dying particle is reborn at once so the collection stays full), colour fading over three
// colours, size from 1.5 to 0.5, spin, gravity, born in a 600x400 area around the window's
// centre, fixed dt 1/60. Every frame updates the records and draws the collection with one
// T2dParticleRenderer::Draw. Follows the peers' frame protocol (offscreen SDL, no vsync,
// glFinish after every present, warm-up frames, then timed frames) and prints their RESULT line.
//
// Environment: PARTICLES (10000), WARMUP (30), FRAMES (300), MAX_SECONDS (5), MIN_FRAMES (30).
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FrameBench.h"
#include "core/ParticleCollection.h"
#include "core/ParticleRenderer.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/ParticleDraw.h"
#include "platform/Renderer.h"
#include "platform/RendererImpl.h"
#include "platform/TextureSurface.h"

using namespace VR50;
using namespace VR50::bench;

namespace {

constexpr float kLife = 2.0f;
constexpr float kDt = 1.0f / 60.0f;
constexpr float kPi = 3.14159265f;

// Members after the renderer's ten floats.
constexpr int kVelocity = 10;
constexpr int kAccel = 12;
constexpr int kAge = 14;
constexpr int kAngle = 15;
constexpr int kSpin = 16;
constexpr int kStride = 17;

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

class Simulation {
public:
    explicit Simulation(unsigned seed) : random_(seed) {}

    void Spawn(float* r, float age) {
        r[0] = 400.0f + (Unit() * 2.0f - 1.0f) * 300.0f;
        r[1] = 300.0f + (Unit() * 2.0f - 1.0f) * 200.0f;
        const float direction = Unit() * 2.0f * kPi;
        const float speed = 20.0f + Unit() * 100.0f;
        r[kVelocity] = std::cos(direction) * speed;
        r[kVelocity + 1] = std::sin(direction) * speed;
        r[kAccel] = 0.0f;
        r[kAccel + 1] = 40.0f + Unit() * 40.0f;
        r[kAge] = age;
        r[kAngle] = Unit() * 2.0f * kPi;
        r[kSpin] = Unit() * 3.0f;
        r[9] = 0.0f;
    }

    // One fixed step; the renderer's members (position, up, scale, colour) follow the state.
    static void Step(float* r) {
        r[kAge] += kDt;
        r[kVelocity] += r[kAccel] * kDt;
        r[kVelocity + 1] += r[kAccel + 1] * kDt;
        r[0] += r[kVelocity] * kDt;
        r[1] += r[kVelocity + 1] * kDt;
        r[kAngle] += r[kSpin] * kDt;
        Dress(r);
    }

    static void Dress(float* r) {
        static constexpr float kColours[3][4] = {
            {1.0f, 0.8f, 0.2f, 1.0f}, {1.0f, 0.2f, 0.1f, 0.6f}, {0.3f, 0.3f, 0.3f, 0.0f}};
        const float t = std::min(1.0f, r[kAge] / kLife);
        r[2] = std::sin(r[kAngle]);
        r[3] = -std::cos(r[kAngle]);
        r[4] = 1.5f + (0.5f - 1.5f) * t;
        const float s = t * 2.0f;
        const int i = std::min(1, int(s));
        const float f = s - float(i);
        for (int c = 0; c < 4; ++c) {
            r[5 + c] = kColours[i][c] + (kColours[i + 1][c] - kColours[i][c]) * f;
        }
    }

    float Unit() { return unit_(random_); }

private:
    std::mt19937 random_;
    std::uniform_real_distribution<float> unit_{0.0f, 1.0f};
};

}  // namespace

int main() {
    const int count = int(EnvNumber("PARTICLES", 10000));
    if (count <= 0) {
        std::printf("RESULT_ERROR PARTICLES must be positive\n");
        return 3;
    }

    InstallParticleDraw();
    d3d9::IDirect3DDevice9* device = OpenBenchDevice("particles");
    if (device == nullptr) return 3;
    TRenderer* renderer = TRenderer::Instance();
    const TFrameProtocol protocol;

    TTextureHandle dot = MakeDot();
    if (!dot) {
        std::printf("RESULT_ERROR texture\n");
        return 3;
    }
    auto particles = std::make_unique<T2dParticleRenderer>();
    particles->SetTexture(dot);

    // The collection filled once, ages spread over a lifetime as after the peers' prewarm.
    std::vector<float> buffer(size_t(count) * kStride);
    TParticleCollection collection;
    if (!collection.SetStorage(count, kStride, buffer.data())) {
        std::printf("RESULT_ERROR storage\n");
        return 3;
    }
    Simulation simulation(1);
    std::vector<float*> records;
    records.reserve(size_t(count));
    while (float* r = collection.TakeFreeRecord()) {
        std::copy(particles->GetDefaults(), particles->GetDefaults() + 10, r);
        simulation.Spawn(r, simulation.Unit() * kLife);
        Simulation::Dress(r);
        collection.AddLiveRecord(r);
        records.push_back(r);
    }

    const float origin[3] = {0.0f, 0.0f, 0.0f};
    auto frame = [&]() {
        for (float* r : records) {
            if (r[kAge] + kDt >= kLife) {
                simulation.Spawn(r, 0.0f);
                Simulation::Dress(r);
            } else {
                Simulation::Step(r);
            }
        }
        if (!renderer->BeginDraw()) return;
        device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        if (renderer->Begin2d()) {
            particles->Draw(origin, 1.0f, &collection.GetLiveList(), collection.GetCapacity());
            renderer->End2d();
        }
        renderer->EndDraw(1);
        (void)device->Present(nullptr, nullptr, nullptr, nullptr);
    };

    RunWarmup(protocol, frame);
    double liveSum = 0.0;
    const TFrameTimes t = RunTimedFrames(protocol, [&] {
        frame();
        liveSum += collection.GetCount();
    });
    const int drawCalls = CountDrawCalls(device, frame);

    std::printf(
        "RESULT name=particles_ps ms_per_frame=%.3f p50=%.3f p95=%.3f max=%.3f "
        "finish_wait_ms=%.3f frames=%d drawcalls=%d particles=%d live_mean=%.0f engine=vireo\n",
        t.msPerFrame, t.p50, t.p95, t.max, t.finishWaitMs, t.frames, drawCalls, count,
        liveSum / t.frames);
    std::fflush(stdout);

    particles.reset();
    collection.Reset();
    dot.reset();
    CloseBenchDevice();
    return 0;
}
