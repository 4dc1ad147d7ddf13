/*
 * Puts the state of lit, toon and inked 3D effects into the renderer and converts their settings
 * to and from protobuf messages. Apply sends material, lights, ambient colour and shading model to
 * a TRendererImpl, and its answer decides whether the renderer draws the geometry or calls
 * DrawPass. The lit and inked effects layer on TBasicEffect, the toon effect directly on TEffect,
 * so where the parent's version is called decides which states win. The message methods here carry
 * no lights: an effect read from a message keeps the lights it already had.
 */
#include "platform/model/Effect3d.h"

#include "core/model/P3dValues.h"
#include "p3d/effect.pb.h"
#include "platform/model/P3dMaterial.h"
#include "platform/render/DrawCache.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/render/Silhouette.h"
#include "platform/render/VertexSet.h"
#include "platform/texture/Texture.h"

namespace VR50 {

namespace {

TLight DisabledLight() {
    TLight light;
    light.enabled = false;
    return light;
}

// Own enabled lights first, then the scene's enabled ones, into at most `limit` slots.
void ApplyLights(TRendererImpl* impl, TRendererData* data, const TLight* own, int ownCount,
                 unsigned limit) {
    // Disabled lights take no slot, so the used slots stay contiguous. With a limit of 4 and own
    // lights 0 and 2 enabled, these land in slots 0 and 1, and the scene can fill 2 and 3.
    unsigned slot = 0;
    for (int i = 0; i < ownCount && slot < limit; ++i) {
        if (own[i].enabled) impl->SetLight(slot++, own[i]);
    }
    if (data == nullptr) return;
    for (const TLight& light : data->GetLights()) {
        if (slot >= limit) break;
        if (light.enabled) impl->SetLight(slot++, light);
    }
}

// Message values 2 and 3 become modes 1 and 2; every other value becomes -1, which leaves the
// device's mode alone.
int ShadeModeFromMessage(int value) {
    return value == 2 || value == 3 ? value - 1 : -1;
}

// Modes 1 and 2 become 2 and 3. Every other mode, -1 included, is written as 1, which reads back
// as -1.
int ShadeModeToMessage(int mode) {
    return mode == 1 || mode == 2 ? mode + 1 : 1;
}

// Copies by byte length, so the text does not end early at an embedded zero byte.
void SetString(std::string* out, const str& text) {
    out->assign(text.c_str(), size_t(text.ByteLength()));
}

}  // namespace

// ---- T3dEffect ----

T3dEffect::T3dEffect() {
    for (TLight& light : lights_) light = DisabledLight();
    Set3dDefaults();
}

T3dEffect::~T3dEffect() = default;

const char* T3dEffect::GetClassName() const {
    return "T3dEffect";
}

bool T3dEffect::IsKindOf(TClassId id) const {
    return id == ClassId() || TBasicEffect::IsKindOf(id);
}

bool T3dEffect::IsClass(TClassId id) const {
    // Accepts base class ids as well: a TInkingEffect answers true for T3dEffect's id.
    return IsKindOf(id);
}

TAsset::TClassId T3dEffect::ClassId() {
    // The function's own address serves as the id: it is unique per class and needs no table of
    // numbers, but it can differ between runs, so it must not be stored.
    return reinterpret_cast<TClassId>(&T3dEffect::ClassId);
}

TEffectHandle T3dEffect::Clone() const {
    return std::make_shared<T3dEffect>(*this);
}

bool T3dEffect::Apply(TRendererImpl* impl, TRendererData* data) {
    // The base runs first so that the 3D states below are set on top of its own; its answer is
    // kept for the caller.
    const bool answer = TBasicEffect::Apply(impl, data);
    impl->SetMaterial(material_);
    impl->SetShadingModel(shadeMode_);
    if (useLightingColor_) {
        impl->SetAmbientColor(lightingColor_);
    } else if (data != nullptr) {
        // With neither an own colour nor renderer data, the ambient colour already set stays in
        // force.
        impl->SetAmbientColor(data->GetAmbientColor());
    }
    ApplyLights(impl, data, lights_, kLightCount, kLightCount);
    return answer;
}

void T3dEffect::SetMaterial(const TMaterial& material) {
    Assign(material_, material);
}

void T3dEffect::SetLight(int index, const TLight& light) {
    // An index outside 0 to 3 is ignored without a message.
    if (index >= 0 && index < kLightCount) Assign(lights_[index], light);
}

void T3dEffect::SetLightingColor(const TColorF& colour, bool use) {
    // The colour is stored even when use is false, so WriteMessage still saves it.
    Assign(lightingColor_, colour);
    Assign(useLightingColor_, use);
}

void T3dEffect::WriteMessage(VrProtoBuf::Effect& message) const {
    TBasicEffect::WriteMessage(message);
    VrProtoBuf::Effect3d* part = message.mutable_effect3d();
    WriteMaterial(material_, part->mutable_material());
    part->set_use_lighting_color(useLightingColor_);
    part->set_shade_mode(VrProtoBuf::ShadeMode(ShadeModeToMessage(shadeMode_)));
    WriteColor(lightingColor_, part->mutable_lighting_color());
}

void T3dEffect::ReadMessage(const str& baseName, const VrProtoBuf::Effect& message) {
    TBasicEffect::ReadMessage(baseName, message);
    // If the message has no 3D part, protobuf returns a default instance, so the fields below take
    // that instance's values rather than keeping their old ones.
    const VrProtoBuf::Effect3d& part = message.effect3d();
    TMaterial material;
    ReadMaterial(part.material(), &material);
    SetMaterial(material);
    Assign(useLightingColor_, part.use_lighting_color());
    shadeMode_ = ShadeModeFromMessage(part.shade_mode());
    TColorF colour;
    ReadColor(part.lighting_color(), &colour);
    Assign(lightingColor_, colour);
}

// ---- TToonShadingEffect ----

TToonShadingEffect::TToonShadingEffect() {
    for (TLight& light : lights_) light = DisabledLight();
    TEffect::Set3dDefaults();
}

TToonShadingEffect::~TToonShadingEffect() = default;

const char* TToonShadingEffect::GetClassName() const {
    return "TToonShadingEffect";
}

bool TToonShadingEffect::IsKindOf(TClassId id) const {
    return id == ClassId() || TEffect::IsKindOf(id);
}

bool TToonShadingEffect::IsClass(TClassId id) const {
    return IsKindOf(id);
}

TAsset::TClassId TToonShadingEffect::ClassId() {
    return reinterpret_cast<TClassId>(&TToonShadingEffect::ClassId);
}

TEffectHandle TToonShadingEffect::Clone() const {
    return std::make_shared<TToonShadingEffect>(*this);
}

bool TToonShadingEffect::Apply(TRendererImpl* impl, TRendererData* data) {
    impl->SetShadeTexture(shadeTexture_);
    // With renderer data, the texture that is set is the one data->SetTexture answers, not
    // necessarily surfaceTexture_ itself.
    impl->SetTexture(data != nullptr ? data->SetTexture(surfaceTexture_) : surfaceTexture_);
    ApplyLights(impl, data, lights_, kLightCount, kLightCount);
    if (useAmbientColor_) impl->SetAmbientColor(ambientColor_);
    impl->SetMaterial(material_);
    impl->SetShadingModel(3);
    return TEffect::Apply(impl, data);
}

void TToonShadingEffect::WriteMessage(VrProtoBuf::Effect& message) const {
    VrProtoBuf::ToonShadingEffect* part = message.mutable_toon_shading();
    if (surfaceTexture_) SetString(part->mutable_texture_name(), surfaceTexture_->GetName());
    if (shadeTexture_) SetString(part->mutable_shade_texture_name(), shadeTexture_->GetName());
    part->set_use_ambient_color(useAmbientColor_);
    WriteColor(ambientColor_, part->mutable_ambient_color());
    WriteMaterial(material_, part->mutable_material());
    TEffect::WriteMessage(message);
}

void TToonShadingEffect::ReadMessage(const str& baseName, const VrProtoBuf::Effect& message) {
    const VrProtoBuf::ToonShadingEffect& part = message.toon_shading();
    // A missing name keeps the current texture, unlike the plain fields below, which are always
    // overwritten.
    if (part.has_texture_name()) surfaceTexture_ = TTexture::Get(str(part.texture_name()));
    if (part.has_shade_texture_name()) {
        shadeTexture_ = TTexture::Get(str(part.shade_texture_name()));
    }
    Assign(useAmbientColor_, part.use_ambient_color());
    TColorF colour;
    ReadColor(part.ambient_color(), &colour);
    Assign(ambientColor_, colour);
    TMaterial material;
    ReadMaterial(part.material(), &material);
    Assign(material_, material);
    TEffect::ReadMessage(baseName, message);
}

// ---- TInkingEffect ----

TInkingEffect::TInkingEffect() {
    Set3dDefaults();
}

TInkingEffect::~TInkingEffect() = default;

const char* TInkingEffect::GetClassName() const {
    return "TInkingEffect";
}

bool TInkingEffect::IsKindOf(TClassId id) const {
    return id == ClassId() || T3dEffect::IsKindOf(id);
}

bool TInkingEffect::IsClass(TClassId id) const {
    return IsKindOf(id);
}

TAsset::TClassId TInkingEffect::ClassId() {
    return reinterpret_cast<TClassId>(&TInkingEffect::ClassId);
}

TEffectHandle TInkingEffect::Clone() const {
    return std::make_shared<TInkingEffect>(*this);
}

bool TInkingEffect::Apply(TRendererImpl* impl, TRendererData* data) {
    // Every colour term gets the ink colour. This replaces any material read from a message or set
    // by code, so such a material lasts only until the next Apply.
    TMaterial ink;
    ink.diffuse = inkColor_;
    ink.ambient = inkColor_;
    ink.specular = inkColor_;
    ink.emissive = inkColor_;
    ink.power = 0.0f;
    SetMaterial(ink);
    SetLightingColor(inkColor_, true);
    (void)T3dEffect::Apply(impl, data);
    // Must follow T3dEffect::Apply, which sets its own shade mode and would otherwise override
    // this one.
    impl->SetShadingModel(1);
    impl->SetCullMode(kCullNone);
    return false;
}

void TInkingEffect::DrawPass(TRendererData* data, int /*primitiveType*/, const TVertexSet& vertices,
                             const uint16_t* indices, int indexCount) {
    TRenderer* renderer = TRenderer::Existing();
    // Only mesh vertices carry the normals the outline needs.
    if (!renderer || !data || vertices.GetType() != 0) return;
    TSilhouette silhouette(inkWidth_, inkColor_);
    unsigned count = 0;
    const TVertex2* outline =
        silhouette.Build(vertices.GetData(), vertices.GetCount(), indices,
                         indices ? unsigned(indexCount > 0 ? indexCount : 0) : 0, &count);
    // All early returns come before the matrices change, so none of them has anything to restore.
    if (!outline || count == 0) return;
    // The three matrices are copied by value because the renderer's own are replaced below.
    const TMat4 world = renderer->GetWorldMatrix();
    const TMat4 view = renderer->GetViewMatrix();
    const TMat4 projection = renderer->GetProjectionMatrix();
    const TRect& viewport = renderer->GetViewport();
    TMat4 pixels;
    // Bottom is the height and top is 0, so y grows downwards from the upper left corner. A
    // viewport from (100, 50) to (740, 530) gives x from 0 to 640 and y from 0 to 480.
    pixels.SetOrthoOffCenter(0.0f, float(viewport.right - viewport.left),
                             float(viewport.bottom - viewport.top), 0.0f, 0.0f, 1.0f);
    renderer->SetWorldMatrix(TMat4());
    renderer->SetViewMatrix(TMat4());
    renderer->SetProjectionMatrix(pixels);
    if (TDrawCache* cache = data->GetDrawCache()) {
        cache->Add(4, TVertexSet::MakeType2(outline, count));
    }
    // Setting the world matrix flushes the batch with the pixel projection still set.
    renderer->SetWorldMatrix(world);
    // View and projection follow the world matrix; restoring the projection earlier would flush
    // the strips with the scene's projection.
    renderer->SetViewMatrix(view);
    renderer->SetProjectionMatrix(projection);
}

void TInkingEffect::WriteMessage(VrProtoBuf::Effect& message) const {
    T3dEffect::WriteMessage(message);
    VrProtoBuf::InkingEffect* part = message.mutable_inking();
    part->set_width(inkWidth_);
    WriteColor(inkColor_, part->mutable_color());
}

void TInkingEffect::ReadMessage(const str& baseName, const VrProtoBuf::Effect& message) {
    T3dEffect::ReadMessage(baseName, message);
    const VrProtoBuf::InkingEffect& part = message.inking();
    Assign(inkWidth_, part.width());
    TColorF colour;
    ReadColor(part.color(), &colour);
    Assign(inkColor_, colour);
}

}  // namespace VR50
