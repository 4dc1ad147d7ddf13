// What the 3D effects' Apply writes into the renderer's pending state (no device involved).
#include <gtest/gtest.h>

#include <memory>

#include "core/assets/RendererData.h"
#include "core/files/Settings.h"
#include "platform/model/Effect3d.h"
#include "platform/render/RendererImpl.h"

namespace VR50 {
namespace {

// The range doubles as the light's label: PendingRanges reads it back, so the lights of one case
// carry different values.
TLight LightWithRange(float range, bool enabled = true) {
    TLight light;
    light.range = range;
    light.enabled = enabled;
    return light;
}

class Effect3dApply : public ::testing::Test {
protected:
    // Destroyed by hand, in reverse order of construction: left to the fixture's own destructor,
    // both objects would go after ClearSettings, and what they write into the settings would reach
    // the next test.
    void TearDown() override {
        implOwner_.reset();
        dataOwner_.reset();
        ClearSettings();  // closing the framework sets "shutdown"
    }

    // Keeps the slot order, so a comparison checks which lights were taken and in what sequence.
    std::vector<float> PendingRanges() const {
        std::vector<float> ranges;
        for (const TLight& light : impl_.GetRequestedState().lights) ranges.push_back(light.range);
        return ranges;
    }

    std::unique_ptr<TRendererData> dataOwner_ = std::make_unique<TRendererData>();
    std::unique_ptr<TRendererImpl> implOwner_ = std::make_unique<TRendererImpl>();
    // These references point into the owners above, which must be declared first because members
    // initialise in declaration order. They dangle once TearDown has reset the owners.
    TRendererData& data_ = *dataOwner_;
    TRendererImpl& impl_ = *implOwner_;
};

TEST_F(Effect3dApply, LightSlots) {
    struct Case {
        const char* name;
        std::vector<TLight> own;
        std::vector<TLight> scene;
        std::vector<float> slots;  // ranges of the pending lights after Apply
    };
    // The effect's own lights come first and the scene fills what is left of four slots: 2 own and
    // 5 scene lights give 1, 2, 10, 11, and 12 to 14 are dropped. A disabled light takes no slot,
    // so own light 2 moves up to the first one.
    const Case cases[] = {
        {"none", {}, {}, {}},
        {"two own, five scene",
         {LightWithRange(1), LightWithRange(2)},
         {LightWithRange(10), LightWithRange(11), LightWithRange(12), LightWithRange(13),
          LightWithRange(14)},
         {1, 2, 10, 11}},
        {"disabled ones are skipped",
         {LightWithRange(1, false), LightWithRange(2)},
         {LightWithRange(10, false), LightWithRange(11)},
         {2, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        impl_.GetRequestedState().lights.clear();
        data_.GetLights() = c.scene;
        T3dEffect effect;
        for (size_t i = 0; i < c.own.size(); ++i) effect.SetLight(int(i), c.own[i]);
        EXPECT_TRUE(effect.Apply(&impl_, &data_));
        EXPECT_EQ(PendingRanges(), c.slots);
        EXPECT_EQ(impl_.GetRequestedState().shadingModel, 2);
        EXPECT_EQ(impl_.GetRequestedState().cullMode, kCullCounterClockwise);
        // No lighting colour was set on this effect, so the ambient comes from the renderer's
        // data.
        EXPECT_EQ(impl_.GetRequestedState().ambientColor, data_.GetAmbientColor());
    }
    // A toon effect fills at most three slots and leaves the ambient colour alone.
    impl_.GetRequestedState().lights.clear();
    data_.GetLights() = {LightWithRange(10), LightWithRange(11), LightWithRange(12),
                         LightWithRange(13)};
    // Set beforehand so that a toon Apply that wrote the ambient colour would show.
    impl_.SetAmbientColor(TColorF(0.5f, 0.5f, 0.5f, 1.0f));
    TToonShadingEffect toon;
    EXPECT_TRUE(toon.Apply(&impl_, &data_));
    EXPECT_EQ(PendingRanges(), (std::vector<float>{10, 11, 12}));
    EXPECT_EQ(impl_.GetRequestedState().ambientColor, TColorF(0.5f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ(impl_.GetRequestedState().shadingModel, 3);
    data_.GetLights().clear();
}

TEST_F(Effect3dApply, InkingTakesItsColourOnceAndLeavesTheGeometryToItsPass) {
    TInkingEffect ink;
    ink.SetShadeMode(2);
    (void)ink.HasChanged();
    EXPECT_FALSE(ink.Apply(&impl_, &data_));
    // Reading HasChanged clears its flag. The discarded call above removes what the set-up left;
    // the first Apply then changes the colours, while the second stores equal values and raises
    // nothing.
    EXPECT_TRUE(ink.HasChanged());  // material and lighting colour became the ink's
    EXPECT_FALSE(ink.Apply(&impl_, &data_));
    EXPECT_FALSE(ink.HasChanged());
    const TRenderStateCache& pending = impl_.GetRequestedState();
    EXPECT_EQ(pending.shadingModel, 1);  // flat, whatever the 3D settings say
    EXPECT_EQ(pending.cullMode, kCullNone);
    EXPECT_EQ(pending.material.diffuse, TColorF(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(pending.ambientColor, TColorF(0.0f, 0.0f, 0.0f, 1.0f));
}

TEST_F(Effect3dApply, ClonesShareTheNextPassAndCopyTheRest) {
    auto source = std::make_shared<T3dEffect>();
    source->SetNextPass(std::make_shared<TInkingEffect>());
    source->SetLight(1, LightWithRange(7));
    TEffectHandle copy = source->Clone();
    ASSERT_TRUE(copy);
    EXPECT_STREQ(copy->GetClassName(), "T3dEffect");
    // Compared by pointer: both effects hold the same pass object, so a change made to it through
    // one is seen through the other.
    EXPECT_EQ(copy->GetNextPass(), source->GetNextPass());
    EXPECT_EQ(static_cast<T3dEffect&>(*copy).GetLight(1).range, 7.0f);
    copy->SetBlendMode(kBlendOpaque);
    EXPECT_EQ(source->GetBlendMode(), kBlendNormal);
    EXPECT_TRUE(copy->IsKindOf(TBasicEffect::ClassId()));
    EXPECT_TRUE(TInkingEffect().IsKindOf(T3dEffect::ClassId()));
    EXPECT_FALSE(TToonShadingEffect().IsKindOf(TBasicEffect::ClassId()));
    EXPECT_TRUE(TToonShadingEffect().IsClass(TEffect::ClassId()));
}

}  // namespace
}  // namespace VR50
