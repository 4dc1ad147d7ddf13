// The portable device: Direct3D 9 state, resources with CPU pixel copies, loss and reset. Every
// pixel goes through a Backend; nothing here calls GL.
#include "oslayer/d3d9/d3d9_device.h"
#include "oslayer/d3d9/d3d9_pack.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include <sys/mman.h>

#include "oslayer/d3d9/d3d9_changes.h"
#include "oslayer/win32/win32_backend.h"

namespace d3d9 {

// Implements a Direct3D 9 device over a replaceable Backend. Setters check their arguments and
// write into one State, whose key of part hashes is kept in step; draw calls pick a vertex layout
// and pass that State to the backend. Textures keep CPU pixels, dirty rectangles and a version,
// written through lock and unlock on any thread. Shared ties resources to the device: it lists
// them, counts default-pool objects and carries hooks back into the device. Its mutex is taken
// before a texture's own. After a loss, draws are swallowed until Reset succeeds, which needs the
// caller's default-pool objects released first.
const char* ResultName(HRESULT hr) {
    switch (hr) {
        case D3D_OK:
            return "S_OK";  // D3D_OK is the same code
        case D3DOK_NOAUTOGEN:
            return "D3DOK_NOAUTOGEN";
        case D3DERR_WRONGTEXTUREFORMAT:
            return "D3DERR_WRONGTEXTUREFORMAT";
        case D3DERR_UNSUPPORTEDCOLOROPERATION:
            return "D3DERR_UNSUPPORTEDCOLOROPERATION";
        case D3DERR_DRIVERINTERNALERROR:
            return "D3DERR_DRIVERINTERNALERROR";
        case D3DERR_OUTOFVIDEOMEMORY:
            return "D3DERR_OUTOFVIDEOMEMORY";
        case D3DERR_WASSTILLDRAWING:
            return "D3DERR_WASSTILLDRAWING";
        case D3DERR_NOTFOUND:
            return "D3DERR_NOTFOUND";
        case D3DERR_MOREDATA:
            return "D3DERR_MOREDATA";
        case D3DERR_DEVICELOST:
            return "D3DERR_DEVICELOST";
        case D3DERR_DEVICENOTRESET:
            return "D3DERR_DEVICENOTRESET";
        case D3DERR_NOTAVAILABLE:
            return "D3DERR_NOTAVAILABLE";
        case D3DERR_INVALIDCALL:
            return "D3DERR_INVALIDCALL";
        case D3DERR_DRIVERINVALIDCALL:
            return "D3DERR_DRIVERINVALIDCALL";
        default:
            return nullptr;
    }
}

namespace detail {

// Formats into a fixed buffer, so a message longer than 511 characters is cut there; vsnprintf
// still ends it with a null. The prefix is added afterwards and takes nothing from that limit.
void Log(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    std::string line = std::string("d3d9: ") + buf;
    win32::detail::Log(line.c_str());
}

namespace {

// The two colour formats the layer stores, both 32 bits a pixel. LockImage's pitch and pointer
// arithmetic count on four bytes a pixel, so another format cannot simply be added to this test.
bool IsColorFormat(D3DFORMAT f) {
    return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8;
}
// Depth formats are accepted for surfaces only: CreateTexture and CreateCubeTexture go by
// IsColorFormat and refuse them.
bool IsDepthFormat(D3DFORMAT f) {
    return f == D3DFMT_D16 || f == D3DFMT_D24S8 || f == D3DFMT_D24X8 || f == D3DFMT_D32 ||
           f == D3DFMT_D16_LOCKABLE;
}

// Writes only the diagonal and relies on D3DMATRIX starting out zeroed.
D3DMATRIX Identity() {
    D3DMATRIX m;
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// The float's bit pattern widened to 64 bits, so a recorded call keeps the exact value: 1.0f is
// recorded as 0x3F800000.
std::uint64_t FloatBits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Fills a rectangle lock result; rect null means the whole image.
HRESULT LockImage(Image& img, D3DLOCKED_RECT* locked, const RECT* rect) {
    // Nothing is written to the caller's structure on a refusal. An empty or inverted rectangle is
    // refused like one that reaches outside the image; nothing is clipped here.
    if (!locked) return D3DERR_INVALIDCALL;
    LONG x = 0;
    LONG y = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right > LONG(img.width) ||
            rect->bottom > LONG(img.height) || rect->left >= rect->right ||
            rect->top >= rect->bottom) {
            return D3DERR_INVALIDCALL;
        }
        x = rect->left;
        y = rect->top;
    }
    // The pitch is that of the whole image even for a partial lock, and the pointer moves to the
    // rectangle's first pixel. In an image 64 wide, a lock at left 8, top 2 starts 2 * 64 + 8 =
    // 136 pixels in, and each row is 256 bytes on.
    locked->Pitch = int(img.width * 4);
    locked->pBits = img.pixels.data() + std::size_t(y) * img.width + std::size_t(x);
    return D3D_OK;
}

void AddRefIf(IUnknown* p) {
    if (p) p->AddRef();
}
void ReleaseIf(IUnknown* p) {
    if (p) p->Release();
}

// ---- textures ----------------------------------------------------------------------------------

void InitTextureData(TextureData& d, std::shared_ptr<Shared> shared, bool cube, UINT width,
                     UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
    // The caller has already set d.self, which LockLevel needs when it makes a level's surface.
    // The other fields are filled before the texture joins the shared list, because from then on
    // the device can reach it.
    d.shared = std::move(shared);
    d.cube = cube;
    d.width = width;
    d.height = height;
    d.usage = usage;
    d.format = format;
    d.pool = pool;
    // Length of the full mip chain, counted by halving the longer side down to 1. 256 x 64 halves
    // eight times, so full is 9. A request for 0 levels means the whole chain, and a longer
    // request is cut to it.
    UINT full = 1;
    for (UINT s = std::max(width, height); s > 1; s >>= 1) ++full;
    if (usage & D3DUSAGE_AUTOGENMIPMAP) {
        d.levels = 1;  // the backend makes the chain; the caller sees one level
    } else {
        d.levels = levels == 0 ? full : std::min(levels, full);
    }
    UINT faces = cube ? 6 : 1;
    // These vectors run in parallel and share one index, face * levels + level. A null surface has
    // not been asked for yet, a lock state of 0 is unlocked, and an all-zero rectangle is empty.
    d.images.resize(faces * d.levels);
    d.surfaces.assign(faces * d.levels, nullptr);
    d.locks.assign(faces * d.levels, 0);
    d.lockAreas.assign(faces * d.levels, RECT{0, 0, 0, 0});
    d.dirty.assign(faces * d.levels, RECT{0, 0, 0, 0});
    for (UINT f = 0; f < faces; ++f) {
        for (UINT l = 0; l < d.levels; ++l) {
            Image& img = d.At(f, l);
            if (d.IsRenderTarget()) {
                // A target's pixels are on the GPU; the CPU copy is made by the first read-back.
                img.width = d.LevelWidth(l);
                img.height = d.LevelHeight(l);
            } else {
                img.Resize(d.LevelWidth(l), d.LevelHeight(l));
            }
        }
    }
    // Joining the list and the default-pool count happen under one lock, so Reset and
    // DropGpuObjects see either both or neither. ShutTextureData undoes both in the same way.
    std::lock_guard<std::mutex> lock(d.shared->mutex);
    d.shared->textures.push_back(&d);
    if (pool == D3DPOOL_DEFAULT) ++d.shared->defaultPoolObjects;
}

void ShutTextureData(TextureData& d) {
    {
        // The texture leaves the shared list first, so a walk over the list on the device's thread
        // cannot meet one that is half destroyed. The list holds plain pointers and keeps nothing
        // alive.
        std::lock_guard<std::mutex> lock(d.shared->mutex);
        auto& list = d.shared->textures;
        list.erase(std::remove(list.begin(), list.end(), &d), list.end());
        if (d.pool == D3DPOOL_DEFAULT) --d.shared->defaultPoolObjects;
    }
    // Level surfaces belong to the texture and have no count of their own: their references were
    // counted on the texture, so none can be outstanding when it dies.
    for (SurfaceImpl* s : d.surfaces) delete s;
    d.surfaces.clear();
    // Done after the block above has let go of the shared mutex, since destroying a GPU object
    // takes that same mutex.
    d.gpu.reset();
}

// Takes the shared lock: call it before taking a texture's own (the device takes them in that
// order).
bool OnRenderThread(Shared& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    return std::this_thread::get_id() == shared.renderThread;
}

// Runs the device's hook for the texture when called on the device's thread; elsewhere nothing.
void OnDeviceThread(TextureData& d, std::function<void(TextureData*)> Shared::*member) {
    // The hook is copied under the lock and called after it. The hooks reach into the device and
    // backend, which take the shared and texture mutexes themselves, and std::mutex cannot be
    // locked twice by one thread.
    std::function<void(TextureData*)> hook;
    {
        std::lock_guard<std::mutex> lock(d.shared->mutex);
        if (std::this_thread::get_id() != d.shared->renderThread) return;
        hook = d.shared.get()->*member;
    }
    if (hook) hook(&d);
}

// Draws the device holds back that sample the texture go first (on the device's thread).
void BeforeWrite(TextureData& d) {
    OnDeviceThread(d, &Shared::beforeWrite);
}

// A managed texture's GPU copy made ahead of its first draw, on the device's thread only (as the
// driver's own work is); elsewhere, or in another pool, nothing happens.
void PreLoadTexture(TextureData& d) {
    if (d.pool == D3DPOOL_MANAGED) OnDeviceThread(d, &Shared::preLoad);
}

HRESULT LockLevel(TextureData& d, UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                  DWORD flags) {
    if (level >= d.levels || face >= (d.cube ? 6u : 1u)) return D3DERR_INVALIDCALL;
    // This comes before any lock is taken and before a pixel can change: a held-back draw must
    // sample the texture as it was when the draw was issued. A read-only lock changes nothing and
    // skips it.
    if (!(flags & D3DLOCK_READONLY)) BeforeWrite(d);
    bool target = d.IsRenderTarget();
    // As in Direct3D, a default-pool texture can be locked only when it is dynamic. Render targets
    // are let through as well, because they are read back below.
    if (d.pool == D3DPOOL_DEFAULT && !(d.usage & D3DUSAGE_DYNAMIC) && !target)
        return D3DERR_INVALIDCALL;
    if (target) {
        // A render target lives on the GPU: a lock reads it back first, which only the
        // device's own thread can do.
        std::function<bool(SurfaceImpl*)> readBack;
        {
            std::lock_guard<std::mutex> lock(d.shared->mutex);
            if (std::this_thread::get_id() != d.shared->renderThread) return D3DERR_INVALIDCALL;
            // Copied out so that it runs without the shared mutex. It is empty once the device has
            // been destroyed, and the lock then fails below.
            readBack = d.shared->readBack;
        }
        SurfaceImpl* surface = nullptr;
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            // Tested before the read-back, which would otherwise overwrite the pixels another lock
            // has handed out.
            if (d.locks[face * d.levels + level]) return D3DERR_INVALIDCALL;
            SurfaceImpl*& s = d.surfaces[face * d.levels + level];
            // Made on first use and kept in the texture's table, as GetSurface does. No reference
            // is added, because the texture owns it and nobody outside receives it here.
            if (!s) s = new SurfaceImpl(d.self, &d, face, level);
            surface = s;
        }
        // The texture's mutex has been released by now, since the read-back goes through ImageOf,
        // which takes it. A lost device makes the read-back fail, and so the lock too.
        if (!readBack || !readBack(surface)) return D3DERR_INVALIDCALL;
    }
    std::lock_guard<std::mutex> lock(d.mutex);
    std::uint8_t& state = d.locks[face * d.levels + level];
    // One lock at a time for a level. For a render target this asks again, because the mutex was
    // free during the read-back.
    if (state) return D3DERR_INVALIDCALL;
    Image& img = d.At(face, level);
    // Brings the pixels back if the level was waiting packed. The packed data stays for now, so a
    // read-only lock can drop the pixels again at the unlock without packing anew.
    img.Unpack();
    HRESULT hr = LockImage(img, locked, rect);
    // A refused rectangle leaves here with the level still unlocked and its packed data intact.
    if (FAILED(hr)) return hr;
    if (!(flags & D3DLOCK_READONLY)) {
        img.FreePacked();  // the pixels are the only current copy from here
        // Written again after an upload: likely to be written again (a glyph page), so the
        // pixels stay as they are rather than being packed and unpacked for every change.
        if (d.uploaded) d.keepPixels = true;
    }
    // The lock states: 0 unlocked, 1 locked for writing, 2 locked for reading. UnlockLevel goes by
    // this value to decide whether anything has to be uploaded.
    state = (flags & D3DLOCK_READONLY) ? 2 : 1;
    RECT& area = d.lockAreas[face * d.levels + level];
    // An empty area tells the unlock to mark nothing. A writer that passes D3DLOCK_NO_DIRTY_UPDATE
    // has to name its changes through AddDirtyRect.
    if (flags & (D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE)) {
        area = RECT{0, 0, 0, 0};
    } else {
        area = rect ? *rect : RECT{0, 0, LONG(img.width), LONG(img.height)};
    }
    ++d.lockCount;
    return D3D_OK;
}

HRESULT UnlockLevel(TextureData& d, UINT face, UINT level) {
    if (level >= d.levels || face >= (d.cube ? 6u : 1u)) return D3DERR_INVALIDCALL;
    // Managed levels written off the render thread are packed at the unlock (below).
    const bool offRenderThread = d.pool == D3DPOOL_MANAGED && !OnRenderThread(*d.shared);
    std::lock_guard<std::mutex> lock(d.mutex);
    std::uint8_t& state = d.locks[face * d.levels + level];
    // An unlock without a lock is refused, which also keeps lockCount from dropping below the
    // number of open locks.
    if (!state) return D3DERR_INVALIDCALL;
    Image& img = d.At(face, level);
    if (state == 1) {
        const RECT& area = d.lockAreas[face * d.levels + level];
        // Only a write lock that recorded an area makes the level dirty. For a render target it
        // also sets targetUpload, as the written pixels must replace those on the GPU.
        if (area.right > area.left && area.bottom > area.top) {
            d.AddDirty(face, level, area);
            if (d.IsRenderTarget()) d.targetUpload = true;
        }
        // A level written off the render thread (the loader's images) waits for its upload
        // packed. The render thread's own are drawn soon or written again (a glyph page gets
        // many glyphs before its first draw); they are packed when uploaded.
        ++d.writes;
        if (d.MayPack() && offRenderThread) img.Pack();
    } else if (!img.packed.empty()) {
        img.FreePixels();  // a read: the packed data still holds them
    }
    state = 0;
    --d.lockCount;
    return D3D_OK;
}

HRESULT AddDirtyLevels(TextureData& d, UINT face, const RECT* rect) {
    if (face >= (d.cube ? 6u : 1u)) return D3DERR_INVALIDCALL;
    // Marking a rectangle counts as a write: it announces new pixels for upload, so held-back
    // draws that sample the texture are sent before the version moves.
    BeforeWrite(d);
    std::lock_guard<std::mutex> lock(d.mutex);
    // The rectangle is given in level 0 coordinates, and null means all of it. It may reach past
    // the right or bottom edge, since AddDirty clips it to each level.
    RECT r = rect ? *rect : RECT{0, 0, LONG(d.width), LONG(d.height)};
    if (r.left < 0 || r.top < 0 || r.left > r.right || r.top > r.bottom) return D3DERR_INVALIDCALL;
    for (UINT l = 0; l < d.levels; ++l) {
        // A level holds every texel that any texel of the rectangle on level 0 feeds.
        const RECT scaled{r.left >> l, r.top >> l, (r.right + (1 << l) - 1) >> l,
                          (r.bottom + (1 << l) - 1) >> l};
        // The left and top edges round down and the right and bottom edges round up. A span from 3
        // to 5 on level 0 becomes 1 to 3 on level 1, as (5 + 1) >> 1 is 3; rounding the right edge
        // down would give 2 and miss the texel fed by column 4.
        d.AddDirty(face, l, scaled);
    }
    // A render target's CPU copy is current only after a lock has read it back, so its
    // rectangles go up with the next lock's upload, never on their own.
    return D3D_OK;
}

HRESULT LevelDesc(TextureData& d, UINT level, D3DSURFACE_DESC* desc) {
    if (!desc || level >= d.levels) return D3DERR_INVALIDCALL;
    desc->Format = d.format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = d.usage;
    desc->Pool = d.pool;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = d.LevelWidth(level);
    desc->Height = d.LevelHeight(level);
    return D3D_OK;
}

// Hands out the one surface object a level has, made on the first request. The reference goes on
// the texture, and the surface's Release gives it back there, so a held surface keeps its whole
// texture alive.
HRESULT GetSurface(IDirect3DBaseTexture9* self, TextureData& d, UINT face, UINT level,
                   IDirect3DSurface9** out) {
    if (!out || level >= d.levels || face >= (d.cube ? 6u : 1u)) return D3DERR_INVALIDCALL;
    std::lock_guard<std::mutex> lock(d.mutex);
    SurfaceImpl*& s = d.surfaces[face * d.levels + level];
    if (!s) s = new SurfaceImpl(self, &d, face, level);
    self->AddRef();
    *out = s;
    return D3D_OK;
}

// A resource can outlive its device, because it holds the Shared block and not the device. The
// destructor clears the pointer there, and this then answers D3DERR_INVALIDCALL. On success the
// caller owns a reference.
HRESULT DeviceOf(const std::shared_ptr<Shared>& shared, IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    std::lock_guard<std::mutex> lock(shared->mutex);
    *device = shared->device;
    if (!*device) return D3DERR_INVALIDCALL;
    (*device)->AddRef();
    return D3D_OK;
}

// A two-dimensional texture is a thin front over the shared helpers, always with face 0. DataOf
// casts to this class on the strength of GetType, so the type must stay unique to it.
class Texture2D final : public Counted<IDirect3DTexture9>, public HasTextureData {
public:
    TextureData data;
    TextureData& Data() override { return data; }
    HRESULT GetDevice(IDirect3DDevice9** device) override { return DeviceOf(data.shared, device); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    void PreLoad() override { PreLoadTexture(data); }
    DWORD GetLevelCount() override { return data.levels; }
    void GenerateMipSubLevels() override {}
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
        return LevelDesc(data, level, desc);
    }
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override {
        return GetSurface(this, data, 0, level, surface);
    }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
        return LockLevel(data, 0, level, locked, rect, flags);
    }
    HRESULT UnlockRect(UINT level) override { return UnlockLevel(data, 0, level); }
    HRESULT AddDirtyRect(const RECT* rect) override { return AddDirtyLevels(data, 0, rect); }

protected:
    ~Texture2D() override { ShutTextureData(data); }
};

