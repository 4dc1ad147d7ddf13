// The texture that owns pixels: an image loaded from a PNG, JPEG or JPEG-2000 file (optionally
// with its alpha from a second image), or an empty texture made in memory (render targets,
// atlas pages). Its pixels live in a texture data object (TDxTextureData).
//
// Threads: Get, GetWithMask, Create and LoadData may run on the loader thread; Lock holds the
// render lock from Lock to Unlock on the locking thread; Draw runs on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/base/Thread.h"
#include "platform/texture/Texture.h"
#include "platform/texture/TextureData.h"

namespace VR50 {

class TSurfaceTexture;
using TSurfaceTextureHandle = std::shared_ptr<TSurfaceTexture>;

class TSurfaceTexture : public TTexture {
public:
    TSurfaceTexture();
    ~TSurfaceTexture() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    void ReleaseResources() override;
    void RestoreResources() override;
    [[nodiscard]] bool LoadData() override;
    // Decodes into its own buffer and publishes under the render lock: an immediate load may
    // run on the waiting thread while the loader loads another asset.
    bool LoadsBesideTheLoader() const override { return true; }
    void Draw(const TDrawSpec& spec) override;
    void CopyTo(int x, int y, const TRect* source, const TTextureHandle& dest) override;
    [[nodiscard]] bool Lock(uint32_t** pixels, uint32_t* rowLength, int mode) override;
    void Unlock() override;
    bool IsLocked() const override;
    uint32_t GetWidth() const override;
    uint32_t GetHeight() const override;
    str GetName() const override;
    bool IsSlow() const override;
    bool IsRenderTarget() const override;
    bool HasAlpha() const override;
    void Clear() override;
    [[nodiscard]] bool Save(const str& path, float quality) override;
    bool IsNoRotate() const override;
    bool GetUVRect(float window[4], bool* rotated) const override;
    void GetTextureSize(uint32_t* width, uint32_t* height) const override;
    void PreLoad() override;

    static TClassId ClassId();

    // A new surface texture; registered (without short names) under the name, or its generated
    // name when the name is empty, unless unregistered.
    static TSurfaceTextureHandle NewTexture(const str& name, bool unregistered);
    // The texture of an image file, made and queued (or loaded now with immediate) when not
    // registered yet. Empty when no image file exists, or when an immediate load failed.
    static TSurfaceTextureHandle Get(const str& name, bool immediate);
    static TSurfaceTextureHandle GetWithMask(const str& image, const str& mask, bool immediate);
    // A new empty texture (kind: kTexture*); empty when the device texture cannot be made.
    static TSurfaceTextureHandle Create(uint32_t width, uint32_t height, bool alpha, int kind,
                                        bool unregistered, bool clear);
    // The name with the image file's extension ("a" -> "a.png", options kept), the name itself
    // for an existing image file, or empty.
    static str FindImageFile(const str& name);

    // Names the image file a created texture stands in for: a later load (a queued one, or a
    // restore after a reset) reads that file, and keeps the created pixels when it is missing.
    void SetName(const str& name);
    // A named stand-in whose last load found no image, now that its image file exists.
    bool CanReadItsImage() const;
    // "<address in hex>:tex:r": the registry name of a created texture.
    str GetGeneratedName() const;
    TTextureData* GetData() const { return data_.get(); }

private:
    [[nodiscard]] bool LoadImage(const str& name, const str& maskName);
    void UpdateTexCoordWindow();
    void ReleaseKeptPixels();

    std::unique_ptr<TTextureData> data_;
    std::atomic<bool> standIn_{false};
    // The render lock Lock took, released by Unlock (null without a renderer).
    TMutex* lockedMutex_ = nullptr;
};

// A handle to the same object when it is a surface texture; empty otherwise (or for null).
TSurfaceTextureHandle CastToSurfaceTexture(const TTexture* texture);
// The surface texture itself, or the one behind a proxy (through proxies of proxies); empty for
// any other kind.
TSurfaceTextureHandle ResolveSurfaceTexture(const TTextureHandle& texture);

}  // namespace VR50
