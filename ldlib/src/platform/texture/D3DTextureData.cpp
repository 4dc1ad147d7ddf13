/*
 * Owns the Direct3D 9 side of a texture: it picks device formats, creates and restores the
 * texture, and moves pixels between the engine's 32-bit ARGB layout and the layout the device
 * uses. Create sizes and makes the texture, Upload converts pixels into it, and Lock and Unlock
 * lend its pixels out, through a converted buffer where the format differs. The members set by
 * Lock tell Unlock how to finish, so the two calls must be paired. Pixel transfers hold the render
 * lock for at least part of their work, and on the loader thread they give up after a device
 * change.
 */
#include "platform/texture/D3DTextureData.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "core/assets/AssetLoader.h"
#include "core/assets/RendererData.h"
#include "core/base/Log.h"
#include "oslayer/dxut/dxut.h"
#include "platform/app/Platform.h"
#include "platform/render/RendererImpl.h"
#include "platform/texture/TextureSurface.h"

namespace VR50 {

using namespace d3d9;

namespace {

// Chosen on the main thread; a first texture made on the loader thread may choose them too.
std::atomic<D3DFORMAT> gAlphaFormat{D3DFMT_UNKNOWN};
// D3DFMT_UNKNOWN means not chosen yet or no candidate accepted; Create then tries to choose again.
// The values are atomic because the getters read them without the render lock.
std::atomic<D3DFORMAT> gRenderTargetFormat{D3DFMT_UNKNOWN};
std::atomic<D3DFORMAT> gOpaqueFormat{D3DFMT_UNKNOWN};

// Holds the render lock when there is a renderer (its data block); without one there is no
// frame to keep out.
class TRenderLock {
public:
    // The mutex is remembered only if it was really taken, so the destructor releases just that.
    // Guards nest: Upload holds one while UploadPixels and CopyPixelsToSurface make their own, so
    // Lock must not block a thread that already holds it.
    TRenderLock() {
        TRendererData* data = TRendererData::sInstance;
        if (data != nullptr && data->GetRenderLock().Lock()) mutex_ = &data->GetRenderLock();
    }
    ~TRenderLock() {
        if (mutex_ != nullptr) mutex_->Unlock();
    }
    // A copy would unlock the same mutex a second time.
    TRenderLock(const TRenderLock&) = delete;
    TRenderLock& operator=(const TRenderLock&) = delete;

private:
    TMutex* mutex_ = nullptr;
};

// A load on the loader thread that raced a device change gives up, so that it is done again.
bool LoaderMustGiveUp() {
    TLoader* loader = TLoader::Instance();
    // Both conditions are needed: other threads carry on after a device change, since only the
    // loader repeats its work.
    return loader != nullptr && loader->IsLoaderThread() && loader->IsDeviceChanged();
}

void ReportDxError(HRESULT hr, int line) {
    if (hr == D3DERR_OUTOFVIDEOMEMORY) {
        // The platform is told about exhausted video memory in addition to the log line that other
        // errors get.
        if (TPlatform* platform = TPlatform::Get()) platform->OnOutOfVideoMemory();
    }
    LogDxError(int32_t(hr), "dxtexturedata.cpp", line);
}

// True (after the error line) when a device call failed.
bool DxFailed(HRESULT hr, int line) {
    if (SUCCEEDED(hr)) return false;
    ReportDxError(hr, line);
    return true;
}

// Asked for on each use and not stored, since the device can go away; it may be null. The pointer
// is borrowed, and its users here do not release it.
IDirect3DDevice9* Device() {
    return dxut::DXUTGetD3D9Device();
}

// The framework's own lost flag is not consulted: it stays up until the reset callback has
// returned, and that callback is where textures are restored. From the start of a reset the
// device answers for itself.
bool DeviceIsLost() {
    TRendererImpl* impl = TRendererImpl::Instance();
    if (impl != nullptr && !impl->IsDeviceReady()) return true;
    IDirect3DDevice9* device = Device();
    // No device at all does not count as lost. Create then goes on and fails in
    // CreateDeviceTexture, where a lost device would have made it report success and wait for
    // Restore.
    return device != nullptr && device->TestCooperativeLevel() != D3D_OK;
}

// Channel layout of one device format.
struct TFormatInfo {
    D3DFORMAT format;
    int bytes;
    // Masks apply to the pixel read as one word with the lowest byte first. A mask of 0 means the
    // format has no such channel.
    uint32_t a, r, g, b;
};

constexpr TFormatInfo kFormats[] = {
    {D3DFMT_R8G8B8, 3, 0, 0xFF0000u, 0xFF00u, 0xFFu},
    {D3DFMT_A8R8G8B8, 4, 0xFF000000u, 0xFF0000u, 0xFF00u, 0xFFu},
    {D3DFMT_X8R8G8B8, 4, 0, 0xFF0000u, 0xFF00u, 0xFFu},
    {D3DFMT_A8B8G8R8, 4, 0xFF000000u, 0xFFu, 0xFF00u, 0xFF0000u},
    {D3DFMT_X8B8G8R8, 4, 0, 0xFFu, 0xFF00u, 0xFF0000u},
    {D3DFMT_A2B10G10R10, 4, 0xC0000000u, 0x3FFu, 0xFFC00u, 0x3FF00000u},
    {D3DFMT_A2R10G10B10, 4, 0xC0000000u, 0x3FF00000u, 0xFFC00u, 0x3FFu},
    {D3DFMT_R5G6B5, 2, 0, 0xF800u, 0x07E0u, 0x001Fu},
    {D3DFMT_X1R5G5B5, 2, 0, 0x7C00u, 0x03E0u, 0x001Fu},
    {D3DFMT_A1R5G5B5, 2, 0x8000u, 0x7C00u, 0x03E0u, 0x001Fu},
    {D3DFMT_A4R4G4B4, 2, 0xF000u, 0x0F00u, 0x00F0u, 0x000Fu},
    {D3DFMT_X4R4G4B4, 2, 0, 0x0F00u, 0x00F0u, 0x000Fu},
};

// Null for a format outside the table. CopyPixelsToSurface then writes nothing, while
// ExtractSurface fails.
const TFormatInfo* FindFormat(D3DFORMAT format) {
    for (const TFormatInfo& info : kFormats) {
        if (info.format == format) return &info;
    }
    return nullptr;
}

// Gives 32 for an empty mask, which is no valid shift, so callers sort out a zero mask first. For
// 0x07E0 the low bit is 5 and the high bit 10, a channel of six bits.
int LowBit(uint32_t mask) {
    int bit = 0;
    while (bit < 32 && (mask & (1u << bit)) == 0) ++bit;
    return bit;
}

// Gives -1 for an empty mask.
int HighBit(uint32_t mask) {
    int bit = 31;
    while (bit >= 0 && (mask & (1u << bit)) == 0) --bit;
    return bit;
}

// An 8-bit channel value at its mask. Narrower channels keep the byte's top bits; wider ones
// (10-bit) take the byte at their top and repeat its high bits below, so that extracting gives
// the byte back.
uint32_t PlaceChannel(uint32_t byte, uint32_t mask) {
    if (mask == 0) return 0;
    const int low = LowBit(mask);
    const int width = HighBit(mask) - low + 1;
    uint32_t value = 0;
    if (width <= 8) {
        // 0xFF at the mask 0x07E0: the width is 6, so 0xFF >> 2 leaves 0x3F, which lands at bit 5
        // as 0x07E0.
        value = byte >> (8 - width);
    } else {
        // 0x80 in ten bits becomes 0x200 | 0x2 = 0x202, and dropping the two lowest bits gives
        // 0x80 again.
        value = (byte << (width - 8)) | (byte >> (16 - width));
    }
    return (value << low) & mask;
}

uint32_t TakeChannel(uint32_t word, uint32_t mask) {
    if (mask == 0) return 0;
    const int high = HighBit(mask);
    const uint32_t value = word & mask;
    // Brings the top bit of the channel to bit 7. Narrow channels come back with zeros below: full
    // red in R5G6B5, 0xF800, reads as 0xF8, and full blue, 0x001F, is shifted up to 0xF8 as well.
    return (high > 7 ? value >> (high - 7) : value << (7 - high)) & 0xFFu;
}

// Writes the lowest byte first on any host, as the device formats expect: the three-byte word
// 0x112233 is stored as 33, 22, 11.
void WriteWord(uint8_t* at, uint32_t word, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = uint8_t(word >> (8 * i));
}

uint32_t ReadWord(const uint8_t* at, int bytes) {
    uint32_t word = 0;
    for (int i = 0; i < bytes; ++i) word |= uint32_t(at[i]) << (8 * i);
    return word;
}

uint32_t Convert(const TFormatInfo& info, uint32_t pixel, bool alpha) {
    uint32_t word = PlaceChannel((pixel >> 16) & 0xFFu, info.r) |
                    PlaceChannel((pixel >> 8) & 0xFFu, info.g) |
                    PlaceChannel(pixel & 0xFFu, info.b);
    // Without alpha, all alpha bits of the format are set, which makes the pixel opaque. For
    // formats with no alpha channel info.a is 0 and adds nothing.
    word |= alpha ? PlaceChannel(pixel >> 24, info.a) : info.a;
    return word;
}

// Copying a word's memory gives the same bytes as WriteWord only on a little-endian host.
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Convert for a whole row: every channel placed through a table of its 256 values, and the
// engine's own layout (A8R8G8B8 with alpha) copied as it is. Same words as Convert.
class TChannelTables {
public:
    TChannelTables(const TFormatInfo& info, bool alpha)
        : bytes_(info.bytes),
          identity_(kLittleEndian && info.format == D3DFMT_A8R8G8B8 && alpha),
          alpha_(alpha),
          fixedAlpha_(info.a) {
        // The tables cost 4 x 256 placements once per copy, after which each pixel needs just
        // lookups.
        for (uint32_t v = 0; v < 256; ++v) {
            r_[v] = PlaceChannel(v, info.r);
            g_[v] = PlaceChannel(v, info.g);
            b_[v] = PlaceChannel(v, info.b);
            a_[v] = PlaceChannel(v, info.a);
        }
    }