// The six-sided counterpart of Texture2D: the face number picks the block of levels, and the
// helpers refuse a face above 5.
class CubeTexture final : public Counted<IDirect3DCubeTexture9>, public HasTextureData {
public:
    TextureData data;
    TextureData& Data() override { return data; }
    HRESULT GetDevice(IDirect3DDevice9** device) override { return DeviceOf(data.shared, device); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    void PreLoad() override { PreLoadTexture(data); }
    DWORD GetLevelCount() override { return data.levels; }
    void GenerateMipSubLevels() override {}
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
        return LevelDesc(data, level, desc);
    }
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                              IDirect3DSurface9** surface) override {
        return GetSurface(this, data, UINT(face), level, surface);
    }
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags) override {
        return LockLevel(data, UINT(face), level, locked, rect, flags);
    }
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override {
        return UnlockLevel(data, UINT(face), level);
    }

protected:
    ~CubeTexture() override { ShutTextureData(data); }
};

// A query the layer cannot answer beyond "done": resource statistics need a debug runtime.
class EventQuery final : public Counted<IDirect3DQuery9> {
public:
    D3DQUERYTYPE GetType() override { return D3DQUERYTYPE_EVENT; }
    DWORD GetDataSize() override { return sizeof(BOOL); }
    HRESULT Issue(DWORD) override { return D3D_OK; }
    // Answers "done" at once, whatever was issued, so a caller that polls until the event has
    // passed never waits. A buffer smaller than a BOOL is left alone, and the result is still
    // success.
    HRESULT GetData(void* data, DWORD size, DWORD) override {
        if (data && size >= sizeof(BOOL)) *static_cast<BOOL*>(data) = 1;
        return D3D_OK;
    }
};

// Clears the whole structure first, so a capability not named below reads as absent. Both the
// factory and the device answer from here and therefore agree, apart from the adapter and device
// type passed in.
void FillCaps(D3DCAPS9* c, UINT adapter, D3DDEVTYPE type) {
    *c = D3DCAPS9{};
    c->DeviceType = type;
    c->AdapterOrdinal = adapter;
    c->Caps2 = D3DCAPS2_DYNAMICTEXTURES;
    c->PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    c->CursorCaps = D3DCURSORCAPS_COLOR;
    c->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    c->PrimitiveMiscCaps = D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CULLNONE |
                           D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_BLENDOP |
                           D3DPMISCCAPS_SEPARATEALPHABLEND;
    c->RasterCaps = D3DPRASTERCAPS_SCISSORTEST;
    c->ZCmpCaps = 0xFF;
    c->AlphaCmpCaps = 0xFF;
    c->SrcBlendCaps = 0x1FFF;
    c->DestBlendCaps = 0x1FFF;
    c->ShadeCaps = 0;
    c->TextureCaps = D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_CUBEMAP;
    c->TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                           D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    c->CubeTextureFilterCaps = c->TextureFilterCaps;
    c->TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR |
                            D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER;
    // CheckTextureArgs refuses anything larger than 4096 on a side, so the two limits have to
    // change together.
    c->MaxTextureWidth = 4096;
    c->MaxTextureHeight = 4096;
    c->MaxTextureRepeat = 8192;
    c->MaxTextureAspectRatio = 4096;
    c->MaxAnisotropy = 1;
    c->MaxVertexW = 1e10f;
    c->FVFCaps = 8;  // texture coordinate sets
    c->TextureOpCaps = 0x03FFFFFF;
    // Four stages here match the four texture coordinate sets that a VertexLayout keeps.
    c->MaxTextureBlendStages = 4;
    c->MaxSimultaneousTextures = 4;
    c->MaxActiveLights = 8;
    c->MaxPointSize = 1.0f;
    c->MaxPrimitiveCount = 0xFFFFF;
    c->MaxVertexIndex = 0xFFFFFF;
    c->MaxStreams = 1;
    c->MaxStreamStride = 255;
    c->VertexShaderVersion = D3DVS_VERSION(1, 1);
    // The same bound that SetVertexShaderConstantF checks and KeyOf hashes.
    c->MaxVertexShaderConst = 256;
    c->PixelShaderVersion = D3DPS_VERSION(1, 4);
    c->PixelShader1xMaxValue = 8.0f;
    c->NumSimultaneousRTs = 1;
    c->StretchRectFilterCaps = 0;
}

}  // namespace

// Grows the level's single dirty rectangle to cover r as well, after clipping r to the level.
// {0,0,8,8} joined with {16,16,24,24} gives {0,0,24,24}, so texels between two distant changes
// count as changed too. The callers in UnlockLevel and AddDirtyLevels hold the texture's mutex.
void TextureData::AddDirty(UINT face, UINT level, const RECT& r) {
    const Image& img = At(face, level);
    const LONG left = std::max<LONG>(r.left, 0);
    const LONG top = std::max<LONG>(r.top, 0);
    const LONG right = std::min<LONG>(r.right, LONG(img.width));
    const LONG bottom = std::min<LONG>(r.bottom, LONG(img.height));
    // Nothing is left after clipping, so the version stays put and no upload is asked for.
    if (right <= left || bottom <= top) return;
    RECT& d = dirty[face * levels + level];
    // An empty rectangle means the level was clean. It is replaced and not joined, since joining
    // with {0,0,0,0} would stretch the area to the top left corner.
    if (d.right <= d.left || d.bottom <= d.top) {
        d = RECT{left, top, right, bottom};
    } else {
        d = RECT{std::min(d.left, left), std::min(d.top, top), std::max(d.right, right),
                 std::max(d.bottom, bottom)};
    }
    // Moves even when the area was dirty already: the pixels may be new again, and the version is
    // what tells a later state of the texture from an earlier one.
    ++version;
}

