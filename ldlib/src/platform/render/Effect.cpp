/*
 * Holds the states of a drawing pass and writes them to the renderer implementation on Apply.
 * TBasicEffect sends its filter and address modes, then lets TEffect send the rest; T2dEffect
 * inherits both and differs only in its identity. Setters go through Assign, which raises the
 * change flag that HasChanged reads and clears along the chain of passes.
 */
#include "platform/render/Effect.h"

#include "platform/render/RendererImpl.h"
#include "platform/texture/Texture.h"

namespace VR50 {

// ---- TEffect ----

TEffect::TEffect() = default;
TEffect::TEffect(const TEffect& other) = default;
TEffect::~TEffect() = default;

const char* TEffect::GetClassName() const {
    return "TEffect";
}

bool TEffect::IsKindOf(TClassId id) const {
    return id == ClassId();
}

bool TEffect::IsClass(TClassId id) const {
    // Gives the same answer as IsKindOf, so ancestors count too: a T2dEffect answers true for
    // TBasicEffect's id.
    return IsKindOf(id);
}

TAsset::TClassId TEffect::ClassId() {
    return reinterpret_cast<TClassId>(&TEffect::ClassId);
}

// The subclasses below override this; without that, their clones would be cut down to a plain
// TEffect.
TEffectHandle TEffect::Clone() const {
    return std::make_shared<TEffect>(*this);
}

bool TEffect::Apply(TRendererImpl* impl, TRendererData* /*data*/) {
    impl->SetBlendMode(blendMode_);
    impl->SetColorWrite(colorWrite_);
    impl->SetAlphaWrite(alphaWrite_);
    impl->SetAlphaRef(alphaRef_);
    impl->SetCullMode(cullMode_);
    impl->SetDepthTest(depthTest_);
    impl->SetDepthWrite(depthWrite_);
    return true;
}

// Does nothing because Apply above returns true, which leaves the drawing to the draw cache.
void TEffect::DrawPass(TRendererData* /*data*/, int /*primitiveType*/,
                       const TVertexSet& /*vertices*/, const uint16_t* /*indices*/,
                       int /*indexCount*/) {}

// Stops at the first changed pass and clears only that one. If just this pass and the next have
// changed, two calls return true and the third false.
bool TEffect::HasChanged() {
    if (changed_) {
        changed_ = false;
        return true;
    }
    return nextPass_ ? nextPass_->HasChanged() : false;
}

void TEffect::Set3dDefaults() {
    SetCullMode(kCullCounterClockwise);
    SetDepthTest(true);
    SetDepthWrite(true);
}

TTextureHandle TEffect::GetTexture() const {
    return TTextureHandle();
}

void TEffect::SetBlendMode(int mode) {
    Assign(blendMode_, mode);
    // Replaces any earlier alpha reference: SetAlphaRef(128) followed by additive blending leaves
    // 1, so a custom reference must be set after the mode.
    Assign(alphaRef_, uint8_t(mode == kBlendOpaque || mode == kBlendReplace ? 0 : 1));
}

void TEffect::SetColorWrite(bool on) {
    Assign(colorWrite_, on);
}

void TEffect::SetAlphaWrite(bool on) {
    Assign(alphaWrite_, on);
}

void TEffect::SetAlphaRef(uint8_t ref) {
    Assign(alphaRef_, ref);
}

void TEffect::SetCullMode(int mode) {
    Assign(cullMode_, mode);
}

void TEffect::SetDepthTest(bool on) {
    Assign(depthTest_, on);
}

void TEffect::SetDepthWrite(bool on) {
    Assign(depthWrite_, on);
}

void TEffect::SetNextPass(const TEffectHandle& next) {
    // Handles are compared, not contents. The chain must end somewhere: HasChanged would recurse
    // without end through a ring of unchanged passes.
    Assign(nextPass_, next);
}

// ---- TBasicEffect ----

TBasicEffect::~TBasicEffect() = default;

const char* TBasicEffect::GetClassName() const {
    return "TBasicEffect";
}

bool TBasicEffect::IsKindOf(TClassId id) const {
    return id == ClassId() || TEffect::IsKindOf(id);
}

bool TBasicEffect::IsClass(TClassId id) const {
    return IsKindOf(id);
}

TAsset::TClassId TBasicEffect::ClassId() {
    return reinterpret_cast<TClassId>(&TBasicEffect::ClassId);
}

TEffectHandle TBasicEffect::Clone() const {
    return std::make_shared<TBasicEffect>(*this);
}

bool TBasicEffect::Apply(TRendererImpl* impl, TRendererData* data) {
    // The texture is not written here; GetTexture hands it out.
    impl->SetFilter(filter_);
    impl->SetAddressModes(addressU_, addressV_, 0);
    return TEffect::Apply(impl, data);
}

void TBasicEffect::Set3dDefaults() {
    SetAddressModes(1, 1);
    TEffect::Set3dDefaults();
}

void TBasicEffect::SetTexture(TTextureHandle texture) {
    Assign(texture_, texture);
}

void TBasicEffect::SetFilter(int filter) {
    Assign(filter_, filter);
}

void TBasicEffect::SetAddressModes(int u, int v) {
    Assign(addressU_, u);
    Assign(addressV_, v);
}

// ---- T2dEffect ----

T2dEffect::~T2dEffect() = default;

TEffectHandle T2dEffect::Create() {
    return std::make_shared<T2dEffect>();
}

const char* T2dEffect::GetClassName() const {
    return "T2dEffect";
}

bool T2dEffect::IsKindOf(TClassId id) const {
    return id == ClassId() || TBasicEffect::IsKindOf(id);
}

bool T2dEffect::IsClass(TClassId id) const {
    return IsKindOf(id);
}

TAsset::TClassId T2dEffect::ClassId() {
    return reinterpret_cast<TClassId>(&T2dEffect::ClassId);
}

TEffectHandle T2dEffect::Clone() const {
    return std::make_shared<T2dEffect>(*this);
}

}  // namespace VR50
