// Every image the engine can draw is a TTexture: loaded images and empty textures made in memory
// (TSurfaceTexture), the shared stand-in for "no texture" (TNullTexture), rectangles of another
// texture such as atlas frames (TProxyTexture) and animated textures. A texture is an asset: it
// is registered by name with the asset manager and owned through texture handles.
//
// Texture names: the image file's engine path, optionally followed by options after "?". An
// option word counts when it occurs anywhere in the option text: "slow"/"simple" (pixels in
// memory only, never drawn), "norotate", "noalpha" (tested before "alpha"), "alpha", "mipmap",
// "mask=<image>" (alpha from a second image), "noqueue" (not registered, loads on first use).
//
// Pixels: 32-bit words whose bytes are blue, green, red, alpha, rows top to bottom; row lengths
// are counted in pixels.
#pragma once

#include <cstdint>
#include <memory>

#include "core/assets/Asset.h"
#include "core/assets/AssetMap.h"
#include "core/base/Rect.h"
#include "core/base/Vector.h"
#include "core/base/str.h"
#include "core/image/DrawSpec.h"

namespace VR50 {

class TTexture;
using TTextureHandle = std::shared_ptr<TTexture>;

// The storage of a created texture (TTexture::Create's kind).
constexpr int kTextureManaged = 0;
constexpr int kTextureRenderTarget = 1;
constexpr int kTextureDynamic = 2;
constexpr int kTextureSlow = 3;
constexpr int kTextureKeepPixels = 4;
constexpr int kTextureKeepPixelsDynamic = 5;

// Lock modes.
constexpr int kLockReadWrite = 0;
constexpr int kLockReadOnly = 1;
constexpr int kLockWriteOnly = 2;

class TTexture : public TAsset {
public:
    TTexture();
    ~TTexture() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;

    // Draws as the draw specification says; only inside a 2D block of the renderer.
    virtual void Draw(const TDrawSpec& spec) = 0;
    // Positioned shortcut: scaled uniformly, turned by angle radians about (x, y).
    virtual void DrawAt(float x, float y, float alpha, float scale, float angle, int flags);
    // Copies this texture's pixels (all, or *source) into dest at (x, y), clipped to dest.
    virtual void CopyTo(int x, int y, const TRect* source, const TTextureHandle& dest) = 0;
    // Access to the pixels until Unlock; false when already locked or not possible.
    [[nodiscard]] virtual bool Lock(uint32_t** pixels, uint32_t* rowLength, int mode) = 0;
    virtual void Unlock() = 0;
    virtual bool IsLocked() const;
    // Image size in pixels; a texture not loaded yet is loaded first.
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    virtual str GetName() const = 0;
    // A slow texture keeps its pixels in memory only and is never drawn.
    virtual bool IsSlow() const = 0;
    virtual bool IsRenderTarget() const = 0;
    virtual bool HasAlpha() const = 0;
    // Every pixel becomes transparent black.
    virtual void Clear() = 0;
    // Writes a ".png" or ".jpg" file; quality 0 to 1 (JPEG only).
    [[nodiscard]] virtual bool Save(const str& path, float quality) = 0;
    // The four drawn corners (after the draw specification's transform) and, when uv is not null,
    // the image-relative texture coordinates of the top-left and bottom-right corners.
    virtual void GetDrawCorners(const TDrawSpec& spec, TVec2 corners[4], TVec2* uv) const;
    // The image is stored turned a quarter turn in its device texture.
    virtual bool IsRotated() const;
    // An atlas must not turn this image.
    virtual bool IsNoRotate() const;
    // When the image fills only part of its device texture: the window (u offset, v offset,
    // u extent, v extent) in device texture coordinates and whether it is stored turned.
    virtual bool GetUVRect(float window[4], bool* rotated) const = 0;
    // The device texture's size; (0, 0) for textures without device data of their own.
    virtual void GetTextureSize(uint32_t* width, uint32_t* height) const;
    // Runs after a successful load or creation.
    virtual void OnDataReady();
    // Hands the device its pixels now rather than at the first draw, which then finds them there
    // (a scene loads what it draws later; the device keeps them until that draw). Main thread;
    // a texture whose load has not finished is left to its first draw.
    virtual void PreLoad();

    static TClassId ClassId();
    // The texture registered under exactly the name, without loading anything.
    static TTextureHandle Find(const str& name);
    // Find, else a new surface texture queued for the loader; empty when no image file exists.
    static TTextureHandle Get(const str& name);
    // Colour from the image, alpha from the mask's red channel; registered as
    // image + "?mask=" + mask.
    static TTextureHandle GetWithMask(const str& image, const str& mask);
    // A new empty texture of the given kind (kTexture*), registered under a generated name and,
    // unless a render target, cleared. Empty when the device texture cannot be made.
    static TTextureHandle Create(uint32_t width, uint32_t height, bool alpha, int kind);
    // Mirroring flags then mirror in place (as with flag 16) for every draw.
    static void SetNoFlipCenter(bool on = true);
    static uint32_t GetMaxTextureSize() { return 2048; }

    static bool sNoFlipCenter;

protected:
    // Loads now when the load state is still "not loaded" (callable from const queries).
    void EnsureLoadedNow() const;
};

// The shared null texture, made on the first call and never registered.
TTextureHandle GetNullTexture();

// Lets the asset manager make textures from "jpg", "png", "jp2" and "pvr" files
// (TTexture::Get). Runs once at start-up of any program that links the texture code; calling it
// again is harmless.
void RegisterTextureAssetFactory();

}  // namespace VR50

// Stands for the absence of a texture where an empty handle is not wanted: every operation does
// nothing and answers zero, false or empty.
class TNullTexture : public VR50::TTexture {
public:
    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    void Draw(const VR50::TDrawSpec& spec) override;
    void CopyTo(int x, int y, const VR50::TRect* source, const VR50::TTextureHandle& dest) override;
    [[nodiscard]] bool Lock(uint32_t** pixels, uint32_t* rowLength, int mode) override;
    void Unlock() override;
    uint32_t GetWidth() const override { return 0; }
    uint32_t GetHeight() const override { return 0; }
    VR50::str GetName() const override { return VR50::str(); }
    bool IsSlow() const override { return false; }
    bool IsRenderTarget() const override { return false; }
    bool HasAlpha() const override { return false; }
    void Clear() override;
    [[nodiscard]] bool Save(const VR50::str& path, float quality) override;
    bool IsNoRotate() const override { return true; }
    bool GetUVRect(float window[4], bool* rotated) const override;

    static TClassId ClassId();
};