// Marks every level of each face in full, clipped level by level like any other change. The
// version goes up once for each level.
void TextureData::AllDirty() {
    for (UINT f = 0; f < (cube ? 6u : 1u); ++f)
        for (UINT l = 0; l < levels; ++l)
            AddDirty(f, l, RECT{0, 0, LONG(LevelWidth(l)), LONG(LevelHeight(l))});
}

void Image::Pack() {
    // Below this the packing saves too little to pay for itself.
    constexpr std::size_t kPackFrom = 1024;
    // Counted in pixels, not bytes: a 32 x 32 level has exactly 1024 and is packed, a 16 x 16 one
    // stays as it is. An image whose pixels have already been freed also returns here, so its
    // packed data is not overwritten.
    if (pixels.size() < kPackFrom) return;
    PackPixels(pixels.data(), width, height, packed);
    FreePixels();
}

// Does nothing when the pixels are present, as they are then at least as new as the packed data,
// or when there is nothing packed. The packed data is kept, so whoever goes on to write the pixels
// must free it, as LockLevel does.
void Image::Unpack() {
    if (!pixels.empty() || packed.empty()) return;
    // Unpacked into a separate buffer and swapped in at the end, so the image gets either a
    // complete result or one that is cleared throughout.
    decltype(pixels) unpacked(std::size_t(width) * height);
    if (!UnpackPixels(packed, width, height, unpacked.data())) {
        Log("a packed %ux%u texture level is damaged; it reads as cleared", width, height);
        std::fill(unpacked.begin(), unpacked.end(), 0u);
    }
    pixels.swap(unpacked);
}

// Null for a null texture or an unknown resource type, and SetTexture refuses the latter. Another
// texture class in this layer would need its own case here.
TextureData* DataOf(IDirect3DBaseTexture9* texture) {
    if (!texture) return nullptr;
    // Asked several times per draw: the resource type names the one class of this layer that
    // makes textures of it (both final), so the way to the data is a static one, not a cast
    // across to the sibling base.
    switch (texture->GetType()) {
        case D3DRTYPE_TEXTURE:
            return &static_cast<Texture2D*>(static_cast<IDirect3DTexture9*>(texture))->data;
        case D3DRTYPE_CUBETEXTURE:
            return &static_cast<CubeTexture*>(static_cast<IDirect3DCubeTexture9*>(texture))->data;
        default:
            return nullptr;
    }
}

// ---- surfaces
// ------------------------------------------------------------------------------------

SurfaceImpl::SurfaceImpl(IDirect3DBaseTexture9* owner, TextureData* data, UINT f, UINT l)
    : kind(SurfaceKind::kTextureLevel),
      container(owner),
      texture(data),
      face(f),
      level(l),
      width(data->LevelWidth(l)),
      height(data->LevelHeight(l)),
      format(data->format),
      pool(data->pool),
      shared(data->shared) {}

// Makes a surface that stands alone: plain, depth or back buffer. Only a plain one gets its pixels
// now. All are listed in Shared, so DropGpuObjects can free their GPU side. The default-pool count
// is left to the caller, as the device's own surfaces must stay out of it.
SurfaceImpl::SurfaceImpl(std::shared_ptr<Shared> s, SurfaceKind k, UINT w, UINT h, D3DFORMAT f,
                         D3DPOOL p)
    : kind(k), width(w), height(h), format(f), pool(p), shared(std::move(s)) {
    if (kind == SurfaceKind::kPlain) {
        image.Resize(w, h);
    } else if (kind == SurfaceKind::kBackBuffer) {
        // The pixels only when a backend asks (ImageOf): the GL backend keeps its own.
        image.width = w;
        image.height = h;
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->surfaces.push_back(this);
}

// A texture level was never put on the list and was counted through its texture, so there is
// nothing to undo for it. The count test mirrors creation: isDeviceOwned must be set by the time
// such a surface dies, or the count would drop for an object never added.
SurfaceImpl::~SurfaceImpl() {
    if (kind != SurfaceKind::kTextureLevel) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        auto& list = shared->surfaces;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        if (pool == D3DPOOL_DEFAULT && !isDeviceOwned) --shared->defaultPoolObjects;
    }
}

// A level shares its texture's reference count, so holding either keeps both. Only a surface
// without a container counts for itself.
ULONG SurfaceImpl::AddRef() {
    if (container) return container->AddRef();
    return ++refs_;
}

ULONG SurfaceImpl::Release() {
    // This may destroy the texture, and this surface with it, so no member can be touched after
    // the call.
    if (container) return container->Release();
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
}

HRESULT SurfaceImpl::GetDevice(IDirect3DDevice9** device) {
    return DeviceOf(shared, device);
}

HRESULT SurfaceImpl::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = texture                              ? texture->usage
                  : kind == SurfaceKind::kDepthStencil ? D3DUSAGE_DEPTHSTENCIL
                  : kind == SurfaceKind::kBackBuffer   ? D3DUSAGE_RENDERTARGET
                                                       : 0;
    desc->Pool = pool;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = width;
    desc->Height = height;
    return D3D_OK;
}

// Texture levels go through the texture's own lock rules. Among the others only plain surfaces can
// be locked, once at a time; back buffers and depth surfaces are refused.
HRESULT SurfaceImpl::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (kind == SurfaceKind::kTextureLevel) {
        return LockLevel(*texture, face, level, locked, rect, flags);
    }
    if (kind != SurfaceKind::kPlain || locked_) return D3DERR_INVALIDCALL;
    HRESULT hr = LockImage(image, locked, rect);
    // Set only on success, so a refused rectangle does not leave the surface locked.
    if (SUCCEEDED(hr)) locked_ = true;
    return hr;
}

HRESULT SurfaceImpl::UnlockRect() {
    if (kind == SurfaceKind::kTextureLevel) return UnlockLevel(*texture, face, level);
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    return D3D_OK;
}

// The CPU image behind a surface, made ready to read or fill; null only for a null surface. It
// takes the texture's mutex for a level, so the caller must not hold that already.
Image* ImageOf(SurfaceImpl* s) {
    if (!s) return nullptr;
    if (s->kind == SurfaceKind::kTextureLevel) {
        std::lock_guard<std::mutex> lock(s->texture->mutex);
        Image& img = s->texture->At(s->face, s->level);
        img.Unpack();
        // A render target starts with a size but no pixels, so the first read-back gets its
        // storage here.
        if (img.pixels.empty() && s->texture->IsRenderTarget()) img.Resize(img.width, img.height);
        return &img;
    }
    // The back buffer's pixels are allocated on the first request and then stay for the life of
    // the surface.
    if (s->kind == SurfaceKind::kBackBuffer && s->image.pixels.empty()) {
        s->image.Resize(s->width, s->height);
    }
    return &s->image;
}

// The count includes the end marker, which is not stored in elements. A caller asks first with a
// null array, then passes one with room for that many: three elements are reported as 4.
HRESULT VertexDeclImpl::GetDeclaration(D3DVERTEXELEMENT9* out, UINT* count) {
    if (!count) return D3DERR_INVALIDCALL;
    if (out) {
        std::copy(elements.begin(), elements.end(), out);
        out[elements.size()] = D3DDECL_END();
    }
    *count = UINT(elements.size() + 1);
    return D3D_OK;
}

namespace {
// Sizes are in bytes, counted from the token list. A null buffer only asks for the size; one that
// is too small gets D3DERR_MOREDATA with both the buffer and *size left as they were.
HRESULT CopyTokens(const ShaderProgram& p, void* data, UINT* size) {
    if (!size) return D3DERR_INVALIDCALL;
    UINT bytes = UINT(p.tokens.size() * sizeof(DWORD));
    if (data) {
        if (*size < bytes) return D3DERR_MOREDATA;
        std::memcpy(data, p.tokens.data(), bytes);
    }
    *size = bytes;
    return D3D_OK;
}
}  // namespace

HRESULT VertexShaderImpl::GetFunction(void* data, UINT* size) {
    return CopyTokens(program, data, size);
}
HRESULT PixelShaderImpl::GetFunction(void* data, UINT* size) {
    return CopyTokens(program, data, size);
}

// ---- vertex layouts
// ------------------------------------------------------------------------------

VertexLayout LayoutFromFvf(DWORD fvf) {
    VertexLayout l;
    // Running byte offset. An FVF fixes the order of its fields, so each one present starts where
    // the last ended. Position, diffuse and one set of two floats with XYZRHW give position 0,
    // diffuse 16, texture 20.
    int off = 0;
    DWORD pos = fvf & D3DFVF_POSITION_MASK;
    if (pos == D3DFVF_XYZ) {
        l.position = 0;
        l.positionSize = 3;
        off = 12;
    } else if (pos == D3DFVF_XYZRHW) {
        l.position = 0;
        l.positionSize = 4;
        l.pretransformed = true;
        off = 16;
    }
    if (fvf & D3DFVF_NORMAL) {
        l.normal = off;
        off += 12;
    }
    // The point size is not kept in the layout, yet its four bytes must be skipped or the offsets
    // after it would be wrong.
    if (fvf & D3DFVF_PSIZE) off += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        l.diffuse = off;
        off += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        l.specular = off;
        off += 4;
    }
    DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (DWORD i = 0; i < sets && i < 8; ++i) {
        // Coordinate-size bits: 0 two floats, 1 three, 2 four, 3 one.
        DWORD code = (fvf >> (16 + 2 * i)) & 3;
        int size = code == 0 ? 2 : code == 1 ? 3 : code == 2 ? 4 : 1;
        // The layout keeps four sets. Later ones are stepped over, not refused.
        if (i < 4) {
            l.tex[i] = off;
            l.texSize[i] = size;
        }
        off += size * 4;
    }
    return l;
}

