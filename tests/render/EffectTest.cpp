// Effects: change tracking, pass chains, copies, kinds and what Apply requests.
#include "RenderTestSupport.h"

namespace render_test {
namespace {

// Checks effects as holders of state: what the setters store, how the change flag is read, how
// passes chain, what a clone takes along and which kinds an effect answers to. Most tests need no
// renderer; the last one runs on the null device and looks at what Apply puts into the requested
// state. HasChanged clears the flag as it answers, along the chain of passes too, so the order of
// calls matters and a second call shows that the first one cleared it.
TEST(Effect, BlendModeSetsTheAlphaReferenceAndTheChangeFlag) {
    struct Case {
        int mode;
        int alphaRef;
        bool changed;
    };
    // One effect runs through the rows in order, so the changed column is relative to the row
    // before: opaque after opaque reports no change, while replace after opaque does, though both
    // use reference 0.
    const Case cases[] = {
        {kBlendAlpha, 1, false},  // the defaults already
        {kBlendOpaque, 0, true},          {kBlendOpaque, 0, false}, {kBlendReplace, 0, true},
        {kBlendAdditive, 1, true},        {kBlendDarken, 1, true},  {kBlendMultiply, 1, true},
        {kBlendAlphaAccumulate, 1, true},
    };
    TEffect effect;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        effect.SetBlendMode(c.mode);
        EXPECT_EQ(effect.GetBlendMode(), c.mode);
        EXPECT_EQ(effect.GetAlphaRef(), c.alphaRef);
        EXPECT_EQ(effect.HasChanged(), c.changed);
        EXPECT_FALSE(effect.HasChanged());
    }
}

TEST(Effect, AChangeAnywhereInTheChainIsReportedOnce) {
    auto first = std::make_shared<TEffect>();
    auto second = std::make_shared<TBasicEffect>();
    first->SetNextPass(second);
    EXPECT_TRUE(first->HasChanged());  // setting the pass is a change
    EXPECT_FALSE(first->HasChanged());
    second->SetFilter(0);
    // The change sits in the second pass but is asked for at the first; that one answer also
    // clears the second's flag, as checked below.
    EXPECT_TRUE(first->HasChanged());
    EXPECT_FALSE(first->HasChanged());
    EXPECT_FALSE(second->HasChanged());
}

TEST(Effect, ClonesShareTextureAndPassButNotTheSelfReference) {
    auto source = std::static_pointer_cast<T2dEffect>(T2dEffect::Create());
    auto pass = std::make_shared<TEffect>();
    source->SetNextPass(pass);
    source->SetBlendMode(kBlendMultiply);
    TEffectHandle copy = source->Clone();
    ASSERT_TRUE(copy);
    EXPECT_STREQ(copy->GetClassName(), "T2dEffect");
    EXPECT_EQ(copy->GetNextPass(), pass);
    EXPECT_EQ(copy->GetBlendMode(), kBlendMultiply);
    // Each object's weak self-reference must lead to its own owner; a copied one would hand out
    // the source in place of the clone.
    EXPECT_EQ(copy->weak_from_this().lock(), copy);
    EXPECT_EQ(source->weak_from_this().lock(), source);
    EXPECT_TRUE(copy->HasChanged());  // the change flag is copied too
    EXPECT_STREQ(std::make_shared<TBasicEffect>()->Clone()->GetClassName(), "TBasicEffect");
    EXPECT_STREQ(std::make_shared<TEffect>()->Clone()->GetClassName(), "TEffect");
}

TEST(Effect, Kinds) {
    struct Case {
        TEffectHandle effect;
        bool isEffect, isBasic, is2d;
    };
    const Case cases[] = {
        {std::make_shared<TEffect>(), true, false, false},
        {std::make_shared<TBasicEffect>(), true, true, false},
        {T2dEffect::Create(), true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect->GetClassName());
        EXPECT_EQ(c.effect->IsKindOf(TEffect::ClassId()), c.isEffect);
        EXPECT_EQ(c.effect->IsKindOf(TBasicEffect::ClassId()), c.isBasic);
        EXPECT_EQ(c.effect->IsKindOf(T2dEffect::ClassId()), c.is2d);
        // IsClass is no exact match here: the 2D effect answers true for its base TBasicEffect as
        // well.
        EXPECT_EQ(c.effect->IsClass(TBasicEffect::ClassId()), c.isBasic);
        EXPECT_FALSE(c.effect->IsKindOf(TAsset::ClassId()));
    }
}

TEST(Effect, ThreeDimensionalDefaults) {
    TBasicEffect basic;
    basic.Set3dDefaults();
    EXPECT_EQ(basic.GetCullMode(), kCullCounterClockwise);
    EXPECT_TRUE(basic.GetDepthTest());
    EXPECT_TRUE(basic.GetDepthWrite());
    EXPECT_EQ(basic.GetAddressU(), 1);
    EXPECT_EQ(basic.GetAddressV(), 1);
    TEffect plain;
    plain.Set3dDefaults();
    EXPECT_EQ(plain.GetCullMode(), kCullCounterClockwise);
}

TEST_F(NullDeviceRendererTest, ApplyWritesTheRequestedRecord) {
    TBasicEffect effect;
    effect.SetBlendMode(kBlendReplace);
    effect.SetColorWrite(false);
    effect.SetDepthWrite(true);
    effect.SetFilter(0);
    effect.SetAddressModes(2, 1);
    // Apply needs no open frame here; it fills in the requested record, and settings left alone,
    // such as the cull mode, arrive with their defaults.
    EXPECT_TRUE(effect.Apply(impl_, renderer_->GetData()));
    const TRenderStateCache& r = impl_->GetRequestedState();
    EXPECT_EQ(r.blendMode, kBlendReplace);
    EXPECT_EQ(r.alphaRef, 0u);
    EXPECT_EQ(r.colorWrite, 0);
    EXPECT_EQ(r.alphaWrite, 1);
    EXPECT_EQ(r.depthWrite, 1);
    EXPECT_EQ(r.depthTest, 0);
    EXPECT_EQ(r.cullMode, kCullNone);
    EXPECT_EQ(r.filter, 0);
    EXPECT_EQ(r.addressModes[0].u, 2);
    EXPECT_EQ(r.addressModes[0].v, 1);
}

}  // namespace
}  // namespace render_test
