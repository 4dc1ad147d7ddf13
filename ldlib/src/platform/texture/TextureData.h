// What a surface texture knows about its pixels, independent of the device: name, sizes,
// texture-coordinate window and flag bits, and the device operations a platform implements
// (TDxTextureData on the Direct3D-shaped device).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/base/Rect.h"
#include "core/base/str.h"

namespace VR50 {

class TSurfaceTexture;

class TTextureData {
public:
    // flags
    static constexpr uint8_t kWindowInUse = 0x01;  // the image fills part of the device texture
    static constexpr uint8_t kRenderTarget = 0x02;
    static constexpr uint8_t kAlpha = 0x04;
    static constexpr uint8_t kAlphaFromImage = 0x08;  // take kAlpha from the image when loading
    static constexpr uint8_t kMipmap = 0x10;
    static constexpr uint8_t kSlow = 0x20;  // memory only, never drawn
    static constexpr uint8_t kDynamic = 0x40;
    static constexpr uint8_t kKeepPixels = 0x80;  // keep the decoded image for restoring
    // state flags
    static constexpr uint8_t kLocked = 0x02;
    static constexpr uint8_t kNoRotate = 0x04;

    TTextureData();
    TTextureData(const TTextureData&) = delete;
    TTextureData& operator=(const TTextureData&) = delete;
    virtual ~TTextureData();

    // Drops the device texture (device lost).
    virtual void ReleaseDevice() = 0;
    // Makes the device texture again after a reset (see the implementation for what returns).
    virtual void Restore() = 0;
    // Pixels of width x height (row length = width) into the device texture.
    [[nodiscard]] virtual bool Upload(uint32_t width, uint32_t height, const uint32_t* pixels) = 0;
    // Sets the image size and makes the device texture. True without a device texture while
    // the device is lost.
    [[nodiscard]] virtual bool Create(uint32_t width, uint32_t height, bool clear) = 0;
    // Copies a rectangle (null: the whole image) into dest at (x, y); no clipping here.
    virtual void CopyTo(int x, int y, const TRect* source,
                        const std::shared_ptr<TSurfaceTexture>& dest) = 0;
    virtual void Clear() = 0;
    [[nodiscard]] virtual bool Lock(uint32_t** pixels, uint32_t* rowLength, int mode) = 0;
    virtual void Unlock() = 0;
    // Between a write Lock and its Unlock: the lock changed only this area (texture pixels);
    // more calls add up. Without a call the whole texture counts as changed, and storage that
    // cannot tell areas apart ignores it. Only the changed area goes to the device again.
    virtual void AddChangedArea(const TRect& area);
    virtual void PreLoad();
    // Compressed mobile images; always fails here, with a log line.
    [[nodiscard]] virtual bool LoadPvr(const str& colorFile, const str& alphaFile);

    // The flag words are read on the main thread (drawing, restoring after a reset) while the
    // loader thread may be loading the texture again, so they are atomic. A load works out its
    // words on the side and publishes them with PublishFlags, under the render lock, so that a
    // reader holding that lock sees the old words or the new ones, never a half-applied mix.
    bool Has(uint8_t flag) const { return (flags_.load() & flag) != 0; }
    void Set(uint8_t flag, bool on) {
        if (on) {
            flags_.fetch_or(flag);
        } else {
            flags_.fetch_and(uint8_t(~flag));
        }
    }
    bool HasState(uint8_t flag) const { return (stateFlags_.load() & flag) != 0; }
    void SetState(uint8_t flag, bool on) {
        if (on) {
            stateFlags_.fetch_or(flag);
        } else {
            stateFlags_.fetch_and(uint8_t(~flag));
        }
    }
    uint8_t GetFlags() const { return flags_.load(); }
    uint8_t GetStateFlags() const { return stateFlags_.load(); }
    // Replaces both words; the state bits in keepState keep their current values.
    void PublishFlags(uint8_t newFlags, uint8_t newState, uint8_t keepState) {
        flags_.store(newFlags);
        uint8_t state = stateFlags_.load();
        while (!stateFlags_.compare_exchange_weak(
            state, uint8_t((state & keepState) | (newState & uint8_t(~keepState))))) {
        }
    }

    // A load changes the fields below under the render lock (the restore after a reset reads
    // them under it too).
    str name;      // with options, for a texture from a file; empty for a created one
    str maskName;  // the image merged into the alpha channel
    // Atomic: size queries read them without the render lock while a reload after a reset
    // writes them.
    std::atomic<uint32_t> imageWidth{0};
    std::atomic<uint32_t> imageHeight{0};
    uint32_t textureWidth = 0;
    uint32_t textureHeight = 0;
    // The decoded image kept for restoring (kKeepPixels); the surface texture frees it.
    uint8_t* keptPixels = nullptr;
    float window[4] = {0.0f, 0.0f, 1.0f, 1.0f};

private:
    std::atomic<uint8_t> flags_{0};
    std::atomic<uint8_t> stateFlags_{0};
};

}  // namespace VR50