// Bytes in one vertex, with the same field sizes LayoutFromFvf uses; the two have to change
// together. XYZ with a normal and one set of two floats is 12 + 12 + 8 = 32. All eight possible
// sets count, including those the layout does not keep.
UINT FvfStride(DWORD fvf) {
    VertexLayout l = LayoutFromFvf(fvf);
    UINT stride = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW ? 16
                  : (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZ  ? 12
                                                                : 0;
    if (fvf & D3DFVF_NORMAL) stride += 12;
    if (fvf & D3DFVF_PSIZE) stride += 4;
    if (fvf & D3DFVF_DIFFUSE) stride += 4;
    if (fvf & D3DFVF_SPECULAR) stride += 4;
    DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (DWORD i = 0; i < sets && i < 8; ++i) {
        DWORD code = (fvf >> (16 + 2 * i)) & 3;
        stride += (code == 0 ? 2 : code == 1 ? 3 : code == 2 ? 4 : 1) * 4;
    }
    (void)l;
    return stride;
}

// Reads the offsets a declaration states instead of deriving them. Usages the layout has no place
// for are passed over, and if two elements name the same usage and index, the later one wins.
VertexLayout LayoutFromDecl(const std::vector<D3DVERTEXELEMENT9>& elements) {
    VertexLayout l;
    for (const D3DVERTEXELEMENT9& e : elements) {
        // A draw here brings a single vertex pointer, so only stream 0 has data behind it.
        if (e.Stream != 0) continue;
        // The types FLOAT1 to FLOAT4 are numbered 0 to 3, so the number plus one is the count of
        // floats. What else CreateVertexDeclaration lets through is D3DCOLOR, which has four
        // components.
        int size = e.Type <= D3DDECLTYPE_FLOAT4 ? int(e.Type) + 1 : 4;
        switch (e.Usage) {
            case D3DDECLUSAGE_POSITION:
            case D3DDECLUSAGE_POSITIONT:
                if (e.UsageIndex == 0) {
                    l.position = e.Offset;
                    l.positionSize = size;
                    // POSITIONT marks vertices already in screen space, as XYZRHW does in an FVF.
                    l.pretransformed = e.Usage == D3DDECLUSAGE_POSITIONT;
                }
                break;
            case D3DDECLUSAGE_NORMAL:
                if (e.UsageIndex == 0) l.normal = e.Offset;
                break;
            case D3DDECLUSAGE_COLOR:
                if (e.UsageIndex == 0) l.diffuse = e.Offset;
                if (e.UsageIndex == 1) l.specular = e.Offset;
                break;
            case D3DDECLUSAGE_TEXCOORD:
                if (e.UsageIndex < 4) {
                    l.tex[e.UsageIndex] = e.Offset;
                    l.texSize[e.UsageIndex] = size;
                }
                break;
            default:
                break;
        }
    }
    return l;
}

namespace {

// A bijection of 64-bit words that spreads every input bit (splitmix64's finaliser); 0 stays 0.
std::uint64_t Mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A slot's share of its part's hash. The shares are XORed, so a setter takes the old value's
// share out and puts the new one's in; a zero value has none.
std::uint64_t SlotShare(std::uint64_t slot, DWORD value) {
    // The slot fills the upper half of the word and the value the lower, and Mix is a bijection,
    // so two different pairs never have the same share. Leaving zero out means cleared slots cost
    // nothing and an all-zero table hashes to 0.
    return value ? Mix(slot << 32 | value) : 0;
}

// Sampler slots start here because they share one hash with the stage slots. The stage numbers
// must all stay below this, or a sampler value could cancel a stage value.
constexpr std::uint64_t kSamplerSlots = 0x1000;

// Numbers the stage states row by row. It is unique as long as type is below kStageStateCount,
// which the device checks first.
std::uint64_t StageSlot(DWORD stage, DWORD type) {
    return std::uint64_t(stage) * kStageStateCount + type;
}

std::uint64_t SamplerSlot(DWORD stage, DWORD type) {
    return kSamplerSlots + std::uint64_t(stage) * kSamplerStateCount + type;
}

// One shader register's share, taken from its 16 bytes. Adding 1 to the register number gives
// register 0 a non-zero multiplier as well. The test is on bits, so a register holding -0.0f has a
// share although it equals zero.
std::uint64_t RegisterShare(std::uint64_t reg, const float (&v)[4]) {
    std::uint64_t w[2];
    std::memcpy(w, v, sizeof w);
    if (!(w[0] | w[1])) return 0;
    return Mix(Mix(w[0] ^ (reg + 1) * 0x9E3779B97F4A7C15ull) ^ w[1]);
}

// Whole 4-byte fields only (no padding): matrices, the material, lights. Chained, so a word's
// place counts; the parts hashed this way have a fixed length.
std::uint64_t HashWords(const void* data, std::size_t bytes, std::uint64_t h = 0) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < bytes; i += 4) {
        std::uint32_t w;
        std::memcpy(&w, p + i, 4);
        h = Mix(h ^ w);
    }
    return h;
}

std::uint64_t LightsHash(const std::vector<LightSlot>& lights) {
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < lights.size(); ++i) {
        // The start value folds in the light's place and its enabled flag: light 0 gives 2 when
        // off and 3 when on, light 1 gives 4 or 5. Two lights that swap places or one that is
        // switched off therefore change the hash.
        h = HashWords(&lights[i].light, sizeof(D3DLIGHT9),
                      Mix(h ^ ((i + 1) * 2 + lights[i].enabled)));
    }
    return h;
}

// Builds from nothing the same XOR of shares that SetConstants keeps up to date.
std::uint64_t ConstantsHash(const float (*regs)[4], std::size_t count) {
    std::uint64_t h = 0;
    for (std::size_t r = 0; r < count; ++r) h ^= RegisterShare(r, regs[r]);
    return h;
}

}  // namespace

void SetRenderStateValue(State& s, DWORD type, DWORD value) {
    // XOR undoes itself: the old value's share is taken out and the new one's put in, without
    // reading the other states. Setting the same value leaves the key alone, and going from 1 to 5
    // and back to 1 restores it exactly. It must run before s.rs is overwritten.
    s.key.rs ^= SlotShare(type, s.rs[type]) ^ SlotShare(type, value);
    s.rs[type] = value;
}

void SetStageStateValue(State& s, DWORD stage, DWORD type, DWORD value) {
    const std::uint64_t slot = StageSlot(stage, type);
    s.key.stages ^= SlotShare(slot, s.tss[stage][type]) ^ SlotShare(slot, value);
    s.tss[stage][type] = value;
}

// Works on the same hash as SetStageStateValue, kept apart by the slot numbers.
void SetSamplerStateValue(State& s, DWORD stage, DWORD type, DWORD value) {
    const std::uint64_t slot = SamplerSlot(stage, type);
    s.key.stages ^= SlotShare(slot, s.samp[stage][type]) ^ SlotShare(slot, value);
    s.samp[stage][type] = value;
}

// Stores and hashes the three transforms the State has. A matrix is hashed again as a whole, as
// the chained hash cannot replace one word. Any other type is ignored without an error.
void SetTransformValue(State& s, D3DTRANSFORMSTATETYPE type, const D3DMATRIX& m) {
    if (type == D3DTS_WORLD) {
        s.world = m;
        s.key.world = HashWords(&m, sizeof m);
    } else if (type == D3DTS_VIEW) {
        s.view = m;
        s.key.view = HashWords(&m, sizeof m);
    } else if (type == D3DTS_PROJECTION) {
        s.projection = m;
        s.key.projection = HashWords(&m, sizeof m);
    }
}

void SetMaterialValue(State& s, const D3DMATERIAL9& m) {
    s.material = m;
    s.key.material = HashWords(&m, sizeof m);
}

// Must follow each change to s.lights, including a resize: nothing else brings this part of the
// key up to date.
void LightsChanged(State& s) {
    s.key.lights = LightsHash(s.lights);
}

// Copies count registers of four floats each. The caller checks that the range fits, 256 registers
// for vertex programs and 32 for pixel programs; there is no test here.
void SetConstants(State& s, bool pixel, UINT start, const float* data, UINT count) {
    float(*regs)[4] = pixel ? s.psConst : s.vsConst;
    std::uint64_t& h = pixel ? s.key.psConst : s.key.vsConst;
    for (UINT i = 0; i < count; ++i) {
        const UINT r = start + i;
        // The old share has to come out before the copy overwrites the register, and the new one
        // can go in only after it.
        h ^= RegisterShare(r, regs[r]);
        std::memcpy(regs[r], data + std::size_t(i) * 4, 4 * sizeof(float));
        h ^= RegisterShare(r, regs[r]);
    }
}

// Computes the whole key from the stored values. It must give the same result as the setters do
// step by step, so a new state part needs its hash in both places. Bound objects such as textures
// and programs are not part of it.
StateKey KeyOf(const State& s) {
    StateKey k;
    for (DWORD i = 0; i < DWORD(kRenderStateCount); ++i) k.rs ^= SlotShare(i, s.rs[i]);
    for (DWORD stage = 0; stage < kMaxStages; ++stage) {
        for (DWORD t = 0; t < DWORD(kStageStateCount); ++t) {
            k.stages ^= SlotShare(StageSlot(stage, t), s.tss[stage][t]);
        }
        for (DWORD t = 0; t < DWORD(kSamplerStateCount); ++t) {
            k.stages ^= SlotShare(SamplerSlot(stage, t), s.samp[stage][t]);
        }
    }
    k.world = HashWords(&s.world, sizeof s.world);
    k.view = HashWords(&s.view, sizeof s.view);
    k.projection = HashWords(&s.projection, sizeof s.projection);
    k.material = HashWords(&s.material, sizeof s.material);
    k.lights = LightsHash(s.lights);
    k.vsConst = ConstantsHash(s.vsConst, 256);
    k.psConst = ConstantsHash(s.psConst, 32);
    return k;
}

