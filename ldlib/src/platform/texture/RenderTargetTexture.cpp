/*
 * Lets device code step from a texture handle to its surface texture, on to the storage behind it
 * and then to the device texture, and forwards pixel copies to the storage's own converters.
 * TextureDataOf feeds DeviceTextureOf, and both answer null when the chain breaks, so a caller can
 * nest them without a test in between.
 */
#include "platform/texture/RenderTargetTexture.h"

#include "platform/texture/D3DTextureData.h"
#include "platform/texture/Texture.h"
#include "platform/texture/TextureData.h"
#include "platform/texture/TextureProxy.h"
#include "platform/texture/TextureSurface.h"

namespace VR50 {

using namespace d3d9;

std::shared_ptr<TTexture> ProxySourceTexture(const std::shared_ptr<TTexture>& texture) {
    // The kind is tested before the static_cast, which checks nothing by itself.
    if (!texture || !texture->IsKindOf(TProxyTexture::ClassId())) return nullptr;
    return static_cast<const TProxyTexture*>(texture.get())->GetTexture();
}

TDxTextureData* TextureDataOf(const std::shared_ptr<TTexture>& texture) {
    TSurfaceTextureHandle surface = ResolveSurfaceTexture(texture);
    if (!surface) return nullptr;
    // Every surface texture is made with the device's data (TSurfaceTexture's constructor), so
    // the way down is static: this runs for every texture of every draw.
    return static_cast<TDxTextureData*>(surface->GetData());
}

IDirect3DTexture9* DeviceTextureOf(TDxTextureData* data) {
    return data ? data->GetDeviceTexture() : nullptr;
}

bool IsRenderTargetTexture(const std::shared_ptr<TTexture>& texture) {
    // The handle is cast here, not resolved as in TextureDataOf, so a proxy is not followed to its
    // source.
    TSurfaceTextureHandle surface = CastToSurfaceTexture(texture.get());
    return surface && surface->GetData() && surface->GetData()->Has(TTextureData::kRenderTarget);
}

void AllocatedSize(const std::shared_ptr<TTexture>& texture, uint32_t* width, uint32_t* height) {
    *width = 0;
    *height = 0;
    // Without a texture the zeros stand, so the caller reads 0 x 0 and never an unset value.
    if (texture) texture->GetTextureSize(width, height);
}

D3DFORMAT OpaqueTextureFormat() {
    const D3DFORMAT format = TDxTextureData::GetOpaqueFormat();
    return format != D3DFMT_UNKNOWN ? format : D3DFMT_X8R8G8B8;
}

void CopyPixelsToLockedSurface(const D3DLOCKED_RECT& locked, const D3DSURFACE_DESC& desc,
                               uint32_t width, uint32_t height, bool alpha,
                               const uint32_t* pixels) {
    (void)CopyPixelsToSurface(locked, desc, width, height, alpha, pixels);
}

bool CopyPixelsFromLockedSurface(const D3DLOCKED_RECT& locked, D3DFORMAT format, uint32_t width,
                                 uint32_t height, bool alpha, uint32_t* pixels) {
    return ExtractSurface(locked, format, width, height, alpha, pixels);
}

}  // namespace VR50