    void ConvertRow(const uint32_t* source, uint32_t count, uint8_t* row) const {
        // The plain copy requires alpha to be in use: without it the source's alpha byte has to be
        // replaced by the fixed opaque one, so even A8R8G8B8 goes through the loop.
        if (identity_) {
            std::memcpy(row, source, size_t(count) * sizeof(uint32_t));
            return;
        }
        for (uint32_t x = 0; x < count; ++x) {
            const uint32_t pixel = source[x];
            uint32_t word =
                r_[(pixel >> 16) & 0xFFu] | g_[(pixel >> 8) & 0xFFu] | b_[pixel & 0xFFu];
            word |= alpha_ ? a_[pixel >> 24] : fixedAlpha_;
            // Restricted to four-byte formats, because storing a whole word for a two- or
            // three-byte pixel would run over the pixel after it. memcpy is used because the row
            // is only a byte pointer.
            if (kLittleEndian && bytes_ == 4) {
                std::memcpy(row + size_t(x) * 4, &word, 4);
            } else {
                WriteWord(row + size_t(x) * size_t(bytes_), word, bytes_);
            }
        }
    }

private:
    int bytes_;
    bool identity_;
    bool alpha_;
    uint32_t fixedAlpha_;
    uint32_t r_[256], g_[256], b_[256], a_[256];
};

// The smallest result is 2, so 0 and 1 give 2; 256 stays 256 and 257 gives 512. The value may be
// at most 0x80000000, the largest power of two that fits.
uint32_t NextPowerOfTwo(uint32_t value) {
    uint32_t result = 2;
    while (result < value) result <<= 1;
    return result;
}

}  // namespace

// ---- formats ------------------------------------------------------------------------------------

bool TDxTextureData::ChooseFormats(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat) {
    // A null object from the framework is passed on and resets the three formats.
    return ChooseFormats(dxut::DXUTGetD3D9Object(), adapter, deviceType, adapterFormat);
}

bool TDxTextureData::ChooseFormats(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE deviceType,
                                   D3DFORMAT adapterFormat) {
    // Written together under the render lock: a texture made on the loader thread meanwhile
    // sees the old choice or the new one, never a half-made one.
    if (d3d == nullptr) {
        TRenderLock lock;
        gAlphaFormat = D3DFMT_UNKNOWN;
        gRenderTargetFormat = D3DFMT_UNKNOWN;
        gOpaqueFormat = D3DFMT_UNKNOWN;
        return false;
    }
    // The order is the preference: the first format the adapter accepts wins. A8R8G8B8 leads
    // because it is the engine's own layout, which Lock can hand out without conversion.
    static constexpr D3DFORMAT kAlphaCandidates[] = {
        D3DFMT_A8R8G8B8, D3DFMT_A8B8G8R8,    D3DFMT_A1R5G5B5,   D3DFMT_A4R4G4B4,
        D3DFMT_A8R3G3B2, D3DFMT_A2B10G10R10, D3DFMT_A2R10G10B10};
    static constexpr D3DFORMAT kOpaqueCandidates[] = {D3DFMT_X8R8G8B8, D3DFMT_X8B8G8R8,
                                                      D3DFMT_R8G8B8,   D3DFMT_R5G6B5,
                                                      D3DFMT_X1R5G5B5, D3DFMT_X4R4G4B4};
    auto pick = [&](const D3DFORMAT* list, size_t count, DWORD usage) {
        for (size_t i = 0; i < count; ++i) {
            if (SUCCEEDED(d3d->CheckDeviceFormat(adapter, deviceType, adapterFormat, usage,
                                                 D3DRTYPE_TEXTURE, list[i]))) {
                return list[i];
            }
        }
        return D3DFORMAT(D3DFMT_UNKNOWN);
    };
    const D3DFORMAT alpha = pick(kAlphaCandidates, std::size(kAlphaCandidates), 0);
    // Asked separately because a format that can be sampled from need not be usable as a render
    // target.
    const D3DFORMAT target =
        pick(kAlphaCandidates, std::size(kAlphaCandidates), D3DUSAGE_RENDERTARGET);
    const D3DFORMAT opaque = pick(kOpaqueCandidates, std::size(kOpaqueCandidates), 0);
    TRenderLock lock;
    gAlphaFormat = alpha;
    gRenderTargetFormat = target;
    gOpaqueFormat = opaque;
    // Formats that were found stay stored even when another is missing and the answer is false.
    return alpha != D3DFMT_UNKNOWN && target != D3DFMT_UNKNOWN && opaque != D3DFMT_UNKNOWN;
}

D3DFORMAT TDxTextureData::GetAlphaFormat() {
    return gAlphaFormat;
}
D3DFORMAT TDxTextureData::GetRenderTargetFormat() {
    return gRenderTargetFormat;
}
D3DFORMAT TDxTextureData::GetOpaqueFormat() {
    return gOpaqueFormat;
}

// Slow textures keep their exact size, because the scratch pool they live in is not bound by the
// device's limits. Otherwise 300 x 100 becomes 512 x 128 on a device that wants powers of two, and
// 512 x 512 if it wants squares too. The square step comes second, so its result is still a power
// of two.
void TDxTextureData::ComputeTextureSize(uint32_t width, uint32_t height, DWORD textureCaps,
                                        bool slow, uint32_t* textureWidth,
                                        uint32_t* textureHeight) {
    uint32_t w = width;
    uint32_t h = height;
    if (!slow && (textureCaps & D3DPTEXTURECAPS_POW2) != 0) {
        w = NextPowerOfTwo(w);
        h = NextPowerOfTwo(h);
    }
    if (!slow && (textureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0 && w != h) {
        w = h = std::max(w, h);
    }
    *textureWidth = w;
    *textureHeight = h;
}

// ---- free functions -----------------------------------------------------------------------------

IDirect3DTexture9* CreateDeviceTexture(uint32_t width, uint32_t height, D3DFORMAT format,
                                       bool mipmap, bool /*alpha*/, bool slow, bool dynamic,
                                       bool renderTarget) {
    TRenderLock lock;
    IDirect3DDevice9* device = Device();
    if (device == nullptr) return nullptr;
    DWORD usage = mipmap ? D3DUSAGE_AUTOGENMIPMAP : 0;
    // A render target takes precedence over dynamic, as Direct3D does not allow both usages
    // together.
    if (renderTarget) {
        usage |= D3DUSAGE_RENDERTARGET;
    } else if (dynamic) {
        usage |= D3DUSAGE_DYNAMIC;
    }
    // Direct3D keeps managed textures across a device reset. Dynamic textures and render targets
    // cannot be managed; they go into the default pool and have to be released before a reset and
    // made again after it.
    D3DPOOL pool = D3DPOOL_MANAGED;
    if (slow) {
        pool = D3DPOOL_SCRATCH;
    } else if (dynamic || renderTarget) {
        pool = D3DPOOL_DEFAULT;
    }
    IDirect3DTexture9* texture = nullptr;
    // A level count of 0 asks for the full mipmap chain, 1 for the top level alone. The caller
    // owns the one reference returned.
    if (DxFailed(device->CreateTexture(width, height, mipmap ? 0 : 1, usage, format, pool, &texture,
                                       nullptr),
                 __LINE__)) {
        return nullptr;
    }
    return texture;
}

bool UploadPixels(IDirect3DTexture9* texture, uint32_t width, uint32_t height, bool alpha,
                  bool dynamic, const uint32_t* pixels) {
    TRenderLock lock;
    if (LoaderMustGiveUp()) return false;
    D3DLOCKED_RECT locked;
    // Discarding is valid only for dynamic textures. It gives up the old contents, so the driver
    // need not wait for the GPU to finish with them.
    if (DxFailed(texture->LockRect(0, &locked, nullptr, dynamic ? D3DLOCK_DISCARD : 0), __LINE__)) {
        return false;
    }
    D3DSURFACE_DESC desc;
    if (DxFailed(texture->GetLevelDesc(0, &desc), __LINE__)) {
        // The texture is already locked here, so the function does not return. The unknown format
        // makes the copy write nothing, and the unlock below still takes place.
        desc = D3DSURFACE_DESC();
        desc.Format = D3DFMT_UNKNOWN;
    }
    const bool copied = CopyPixelsToSurface(locked, desc, width, height, alpha, pixels);
    // Unlocked before the copy's result is looked at, so a copy that gave up does not leave the
    // texture locked.
    if (DxFailed(texture->UnlockRect(0), __LINE__)) return false;
    return copied;
}

bool CopyPixelsToSurface(const D3DLOCKED_RECT& locked, const D3DSURFACE_DESC& desc, uint32_t width,
                         uint32_t height, bool alpha, const uint32_t* pixels) {
    TRenderLock lock;
    if (LoaderMustGiveUp()) return false;
    const TFormatInfo* info = FindFormat(desc.Format);
    // Having nothing to write counts as success; false is kept for a loader that must start over.
    if (info == nullptr || locked.pBits == nullptr || pixels == nullptr) return true;
    const int bytes = info->bytes;
    // Never write outside the surface, whatever size the image claims.
    const uint32_t rows = std::min(height, uint32_t(desc.Height));
    const uint32_t columns = std::min(width, uint32_t(desc.Width));
    uint8_t* base = static_cast<uint8_t*>(locked.pBits);
    const TChannelTables tables(*info, alpha);
    for (uint32_t y = 0; y < rows; ++y) {
        // The device may pad its rows, so they are stepped by the pitch in bytes and not by width
        // times pixel size.
        uint8_t* row = base + size_t(y) * size_t(locked.Pitch);
        // Stepped by the full image width even if fewer columns are copied, otherwise a clipped
        // image would come out slanted.
        const uint32_t* source = pixels + size_t(y) * width;
        tables.ConvertRow(source, columns, row);
        // Filtering at the image's edge reads one texel beyond it: repeat the last one.
        if (columns > 0 && columns < desc.Width) {
            // With an image 300 wide in a texture 512 wide, texel 300 becomes a copy of texel 299.
            WriteWord(row + size_t(columns) * bytes, Convert(*info, source[columns - 1], alpha),
                      bytes);
        }
    }
    if (rows > 0 && rows < desc.Height) {
        // The same for the bottom edge: 100 rows in a texture of 128 get row 99 again as row 100.
        // The row is copied in its device format, so nothing is converted twice.
        std::memcpy(base + size_t(rows) * size_t(locked.Pitch),
                    base + size_t(rows - 1) * size_t(locked.Pitch), size_t(columns) * bytes);
    }
    return true;
}

bool ExtractSurface(const D3DLOCKED_RECT& locked, D3DFORMAT format, uint32_t width, uint32_t height,
                    bool alpha, uint32_t* pixels) {
    const TFormatInfo* info = FindFormat(format);
    if (info == nullptr) {
        WriteLogLine(str("ExtractSurface Encountered unknown format: %d"), int(format));
        return false;
    }
    const uint8_t* base = static_cast<const uint8_t*>(locked.pBits);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = base + size_t(y) * size_t(locked.Pitch);
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t word = ReadWord(row + size_t(x) * info->bytes, info->bytes);
            // Without alpha the stored bits are ignored and the pixel reads as opaque: the R5G6B5
            // word 0xF800 gives 0xFFF80000.
            const uint32_t a = alpha ? TakeChannel(word, info->a) : 0xFFu;
            // The output is packed, width pixels to a row, whatever the pitch of the source.
            pixels[size_t(y) * width + x] = (a << 24) | (TakeChannel(word, info->r) << 16) |
                                            (TakeChannel(word, info->g) << 8) |
                                            TakeChannel(word, info->b);
        }
    }
    return true;
}

