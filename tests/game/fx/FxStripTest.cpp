// The game's effect scripts from the built asset tree, drawn on the GL device: each effect runs
// in fixed 12 ms steps from a seeded generator and four frames at fixed times are laid side by
// side into a strip. Every strip is written out for viewing; two are compared with references.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/assets/AssetManager.h"
#include "core/assets/RendererData.h"
#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "core/particles/ParticleFunction.h"
#include "d3d9/d3d9_test_util.h"
#include "game/sprite/GameDeviceSupport.h"
#include "game/sprite/TFxSprite.h"
#include "game/sprite/TFxSpriteAnimTask.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/sprite/ParticleDraw.h"
#include "platform/texture/D3DTextureData.h"
#include "platform/texture/Texture.h"
#include "support/GlRenderer.h"

namespace {

using namespace VR50;

constexpr int kFrameW = 256;
constexpr int kFrameH = 192;
constexpr int kGap = 2;
constexpr uint32_t kLawn = 0xFF55894Fu;
const std::vector<int> kTimes = {150, 450, 900, 1500};

struct Effect {
    const char* script;
    const char* name;
    TVec2 emitter;
    bool flies;  // moved along a path by its transform, as the score star is
};

class FxStripTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearPathTable();
        SetAssetsFolder(str(BLOOMRALLY_ASSETS_DIR));
        ScanFolder(str(BLOOMRALLY_ASSETS_DIR), str(""));
        device_ = game_device::Open("fx strips", kFrameW, kFrameH);
        ASSERT_NE(device_, nullptr);
        renderer_ = TRenderer::Instance();
        InstallParticleDraw();
        manager_ = std::make_unique<TAssetManager>();
    }
    void TearDown() override {
        if (TFxSpriteAnimTask* task = TFxSpriteAnimTask::GetShared()) {
            (void)TFxSpriteAnimTask::GetTaskList().Remove(task);
            delete task;
        }
        manager_.reset();
        game_device::Close();
        ClearSettings();
        ClearPathTable();
    }

    // Where a flying effect is at t ms: an arc from the lower left to the upper right.
    static TVec2 Path(int t) {
        const float u = std::min(1.0f, float(t) / 1500.0f);
        return TVec2(30.0f + 196.0f * u, 160.0f - 120.0f * std::sin(3.1415927f * u * 0.5f));
    }

    // Draws the effect; with capture, on a cleared target that is read back.
    d3d9test::Pixels Draw(TFxSprite& fx, bool capture) {
        d3d9test::Pixels pixels;
        if (!renderer_->BeginDraw()) return pixels;
        device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, kLawn, 1.0f, 0);
        if (renderer_->Begin2d()) {
            fx.Draw(TDrawSpec(), -1);
            renderer_->End2d();
        }
        renderer_->GetData()->FlushDrawCache();
        if (capture) pixels = d3d9test::ReadTarget(device_);
        renderer_->EndDraw(1);
        return pixels;
    }

    d3d9test::Pixels Strip(const Effect& effect) {
        const std::shared_ptr<TFxSprite> fx = CreateTFxSprite(0, str(effect.script));
        EXPECT_EQ(fx->GetScriptName(), str(effect.script));
        const uint32_t seed[4] = {0xb100, 0x5eed, 7, 11};
        GetParticleRandom().SeedArray(seed, 4);
        fx->SetEmitterPosition(TVec3(effect.emitter.x, effect.emitter.y, 0.0f));
        d3d9test::Pixels strip;
        strip.width = uint32_t(kFrameW * 4 + kGap * 3);
        strip.height = uint32_t(kFrameH);
        strip.argb.assign(size_t(strip.width) * strip.height, 0xFFFFFFFFu);
        int now = 0;
        for (size_t i = 0; i < kTimes.size(); ++i) {
            while (true) {
                if (effect.flies) {
                    const TVec2 at = Path(now);
                    fx->GetDrawSpec().transform[2][0] = at.x;
                    fx->GetDrawSpec().transform[2][1] = at.y;
                }
                if (now >= kTimes[i]) break;
                // Drawn before every step, so the effect reads its current place.
                (void)Draw(*fx, false);
                fx->Step(TFxSpriteAnimTask::kStepMs);
                now += TFxSpriteAnimTask::kStepMs;
            }
            const d3d9test::Pixels frame = Draw(*fx, true);
            EXPECT_EQ(frame.width, uint32_t(kFrameW));
            if (frame.width != uint32_t(kFrameW)) return strip;
            for (int y = 0; y < kFrameH; ++y) {
                for (int x = 0; x < kFrameW; ++x) {
                    strip.argb[size_t(y) * strip.width + size_t(i) * (kFrameW + kGap) + x] =
                        frame.At(uint32_t(x), uint32_t(y));
                }
            }
        }
        return strip;
    }

    // Pixels of the strip's frame that differ from the lawn.
    static int Covered(const d3d9test::Pixels& strip, int frame) {
        int n = 0;
        for (int y = 0; y < kFrameH; ++y) {
            for (int x = 0; x < kFrameW; ++x) {
                const uint32_t c =
                    strip.argb[size_t(y) * strip.width + size_t(frame) * (kFrameW + kGap) + x];
                n += d3d9test::ColorDistance(c, kLawn) > 8 ? 1 : 0;
            }
        }
        return n;
    }

    d3d9::IDirect3DDevice9* device_ = nullptr;
    TRenderer* renderer_ = nullptr;
    std::unique_ptr<TAssetManager> manager_;
};

