// The effect message slots of the base effect classes and the effect factory.
#include <string_view>

#include "core/base/Log.h"
#include "p3d/effect.pb.h"
#include "platform/model/Effect3d.h"
#include "platform/render/Effect.h"
#include "platform/texture/Texture.h"

namespace VR50 {

// ---- enumerations ----

int TEffect::BlendModeFromMessage(int value) {
    // Message values 2 to 6 become modes 0 to 4, so 5 reads as mode 3. Everything else, including
    // the 1 that the writer stores for an unknown mode, reads as -1.
    return value >= 2 && value <= 6 ? value - 2 : -1;
}

int TEffect::BlendModeToMessage(int mode) {
    // The inverse of the reader above: mode 3 is stored as 5. A mode outside 0 to 4 is stored as 1
    // and so comes back as -1.
    return mode >= 0 && mode <= 4 ? mode + 2 : 1;
}

int TEffect::CullModeFromMessage(int value) {
    // Cull modes count from 1, so the shift is one and not two as for blend modes: message 2 to 4
    // become modes 1 to 3.
    return value >= 2 && value <= 4 ? value - 1 : -1;
}

int TEffect::CullModeToMessage(int mode) {
    return mode >= 1 && mode <= 3 ? mode + 1 : 1;
}

namespace {

int FilterFromMessage(int value) {
    // Two filters only: message 2 is filter 0 and message 3 is filter 1.
    return value == 2 || value == 3 ? value - 2 : -1;
}

int FilterToMessage(int filter) {
    return filter == 0 || filter == 1 ? filter + 2 : 1;
}

int AddressFromMessage(int value) {
    return value >= 2 && value <= 4 ? value - 2 : -1;
}

int AddressToMessage(int mode) {
    return mode >= 0 && mode <= 2 ? mode + 2 : 1;
}

void SetProtoString(std::string* out, const str& text) {
    // The byte length is passed along, so the copy does not depend on finding a terminating zero.
    out->assign(text.c_str(), size_t(text.ByteLength()));
}

}  // namespace

// ---- TEffect ----

void TEffect::WriteMessage(VrProtoBuf::Effect& message) const {
    // Asking for the mutable part also marks it present, which is what CreateFromMessage later
    // tests for.
    VrProtoBuf::AbstractEffect* part = message.mutable_abstract();
    part->set_depth_write(depthWrite_);
    part->set_depth_test(depthTest_);
    part->set_color_write(colorWrite_);
    part->set_blend_mode(VrProtoBuf::BlendMode(BlendModeToMessage(blendMode_)));
    part->set_cull_mode(VrProtoBuf::CullMode(CullModeToMessage(cullMode_)));
    // Each pass is nested inside the message of the pass before it. The recursion ends at the pass
    // without a successor, so a chain must not loop back.
    if (nextPass_) nextPass_->WriteMessage(*message.mutable_next_pass());
}

void TEffect::ReadMessage(const str& baseName, const VrProtoBuf::Effect& message) {
    const VrProtoBuf::AbstractEffect& part = message.abstract();
    Assign(depthWrite_, part.depth_write());
    Assign(depthTest_, part.depth_test());
    Assign(colorWrite_, part.color_write());
    // Stored as read: the alpha test is not part of the file and keeps its value.
    Assign(blendMode_, BlendModeFromMessage(part.blend_mode()));
    Assign(cullMode_, CullModeFromMessage(part.cull_mode()));
    if (message.has_next_pass()) {
        // A nested pass that cannot be built leaves the current next pass as it was. Longer chains
        // are built by CreateFromMessage and ReadMessage calling each other.
        if (TEffectHandle next = CreateFromMessage(baseName, message.next_pass()))
            SetNextPass(next);
    }
}

TEffectHandle TEffect::CreateFromMessage(const str& baseName, const VrProtoBuf::Effect& message) {
    TEffectHandle effect;
    // The parts are tested from the most derived class down, because a derived writer also runs
    // its base writers. A 2D effect's message holds effect2d, basic and abstract together; testing
    // abstract first would build a plain TEffect from it.
    if (message.has_inking()) {
        effect = std::make_shared<TInkingEffect>();
    } else if (message.has_toon_shading()) {
        effect = std::make_shared<TToonShadingEffect>();
    } else if (message.has_effect3d()) {
        effect = std::make_shared<T3dEffect>();
    } else if (message.has_effect2d()) {
        effect = T2dEffect::Create();
    } else if (message.has_basic()) {
        WriteLogLine(
            "An un-subclassed TBasicEffect was found in the p3d file.  TBasicEffects cannot be "
            "instantiated.");
        // Must return before the abstract test, since a basic part is written together with an
        // abstract one.
        return TEffectHandle();
    } else if (message.has_abstract()) {
        effect = std::make_shared<TEffect>();
    } else {
        return TEffectHandle();
    }
    effect->ReadMessage(baseName, message);
    return effect;
}

// ---- TBasicEffect ----

void TBasicEffect::WriteMessage(VrProtoBuf::Effect& message) const {
    VrProtoBuf::BasicEffect* part = message.mutable_basic();
    part->set_texture_filter(VrProtoBuf::TextureFilter(FilterToMessage(filter_)));
    part->set_address_u(VrProtoBuf::AddressMode(AddressToMessage(addressU_)));
    part->set_address_v(VrProtoBuf::AddressMode(AddressToMessage(addressV_)));
    // The name is set only when a texture is held, so the reader can tell an absent texture by the
    // missing field.
    if (texture_) SetProtoString(part->mutable_texture_name(), texture_->GetName());
    TEffect::WriteMessage(message);
}

void TBasicEffect::ReadMessage(const str& baseName, const VrProtoBuf::Effect& message) {
    const VrProtoBuf::BasicEffect& part = message.basic();
    Assign(filter_, FilterFromMessage(part.texture_filter()));
    Assign(addressU_, AddressFromMessage(part.address_u()));
    Assign(addressV_, AddressFromMessage(part.address_v()));
    if (part.has_texture_name()) {
        const str name(part.texture_name());
        const std::string_view base = baseName.View();
        // The folder is the part of baseName before its last slash. With baseName "props/car" and
        // name "wheel.png" the first lookup is "props/wheel.png" and the second is "wheel.png".
        const size_t slash = base.rfind('/');
        const str folder(slash == std::string_view::npos ? std::string_view()
                                                         : base.substr(0, slash));
        TTextureHandle texture = TTexture::Get(folder + "/" + name);
        if (!texture) texture = TTexture::Get(name);
        // Assigned even when both lookups fail, so a named texture that is not found replaces the
        // earlier one with an empty handle.
        texture_ = texture;
    }
    TEffect::ReadMessage(baseName, message);
}

// ---- T2dEffect ----

void T2dEffect::WriteMessage(VrProtoBuf::Effect& message) const {
    // Called only to mark the part present; no field of it is set, yet CreateFromMessage needs it
    // to choose T2dEffect.
    message.mutable_effect2d();
    TBasicEffect::WriteMessage(message);
}

}  // namespace VR50