// ---- TDxTextureData -----------------------------------------------------------------------------

TDxTextureData::TDxTextureData() = default;

TDxTextureData::~TDxTextureData() {
    delete[] conversion_;
    conversion_ = nullptr;
    ReleaseDevice();
}

// Sizes and flags stay, because Restore needs them to make the texture again. The pointers are set
// to null, so a second call does nothing.
void TDxTextureData::ReleaseDevice() {
    if (deviceTexture_ != nullptr) {
        deviceTexture_->Release();
        deviceTexture_ = nullptr;
    }
    if (systemCopy_ != nullptr) {
        systemCopy_->Release();
        systemCopy_ = nullptr;
    }
}

void TDxTextureData::Restore() {
    // A load on the loader thread publishes the name, flags and kept pixels under this lock.
    TRenderLock lock;
    // A named texture without kept pixels has nothing here to be filled from, so it is left as it
    // is. Unnamed ones go on and come back blank.
    if (name.IsNotEmpty() && !Has(kKeepPixels)) return;
    if (deviceTexture_ == nullptr) {
        // Clearing matters for textures without kept pixels, which would otherwise show whatever
        // the new memory holds.
        if (!Create(imageWidth, imageHeight, true)) {
            WriteLogLine(str("TDxTextureData::Restore: Failed to restore %dx%d texture (%d,%d)"),
                         int(imageWidth), int(imageHeight), int(textureWidth), int(textureHeight));
            if (TRendererImpl* impl = TRendererImpl::Instance()) {
                impl->SetOption("failure", "texture:create");
            }
            return;
        }
    }
    // The texture is tested again because Create also answers true while the device is lost,
    // without having made one.
    if (Has(kKeepPixels) && keptPixels != nullptr && deviceTexture_ != nullptr) {
        if (!UploadPixels(deviceTexture_, imageWidth, imageHeight, Has(kAlpha), Has(kDynamic),
                          reinterpret_cast<const uint32_t*>(keptPixels))) {
            WriteLogLine(str("TDxTextureData::Restore: Failed to upload %dx%d texture"),
                         int(imageWidth), int(imageHeight));
        }
    }
}

