// Texture storage on the Direct3D-shaped device: creates the device texture in the right pool,
// usage and format, rounds its size to what the device accepts, converts pixels to and from the
// device format, locks (directly, through a converted copy, or through a system-memory copy of a
// render target), clears, copies, and rebuilds after device loss.
//
// Threads: main and loader thread. Every device access takes the render lock; managed textures
// live in the device layer's CPU copy, so the loader thread never reaches GL.
#pragma once

#include <cstdint>
#include <memory>

#include "oslayer/d3d9/d3d9.h"
#include "platform/texture/TextureData.h"

namespace VR50 {

class TDxTextureData final : public TTextureData {
public:
    TDxTextureData();
    ~TDxTextureData() override;

    void ReleaseDevice() override;
    void Restore() override;
    [[nodiscard]] bool Upload(uint32_t width, uint32_t height, const uint32_t* pixels) override;
    [[nodiscard]] bool Create(uint32_t width, uint32_t height, bool clear) override;
    void CopyTo(int x, int y, const TRect* source,
                const std::shared_ptr<TSurfaceTexture>& dest) override;
    void Clear() override;
    [[nodiscard]] bool Lock(uint32_t** pixels, uint32_t* rowLength, int mode) override;
    void Unlock() override;
    void AddChangedArea(const TRect& area) override;
    void PreLoad() override;

    d3d9::IDirect3DTexture9* GetDeviceTexture() const { return deviceTexture_; }
    uint32_t GetLevelCount() const { return levelCount_; }

    // Picks the alpha, render-target and opaque formats the device accepts as textures; true
    // when all three were found. Called when a device is judged, created and reset.
    [[nodiscard]] static bool ChooseFormats(d3d9::UINT adapter, d3d9::D3DDEVTYPE deviceType,
                                            d3d9::D3DFORMAT adapterFormat);
    // The same over a given Direct3D object (tests).
    [[nodiscard]] static bool ChooseFormats(d3d9::IDirect3D9* d3d, d3d9::UINT adapter,
                                            d3d9::D3DDEVTYPE deviceType,
                                            d3d9::D3DFORMAT adapterFormat);
    static d3d9::D3DFORMAT GetAlphaFormat();
    static d3d9::D3DFORMAT GetRenderTargetFormat();
    static d3d9::D3DFORMAT GetOpaqueFormat();

    // The device texture size for an image: powers of two (at least 2) and square sides when
    // the capabilities ask for them; a slow texture keeps the image size.
    static void ComputeTextureSize(uint32_t width, uint32_t height, d3d9::DWORD textureCaps,
                                   bool slow, uint32_t* textureWidth, uint32_t* textureHeight);

private:
    d3d9::IDirect3DTexture9* deviceTexture_ = nullptr;
    uint32_t levelCount_ = 0;
    uint32_t* conversion_ = nullptr;  // Lock's copy when the format is not A8R8G8B8
    bool readOnlyLock_ = false;
    // A direct write lock marks no dirty rectangle of its own: Unlock marks the changed area
    // (the whole level when none was given).
    bool dirtyAtUnlock_ = false;
    bool areaGiven_ = false;
    TRect changedArea_;
    d3d9::IDirect3DSurface9* systemCopy_ = nullptr;  // a render target's lockable copy
};

// Makes a device texture for the flags (null on failure, logged). Takes the render lock.
d3d9::IDirect3DTexture9* CreateDeviceTexture(uint32_t width, uint32_t height,
                                             d3d9::D3DFORMAT format, bool mipmap, bool alpha,
                                             bool slow, bool dynamic, bool renderTarget);
// Writes an image into level 0 of the texture, converting to its format.
[[nodiscard]] bool UploadPixels(d3d9::IDirect3DTexture9* texture, uint32_t width, uint32_t height,
                                bool alpha, bool dynamic, const uint32_t* pixels);
// Converts an image into a locked surface of the described size and format. An image smaller
// than the surface repeats its last column and row once beyond its edge. Unknown formats write
// nothing and answer true.
[[nodiscard]] bool CopyPixelsToSurface(const d3d9::D3DLOCKED_RECT& locked,
                                       const d3d9::D3DSURFACE_DESC& desc, uint32_t width,
                                       uint32_t height, bool alpha, const uint32_t* pixels);
// The reverse: a locked surface of the format into width x height pixels. Without alpha every
// alpha byte is 255. Unknown formats are logged and answer false.
[[nodiscard]] bool ExtractSurface(const d3d9::D3DLOCKED_RECT& locked, d3d9::D3DFORMAT format,
                                  uint32_t width, uint32_t height, bool alpha, uint32_t* pixels);

}  // namespace VR50