TEST_F(FxStripTest, EveryEffectDrawsAndTwoMatchTheirReferences) {
    const std::vector<Effect> effects = {
        {"fx/rain.lua", "rain", TVec2(-300, 0), false},
        {"fx/bees.lua", "bees", TVec2(128, 96), false},
        {"fx/dropleaf_fast.lua", "dropleaf_fast", TVec2(128, 110), false},
        {"fx/exp_goal_done.lua", "exp_goal_done", TVec2(128, 96), false},
        {"fx/perfume.lua", "perfume", TVec2(128, 170), false},
        {"fx/starscore.lua", "starscore", TVec2(0, 0), true},
        {"fx/startrail.lua", "startrail", TVec2(0, 0), true},
        {"fx/mainmenu/spraks_mainscreen.lua", "spraks_mainscreen", TVec2(128, 96), false},
        {"fx/wind.lua", "wind", TVec2(-200, -300), false},
        {"fx/windstrong.lua", "windstrong", TVec2(0, -150), false},
        {"fx/leaf.lua", "leaf", TVec2(128, 90), false},
        {"fx/taketoken.lua", "taketoken", TVec2(128, 96), false},
        {"fx/brasa.lua", "brasa", TVec2(128, 170), false},
        {"fx/brasas_wind.lua", "brasas_wind", TVec2(60, 150), false},
        {"fx/smoke_disaster_v5_stage1.lua", "smoke", TVec2(128, 180), false},
        {"fx/fengshui.lua", "fengshui", TVec2(128, 140), false},
        {"fx/win_expert.lua", "win_expert", TVec2(128, 80), false},
        {"fx/water_mainscreen.lua", "water_mainscreen", TVec2(60, 80), false},
        {"fx/mainmenu/spraks_pearl_mainscreen.lua", "spraks_pearl", TVec2(128, 96), false},
        {"fx/mainmenu/bees_mainscreen.lua", "bees_mainscreen", TVec2(128, 96), false},
        {"fx/mainmenu/mainscreen_leafs.lua", "mainscreen_leafs", TVec2(-300, 0), false},
        {"fx/win_expert_stars/win_expert_stars.lua", "win_expert_stars", TVec2(128, 96), false},
    };
    for (const Effect& effect : effects) {
        SCOPED_TRACE(effect.script);
        const d3d9test::Pixels strip = Strip(effect);
        const std::string out = ::testing::TempDir() + "fx_strip_" + effect.name + ".png";
        EXPECT_TRUE(d3d9test::WritePng(out, strip)) << out;
        // Something shows at one of the times (the wide effects start off-frame).
        EXPECT_GT(
            std::max({Covered(strip, 0), Covered(strip, 1), Covered(strip, 2), Covered(strip, 3)}),
            20);
        if (std::string(effect.name) == "rain" || std::string(effect.name) == "exp_goal_done") {
            d3d9test::ExpectMatchesReference(strip, std::string("fx_strip_") + effect.name, 3,
                                             int(strip.argb.size() / 200));
        }
    }
}