bool TDxTextureData::Upload(uint32_t width, uint32_t height, const uint32_t* pixels) {
    // Taken before the pointer is tested, so that the test and the upload fall under one hold of
    // the lock.
    TRenderLock lock;
    if (deviceTexture_ == nullptr) return false;
    return UploadPixels(deviceTexture_, width, height, Has(kAlpha), Has(kDynamic), pixels);
}

bool TDxTextureData::Create(uint32_t width, uint32_t height, bool clear) {
    // Recorded before anything can fail or return early, since Restore calls Create with these
    // values.
    imageWidth = width;
    imageHeight = height;
    DWORD caps = 0;
    if (IDirect3DDevice9* device = Device()) {
        D3DCAPS9 deviceCaps;
        if (SUCCEEDED(device->GetDeviceCaps(&deviceCaps))) caps = deviceCaps.TextureCaps;
    }
    ComputeTextureSize(width, height, caps, Has(kSlow), &textureWidth, &textureHeight);
    // Success without a new texture: the sizes are known by now, and Restore makes the texture
    // when the device is back.
    if (DeviceIsLost()) return true;
    auto formatForFlags = [this]() -> D3DFORMAT {
        // A target made without alpha (a picture that covers what is under it) takes the
        // opaque format: drawn with the sprite blend it then needs no blending.
        if (Has(kRenderTarget) && Has(kAlpha)) return gRenderTargetFormat.load();
        return Has(kAlpha) ? gAlphaFormat.load() : gOpaqueFormat.load();
    };
    // May be unknown, which the next step tries to mend; it is worked out again afterwards from
    // the same flags.
    D3DFORMAT format = formatForFlags();
    if (format == D3DFMT_UNKNOWN) {
        // Formats are chosen when the device is judged; a device made elsewhere (tools, tests)
        // has them chosen on first use.
        IDirect3DDevice9* device = Device();
        if (device != nullptr && ChooseFormats(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8)) {
            format = formatForFlags();
        }
    }
    if (deviceTexture_ != nullptr) {
        deviceTexture_->Release();
        deviceTexture_ = nullptr;
    }
    deviceTexture_ =
        CreateDeviceTexture(textureWidth, textureHeight, format, Has(kMipmap), Has(kAlpha),
                            Has(kSlow), Has(kDynamic), Has(kRenderTarget));
    // The old texture is already gone here, so a failure leaves the object without one.
    if (deviceTexture_ == nullptr) return false;
    levelCount_ = deviceTexture_->GetLevelCount();
    // Render targets are left out because they cannot be locked for writing.
    if (clear && !Has(kRenderTarget)) Clear();
    return true;
}