// Writes the start values Direct3D 9 documents straight into the tables. The bound objects are
// left alone, because they carry references that only the device may drop.
void SetDefaultState(State& s) {
    std::memset(s.rs, 0, sizeof s.rs);
    s.rs[D3DRS_ZENABLE] = D3DZB_TRUE;
    s.rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    s.rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    s.rs[D3DRS_ZWRITEENABLE] = 1;
    s.rs[D3DRS_LASTPIXEL] = 1;
    s.rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    s.rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    s.rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    s.rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    s.rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    s.rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    s.rs[D3DRS_CLIPPING] = 1;
    s.rs[D3DRS_LIGHTING] = 1;
    s.rs[D3DRS_COLORVERTEX] = 1;
    s.rs[D3DRS_LOCALVIEWER] = 1;
    s.rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    s.rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    s.rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    s.rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    s.rs[D3DRS_POINTSIZE] = 0x3F800000u;  // 1.0f
    s.rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
    s.rs[D3DRS_COLORWRITEENABLE] = 0xF;
    s.rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    s.rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    s.rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    s.rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    for (DWORD i = 0; i < kMaxStages; ++i) {
        std::memset(s.tss[i], 0, sizeof s.tss[i]);
        // Only stage 0 is active at the start; the first stage with D3DTOP_DISABLE ends the chain.
        s.tss[i][D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        s.tss[i][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        s.tss[i][D3DTSS_COLORARG2] = D3DTA_CURRENT;
        s.tss[i][D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        s.tss[i][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        s.tss[i][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        s.tss[i][D3DTSS_TEXCOORDINDEX] = i;
        s.tss[i][D3DTSS_COLORARG0] = D3DTA_CURRENT;
        s.tss[i][D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        s.tss[i][D3DTSS_RESULTARG] = D3DTA_CURRENT;
        std::memset(s.samp[i], 0, sizeof s.samp[i]);
        s.samp[i][D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        s.samp[i][D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        s.samp[i][D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        s.samp[i][D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        s.samp[i][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        s.samp[i][D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        s.samp[i][D3DSAMP_MAXANISOTROPY] = 1;
    }
    s.world = Identity();
    s.view = Identity();
    s.projection = Identity();
    s.lights.clear();
    s.material = D3DMATERIAL9{};
    std::memset(s.vsConst, 0, sizeof s.vsConst);
    std::memset(s.psConst, 0, sizeof s.psConst);
    // The writes above went past the setters, so the key is stale until it is computed anew.
    // Without this, every later XOR would start from a wrong value.
    s.key = KeyOf(s);
}

// ---- the device
// ----------------------------------------------------------------------------------
namespace {

class Device final : public IDirect3DDevice9 {
public:
    Device(IDirect3D9* d3d, const D3DPRESENT_PARAMETERS& pp, std::unique_ptr<Backend> backend,
           std::shared_ptr<Shared> shared)
        : d3d_(d3d),
          shared_(std::move(shared)),
          backend_(std::move(backend)),
          tracker_(dynamic_cast<ChangeTracker*>(backend_.get())),
          pp_(pp) {
        {
            // The thread that creates the device becomes its render thread. Locks on render
            // targets and the hooks below are tied to it.
            std::lock_guard<std::mutex> lock(shared_->mutex);
            shared_->device = this;
            shared_->renderThread = std::this_thread::get_id();
            // The hooks capture this, so the destructor has to clear them before the object is
            // gone. This one copies a target's pixels into its CPU image and fails on a lost
            // device.
            shared_->readBack = [this](SurfaceImpl* s) {
                Image* img = ImageOf(s);
                return !lost_ && img && backend_->ReadTarget(s, img);
            };
            // Has an effect only with a change tracker, which may hold draws back; other backends
            // have had each draw by then.
            shared_->beforeWrite = [this](TextureData* d) {
                if (ChangeTracker* tracker = Tracker()) tracker->BeforeWrite(d);
            };
            shared_->preLoad = [this](TextureData* d) {
                if (!lost_) backend_->PreLoad(*d);
            };
        }
        // Outside the block above, because a surface's constructor takes the shared mutex itself.
        // ResetState comes second, as it binds the surfaces made here.
        MakeImplicitSurfaces();
        ResetState();
    }

    [[nodiscard]] bool Open() { return backend_->Open(); }

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    // ---- test instruments ----
    Backend& GetBackend() { return *backend_; }
    // Switching on starts an empty list; switching off keeps what was recorded, so it can still be
    // fetched.
    void SetRecording(bool on) {
        std::lock_guard<std::mutex> lock(recMutex_);
        if (on) calls_.clear();
        recording_.store(on, std::memory_order_release);
    }
    std::vector<RecordedCall> Calls() {
        std::lock_guard<std::mutex> lock(recMutex_);
        return calls_;
    }
    // Adds up the bytes of CPU texture copies, unpacked and packed. It takes the shared mutex and
    // then each texture's own, the order the rest of the layer follows.
    TextureCopyBytes Copies() {
        TextureCopyBytes bytes;
        std::lock_guard<std::mutex> lock(shared_->mutex);
        for (TextureData* t : shared_->textures) {
            std::lock_guard<std::mutex> texture(t->mutex);
            for (const Image& img : t->images) {
                bytes.pixels += img.pixels.size() * sizeof(std::uint32_t);
                bytes.packed += img.packed.size();
            }
        }
        return bytes;
    }
    // Puts the device in the state a real loss would. lost_ is set first, and only a successful
    // Reset clears it; managed textures keep their CPU copies.
    void SimulateLoss() {
        lost_ = true;
        DropGpuObjects();
    }

    // ---- device ----
    HRESULT TestCooperativeLevel() override {
        Rec("TestCooperativeLevel");
        // Reports a loss as ready for Reset at once and never as D3DERR_DEVICELOST, so a caller
        // waiting for the right moment can go straight on.
        return lost_ ? D3DERR_DEVICENOTRESET : D3D_OK;
    }
    // A fixed 256 MiB, whatever has been allocated.
    UINT GetAvailableTextureMem() override { return 256u << 20; }
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
        if (!caps) return D3DERR_INVALIDCALL;
        FillCaps(caps, 0, D3DDEVTYPE_HAL);
        return D3D_OK;
    }
    HRESULT GetDisplayMode(UINT, D3DDISPLAYMODE* mode) override {
        if (!mode) return D3DERR_INVALIDCALL;
        mode->Width = pp_.BackBufferWidth;
        mode->Height = pp_.BackBufferHeight;
        mode->RefreshRate = 60;
        mode->Format = D3DFMT_X8R8G8B8;
        return D3D_OK;
    }
    HRESULT Reset(D3DPRESENT_PARAMETERS* pp) override {
        Rec("Reset");
        if (!pp) return D3DERR_INVALIDCALL;
        // Objects the backend holds for the frame count as the caller's otherwise.
        backend_->DropAll();
        int alive;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            alive = shared_->defaultPoolObjects;
        }
        // A refusal leaves the device as lost or as usable as it was. The device's own back buffer
        // and depth surface are not in this count, so they cannot block the reset.
        if (alive > 0) {
            // As Direct3D: every default-pool object must go before a reset.
            Log("Reset refused: %d default-pool resources are still alive", alive);
            return D3DERR_INVALIDCALL;
        }
        DropGpuObjects();
        pp_ = *pp;
        // The order matters: MakeImplicitSurfaces overwrites the surface pointers without
        // releasing them, so the old ones must go first, and ResetState then binds the new ones.
        // Releasing also leaves autoDepth_ null when the new parameters ask for no depth buffer.
        ReleaseState();
        MakeImplicitSurfaces();
        ResetState();
        lost_ = false;
        return D3D_OK;
    }
    // The rectangles and the window are ignored: the whole back buffer is shown.
    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override {
        Rec("Present");
        if (lost_) return D3DERR_DEVICELOST;
        CountFrame();
        backend_->Present(backBuffer_);
        return D3D_OK;
    }
    HRESULT PresentChanged(bool partAllowed, PresentedArea* shown) {
        Rec("Present");
        CountFrame();
        // The answer starts out as "whole buffer, no rectangles", which stays true for a backend
        // without a tracker. The tracker replaces it with what it really showed.
        shown->kind = PresentedArea::kWhole;
        shown->windowRects.clear();
        if (lost_) return D3DERR_DEVICELOST;
        if (auto* tracker = Tracker()) {
            tracker->PresentChanged(backBuffer_, partAllowed, shown);
        } else {
            backend_->Present(backBuffer_);
        }
        return D3D_OK;
    }
    // The frame clock textures are marked with when drawn from (see MarkUsed).
    void CountFrame() {
        ++shared_->frames;
        shared_->frameMs = std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
    }
    // Found once: asked at every present and every write to a texture.
    ChangeTracker* Tracker() { return backend_ ? tracker_ : nullptr; }
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE,
                          IDirect3DSurface9** surface) override {
        if (!surface || swapChain != 0 || index != 0) return D3DERR_INVALIDCALL;
        backBuffer_->AddRef();
        *surface = backBuffer_;
        return D3D_OK;
    }
    HRESULT SetDialogBoxMode(BOOL enable) override {
        Rec("SetDialogBoxMode", enable);
        return D3D_OK;
    }
    HRESULT SetCursorProperties(UINT hotX, UINT hotY, IDirect3DSurface9* image) override {
        Rec("SetCursorProperties", hotX, hotY);
        auto* s = static_cast<SurfaceImpl*>(image);
        if (!s) return D3DERR_INVALIDCALL;
        Image* img = ImageOf(s);
        // The hot spot has to lie inside the image: with one 32 wide, hotX may be 31 at most.
        if (!img || img->width == 0 || img->height == 0 || hotX >= img->width ||
            hotY >= img->height) {
            return D3DERR_INVALIDCALL;
        }
        backend_->SetCursor(img, hotX, hotY);
        // The image is the device's now: the window layer keeps only its counts and shapes.
        win32::SetCursorOwnedByDevice(true);
        ownsCursor_ = true;
        return D3D_OK;
    }
    void SetCursorPosition(int x, int y, DWORD flags) override {
        // Negative coordinates are widened with their sign, so converting the recorded value back
        // to a signed one gives the original.
        Rec("SetCursorPosition", std::uint64_t(std::int64_t(x)), std::uint64_t(std::int64_t(y)),
            flags);
        win32::SetCursorPos(x, y);  // screen coordinates, as the window layer counts them
    }
    BOOL ShowCursor(BOOL show) override {
        Rec("ShowCursor", show);
        // Returns the previous setting, as Direct3D does, so a caller can put it back later.
        BOOL was = cursorShown_;
        cursorShown_ = show;
        backend_->ShowCursor(show != 0);
        return was;
    }

    // ---- resources ----
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture, void*) override {
        Rec("CreateTexture", width, height, format, pool);
        if (!texture) return D3DERR_INVALIDCALL;
        *texture = nullptr;
        HRESULT hr = CheckTextureArgs(width, height, usage, format, pool);
        if (FAILED(hr)) return hr;
        auto* t = new Texture2D();
        // Must be set before InitTextureData puts the texture on the shared list, as LockLevel
        // builds level surfaces from it.
        t->data.self = t;
        InitTextureData(t->data, shared_, false, width, height, levels, usage, format, pool);
        *texture = t;
        return D3D_OK;
    }
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, void*) override {
        Rec("CreateCubeTexture", edge, levels, format, pool);
        if (!texture) return D3DERR_INVALIDCALL;
        *texture = nullptr;
        HRESULT hr = CheckTextureArgs(edge, edge, usage, format, pool);
        if (FAILED(hr)) return hr;
        auto* t = new CubeTexture();
        t->data.self = t;
        InitTextureData(t->data, shared_, true, edge, edge, levels, usage, format, pool);
        *texture = t;
        return D3D_OK;
    }
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE ms, DWORD, BOOL,
                                      IDirect3DSurface9** surface, void*) override {
        Rec("CreateDepthStencilSurface", width, height, format);
        if (!surface) return D3DERR_INVALIDCALL;
        *surface = nullptr;
        if (!IsDepthFormat(format) || width == 0 || height == 0 || ms != D3DMULTISAMPLE_NONE)
            return D3DERR_INVALIDCALL;
        auto* s = new SurfaceImpl(shared_, SurfaceKind::kDepthStencil, width, height, format,
                                  D3DPOOL_DEFAULT);
        {
            // Counted here because the surface constructor does not do it; ~SurfaceImpl takes it
            // off again. The constructor has already released this mutex, so it can be taken.
            std::lock_guard<std::mutex> lock(shared_->mutex);
            ++shared_->defaultPoolObjects;
        }
        *surface = s;
        return D3D_OK;
    }
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void*) override {
        Rec("CreateOffscreenPlainSurface", width, height, format, pool);
        if (!surface) return D3DERR_INVALIDCALL;
        *surface = nullptr;
        // The managed pool is refused for plain surfaces. In the default pool the surface is
        // counted below and has to be released before a Reset.
        if (!IsColorFormat(format) || width == 0 || height == 0 || pool == D3DPOOL_MANAGED)
            return D3DERR_INVALIDCALL;
        auto* s = new SurfaceImpl(shared_, SurfaceKind::kPlain, width, height, format, pool);
        if (pool == D3DPOOL_DEFAULT) {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            ++shared_->defaultPoolObjects;
        }
        *surface = s;
        return D3D_OK;
    }
    HRESULT GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) override {
        Rec("GetRenderTargetData");
        auto* src = static_cast<SurfaceImpl*>(target);
        auto* dst = static_cast<SurfaceImpl*>(dest);
        // As in Direct3D, the copy goes only from a render target to a system-memory surface of
        // the same size, with no scaling. The argument check comes before the loss check, so a
        // wrong call fails the same way on a lost device.
        if (!src || !dst || dst->kind != SurfaceKind::kPlain || dst->pool != D3DPOOL_SYSTEMMEM ||
            src->width != dst->width || src->height != dst->height || !IsTarget(src)) {
            return D3DERR_INVALIDCALL;
        }
        if (lost_) return D3DERR_DEVICELOST;
        if (!backend_->ReadTarget(src, &dst->image)) return D3DERR_DRIVERINTERNALERROR;
        // The top byte of X8R8G8B8 has no meaning and may hold anything after rendering. It is set
        // to 255 so the copy reads as opaque.
        if (src->format == D3DFMT_X8R8G8B8) {
            for (auto& p : dst->image.pixels) p |= 0xFF000000u;
        }
        return D3D_OK;
    }
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override {
        Rec("CreateQuery", std::uint64_t(type));
        if (type != D3DQUERYTYPE_EVENT) return D3DERR_NOTAVAILABLE;
        // A null pointer only asks whether the query type is supported, which is why it still
        // succeeds.
        if (query) *query = new EventQuery();
        return D3D_OK;
    }

    // ---- targets ----
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override {
        Rec("SetRenderTarget", index);
        auto* s = static_cast<SurfaceImpl*>(surface);
        // There is one render target, at index 0, and it cannot be taken away by passing null.
        if (index != 0 || !s || !IsTarget(s)) return D3DERR_INVALIDCALL;
        Replace(state_.target, s);
        // As Direct3D: a new target resets the viewport and scissor to its size.
        state_.viewport = D3DVIEWPORT9{0, 0, s->width, s->height, 0.0f, 1.0f};
        state_.scissor = RECT{0, 0, LONG(s->width), LONG(s->height)};
        return D3D_OK;
    }
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override {
        if (index != 0 || !surface) return D3DERR_INVALIDCALL;
        *surface = state_.target;
        if (!*surface) return D3DERR_NOTFOUND;
        (*surface)->AddRef();
        return D3D_OK;
    }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override {
        Rec("SetDepthStencilSurface");
        auto* s = static_cast<SurfaceImpl*>(surface);
        // Null is allowed here and unbinds the depth buffer; Clear then refuses the depth and
        // stencil flags.
        if (s && s->kind != SurfaceKind::kDepthStencil) return D3DERR_INVALIDCALL;
        Replace(state_.depth, s);
        return D3D_OK;
    }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override {
        if (!surface) return D3DERR_INVALIDCALL;
        *surface = state_.depth;
        if (!*surface) return D3DERR_NOTFOUND;
        (*surface)->AddRef();
        return D3D_OK;
    }

    // ---- scene ----
    HRESULT BeginScene() override {
        Rec("BeginScene");
        // Scenes do not nest, and EndScene needs an open one. The flag is only for this check;
        // draws do not look at it.
        if (inScene_) return D3DERR_INVALIDCALL;
        inScene_ = true;
        return D3D_OK;
    }
    HRESULT EndScene() override {
        Rec("EndScene");
        if (!inScene_) return D3DERR_INVALIDCALL;
        inScene_ = false;
        return D3D_OK;
    }
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override {
        Rec("Clear", flags, color, FloatBits(z), stencil);
        // A count without rectangles is refused, as are no flags at all and any beyond target,
        // depth and stencil, whose bits are 1, 2 and 4.
        if ((count && !rects) || (flags & ~7u) || flags == 0) return D3DERR_INVALIDCALL;
        if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !state_.depth)
            return D3DERR_INVALIDCALL;
        // A lost device reports success and does nothing, the same as for draws.
        if (lost_) return D3D_OK;
        backend_->Clear(state_, count, rects, flags, color, z, stencil);
        return D3D_OK;
    }

    // ---- fixed-function state ----
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* m) override {
        Rec("SetTransform", std::uint64_t(type));
        if (!m) return D3DERR_INVALIDCALL;
        SetTransformValue(state_, type, *m);
        return D3D_OK;
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* m) override {
        if (!m) return D3DERR_INVALIDCALL;
        D3DMATRIX* slot = TransformSlot(type);
        *m = slot ? *slot : Identity();
        return D3D_OK;
    }
    HRESULT SetViewport(const D3DVIEWPORT9* vp) override {
        if (!vp) return D3DERR_INVALIDCALL;
        Rec("SetViewport", vp->X, vp->Y, vp->Width, vp->Height);
        UINT tw = state_.target ? state_.target->width : 0;
        UINT th = state_.target ? state_.target->height : 0;
        // The sums are made in 64 bits. In 32 bits an X of 0xFFFFFFFF and a width of 2 would wrap
        // to 1 and seem to fit. The viewport must lie wholly inside the current target.
        if (vp->Width == 0 || vp->Height == 0 || std::uint64_t(vp->X) + vp->Width > tw ||
            std::uint64_t(vp->Y) + vp->Height > th) {
            return D3DERR_INVALIDCALL;
        }
        state_.viewport = *vp;
        return D3D_OK;
    }
    HRESULT GetViewport(D3DVIEWPORT9* vp) override {
        if (!vp) return D3DERR_INVALIDCALL;
        *vp = state_.viewport;
        return D3D_OK;
    }
    HRESULT SetMaterial(const D3DMATERIAL9* m) override {
        Rec("SetMaterial");
        if (!m) return D3DERR_INVALIDCALL;
        SetMaterialValue(state_, *m);
        return D3D_OK;
    }
    HRESULT GetMaterial(D3DMATERIAL9* m) override {
        if (!m) return D3DERR_INVALIDCALL;
        *m = state_.material;
        return D3D_OK;
    }
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override {
        Rec("SetLight", index);
        if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL ||
            index > 1000) {
            return D3DERR_INVALIDCALL;
        }
        // The vector grows to the highest index used, and the slots between are default lights.
        // The bound of 1000 keeps a stray index from growing it without limit.
        if (state_.lights.size() <= index) state_.lights.resize(index + 1);
        state_.lights[index].light = *light;
        LightsChanged(state_);
        return D3D_OK;
    }
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override {
        if (!light || index >= state_.lights.size()) return D3DERR_INVALIDCALL;
        *light = state_.lights[index].light;
        return D3D_OK;
    }
    HRESULT LightEnable(DWORD index, BOOL enable) override {
        Rec("LightEnable", index, enable);
        if (index > 1000) return D3DERR_INVALIDCALL;
        // As Direct3D: enabling a light never set makes a default white directional one.
        if (state_.lights.size() <= index) {
            state_.lights.resize(index + 1);
            D3DLIGHT9& l = state_.lights[index].light;
            l.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 0.0f};
            l.Direction = D3DVECTOR{0.0f, 0.0f, 1.0f};
        }
        state_.lights[index].enabled = enable != 0;
        LightsChanged(state_);
        return D3D_OK;
    }
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override {
        if (!enable || index >= state_.lights.size()) return D3DERR_INVALIDCALL;
        *enable = state_.lights[index].enabled ? 1 : 0;
        return D3D_OK;
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE type, DWORD value) override {
        Rec("SetRenderState", std::uint64_t(type), value);
        // The index goes straight into a fixed array, so this check is what keeps the setter and
        // the key inside it. An in-range state that nothing uses is stored and read back like the
        // others.
        if (type < 0 || type >= kRenderStateCount) return D3DERR_INVALIDCALL;
        SetRenderStateValue(state_, DWORD(type), value);
        return D3D_OK;
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE type, DWORD* value) override {
        if (!value || type < 0 || type >= kRenderStateCount) return D3DERR_INVALIDCALL;
        *value = state_.rs[type];
        return D3D_OK;
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
        Rec("SetTexture", stage, reinterpret_cast<std::uintptr_t>(texture));
        if (stage >= kMaxStages) return D3DERR_INVALIDCALL;
        // Only textures DataOf knows can be bound, so Submit and the backend can count on finding
        // the data of whatever is bound.
        if (texture && !DataOf(texture)) return D3DERR_INVALIDCALL;
        Replace(state_.textures[stage], texture);
        return D3D_OK;
    }
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override {
        if (!texture || stage >= kMaxStages) return D3DERR_INVALIDCALL;
        *texture = state_.textures[stage];
        AddRefIf(*texture);
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        Rec("SetTextureStageState", stage, std::uint64_t(type), value);
        if (stage >= kMaxStages || type < 0 || type >= kStageStateCount) return D3DERR_INVALIDCALL;
        SetStageStateValue(state_, stage, DWORD(type), value);
        return D3D_OK;
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                 DWORD* value) override {
        if (!value || stage >= kMaxStages || type < 0 || type >= kStageStateCount)
            return D3DERR_INVALIDCALL;
        *value = state_.tss[stage][type];
        return D3D_OK;
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
        Rec("SetSamplerState", sampler, std::uint64_t(type), value);
        if (sampler >= kMaxStages || type < 0 || type >= kSamplerStateCount)
            return D3DERR_INVALIDCALL;
        SetSamplerStateValue(state_, sampler, DWORD(type), value);
        return D3D_OK;
    }
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override {
        if (!value || sampler >= kMaxStages || type < 0 || type >= kSamplerStateCount)
            return D3DERR_INVALIDCALL;
        *value = state_.samp[sampler][type];
        return D3D_OK;
    }
    HRESULT SetScissorRect(const RECT* r) override {
        if (!r) return D3DERR_INVALIDCALL;
        Rec("SetScissorRect", std::uint64_t(std::int64_t(r->left)),
            std::uint64_t(std::int64_t(r->top)), std::uint64_t(std::int64_t(r->right)),
            std::uint64_t(std::int64_t(r->bottom)));
        // An empty rectangle passes, only an inverted one is refused. It is not compared with the
        // target's size.
        if (r->left > r->right || r->top > r->bottom) return D3DERR_INVALIDCALL;
        state_.scissor = *r;
        return D3D_OK;
    }
    HRESULT GetScissorRect(RECT* r) override {
        if (!r) return D3DERR_INVALIDCALL;
        *r = state_.scissor;
        return D3D_OK;
    }

    // ---- vertices and programs ----
    HRESULT SetFVF(DWORD fvf) override {
        Rec("SetFVF", fvf);
        state_.fvf = fvf;
        // An FVF and a declaration exclude each other. Submit prefers the declaration, so it has
        // to be unbound for the FVF to take effect.
        Replace(state_.decl, static_cast<VertexDeclImpl*>(nullptr));
        return D3D_OK;
    }
    HRESULT GetFVF(DWORD* fvf) override {
        if (!fvf) return D3DERR_INVALIDCALL;
        *fvf = state_.decl ? 0 : state_.fvf;
        return D3D_OK;
    }
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** decl) override {
        Rec("CreateVertexDeclaration");
        if (!elements || !decl) return D3DERR_INVALIDCALL;
        std::vector<D3DVERTEXELEMENT9> list;
        // The list ends at the element whose stream is 0xFF, which is not copied. The limit of 64
        // stops the loop if that end never comes, and types beyond D3DCOLOR are refused, as
        // LayoutFromDecl has no sizes for them.
        for (const D3DVERTEXELEMENT9* e = elements; e->Stream != 0xFF; ++e) {
            if (list.size() >= 64 || e->Type > D3DDECLTYPE_D3DCOLOR) return D3DERR_INVALIDCALL;
            list.push_back(*e);
        }
        *decl = new VertexDeclImpl(std::move(list));
        return D3D_OK;
    }
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override {
        Rec("SetVertexDeclaration", reinterpret_cast<std::uintptr_t>(decl));
        Replace(state_.decl, static_cast<VertexDeclImpl*>(decl));
        // GetFVF answers 0 while a declaration is bound. Unbinding with null leaves the FVF as it
        // is.
        if (decl) state_.fvf = 0;
        return D3D_OK;
    }
    HRESULT CreateVertexShader(const DWORD* tokens, IDirect3DVertexShader9** shader) override {
        Rec("CreateVertexShader");
        if (!tokens || !shader) return D3DERR_INVALIDCALL;
        ShaderProgram p;
        std::string error;
        // The token stream is translated at creation, so a program the layer cannot express is
        // refused here and not at its first draw. The reason goes to the log, since the caller
        // gets only an error code.
        if (!TranslateShader(tokens, false, &p, &error)) {
            Log("vertex program refused: %s", error.c_str());
            return D3DERR_INVALIDCALL;
        }
        *shader = new VertexShaderImpl(std::move(p));
        return D3D_OK;
    }
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override {
        Rec("SetVertexShader", reinterpret_cast<std::uintptr_t>(shader));
        Replace(state_.vs, static_cast<VertexShaderImpl*>(shader));
        return D3D_OK;
    }
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override {
        Rec("SetVertexShaderConstantF", start, count);
        // Added up in 64 bits, so a large start cannot wrap round and pass. This is the only guard
        // before SetConstants writes to the array.
        if (!data || std::uint64_t(start) + count > 256) return D3DERR_INVALIDCALL;
        SetConstants(state_, false, start, data, count);
        return D3D_OK;
    }
    HRESULT CreatePixelShader(const DWORD* tokens, IDirect3DPixelShader9** shader) override {
        Rec("CreatePixelShader");
        if (!tokens || !shader) return D3DERR_INVALIDCALL;
        ShaderProgram p;
        std::string error;
        if (!TranslateShader(tokens, true, &p, &error)) {
            Log("pixel program refused: %s", error.c_str());
            return D3DERR_INVALIDCALL;
        }
        *shader = new PixelShaderImpl(std::move(p));
        return D3D_OK;
    }
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override {
        Rec("SetPixelShader", reinterpret_cast<std::uintptr_t>(shader));
        Replace(state_.ps, static_cast<PixelShaderImpl*>(shader));
        return D3D_OK;
    }
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override {
        Rec("SetPixelShaderConstantF", start, count);
        // Pixel programs have a smaller table of 32 registers, the number KeyOf hashes.
        if (!data || std::uint64_t(start) + count > 32) return D3DERR_INVALIDCALL;
        SetConstants(state_, true, start, data, count);
        return D3D_OK;
    }

    // ---- drawing ----
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices,
                            UINT stride) override {
        Rec("DrawPrimitiveUP", std::uint64_t(type), count, stride);
        // Zero covers both an unknown primitive type and a count of zero, and either refuses the
        // draw.
        UINT n = VertexCount(type, count);
        if (!vertices || stride == 0 || n == 0) return D3DERR_INVALIDCALL;
        DrawCall call;
        call.type = type;
        call.primitives = count;
        call.vertexCount = n;
        // The call only points at the caller's vertices, which are good until this method returns.
        // A backend that keeps the draw for later needs its own copy.
        call.vertices = static_cast<const std::uint8_t*>(vertices);
        call.stride = stride;
        return Submit(call);
    }
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                   UINT count, const void* indices, D3DFORMAT indexFormat,
                                   const void* vertices, UINT stride) override {
        Rec("DrawIndexedPrimitiveUP", std::uint64_t(type), numVertices, count, stride);
        UINT n = VertexCount(type, count);
        if (!vertices || !indices || stride == 0 || n == 0 || numVertices == 0 ||
            indexFormat != D3DFMT_INDEX16) {
            return D3DERR_INVALIDCALL;
        }
        DrawCall call;
        call.type = type;
        call.primitives = count;
        // Vertices are counted from the start of the array and not from minIndex, because indices
        // are absolute. With minIndex 4 and 4 vertices the count is 8, so an index of 7 is good
        // and 8 is refused.
        call.vertexCount = minIndex + numVertices;
        call.vertices = static_cast<const std::uint8_t*>(vertices);
        call.stride = stride;
        call.indices = static_cast<const std::uint16_t*>(indices);
        call.indexCount = n;
        // Each index is checked before anything is drawn, so the backend never reads past the
        // vertices the caller promised. Only indices that are too high are refused; one below
        // minIndex still lies inside the array.
        for (UINT i = 0; i < n; ++i) {
            if (call.indices[i] >= call.vertexCount) return D3DERR_INVALIDCALL;
        }
        return Submit(call);
    }

