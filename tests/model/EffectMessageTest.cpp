// Effects and the effect message: the factory's precedence, reading and writing each class's
// parts, next-pass chains and the texture look-up beside the 3D file.
#include "ModelTestSupport.h"
#include "assets/AssetTestSupport.h"
#include "p3d/effect.pb.h"
#include "platform/model/Effect3d.h"
#include "platform/render/Effect.h"
#include "platform/texture/Texture.h"

namespace VR50::model_test {
namespace {

// Tests count this text in the log to tell a refused effect from a message that simply names no
// effect.
constexpr const char* kBasicLine =
    "An un-subclassed TBasicEffect was found in the p3d file.  TBasicEffects cannot be "
    "instantiated.";

class EffectMessages : public ::testing::Test {
protected:
    // Built anew for each test, so a test may expect an absolute number of log lines as long as it
    // counts from its own start.
    test::TAssetFolder folder_;
};

TEST_F(EffectMessages, FactoryPrecedence) {
    // One bit for each part of the message, so a case can combine them with |.
    enum Part { kAbstract = 1, kBasic = 2, k2d = 4, k3d = 8, kToon = 16, kInking = 32, kNext = 64 };
    struct Case {
        int parts;
        const char* className;  // null: no effect
        bool logged;
    };
    // The order that comes out is inking, toon, 3D, 2D, basic, abstract. Basic ranks above
    // abstract although it yields no effect: abstract alone gives a TEffect, but basic with
    // abstract is refused and logged. A next pass does not count as a part, so a message holding
    // nothing else gives null without a log line.
    const Case cases[] = {
        {kInking | k3d | kBasic | kAbstract, "TInkingEffect", false},
        {kInking, "TInkingEffect", false},
        {kToon | k3d | kAbstract, "TToonShadingEffect", false},
        {kToon | kInking, "TInkingEffect", false},
        {k3d | k2d | kBasic, "T3dEffect", false},
        {k2d | kBasic | kAbstract, "T2dEffect", false},
        {k2d, "T2dEffect", false},
        {kBasic, nullptr, true},
        {kBasic | kAbstract, nullptr, true},
        {kAbstract, "TEffect", false},
        {kNext, nullptr, false},
        {0, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parts);
        VrProtoBuf::Effect message;
        // Calling mutable_ marks a part as present even if nothing is set in it, and presence is
        // all the factory's choice depends on here.
        if (c.parts & kAbstract) message.mutable_abstract();
        if (c.parts & kBasic) message.mutable_basic();
        if (c.parts & k2d) message.mutable_effect2d();
        if (c.parts & k3d) message.mutable_effect3d();
        if (c.parts & kToon) message.mutable_toon_shading();
        if (c.parts & kInking) message.mutable_inking();
        if (c.parts & kNext) message.mutable_next_pass()->mutable_abstract();
        // The log keeps growing from case to case, so each case compares against its own starting
        // count.
        const int before = folder_.CountLines(kBasicLine);
        TEffectHandle effect = TEffect::CreateFromMessage("models/tree", message);
        if (c.className == nullptr) {
            EXPECT_FALSE(effect);
        } else {
            // Stops here on null, since the next line dereferences the effect.
            ASSERT_TRUE(effect);
            EXPECT_STREQ(effect->GetClassName(), c.className);
        }
        EXPECT_EQ(folder_.CountLines(kBasicLine), before + (c.logged ? 1 : 0));
    }
}

TEST_F(EffectMessages, AbsentSettingsReadAsUndefined) {
    VrProtoBuf::Effect message;
    // The part is present but its fields are not: flags then read as false and modes as -1, not as
    // the defaults a newly built effect has.
    message.mutable_abstract();
    TEffectHandle effect = TEffect::CreateFromMessage("x", message);
    ASSERT_TRUE(effect);
    EXPECT_FALSE(effect->GetDepthWrite());
    EXPECT_FALSE(effect->GetDepthTest());
    EXPECT_FALSE(effect->GetColorWrite());
    EXPECT_EQ(effect->GetBlendMode(), -1);
    EXPECT_EQ(effect->GetCullMode(), -1);
    EXPECT_TRUE(effect->GetAlphaWrite());  // not in the file
    EXPECT_EQ(effect->GetAlphaRef(), 1);

    message.mutable_abstract()->set_blend_mode(VrProtoBuf::BLEND_OPAQUE);
    effect = TEffect::CreateFromMessage("x", message);
    EXPECT_EQ(effect->GetBlendMode(), kBlendOpaque);
    EXPECT_EQ(effect->GetAlphaRef(), 1);  // stored as read
    // The setter ties the alpha reference to the blend mode and the reader does not: opaque from
    // the message left it at 1, opaque through the setter makes it 0.
    effect->SetBlendMode(kBlendOpaque);
    EXPECT_EQ(effect->GetAlphaRef(), 0);

    VrProtoBuf::Effect inking;
    inking.mutable_inking();
    // The cast gives null for a missing effect and for one of another class, so a single assertion
    // covers both.
    auto ink = std::dynamic_pointer_cast<TInkingEffect>(TEffect::CreateFromMessage("x", inking));
    ASSERT_TRUE(ink);
    // An absent width reads as 0, unlike the 3 that a newly built TInkingEffect carries.
    EXPECT_EQ(ink->GetInkWidth(), 0.0f);
    EXPECT_EQ(ink->GetInkColor(), TColorF());
    EXPECT_EQ(ink->GetShadeMode(), -1);
}

TEST_F(EffectMessages, EnumerationTables) {
    // Each pair is the file's value, then the engine's. File value 1 stands for undefined, -1 in
    // the engine; the other blend modes differ by two, so 4 becomes 2 and goes back to 4.
    const int blend[][2] = {{1, -1}, {2, 0}, {3, 1}, {4, 2}, {5, 3}, {6, 4}};
    for (const auto& c : blend) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(TEffect::BlendModeFromMessage(c[0]), c[1]);
        EXPECT_EQ(TEffect::BlendModeToMessage(c[1]), c[0]);
    }
    // Writing these loses the mode: 5 is written as 1, which reads back as -1.
    EXPECT_EQ(TEffect::BlendModeToMessage(5), 1);  // the file cannot say 5 or 6
    EXPECT_EQ(TEffect::BlendModeToMessage(6), 1);
    // The same pairing for culling, but here the defined values differ by one: 2 becomes 1, and 4
    // becomes 3.
    const int cull[][2] = {{1, -1}, {2, 1}, {3, 2}, {4, 3}};
    for (const auto& c : cull) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(TEffect::CullModeFromMessage(c[0]), c[1]);
        EXPECT_EQ(TEffect::CullModeToMessage(c[1]), c[0]);
    }
}