// Lends out pixels as 32-bit ARGB, with the row length counted in pixels. An A8R8G8B8 texture is
// lent directly and stays locked; another format is unpacked into conversion_; a render target is
// read back through systemCopy_. After a success the pointer is good until Unlock, which must
// follow before the next Lock.
bool TDxTextureData::Lock(uint32_t** pixels, uint32_t* rowLength, int mode) {
    if (deviceTexture_ == nullptr) return false;
    D3DSURFACE_DESC desc;
    if (DxFailed(deviceTexture_->GetLevelDesc(0, &desc), __LINE__)) return false;
    readOnlyLock_ = false;

    // A render target in the default pool cannot be locked, so its pixels are fetched into system
    // memory. The mode is not looked at, and changes made to the pixels are not carried back.
    if (Has(kRenderTarget)) {
        IDirect3DDevice9* device = Device();
        if (device == nullptr) return false;
        // Made on the first lock and kept for later ones. Size and format are taken from the
        // texture because GetRenderTargetData demands that both match.
        if (systemCopy_ == nullptr) {
            if (DxFailed(
                    device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                        D3DPOOL_SYSTEMMEM, &systemCopy_, nullptr),
                    __LINE__)) {
                systemCopy_ = nullptr;
                return false;
            }
            D3DLOCKED_RECT locked;
            // Zeroing is a courtesy (the read-back below fills the copy): a failed lock is only
            // logged.
            if (!DxFailed(systemCopy_->LockRect(&locked, nullptr, 0), __LINE__)) {
                for (UINT y = 0; y < desc.Height; ++y) {
                    std::memset(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, 0,
                                size_t(locked.Pitch));
                }
                systemCopy_->UnlockRect();
            }
        }
        IDirect3DSurface9* level = nullptr;
        if (DxFailed(deviceTexture_->GetSurfaceLevel(0, &level), __LINE__)) return false;
        const HRESULT copied = device->GetRenderTargetData(level, systemCopy_);
        // Released before the result is tested, so the failure path does not leak the reference.
        level->Release();
        if (DxFailed(copied, __LINE__)) return false;
        TRenderLock lock;
        if (LoaderMustGiveUp()) return false;
        D3DLOCKED_RECT locked;
        if (DxFailed(systemCopy_->LockRect(&locked, nullptr, 0), __LINE__)) return false;
        // The system copy stays locked while the caller uses its memory, and Unlock releases it.
        // The pitch counts bytes, so 2048 means 512 pixels to a row.
        if (desc.Format == D3DFMT_A8R8G8B8) {
            *pixels = static_cast<uint32_t*>(locked.pBits);
            *rowLength = uint32_t(locked.Pitch) / 4;
            return true;
        }
        *rowLength = desc.Width;
        delete[] conversion_;
        // The caller gets this buffer and not the locked memory, so the system copy can be
        // unlocked as soon as the pixels are extracted.
        conversion_ = new uint32_t[size_t(desc.Width) * desc.Height]();
        const bool ok =
            ExtractSurface(locked, desc.Format, desc.Width, desc.Height, Has(kAlpha), conversion_);
        (void)DxFailed(systemCopy_->UnlockRect(), __LINE__);  // logged; nothing more to undo
        if (!ok) {
            delete[] conversion_;
            conversion_ = nullptr;
            return false;
        }
        *pixels = conversion_;
        return true;
    }

    DWORD lockFlags = 0;
    switch (mode) {
        case kLockReadWrite:
            break;
        case kLockReadOnly:
            lockFlags = D3DLOCK_READONLY;
            // Keeps Unlock from converting and uploading pixels that the caller promised not to
            // change.
            readOnlyLock_ = true;
            break;
        case kLockWriteOnly:
            // Only dynamic textures may be locked with discard; others are locked without flags
            // and keep their contents.
            lockFlags = Has(kDynamic) ? D3DLOCK_DISCARD : 0;
            break;
        default:
            return false;
    }
    D3DLOCKED_RECT locked;
    const bool direct = desc.Format == D3DFMT_A8R8G8B8;
    // A direct write lock leaves the dirty rectangle to Unlock, which knows the changed area.
    if (direct && mode != kLockReadOnly) lockFlags |= D3DLOCK_NO_DIRTY_UPDATE;
    if (DxFailed(deviceTexture_->LockRect(0, &locked, nullptr, lockFlags), __LINE__)) return false;
    if (direct) {
        *pixels = static_cast<uint32_t*>(locked.pBits);
        *rowLength = uint32_t(locked.Pitch) / 4;
        // No area is known yet. If AddChangedArea is not called before Unlock, the whole texture
        // counts as changed.
        dirtyAtUnlock_ = mode != kLockReadOnly;
        areaGiven_ = false;
        return true;
    }
    *rowLength = desc.Width;
    delete[] conversion_;
    // Starts out as zeros. A write-only lock does not read the texture, and Unlock sends the whole
    // buffer back, so pixels the caller skips end up as zero.
    conversion_ = new uint32_t[size_t(desc.Width) * desc.Height]();
    // The texture itself is unlocked again before returning, on success and on failure, because
    // Upload locks it anew when the buffer is written back.
    if (mode != kLockWriteOnly &&
        !ExtractSurface(locked, desc.Format, desc.Width, desc.Height, Has(kAlpha), conversion_)) {
        (void)DxFailed(deviceTexture_->UnlockRect(0), __LINE__);  // logged; nothing more to undo
        delete[] conversion_;
        conversion_ = nullptr;
        return false;
    }
    *pixels = conversion_;
    (void)DxFailed(deviceTexture_->UnlockRect(0), __LINE__);  // logged; nothing more to undo
    return true;
}

