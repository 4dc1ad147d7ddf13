// What the device side needs to know about textures: the Direct3D storage behind a texture
// handle (through proxies), render-target textures and their sizes, and the pixel copies between
// 0xAARRGGBB words and locked surfaces of the device formats.
#pragma once

#include <cstdint>
#include <memory>

#include "oslayer/d3d9/d3d9.h"

namespace VR50 {

class TTexture;
class TDxTextureData;

// The source of a proxy texture; empty when the texture is no proxy.
std::shared_ptr<TTexture> ProxySourceTexture(const std::shared_ptr<TTexture>& texture);
// The storage of the surface texture the texture resolves to; null when it resolves to none.
TDxTextureData* TextureDataOf(const std::shared_ptr<TTexture>& texture);
// The storage's device texture; null without one.
d3d9::IDirect3DTexture9* DeviceTextureOf(TDxTextureData* data);
// A surface texture (not a proxy) whose storage was made as a render target; its device
// texture's (allocated) size.
bool IsRenderTargetTexture(const std::shared_ptr<TTexture>& texture);
void AllocatedSize(const std::shared_ptr<TTexture>& texture, uint32_t* width, uint32_t* height);
// The opaque texture format chosen for the device (X8R8G8B8 before any was chosen).
d3d9::D3DFORMAT OpaqueTextureFormat();
// Pixel conversions between 0xAARRGGBB rows and a locked surface of the description's format.
void CopyPixelsToLockedSurface(const d3d9::D3DLOCKED_RECT& locked,
                               const d3d9::D3DSURFACE_DESC& desc, uint32_t width, uint32_t height,
                               bool alpha, const uint32_t* pixels);
bool CopyPixelsFromLockedSurface(const d3d9::D3DLOCKED_RECT& locked, d3d9::D3DFORMAT format,
                                 uint32_t width, uint32_t height, bool alpha, uint32_t* pixels);

}  // namespace VR50