TEST_F(EffectMessages, ChainOfThreePasses) {
    VrProtoBuf::Effect message;
    message.mutable_effect3d();
    VrProtoBuf::Effect* second = message.mutable_next_pass();
    second->mutable_effect2d();
    VrProtoBuf::Effect* third = second->mutable_next_pass();
    third->mutable_abstract()->set_blend_mode(VrProtoBuf::BLEND_ADDITIVE_ALPHA);
    // A refused pass becomes a null next pass and does not spoil the passes before it, so the walk
    // below stops after three and the log gains one line.
    third->mutable_next_pass()->mutable_basic();  // refused: the chain ends at the third

    TEffectHandle effect = TEffect::CreateFromMessage("x", message);
    ASSERT_TRUE(effect);
    std::vector<std::string> classes;
    for (TEffectHandle pass = effect; pass; pass = pass->GetNextPass()) {
        classes.push_back(pass->GetClassName());
    }
    EXPECT_EQ(classes, (std::vector<std::string>{"T3dEffect", "T2dEffect", "TEffect"}));
    EXPECT_EQ(effect->GetNextPass()->GetNextPass()->GetBlendMode(), kBlendAdditive);
    EXPECT_EQ(folder_.CountLines(kBasicLine), 1);
}

// Sets every field to something other than its default.
TEffectHandle MakeEffect(const std::string& kind) {
    // The kind must be one of the five class names tested below; another one would leave the
    // pointer null for the setters that follow.
    TEffectHandle effect;
    if (kind == "TEffect") effect = std::make_shared<TEffect>();
    if (kind == "T2dEffect") effect = T2dEffect::Create();
    if (kind == "T3dEffect" || kind == "TInkingEffect") {
        // Both branches convert to a pointer to T3dEffect, the base of TInkingEffect, so one run
        // of setters serves the two classes.
        auto e3d =
            kind == "T3dEffect" ? std::make_shared<T3dEffect>() : std::make_shared<TInkingEffect>();
        TMaterial material;
        material.diffuse = TColorF(1.0f, 0.5f, 0.0f, 1.0f);
        material.emissive = TColorF(0.2f, 0.2f, 0.2f, 0.0f);
        material.power = 12.5f;
        e3d->SetMaterial(material);
        e3d->SetShadeMode(1);
        e3d->SetLightingColor(TColorF(0.0f, 0.0f, 1.0f, 1.0f), true);
        effect = e3d;
    }
    if (kind == "TToonShadingEffect") effect = std::make_shared<TToonShadingEffect>();
    effect->SetBlendMode(kBlendMultiply);
    effect->SetCullMode(kCullClockwise);
    effect->SetDepthTest(true);
    effect->SetDepthWrite(false);
    effect->SetColorWrite(false);
    // TEffect and TToonShadingEffect have no basic part, so the cast gives null and the filter and
    // address modes are left out for them.
    if (auto* basic = dynamic_cast<TBasicEffect*>(effect.get())) {
        basic->SetFilter(0);
        // U and V differ so that swapping them on the way out or in would show.
        basic->SetAddressModes(2, 1);
    }
    return effect;
}