void TDxTextureData::Unlock() {
    // This test must come first. A converted render target has both conversion_ and systemCopy_
    // set, and its system copy was already unlocked in Lock.
    if (conversion_ != nullptr) {
        if (deviceTexture_ != nullptr) {
            D3DSURFACE_DESC desc;
            if (!DxFailed(deviceTexture_->GetLevelDesc(0, &desc), __LINE__) && !readOnlyLock_ &&
                !Has(kRenderTarget)) {
                // The buffer covers the whole texture, padding included, so the texture's size is
                // passed and not the image's.
                if (!Upload(desc.Width, desc.Height, conversion_)) {
                    WriteLogLine("TDxTextureData::Unlock: failed to write the pixels back");
                }
            }
        }
        delete[] conversion_;
        conversion_ = nullptr;
    } else if (systemCopy_ != nullptr) {
        (void)DxFailed(systemCopy_->UnlockRect(), __LINE__);  // logged; nothing more to undo
    } else if (deviceTexture_ != nullptr) {
        (void)DxFailed(deviceTexture_->UnlockRect(0), __LINE__);  // logged; nothing more to undo
        if (dirtyAtUnlock_) {
            const RECT area{changedArea_.left, changedArea_.top, changedArea_.right,
                            changedArea_.bottom};
            // Three cases: with no area given the null rectangle marks the whole texture, with a
            // real area just that part is marked, and with an empty area nothing is, since the
            // caller reported no change.
            if (!areaGiven_ || (area.right > area.left && area.bottom > area.top)) {
                (void)DxFailed(deviceTexture_->AddDirtyRect(areaGiven_ ? &area : nullptr),
                               __LINE__);  // logged; nothing more to undo
            }
        }
    }
    // Reset for the next lock. With dirtyAtUnlock_ down, AddChangedArea ignores calls made outside
    // a direct write lock.
    readOnlyLock_ = false;
    dirtyAtUnlock_ = false;
    areaGiven_ = false;
}

