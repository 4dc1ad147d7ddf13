/*
 * Holds the behaviour shared by the drawable images: loading on demand, working out drawn corners,
 * and the static calls that find or make textures. The lookups ask the asset manager for a
 * registered texture first and leave the making of new ones to TSurfaceTexture. Drawing goes
 * through the virtual Draw, for which GetDrawCorners supplies positions and image-relative
 * coordinates. A factory set during static initialisation lets the asset manager reach
 * TTexture::Get, and a do-nothing texture closes the set.
 */
#include "platform/texture/Texture.h"

#include <utility>

#include "core/assets/AssetManager.h"
#include "core/files/Settings.h"
#include "platform/render/Renderer.h"
#include "platform/texture/TextureSurface.h"

namespace VR50 {

// One switch for the whole program: GetDrawCorners reads it at every call, so a change shows from
// the next draw on.
bool TTexture::sNoFlipCenter = false;

TTexture::TTexture() = default;
TTexture::~TTexture() = default;

const char* TTexture::GetClassName() const {
    return "TTexture";
}

bool TTexture::IsKindOf(TClassId id) const {
    return id == TTexture::ClassId() || TAsset::IsKindOf(id);
}

// Accepts base class ids as well as the exact one, since it only forwards to IsKindOf.
bool TTexture::IsClass(TClassId id) const {
    return IsKindOf(id);
}

// The function's own address serves as the id. It is unique within a run and needs no table, but
// it must not be stored or compared between runs.
TAsset::TClassId TTexture::ClassId() {
    return reinterpret_cast<TClassId>(&TTexture::ClassId);
}

// Only the "not loaded" state starts a load; in any other state the call returns at once and does
// not try again.
void TTexture::EnsureLoadedNow() const {
    if (GetLoadState() != kNotLoaded) return;
    // Loading changes only the load state and the loaded data; queries stay logically const.
    const_cast<TTexture*>(this)->EnsureLoaded();
}

// Without a renderer, or outside its 2D state, the call draws nothing and reports nothing.
void TTexture::DrawAt(float x, float y, float alpha, float scale, float angle, int flags) {
    TRenderer* renderer = TRenderer::Existing();
    if (renderer == nullptr || !renderer->IsIn2dState()) return;
    TDrawSpec spec(TVec2(x, y), alpha, scale, flags);
    if (IsSettingOn("fixdrawsprite")) spec.blendMode = 0;
    spec.transform.Rotate(angle);
    Draw(spec);
}

bool TTexture::IsLocked() const {
    return false;
}

void TTexture::PreLoad() {}

// Corners are first laid out around the pivot at (0, 0), then mirrored, then transformed;
// mirroring after the transform would flip about the wrong axes. A 100 x 50 image with the default
// centre starts at (-50, -25) and ends at (50, 25).
void TTexture::GetDrawCorners(const TDrawSpec& spec, TVec2 corners[4], TVec2* uv) const {
    const int flags = spec.flags;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    float w = 0.0f;
    float h = 0.0f;
    if ((flags & kDrawSourceRect) != 0) {
        left = spec.sourceRect.left;
        top = spec.sourceRect.top;
        right = spec.sourceRect.right;
        bottom = spec.sourceRect.bottom;
        int iw = right - left;
        int ih = bottom - top;
        // The source rectangle is measured as stored, so a turned 10 x 30 area is drawn 30 wide
        // and 10 high.
        if ((flags & kDrawSourceRotated) != 0) std::swap(iw, ih);
        w = float(iw);
        h = float(ih);
    } else {
        right = int(GetWidth());
        bottom = int(GetHeight());
        w = float(GetWidth());
        h = float(GetHeight());
    }

    const TVec2 o = (flags & kDrawExplicitCenter) != 0 ? TVec2(-spec.center.x, -spec.center.y)
                                                       : TVec2(-w * 0.5f, -h * 0.5f);
    TVec2 c[4];
    if ((flags & kDrawSourceRotated) == 0) {
        c[0] = o;
        c[1] = TVec2(o.x + w, o.y);
        c[2] = TVec2(o.x + w, o.y + h);
        c[3] = TVec2(o.x, o.y + h);
    } else {
        // The corner order moves on by one so that the stored top-left meets the drawn top-right.
        // This undoes the quarter turn and has to match the direction used when the atlas copies
        // turned pixels.
        c[0] = TVec2(o.x + w, o.y);
        c[1] = TVec2(o.x + w, o.y + h);
        c[2] = TVec2(o.x, o.y + h);
        c[3] = o;
    }

    // Swapping opposite corners keeps the drawn area where it is. With x running from -10 to 90,
    // the image still covers -10 to 90 after the swap.
    if ((flags & kDrawMirrorBySwap) != 0 || sNoFlipCenter) {
        if ((flags & kDrawMirrorY) != 0) {
            std::swap(c[0].y, c[2].y);
            std::swap(c[1].y, c[3].y);
        }
        if ((flags & kDrawMirrorX) != 0) {
            std::swap(c[0].x, c[2].x);
            std::swap(c[1].x, c[3].x);
        }
    } else {
        // Changing the sign mirrors about the pivot, so an off-centre image moves: -10 to 90
        // becomes 10 to -90.
        for (TVec2& p : c) {
            if ((flags & kDrawMirrorY) != 0) p.y = -p.y;
            if ((flags & kDrawMirrorX) != 0) p.x = -p.x;
        }
    }

    // Points are row vectors, so the translation sits in row 2: with no turn or scaling, (1, 0)
    // and a translation of (5, 7) give (6, 7).
    const TMat3& m = spec.transform;
    for (int i = 0; i < 4; ++i) {
        corners[i] = TVec2(c[i].x * m[0][0] + c[i].y * m[1][0] + m[2][0],
                           c[i].x * m[0][1] + c[i].y * m[1][1] + m[2][1]);
    }

    // The coordinates follow the stored rectangle and ignore mirroring and turning, which the
    // corner order already carries. A left edge of 32 in an image 128 wide gives 0.25.
    if (uv != nullptr) {
        const float tw = float(GetWidth());
        const float th = float(GetHeight());
        uv[0] = TVec2(float(left) / tw, float(top) / th);
        uv[1] = TVec2(float(right) / tw, float(bottom) / th);
    }
}

bool TTexture::IsRotated() const {
    return false;
}

bool TTexture::IsNoRotate() const {
    return false;
}

void TTexture::GetTextureSize(uint32_t* width, uint32_t* height) const {
    if (width != nullptr) *width = 0;
    if (height != nullptr) *height = 0;
}

void TTexture::OnDataReady() {}

TTextureHandle TTexture::Find(const str& name) {
    TAssetManager* manager = TAssetManager::Instance();
    if (manager == nullptr) return TTextureHandle();
    return CastToAsset<TTexture>(manager->FindAsset(name));
}

TTextureHandle TTexture::Get(const str& name) {
    if (TTextureHandle found = Find(name)) {
        // A stand-in for an image that was missing reads it once the file is there: everything
        // that holds the stand-in then draws the image, with no reload of its own.
        const TSurfaceTextureHandle surface = CastToSurfaceTexture(found.get());
        if (surface && surface->CanReadItsImage()) surface->Load(false);
        return found;
    }
    return TSurfaceTexture::Get(name, false);
}

TTextureHandle TTexture::GetWithMask(const str& image, const str& mask) {
    return TSurfaceTexture::GetWithMask(image, mask, false);
}

TTextureHandle TTexture::Create(uint32_t width, uint32_t height, bool alpha, int kind) {
    return TSurfaceTexture::Create(width, height, alpha, kind, false, true);
}

void TTexture::SetNoFlipCenter(bool on) {
    sNoFlipCenter = on;
}

TTextureHandle GetNullTexture() {
    // Made once on first use and shared by all callers; the static handle keeps it alive until the
    // program ends.
    static const TTextureHandle instance = std::make_shared<TNullTexture>();
    return instance;
}

void RegisterTextureAssetFactory() {
    // Runs before main, so it must not rely on globals that other source files initialise.
    TAssetManager::SetAssetFactory(
        TAssetManager::TAssetKind::kTexture,
        [](const str& key) -> TAssetHandle { return TTexture::Get(key); });
}

namespace {
// Any program that links the texture code finds textures through the asset manager.
const bool kTextureFactoryRegistered = (RegisterTextureAssetFactory(), true);
}  // namespace

}  // namespace VR50

// ---- TNullTexture -------------------------------------------------------------------------------

const char* TNullTexture::GetClassName() const {
    return "TNullTexture";
}

bool TNullTexture::IsKindOf(TClassId id) const {
    return id == TNullTexture::ClassId() || VR50::TTexture::IsKindOf(id);
}

bool TNullTexture::IsClass(TClassId id) const {
    return IsKindOf(id);
}

void TNullTexture::Draw(const VR50::TDrawSpec&) {}

void TNullTexture::CopyTo(int, int, const VR50::TRect*, const VR50::TTextureHandle&) {}

// The output pointers are left unwritten, so a caller has to test the result before using them.
bool TNullTexture::Lock(uint32_t**, uint32_t*, int) {
    return false;
}

void TNullTexture::Unlock() {}

void TNullTexture::Clear() {}

bool TNullTexture::Save(const VR50::str&, float) {
    return false;
}

bool TNullTexture::GetUVRect(float[4], bool*) const {
    return false;
}

TNullTexture::TClassId TNullTexture::ClassId() {
    return reinterpret_cast<TClassId>(&TNullTexture::ClassId);
}