TEST_F(EffectMessages, WriteThenReadGivesTheSameEffect) {
    for (const char* kind :
         {"TEffect", "T2dEffect", "T3dEffect", "TToonShadingEffect", "TInkingEffect"}) {
        SCOPED_TRACE(kind);
        TEffectHandle source = MakeEffect(kind);
        source->SetNextPass(MakeEffect("TEffect"));
        VrProtoBuf::Effect written;
        source->WriteMessage(written);
        VrProtoBuf::Effect message;
        // Going through the serialised bytes means the reader gets what the file format can carry,
        // not leftovers of the message object.
        ASSERT_TRUE(message.ParseFromString(written.SerializeAsString()));
        TEffectHandle read = TEffect::CreateFromMessage("x", message);
        ASSERT_TRUE(read);
        EXPECT_STREQ(read->GetClassName(), kind);
        EXPECT_EQ(read->GetBlendMode(), kBlendMultiply);
        EXPECT_EQ(read->GetCullMode(), kCullClockwise);
        EXPECT_TRUE(read->GetDepthTest());
        EXPECT_FALSE(read->GetDepthWrite());
        EXPECT_FALSE(read->GetColorWrite());
        EXPECT_EQ(read->GetAlphaRef(), 1);  // not in the file: the default comes back
        ASSERT_TRUE(read->GetNextPass());
        EXPECT_STREQ(read->GetNextPass()->GetClassName(), "TEffect");
        if (auto* basic = dynamic_cast<TBasicEffect*>(read.get())) {
            EXPECT_EQ(basic->GetFilter(), 0);
            EXPECT_EQ(basic->GetAddressU(), 2);
            EXPECT_EQ(basic->GetAddressV(), 1);
        }
        if (auto* e3d = dynamic_cast<T3dEffect*>(read.get())) {
            const auto& expected = static_cast<T3dEffect&>(*source);
            // Colours come back quantised to bytes.
            EXPECT_EQ(e3d->GetMaterial().diffuse.g, 127.0f / 255.0f);
            // A channel is scaled by 255 and cut, not rounded: green 0.5 gives 127.5 and is stored
            // as 127, while red 0.2 gives 51. The power is no colour, so it is compared unchanged.
            EXPECT_EQ(e3d->GetMaterial().emissive.r, 51.0f / 255.0f);
            EXPECT_EQ(e3d->GetMaterial().power, expected.GetMaterial().power);
            EXPECT_EQ(e3d->GetShadeMode(), 1);
            EXPECT_TRUE(e3d->UsesLightingColor());
            // Channels of exactly 0 and 1 survive the conversion to bytes, so this colour can be
            // compared whole.
            EXPECT_EQ(e3d->GetLightingColor(), TColorF(0.0f, 0.0f, 1.0f, 1.0f));
        }
    }
    // A plain basic effect writes a basic-only message, which the factory refuses.
    VrProtoBuf::Effect basic;
    TBasicEffect().WriteMessage(basic);
    EXPECT_FALSE(TEffect::CreateFromMessage("x", basic));
    // Shade mode 3 has no file value: written as 1, read back as -1.
    T3dEffect toon;
    toon.SetShadeMode(3);
    VrProtoBuf::Effect toonMessage;
    toon.WriteMessage(toonMessage);
    EXPECT_EQ(toonMessage.effect3d().shade_mode(), 1);
    auto back = std::dynamic_pointer_cast<T3dEffect>(TEffect::CreateFromMessage("x", toonMessage));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetShadeMode(), -1);
}

