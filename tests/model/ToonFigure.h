// The toon-shaded bar figure: its shade ramp and surface texture written as PNG files into the
// test's assets folder, and the three frames every source of the figure (.p3d, .dae) must draw.
#pragma once

#include <chrono>
#include <thread>

#include "BarFigure.h"
#include "platform/model/Effect3d.h"
#include "platform/texture/Texture.h"
#include "support/Waiting.h"

namespace VR50::model_test {

inline constexpr const char* kRampName = "figures/ramp.png";
inline constexpr const char* kSurfaceName = "figures/surface.png";

inline bool WaitForTexture(const TTextureHandle& texture) {
    (void)test_support::WaitUntil(
        [&] { return !texture || texture->GetLoadState() != TAsset::kNotLoaded; });
    return texture && texture->GetLoadState() == TAsset::kLoaded;
}

class ToonFigureFrames : public FigureFrames {
protected:
    void SetUp() override {
        FigureFrames::SetUp();
        // Three shade bands across u (dark, middle, full) and a plain warm surface.
        d3d9test::Pixels ramp;
        ramp.width = 16;
        ramp.height = 4;
        for (unsigned i = 0; i < ramp.width * ramp.height; ++i) {
            const unsigned x = i % ramp.width;
            ramp.argb.push_back(x < 6 ? 0xFF505050u : (x < 12 ? 0xFFA8A8A8u : 0xFFFFFFFFu));
        }
        d3d9test::Pixels surface;
        surface.width = surface.height = 8;
        surface.argb.assign(64, 0xFFF0A040u);
        folder_.Write(kRampName, "");
        folder_.Write(kSurfaceName, "");
        ASSERT_TRUE(d3d9test::WritePng(AssetPath(kRampName), ramp));
        ASSERT_TRUE(d3d9test::WritePng(AssetPath(kSurfaceName), surface));
        folder_.Rescan();
    }

    std::string AssetPath(const char* name) const {
        return std::string(GetAssetsFolder().c_str()) + "/" + name;
    }

    // Draws the model at 0, 500 and 1000 ms of the animation with one light from the upper left
    // and compares each frame with its reference: the bar upright, bent 45 and 90 degrees.
    void ExpectFramesMatch(TModel& model, const std::shared_ptr<TAnimation>& animation) {
        ASSERT_TRUE(animation);
        ASSERT_FALSE(model.GetMeshData().IsEmpty());
        TModel::TMeshDataList& entries = model.GetMeshData();
        for (auto it = entries.Begin(); it != entries.End(); ++it) {
            auto toon = std::dynamic_pointer_cast<TToonShadingEffect>(it->effect);
            ASSERT_TRUE(toon);
            ASSERT_TRUE(WaitForTexture(toon->GetShadeTexture()));
            ASSERT_TRUE(WaitForTexture(toon->GetTexture()));
        }
        clock_ = TClock::Create();
        (void)clock_->Pause();
        clock_->SetTime(0);
        (void)instances_.Clear();
        ASSERT_TRUE(instances_.PushBack(std::make_shared<TAnimationInstance>(animation, clock_)));

        TLight sun;
        sun.direction = TVec3(0.3f, -0.3f, 1.0f);
        sun.direction.Normalize();
        renderer_->GetData()->GetLights().push_back(sun);
        const TMat4 rendererWorld;
        const struct {
            int ms;
            const char* reference;
        } frames[] = {{0, "toon_figure_0"}, {500, "toon_figure_500"}, {1000, "toon_figure_1000"}};
        for (const auto& frame : frames) {
            SCOPED_TRACE(frame.reference);
            const d3d9test::Pixels pixels = DrawAt(model, frame.ms, rendererWorld);
            d3d9test::ExpectMatchesReference(pixels, frame.reference, 6, 12);
            // The lower half never moves: ink on its left side, the lit band in its middle.
            EXPECT_LT(d3d9test::Channel(pixels.At(42, 56), 16), 0x30);
            EXPECT_GT(d3d9test::Channel(pixels.At(48, 56), 16), 0xC0);
            // The upper half stands on the centre line, then has left it.
            if (frame.ms != 500) {
                EXPECT_EQ(pixels.At(48, 32) == 0xFF203040u, frame.ms == 1000);
            }
        }
        renderer_->GetData()->GetLights().clear();
    }
};

}  // namespace VR50::model_test