// The main menu's water plays over the fountain drawn on its hill (menu/mainmenu_bg.svg): jetted
// from the spout at the effect's position (250, 360), every drop stays over the basin and above
// its water (the basin's water: 32 px either side of x 250, its surface at y 397), and the
// effect ends before the menu lets it go, ten seconds after making it.
TEST_F(FxStripTest, TheMenuWaterFallsBackIntoTheFountainsBasin) {
    const std::shared_ptr<TFxSprite> fx = CreateTFxSprite(0, "fx/water_mainscreen.lua");
    const uint32_t seed[4] = {0xb100, 0x5eed, 7, 11};
    GetParticleRandom().SeedArray(seed, 4);
    // Placed and drawn once as the menu draws it (at its position) before its first step.
    fx->GetDrawSpec().transform[2][0] = 250.0f;
    fx->GetDrawSpec().transform[2][1] = 360.0f;
    (void)Draw(*fx, false);
    float left = 250, right = 250, top = 360, bottom = 360;
    uint32_t most = 0;
    int t = 0;
    for (; t < 10000 && !fx->GetParticleSystem().IsDone(); t += TFxSpriteAnimTask::kStepMs) {
        fx->Step(TFxSpriteAnimTask::kStepMs);
        most = std::max(most, fx->GetParticleSystem().GetParticleCount());
        // pPosition is the first member of a drop's record.
        fx->GetParticleSystem().GetCollection().WalkLive([&](float* r) {
            left = std::min(left, r[0]);
            right = std::max(right, r[0]);
            top = std::min(top, r[1]);
            bottom = std::max(bottom, r[1]);
            return true;
        });
    }
    EXPECT_GT(most, 20u);
    EXPECT_TRUE(fx->GetParticleSystem().IsDone()) << "still playing after " << t << " ms";
    EXPECT_GE(left, 250.0f - 32.0f);
    EXPECT_LE(right, 250.0f + 32.0f);
    EXPECT_LE(bottom, 397.0f) << "a drop falls through the water";
    EXPECT_GE(top, 330.0f);
}

// The rain stops with gActive = 0: no new drops, and it ends once the last one has landed.
TEST_F(FxStripTest, RainStopsWhenNoLongerActive) {
    const std::shared_ptr<TFxSprite> fx = CreateTFxSprite(0, "fx/rain.lua");
    (void)Draw(*fx, false);
    for (int t = 0; t < 1200; t += 12) fx->Step(12);
    const uint32_t raining = fx->GetParticleSystem().GetParticleCount();
    EXPECT_GT(raining, 200u);
    lua_State* state = fx->GetParticleSystem().GetScript()->GetState();
    lua_pushinteger(state, 0);
    lua_setglobal(state, "gActive");
    uint32_t last = raining;
    int t = 0;
    for (; t < 3000 && !fx->GetParticleSystem().IsDone(); t += 12) {
        fx->Step(12);
        const uint32_t count = fx->GetParticleSystem().GetParticleCount();
        EXPECT_LE(count, last);
        last = count;
    }
    EXPECT_TRUE(fx->GetParticleSystem().IsDone());
    // The longest-lived drop lands within 1.3 s.
    EXPECT_LT(t, 1400);
}

}  // namespace