private:
    ~Device() override {
        if (ownsCursor_) win32::SetCursorOwnedByDevice(false);
        // Teardown runs from the outside in. Bound objects are released and GPU objects destroyed
        // while the backend still exists, and then the backend itself goes. The shared mutex is
        // taken only at the end, as the steps before take it themselves.
        ReleaseState();
        DropGpuObjects();
        backend_.reset();
        std::lock_guard<std::mutex> lock(shared_->mutex);
        // Resources that outlive the device still hold Shared. With the pointer and hooks cleared,
        // their locks and GetDevice calls find no device and cannot reach freed memory.
        shared_->device = nullptr;
        shared_->readBack = nullptr;
        shared_->beforeWrite = nullptr;
        shared_->preLoad = nullptr;
        shared_->glAlive = false;
    }

    void Rec(const char* name, std::uint64_t a = 0, std::uint64_t b = 0, std::uint64_t c = 0,
             std::uint64_t d = 0) {
        // Every call comes here; only a test records, so the lock is taken only then.
        if (!recording_.load(std::memory_order_acquire)) return;
        std::lock_guard<std::mutex> lock(recMutex_);
        // Asked again under the mutex, as recording may have been switched off between the first
        // test and the lock.
        if (!recording_.load(std::memory_order_relaxed)) return;
        RecordedCall call;
        call.name = name;
        call.args[0] = a;
        call.args[1] = b;
        call.args[2] = c;
        call.args[3] = d;
        calls_.push_back(std::move(call));
    }

    // Puts another reference-counted object into a slot; either side may be null. The new one is
    // referenced before the old one is released, since releasing the old one may destroy it and
    // whatever it alone kept alive.
    template <class T>
    void Replace(T*& slot, T* value) {
        if (slot == value) return;
        AddRefIf(value);
        ReleaseIf(slot);
        slot = value;
    }

    // Drawable surfaces are the back buffer and the levels of textures made with the render target
    // usage.
    static bool IsTarget(SurfaceImpl* s) {
        return s->kind == SurfaceKind::kBackBuffer ||
               (s->kind == SurfaceKind::kTextureLevel && s->texture->IsRenderTarget());
    }

    // Shared by both kinds of texture, with a cube passing its edge twice. Render target and
    // dynamic usage need the default pool and exclude each other.
    HRESULT CheckTextureArgs(UINT width, UINT height, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
        if (width == 0 || height == 0 || width > 4096 || height > 4096) return D3DERR_INVALIDCALL;
        if (!IsColorFormat(format)) return D3DERR_NOTAVAILABLE;
        if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC)) && pool != D3DPOOL_DEFAULT)
            return D3DERR_INVALIDCALL;
        if ((usage & D3DUSAGE_RENDERTARGET) && (usage & D3DUSAGE_DYNAMIC))
            return D3DERR_INVALIDCALL;
        // While the device is lost only default-pool textures are refused. Managed and
        // system-memory ones live in CPU memory and can still be created, so loading can go on.
        if (lost_ && pool == D3DPOOL_DEFAULT) return D3DERR_DEVICELOST;
        return D3D_OK;
    }

    D3DMATRIX* TransformSlot(D3DTRANSFORMSTATETYPE type) {
        if (type == D3DTS_WORLD) return &state_.world;
        if (type == D3DTS_VIEW) return &state_.view;
        if (type == D3DTS_PROJECTION) return &state_.projection;
        return nullptr;
    }

    // How many vertices, or indices, a number of primitives uses. Two triangles take 6 as a list
    // but 4 as a strip or fan, where each one after the first adds a single vertex. Zero
    // primitives give 0 and not 2, so the callers can refuse them.
    static UINT VertexCount(D3DPRIMITIVETYPE type, UINT count) {
        switch (type) {
            case D3DPT_POINTLIST:
                return count;
            case D3DPT_LINELIST:
                return count * 2;
            case D3DPT_LINESTRIP:
                return count ? count + 1 : 0;
            case D3DPT_TRIANGLELIST:
                return count * 3;
            case D3DPT_TRIANGLESTRIP:
            case D3DPT_TRIANGLEFAN:
                return count ? count + 2 : 0;
            default:
                return 0;
        }
    }

    HRESULT Submit(DrawCall& call) {
        if (state_.decl) {
            call.layout = LayoutFromDecl(state_.decl->elements);
        } else {
            call.layout = LayoutFromFvf(state_.fvf);
        }
        // Without a vertex program the fixed pipeline needs a position. A program may take its
        // input from other fields, so it is let through. This comes before the loss check, so a
        // bad call is reported on a lost device too.
        if (call.layout.position < 0 && !state_.vs) return D3DERR_INVALIDCALL;
        if (lost_) return D3D_OK;  // as Direct3D: a lost device swallows draws
        // Marked here rather than by the backend: the change tracker may hold the draw back,
        // or leave it out when its part of the screen did not change.
        for (IDirect3DBaseTexture9* texture : state_.textures) {
            if (TextureData* d = DataOf(texture)) MarkUsed(*d);
        }
        backend_->Draw(state_, call);
        return D3D_OK;
    }

    // Creates the back buffer and, if asked for, the depth buffer. It stores into the pointers
    // without looking at them, so the old surfaces must have been released by ReleaseState.
    void MakeImplicitSurfaces() {
        UINT w = pp_.BackBufferWidth ? pp_.BackBufferWidth : 1;
        UINT h = pp_.BackBufferHeight ? pp_.BackBufferHeight : 1;
        // A size of 0 becomes 1 and is written back, so GetDisplayMode and the surfaces agree and
        // no viewport or image is empty.
        pp_.BackBufferWidth = w;
        pp_.BackBufferHeight = h;
        backBuffer_ = new SurfaceImpl(shared_, SurfaceKind::kBackBuffer, w, h,
                                      pp_.BackBufferFormat ? pp_.BackBufferFormat : D3DFMT_X8R8G8B8,
                                      D3DPOOL_DEFAULT);
        // Keeps the surface out of the default-pool count when it dies, matching that it was never
        // added. Otherwise each reset would lower the count by one.
        backBuffer_->isDeviceOwned = true;
        if (pp_.EnableAutoDepthStencil) {
            autoDepth_ = new SurfaceImpl(shared_, SurfaceKind::kDepthStencil, w, h,
                                         pp_.AutoDepthStencilFormat, D3DPOOL_DEFAULT);
            autoDepth_->isDeviceOwned = true;
        }
    }

    void ResetState() {
        SetDefaultState(state_);
        // SetDefaultState turned depth testing on; the real default depends on whether a depth
        // buffer was made. It goes through the setter so the key follows.
        SetRenderStateValue(state_, D3DRS_ZENABLE,
                            pp_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE);
        // The bound target and depth take references of their own on top of the device's, so
        // binding something else later does not destroy the implicit surfaces.
        Replace(state_.target, backBuffer_);
        Replace(state_.depth, autoDepth_);
        state_.viewport = D3DVIEWPORT9{0, 0, backBuffer_->width, backBuffer_->height, 0.0f, 1.0f};
        state_.scissor = RECT{0, 0, LONG(backBuffer_->width), LONG(backBuffer_->height)};
    }

    // Drops each reference the state holds and then the device's own on the implicit surfaces. A
    // surface the caller still holds lives on after that. Releases can run destructors that take
    // the shared mutex, so it must not be held here.
    void ReleaseState() {
        for (auto& t : state_.textures) Replace(t, static_cast<IDirect3DBaseTexture9*>(nullptr));
        Replace(state_.target, static_cast<SurfaceImpl*>(nullptr));
        Replace(state_.depth, static_cast<SurfaceImpl*>(nullptr));
        Replace(state_.decl, static_cast<VertexDeclImpl*>(nullptr));
        Replace(state_.vs, static_cast<VertexShaderImpl*>(nullptr));
        Replace(state_.ps, static_cast<PixelShaderImpl*>(nullptr));
        ReleaseIf(backBuffer_);
        ReleaseIf(autoDepth_);
        backBuffer_ = nullptr;
        autoDepth_ = nullptr;
    }

    // Render thread: every GPU copy goes; managed data comes back from the CPU copies. The
    // objects are taken out under the lock (a texture may be dying on another thread) and
    // destroyed after it, since their destructors take the same lock.
    void DropGpuObjects() {
        std::vector<std::unique_ptr<GpuObject>> dead;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            for (TextureData* t : shared_->textures) {
                {
                    std::lock_guard<std::mutex> texture(t->mutex);
                    // Guarded by the texture's mutex because LockLevel reads it on any thread.
                    // Cleared, the next write lock counts again as the first filling and not as a
                    // rewrite.
                    t->uploaded = false;
                }
                // The loop leaves each texture without a GPU copy and with its version marks
                // reset, so nothing that was on the GPU is taken for current.
                dead.push_back(std::move(t->gpu));
                t->gpuVersion = 0;
                t->gpuWritten = false;
            }
            for (SurfaceImpl* s : shared_->surfaces) dead.push_back(std::move(s->gpu));
        }
        // The objects go before the backend drops its own things, while everything their
        // destructors may need is still there.
        dead.clear();
        backend_->DropAll();
    }

    // Starts at 1, the reference CreateDevice hands to the caller.
    std::atomic<ULONG> refs_{1};
    [[maybe_unused]] IDirect3D9* d3d_;  // the factory that made the device
    // Held by the device and by its resources alike, so it lasts until the last of them is gone.
    std::shared_ptr<Shared> shared_;
    // Declared before tracker_, which the constructor reads out of it: members are initialised in
    // the order they are declared.
    std::unique_ptr<Backend> backend_;
    ChangeTracker* tracker_ = nullptr;  // backend_ itself when it is the change tracker
    D3DPRESENT_PARAMETERS pp_;
    State state_;
    // The device's own reference, beside the one state_.target holds while the back buffer is
    // bound.
    SurfaceImpl* backBuffer_ = nullptr;
    SurfaceImpl* autoDepth_ = nullptr;
    std::atomic<bool> lost_{false};  // read by resource creation on any thread
    bool inScene_ = false;
    BOOL cursorShown_ = 1;
    bool ownsCursor_ = false;
    std::mutex recMutex_;  // guards calls_
    std::atomic<bool> recording_{false};
    std::vector<RecordedCall> calls_;
};

