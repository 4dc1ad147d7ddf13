/*
 * Draws and answers for one rectangle of another texture. Create measures the rectangle against
 * the source's device texture and registers the proxy by name; from then on Draw moves each
 * request into the source's coordinates and forwards it, and the alpha, slow and render-target
 * queries go to the source. Locking and saving fail here, while copying and clearing do nothing,
 * so code that needs pixels has to work on the source.
 */
#include "platform/texture/TextureProxy.h"

#include <string_view>
#include <utility>

#include "core/assets/AssetManager.h"
#include "platform/texture/TextureSurface.h"

namespace VR50 {

TProxyTexture::TProxyTexture() = default;
TProxyTexture::~TProxyTexture() = default;

const char* TProxyTexture::GetClassName() const {
    return "TProxyTexture";
}

bool TProxyTexture::IsKindOf(TClassId id) const {
    return id == TProxyTexture::ClassId() || TTexture::IsKindOf(id);
}

bool TProxyTexture::IsClass(TClassId id) const {
    return IsKindOf(id);
}

TAsset::TClassId TProxyTexture::ClassId() {
    // The function's own address is the id: distinct for each class, but it may differ from run to
    // run, so it must not be stored.
    return reinterpret_cast<TClassId>(&TProxyTexture::ClassId);
}

TProxyTextureHandle TProxyTexture::Create(const str& name, const TRect& rect,
                                          const TTextureHandle& source, bool rotated) {
    if (!source) return TProxyTextureHandle();
    // The window is measured against the source's device texture; only a surface texture has
    // one, so any other source makes no proxy.
    TSurfaceTextureHandle surface = CastToSurfaceTexture(source.get());
    if (!surface) return TProxyTextureHandle();
    auto proxy = std::make_shared<TProxyTexture>();
    const std::string_view whole = name.View();
    const size_t question = whole.find('?');
    // The word counts only after the first "?", so an image whose file name contains it can still
    // be turned.
    if (question != std::string_view::npos &&
        whole.substr(question).find("norotate") != std::string_view::npos) {
        proxy->noRotate_ = true;
    }
    proxy->source_ = source;
    uint32_t width = 0;
    uint32_t height = 0;
    surface->GetTextureSize(&width, &height);
    proxy->rect_ = rect;
    // The window holds left, top, width and height as fractions, not two corners: (64, 0, 128, 32)
    // on a 256 x 128 page gives 0.25, 0, 0.25, 0.25. A source without a size leaves it all zero.
    if (width != 0 && height != 0) {
        proxy->window_[0] = float(rect.left) / float(width);
        proxy->window_[1] = float(rect.top) / float(height);
        proxy->window_[2] = float(rect.right - rect.left) / float(width);
        proxy->window_[3] = float(rect.bottom - rect.top) / float(height);
    }
    proxy->rotated_ = rotated;
    if (TAssetManager* manager = TAssetManager::Instance()) manager->AddAsset(name, proxy, true);
    proxy->name_ = name;
    proxy->SetLoadState(kLoaded);
    return proxy;
}

TTextureHandle TProxyTexture::Find(const str& name) {
    TAssetManager* manager = TAssetManager::Instance();
    if (manager == nullptr) return TTextureHandle();
    return CastToTexture<TTexture>(manager->FindAsset(name));
}

void TProxyTexture::Draw(const TDrawSpec& spec) {
    if (!source_) return;
    TDrawSpec copy = spec;
    if ((copy.flags & kDrawSourceRect) != 0) {
        TRect& r = copy.sourceRect;
        if (rotated_) r = TRect(r.top, r.left, r.bottom, r.right);
        r.left += rect_.left;
        r.right += rect_.left;
        r.top += rect_.top;
        r.bottom += rect_.top;
    } else {
        // Without a rectangle from the caller the proxy's own is used, and the flag is set below
        // in either case; otherwise the source would draw its whole page.
        copy.sourceRect = rect_;
    }
    copy.flags |= kDrawSourceRect;
    if (rotated_) copy.flags |= kDrawSourceRotated;
    source_->Draw(copy);
}

void TProxyTexture::CopyTo(int, int, const TRect*, const TTextureHandle&) {}

bool TProxyTexture::Lock(uint32_t**, uint32_t*, int) {
    return false;
}

void TProxyTexture::Unlock() {}

uint32_t TProxyTexture::GetWidth() const {
    // A turned image lies on the page with its sides exchanged: a page rectangle 32 wide and 64
    // high answers width 64 and height 32.
    return uint32_t(rotated_ ? rect_.bottom - rect_.top : rect_.right - rect_.left);
}

uint32_t TProxyTexture::GetHeight() const {
    return uint32_t(rotated_ ? rect_.right - rect_.left : rect_.bottom - rect_.top);
}

str TProxyTexture::GetName() const {
    return name_;
}

bool TProxyTexture::IsSlow() const {
    return source_ && source_->IsSlow();
}

bool TProxyTexture::IsRenderTarget() const {
    return source_ && source_->IsRenderTarget();
}

bool TProxyTexture::HasAlpha() const {
    return source_ && source_->HasAlpha();
}

void TProxyTexture::Clear() {}

bool TProxyTexture::Save(const str&, float) {
    return false;
}

void TProxyTexture::GetDrawCorners(const TDrawSpec& spec, TVec2 corners[4], TVec2* uv) const {
    if (!rotated_) {
        TTexture::GetDrawCorners(spec, corners, uv);
        return;
    }
    TDrawSpec copy = spec;
    copy.flags |= kDrawSourceRotated;
    TTexture::GetDrawCorners(copy, corners, uv);
}

bool TProxyTexture::IsRotated() const {
    return rotated_;
}

void TProxyTexture::PreLoad() {
    if (source_) source_->PreLoad();
}

bool TProxyTexture::IsNoRotate() const {
    return noRotate_;
}

bool TProxyTexture::GetUVRect(float window[4], bool* rotated) const {
    for (int i = 0; i < 4; ++i) window[i] = window_[i];
    if (rotated != nullptr) *rotated = rotated_;
    return true;
}

}  // namespace VR50