// Counts only between a direct write Lock and its Unlock. Several areas grow into one rectangle
// around them: (0, 0, 4, 4) and (10, 2, 12, 3) become (0, 0, 12, 4).
void TDxTextureData::AddChangedArea(const TRect& area) {
    if (!dirtyAtUnlock_) return;
    // Clipped to the texture and not the image, because padding may be written too, while a dirty
    // rectangle has to lie inside the texture.
    const TRect clipped(std::max(area.left, 0), std::max(area.top, 0),
                        std::min(area.right, int(textureWidth)),
                        std::min(area.bottom, int(textureHeight)));
    if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) {
        if (!areaGiven_) changedArea_ = TRect();
        // An area that clips to nothing still counts as given; otherwise Unlock would mark the
        // whole texture.
        areaGiven_ = true;
        return;
    }
    // An empty area recorded earlier is replaced and not joined, since its corner would stretch
    // the result.
    if (!areaGiven_ || changedArea_.right <= changedArea_.left) {
        changedArea_ = clipped;
    } else {
        changedArea_ = TRect(std::min(changedArea_.left, clipped.left),
                             std::min(changedArea_.top, clipped.top),
                             std::max(changedArea_.right, clipped.right),
                             std::max(changedArea_.bottom, clipped.bottom));
    }
    areaGiven_ = true;
}

