// An effect script run by the Lua particle system and drawn on the GL device: with the shared
// generator seeded and fixed update steps the frames are the same on every run, and the frames
// captured at fixed times match reference images.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/assets/AssetManager.h"
#include "core/particles/LuaParticleSystem.h"
#include "d3d9/d3d9_test_util.h"
#include "platform/sprite/ParticleDraw.h"
#include "platform/texture/TextureSurface.h"
#include "render/RenderTestSupport.h"

namespace render_test {
namespace {

using d3d9test::Pixels;

// A soft white 8x8 dot.
TTextureHandle MakeSpark() {
    TSurfaceTextureHandle t = TSurfaceTexture::Create(8, 8, true, kTextureManaged, true, true);
    if (!t) return nullptr;
    uint32_t* pixels = nullptr;
    uint32_t row = 0;
    if (!t->Lock(&pixels, &row, kLockWriteOnly)) return nullptr;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const float dx = float(x) - 3.5f;
            const float dy = float(y) - 3.5f;
            const float a = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / 4.0f);
            pixels[y * row + x] = uint32_t(a * 255.0f + 0.5f) << 24 | 0x00FFFFFFu;
        }
    }
    t->Unlock();
    return t;
}

class ParticleEffect : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        InstallParticleDraw();
        assets_ = std::make_unique<TAssetManager>();
        spark_ = MakeSpark();
        ASSERT_TRUE(spark_);
        assets_->AddAsset(str("spark"), spark_, false);
        // The peers' dot of bench_particles: the same pixels.
        assets_->AddAsset(str("dot"), spark_, false);
    }
    void TearDown() override {
        spark_.reset();
        assets_.reset();
        RendererTest::TearDown();
    }

    // Runs the effect in 20 ms steps and captures the frame after each of the given times.
    std::vector<Pixels> Run(const std::vector<int>& captureMs, TLuaParticleSystem& system) {
        const uint32_t seed[4] = {0x5eed, 1, 2, 3};
        GetParticleRandom().SeedArray(seed, 4);
        // "::" names a file-system path outside the assets.
        EXPECT_TRUE(system.Load(str("::" VR50_TEST_DIR "/fixtures/effect/sparks.lua")));
        std::vector<Pixels> frames;
        int now = 0;
        for (int at : captureMs) {
            while (now < at) {
                system.Update(20);
                now += 20;
            }
            const float origin[3] = {64, 80, 0};
            EXPECT_TRUE(renderer_->BeginDraw());
            device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF101018u, 1.0f, 0);
            EXPECT_TRUE(renderer_->Begin2d());
            system.Draw(origin);
            renderer_->End2d();
            renderer_->GetData()->FlushDrawCache();
            frames.push_back(d3d9test::ReadTarget(device_));
            renderer_->EndDraw(1);
        }
        return frames;
    }

    std::unique_ptr<TAssetManager> assets_;
    TTextureHandle spark_;
};

TEST_F(ParticleEffect, FramesAtFixedTimesMatchTheReferences) {
    const std::vector<int> times = {200, 600, 1200};
    TLuaParticleSystem system;
    const std::vector<Pixels> frames = Run(times, system);
    ASSERT_EQ(frames.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(times[i]);
        ASSERT_EQ(frames[i].width, uint32_t(kWidth));
        d3d9test::ExpectMatchesReference(frames[i],
                                         "effect_sparks_" + std::to_string(times[i]) + "ms", 3, 4);
    }
    // Emission stopped at 0.8 s and every spark lives 1 s: done before 2 s.
    EXPECT_FALSE(system.IsDone());
    for (int t = 1200; t < 2000; t += 20) system.Update(20);
    EXPECT_EQ(system.GetParticleCount(), 0u);
    EXPECT_TRUE(system.IsDone());
}

// The same seed and steps give the same pixels, whatever ran before.
TEST_F(ParticleEffect, SeededRunsRepeat) {
    TLuaParticleSystem first;
    const std::vector<Pixels> a = Run({400}, first);
    TLuaParticleSystem second;
    const std::vector<Pixels> b = Run({400}, second);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].argb, b[0].argb);
}

// The scene of bench_particles (10,000 dots over an 800x600 window) after the bench's prewarm of
// 130 steps of 1/60 s: the window's middle 128 x 96 pixels, about 500 overlapping dots of every
// age, against a reference image.
TEST_F(ParticleEffect, PeersSceneMatchesTheReference) {
    const uint32_t seed[4] = {0x5eed, 4, 5, 6};
    GetParticleRandom().SeedArray(seed, 4);
    TLuaParticleSystem system;
    ASSERT_TRUE(system.Load(str("PARTICLES = 10000")));
    ASSERT_TRUE(system.Load(str("::" VR50_TEST_DIR "/fixtures/effect/peers_scene.lua")));
    // Steps of 1/60 s in whole milliseconds, as the bench takes them: 17, 17, 16, ...
    static constexpr int kSteps[3] = {17, 17, 16};
    for (int i = 0; i < 130; ++i) system.Update(kSteps[i % 3]);
    EXPECT_GT(system.GetParticleCount(), 9000u);
    const float origin[3] = {float(kWidth / 2 - 400), float(kHeight / 2 - 300), 0};
    ASSERT_TRUE(renderer_->BeginDraw());
    device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    ASSERT_TRUE(renderer_->Begin2d());
    system.Draw(origin);
    renderer_->End2d();
    renderer_->GetData()->FlushDrawCache();
    const Pixels frame = d3d9test::ReadTarget(device_);
    renderer_->EndDraw(1);
    d3d9test::ExpectMatchesReference(frame, "peers_scene", 3, 4);
}

}  // namespace
}  // namespace render_test