// ---- the Direct3D object
// ---------------------------------------------------------------------------

class Direct3D final : public IDirect3D9 {
public:
    ULONG AddRef() override { return 1; }  // one process-wide object
    ULONG Release() override { return 1; }
    UINT GetAdapterCount() override { return 1; }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) override {
        if (adapter != 0 || !id) return D3DERR_INVALIDCALL;
        *id = D3DADAPTER_IDENTIFIER9{};
        std::snprintf(id->Driver, sizeof id->Driver, "OpenGL 3.3");
        std::snprintf(id->Description, sizeof id->Description, "OpenGL 3.3 device");
        std::snprintf(id->DeviceName, sizeof id->DeviceName, "\\\\.\\DISPLAY1");
        return D3D_OK;
    }
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
        // A fixed mode that does not ask the real screen; a device reports its back buffer's size
        // instead.
        mode->Width = 1024;
        mode->Height = 768;
        mode->RefreshRate = 60;
        mode->Format = D3DFMT_X8R8G8B8;
        return D3D_OK;
    }
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT backBuffer,
                            BOOL) override {
        if (adapter != 0) return D3DERR_INVALIDCALL;
        // Only the back buffer's format decides. The display format is not looked at.
        return IsColorFormat(backBuffer) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage,
                              D3DRESOURCETYPE type, D3DFORMAT format) override {
        if (adapter != 0) return D3DERR_INVALIDCALL;
        // Depth formats are good for surfaces only, as there are no depth textures here. Without
        // the depth usage a depth format falls to the colour test below and is refused.
        if (usage & D3DUSAGE_DEPTHSTENCIL) {
            return type == D3DRTYPE_SURFACE && IsDepthFormat(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
        }
        if (type != D3DRTYPE_TEXTURE && type != D3DRTYPE_CUBETEXTURE && type != D3DRTYPE_SURFACE)
            return D3DERR_NOTAVAILABLE;
        return IsColorFormat(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT, BOOL,
                                       D3DMULTISAMPLE_TYPE ms, DWORD* quality) override {
        if (adapter != 0) return D3DERR_INVALIDCALL;
        // One quality level, the only one there is without multisampling.
        if (quality) *quality = 1;
        return ms == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT target,
                                   D3DFORMAT depth) override {
        if (adapter != 0) return D3DERR_INVALIDCALL;
        return IsColorFormat(target) && IsDepthFormat(depth) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
        if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
        FillCaps(caps, adapter, type);
        return D3D_OK;
    }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS* pp,
                         IDirect3DDevice9** device) override {
        if (adapter != 0 || !pp || !device) return D3DERR_INVALIDCALL;
        *device = nullptr;
        if (pp->MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
        // Backends in order of preference, null last: a device always exists, so the
        // engine's start-up and restore paths run even without GL. The setting
        // VR50_D3D9_BACKEND ("gl" or "null") allows that backend only.
        const char* env = std::getenv("VR50_D3D9_BACKEND");
        const std::string forced = env != nullptr ? env : "";
        Device* dev = nullptr;
        for (const char* name : {"gl", "null"}) {
            // A forced name allows just its own backend, so a name that matches neither leaves dev
            // null and the call ends with D3DERR_NOTAVAILABLE.
            if (!forced.empty() && forced != name) continue;
            bool gl = std::strcmp(name, "gl") == 0;
            // Without a current GL context the backend is skipped quietly. When "gl" is forced it
            // is tried all the same, so the failure shows up in the log and the result.
            if (gl && forced.empty() && !GlContextIsCurrent()) continue;
            // A fresh block for each attempt, so nothing from a backend that failed to start
            // reaches the next. The GL backend and the device get the same one.
            auto shared = std::make_shared<Shared>();
            std::unique_ptr<Backend> backend = gl ? MakeGlBackend(shared) : MakeNullBackend();
            // VR50_D3D9_CHANGES=0 draws and shows every frame whole (comparisons, driver doubts).
            const char* changes = std::getenv("VR50_D3D9_CHANGES");
            // The tracker wraps only the GL backend. It is a Backend itself, so the device works
            // the same with or without it and finds it again by a dynamic_cast.
            if (gl && !(changes && std::strcmp(changes, "0") == 0)) {
                backend = std::make_unique<ChangeTracker>(std::move(backend));
            }
            dev = new Device(this, *pp, std::move(backend), shared);
            if (dev->Open()) break;
            Log("the %s backend could not start", name);
            // The device was born with one reference, so this destroys it along with its backend
            // before the next name is tried.
            dev->Release();
            dev = nullptr;
        }
        if (!dev) return D3DERR_NOTAVAILABLE;
        *device = dev;
        return D3D_OK;
    }
};

// A plain static cast: the pointer must come from this layer's CreateDevice, as nothing checks it.
Device* AsDevice(IDirect3DDevice9* device) {
    return static_cast<Device*>(device);
}

}  // namespace
}  // namespace detail

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    // A caller built against another header version gets null, as from the real function.
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    static detail::Direct3D object;
    return &object;
}