void TDxTextureData::Clear() {
    if (deviceTexture_ == nullptr || Has(kRenderTarget)) return;
    TRenderLock lock;
    if (LoaderMustGiveUp()) return;
    uint32_t* pixels = nullptr;
    uint32_t rowLength = 0;
    // Going through Lock and Unlock lets the same loop serve formats that need conversion.
    if (!Lock(&pixels, &rowLength, kLockWriteOnly)) {
        WriteLogLine("TDxTextureData::Clear failed to lock");
        return;
    }
    // Covers the image only, and steps by the row length because the texture may be wider than the
    // image.
    for (uint32_t y = 0; y < imageHeight; ++y) {
        std::memset(pixels + size_t(y) * rowLength, 0, size_t(imageWidth) * 4);
    }
    Unlock();
}

void TDxTextureData::CopyTo(int x, int y, const TRect* source,
                            const std::shared_ptr<TSurfaceTexture>& dest) {
    if (!dest) return;
    TRenderLock lock;
    if (LoaderMustGiveUp()) return;
    // Nothing is clipped in the loop below: the rectangle must lie inside this texture, and its
    // copy at x, y inside the destination.
    const TRect rect = source != nullptr ? *source : TRect(0, 0, int(imageWidth), int(imageHeight));
    uint32_t* from = nullptr;
    uint32_t fromRow = 0;
    if (!Lock(&from, &fromRow, kLockReadOnly)) return;
    uint32_t* to = nullptr;
    uint32_t toRow = 0;
    // Read-write, so that destination pixels outside the copied area survive. If this lock fails,
    // the source is still unlocked at the end.
    if (dest->Lock(&to, &toRow, kLockReadWrite)) {
        for (int i = rect.top; i < rect.bottom; ++i) {
            // Pixels are replaced without blending. With x = 5 and a rectangle starting at column
            // 2, source column 3 goes to column 6.
            for (int j = rect.left; j < rect.right; ++j) {
                to[size_t(y + i - rect.top) * toRow + size_t(x + j - rect.left)] =
                    from[size_t(i) * fromRow + size_t(j)];
            }
        }
        dest->Unlock();
    }
    Unlock();
}

void TDxTextureData::PreLoad() {
    // Direct3D acts on this for managed textures, moving them to video memory ahead of their first
    // use.
    if (deviceTexture_ != nullptr) deviceTexture_->PreLoad();
}

}  // namespace VR50