TEST_F(EffectMessages, InkingWritesItsPartsAndNoOwn3dField) {
    TInkingEffect ink;
    VrProtoBuf::Effect message;
    // The parts of the base classes go beside the inking part in the message, which is how the
    // reader finds them. The inking part has a 3D field of its own, and that one stays unset.
    ink.WriteMessage(message);
    EXPECT_TRUE(message.has_inking());
    EXPECT_TRUE(message.has_effect3d());
    EXPECT_TRUE(message.has_basic());
    EXPECT_TRUE(message.has_abstract());
    EXPECT_FALSE(message.inking().has_effect3d());
    EXPECT_EQ(message.inking().width(), 3.0f);
    EXPECT_EQ(message.inking().color().argb(), 0xFF000000u);
}

TEST_F(EffectMessages, TexturesAreLookedForBesideTheFileFirst) {
    TAssetManager manager;
    folder_.Write("models/bark.png", "not read");
    folder_.Write("leaf.png", "not read");
    folder_.Rescan();
    struct Case {
        const char* baseName;
        const char* textureName;
        const char* found;  // the name the texture was made from, or null
    };
    // The directory of the base name is tried first: "models/tree" with "bark.png" gives
    // "models/bark.png". "leaf.png" is not in models, so the bare name is used next, and a base
    // name without a directory leads straight there. A texture found nowhere leaves the effect
    // intact without one.
    const Case cases[] = {
        {"models/tree", "bark.png", "models/bark.png"},
        {"models/tree", "leaf.png", "leaf.png"},
        {"tree", "leaf.png", "leaf.png"},
        {"models/tree", "none.png", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.baseName) + " " + c.textureName);
        VrProtoBuf::Effect message;
        // The 2D part is needed because a message with a basic part alone would be refused, and
        // the texture name lives in the basic part.
        message.mutable_effect2d();
        message.mutable_basic()->set_texture_name(c.textureName);
        TEffectHandle effect = TEffect::CreateFromMessage(c.baseName, message);
        ASSERT_TRUE(effect);
        TTextureHandle texture = effect->GetTexture();
        EXPECT_EQ(bool(texture), c.found != nullptr);
        if (texture) {
            EXPECT_EQ(texture->GetName(), str(c.found));
        }
    }
}

}  // namespace
}  // namespace VR50::model_test