// The largest centred rectangle of the window with the back buffer's proportions; the rest is left
// as bars. With any size zero or negative it is the window as given, which avoids a division by
// zero.
RECT PresentArea(UINT backBufferWidth, UINT backBufferHeight, int windowWidth, int windowHeight) {
    RECT r{0, 0, windowWidth, windowHeight};
    const std::int64_t w = backBufferWidth;
    const std::int64_t h = backBufferHeight;
    if (w == 0 || h == 0 || windowWidth <= 0 || windowHeight <= 0) return r;
    // Compares the two proportions by cross-multiplying in 64 bits, without rounding. For 1024 x
    // 768 in 1920 x 1080, 1920 * 768 is more than 1080 * 1024, so the window is too wide: fit is
    // 1080 * 1024 / 768 = 1440, and the area runs from 240 to 1680.
    if (std::int64_t(windowWidth) * h > std::int64_t(windowHeight) * w) {
        const auto fit = LONG(std::int64_t(windowHeight) * w / h);
        r.left = (windowWidth - fit) / 2;
        r.right = r.left + fit;
    } else if (std::int64_t(windowWidth) * h < std::int64_t(windowHeight) * w) {
        const auto fit = LONG(std::int64_t(windowWidth) * h / w);
        r.top = (windowHeight - fit) / 2;
        r.bottom = r.top + fit;
    }
    return r;
}

POINT WindowToBackBuffer(int x, int y, UINT backBufferWidth, UINT backBufferHeight, int windowWidth,
                         int windowHeight) {
    const RECT area = PresentArea(backBufferWidth, backBufferHeight, windowWidth, windowHeight);
    // The blit samples the back buffer at each window pixel's centre; the pointer picks the
    // back-buffer pixel that sample falls in (floor, also left of and above the area).
    auto map = [](int v, LONG from, LONG to, UINT size) {
        const std::int64_t span = to - from;
        if (span <= 0 || size == 0) return LONG(v);
        // The pixel centre is v - from + 1/2; numerator and denominator are doubled to stay in
        // whole numbers. With an area from 240 to 1680 and 1024 pixels, x = 960 gives 1441 * 1024
        // / 2880, which is pixel 512.
        const std::int64_t num = (2 * (std::int64_t(v) - from) + 1) * std::int64_t(size);
        const std::int64_t den = 2 * span;
        const std::int64_t q = num / den;
        // Division in C++ rounds towards zero, so a negative result with a remainder needs one
        // less. With the same area x = 239 gives -1024 / 2880, which is 0 before this step and -1
        // after it, and so lies outside the picture. Results are not clamped to the back buffer.
        return LONG(num % den != 0 && num < 0 ? q - 1 : q);
    };
    return POINT{map(x, area.left, area.right, backBufferWidth),
                 map(y, area.top, area.bottom, backBufferHeight)};
}

const char* BackendName(IDirect3DDevice9* device) {
    return device ? detail::AsDevice(device)->GetBackend().Name() : "";
}

void SimulateDeviceLoss(IDirect3DDevice9* device) {
    if (device) detail::AsDevice(device)->SimulateLoss();
}

void SetRecording(IDirect3DDevice9* device, bool on) {
    if (device) detail::AsDevice(device)->SetRecording(on);
}

std::vector<RecordedCall> RecordedCalls(IDirect3DDevice9* device) {
    return device ? detail::AsDevice(device)->Calls() : std::vector<RecordedCall>{};
}

// Unlike the COM call, this tells the caller through shown which parts of the window were drawn,
// so the pointer is required.
HRESULT PresentChanged(IDirect3DDevice9* device, bool partAllowed, PresentedArea* shown) {
    if (!device || !shown) return D3DERR_INVALIDCALL;
    return detail::AsDevice(device)->PresentChanged(partAllowed, shown);
}

// Does nothing for a null device or a backend without a tracker, where every present is whole
// already.
void SetChangeTracking(IDirect3DDevice9* device, bool on) {
    if (auto* tracker = device ? detail::AsDevice(device)->Tracker() : nullptr) {
        tracker->SetEnabled(on);
    }
}

// An empty list can mean that nothing changed or that there is no tracker.
std::vector<RECT> LastDrawnRects(IDirect3DDevice9* device) {
    auto* tracker = device ? detail::AsDevice(device)->Tracker() : nullptr;
    return tracker ? tracker->LastChanged() : std::vector<RECT>();
}

// Reads the count without sending the held draws, unlike the counters below, since sending them
// would bring it to 0.
std::size_t HeldDrawCount(IDirect3DDevice9* device) {
    auto* tracker = device ? detail::AsDevice(device)->Tracker() : nullptr;
    return tracker ? tracker->HeldCount() : 0;
}

namespace {

// A backend counter read as the caller's draws so far leave it: the draws the change tracker
// still holds go to the backend first.
template <class Read>
std::invoke_result_t<Read, detail::Backend&> AfterHeldDraws(IDirect3DDevice9* device, Read read) {
    // For a null device this gives the zero value of whatever type read returns.
    if (!device) return {};
    if (auto* tracker = detail::AsDevice(device)->Tracker()) tracker->DrawHeld();
    return read(detail::AsDevice(device)->GetBackend());
}

}  // namespace

// Asking has a side effect: the rest of the frame is no longer held back, as DrawHeld lets it go
// straight through.
int UploadCount(IDirect3DDevice9* device) {
    return AfterHeldDraws(device, [](detail::Backend& b) { return b.UploadCount(); });
}

std::size_t UnfencedSceneEnds(IDirect3DDevice9* device) {
    return AfterHeldDraws(device, [](detail::Backend& b) { return b.UnfencedSceneEnds(); });
}

std::size_t FencedSceneEnds(IDirect3DDevice9* device) {
    return AfterHeldDraws(device, [](detail::Backend& b) { return b.FencedSceneEnds(); });
}

void EvictIdleTextures(IDirect3DDevice9* device, std::uint64_t idleMs) {
    if (device) detail::AsDevice(device)->GetBackend().EvictIdle(idleMs);
}

// False for a null device, without calling the backend.
bool WarmUpDraws(IDirect3DDevice9* device, double budgetMs) {
    return device && detail::AsDevice(device)->GetBackend().WarmUp(budgetMs);
}

void SeedWarmUpDraws(IDirect3DDevice9* device, std::string record) {
    if (device) detail::AsDevice(device)->GetBackend().SeedWarmUp(std::move(record));
}

bool BuildDrawsAhead(IDirect3DDevice9* device, std::string record, unsigned count) {
    return device &&
           detail::AsDevice(device)->GetBackend().BuildAhead(std::move(record), std::size_t(count));
}

unsigned DrawsBuiltAhead(IDirect3DDevice9* device) {
    return device ? unsigned(detail::AsDevice(device)->GetBackend().BuiltAhead()) : 0u;
}

// Both counts are zero for a null device.
TextureCopyBytes TextureCopies(IDirect3DDevice9* device) {
    return device ? detail::AsDevice(device)->Copies() : TextureCopyBytes{};
}

}  // namespace d3d9
