// Inside of the device layer: the portable device (state, resources, CPU pixel copies, loss and
// reset) and the seam to the backend that turns a resolved state into pixels.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "oslayer/d3d9/d3d9.h"
#include "oslayer/d3d9/d3d9_shader.h"
#include "oslayer/osmem/osmem.h"

namespace d3d9::detail {

// Reference counting shared by every object the layer hands out.
template <class Base>
class Counted : public Base {
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

protected:
    ~Counted() override = default;

private:
    std::atomic<ULONG> refs_{1};
};

// What a backend keeps for a resource (GL names). Destroyed on any thread: a backend that owns
// GL objects defers their deletion to the render thread.
class GpuObject {
public:
    virtual ~GpuObject() = default;
};

using osmem::ZeroedAllocator;

// CPU pixels of one surface: 0xAARRGGBB words, rows top to bottom, no padding.
//
// A level of a managed texture may hold them packed (PackPixels, 10-100 times smaller for the
// game's art) instead: once it is uploaded (unless it was written more than once, as a glyph
// page is), and before that when it was written off the render thread (the loader's images). A lock
// unpacks them; a read leaves the packed data in place, a write replaces it. The packed copy keeps
// locks working on any thread and restores the GPU copy after a loss, at a fraction of the memory.
struct Image {
    UINT width = 0;
    UINT height = 0;
    std::vector<std::uint32_t, ZeroedAllocator<std::uint32_t>> pixels;  // empty while packed
    std::vector<std::uint8_t> packed;  // empty unless packed (beside pixels during a read)
    // A cleared image of w x h.
    void Resize(UINT w, UINT h) {
        width = w;
        height = h;
        decltype(pixels) cleared;
        cleared.resize(std::size_t(w) * h);
        pixels.swap(cleared);
        FreePacked();
    }
    void FreePixels() { decltype(pixels)().swap(pixels); }
    void FreePacked() { std::vector<std::uint8_t>().swap(packed); }
    // Packs the pixels and frees them, when they are large enough to be worth it.
    void Pack();
    // Makes the pixels present again (a damaged packing reads as cleared, logged).
    void Unpack();
};

class Shared;
class SurfaceImpl;

// Data common to 2D and cube textures.
struct TextureData {
    std::shared_ptr<Shared> shared;
    IDirect3DBaseTexture9* self = nullptr;  // the texture object that owns this data
    bool cube = false;
    UINT width = 0;  // level 0 (the edge for a cube)
    UINT height = 0;
    UINT levels = 1;
    DWORD usage = 0;
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    D3DPOOL pool = D3DPOOL_MANAGED;
    std::vector<Image> images;           // face * levels + level
    std::vector<SurfaceImpl*> surfaces;  // made on first request, owned here
    std::mutex mutex;                    // images, lock state and version
    std::vector<std::uint8_t> locks;     // per image: 0 open, 1 locked, 2 locked read-only
    std::vector<RECT> lockAreas;         // per image: what the open write lock marks dirty
    std::vector<RECT> dirty;             // per image: what the GPU copy lacks (empty: nothing)
    int lockCount = 0;
    std::uint64_t version = 1;  // bumped whenever a dirty rectangle is added
    // Render thread only.
    std::unique_ptr<GpuObject> gpu;
    std::uint64_t gpuVersion = 0;
    bool gpuWritten = false;    // a render target drawn into: the GPU copy is the newer one
    bool targetUpload = false;  // a render target's CPU copy was written through a lock
    // A render target's pixels as the change tracking knows them: a number no other texture or
    // state of this one has, new after every clear or draw into it (0: not seen yet).
    std::uint64_t drawnVersion = 0;
    std::uint64_t usedFrame = 0;  // Shared::frames when last drawn from or uploaded
    std::uint64_t usedMs = 0;     // Shared::frameMs then
    // Its GPU copy made by a PreLoad since the last new screen (EvictIdle): the idle rule keeps
    // it for that screen, drawn or not.
    bool preloaded = false;
    // Guarded by mutex: uploaded at least once since it was made or last lost; and written
    // again after that (a glyph page), so its pixels stay unpacked for the next write.
    bool uploaded = false;
    bool keepPixels = false;
    int writes = 0;  // write locks ended

    bool IsRenderTarget() const { return (usage & D3DUSAGE_RENDERTARGET) != 0; }
    // Whether the CPU copy may be packed (see Image). Caller holds mutex.
    bool MayPack() const { return pool == D3DPOOL_MANAGED && !cube && !keepPixels; }
    Image& At(UINT face, UINT level) { return images[face * levels + level]; }
    // Adds r (clipped to the image) to the image's dirty rectangle. Caller holds mutex.
    void AddDirty(UINT face, UINT level, const RECT& r);
    // Every image dirty as a whole (a new GPU copy). Caller holds mutex.
    void AllDirty();
    UINT LevelWidth(UINT level) const { return width >> level ? width >> level : 1; }
    UINT LevelHeight(UINT level) const { return height >> level ? height >> level : 1; }
};

// Gives the device the data behind a base texture of either kind.
class HasTextureData {
public:
    virtual TextureData& Data() = 0;

protected:
    virtual ~HasTextureData() = default;
};
TextureData* DataOf(IDirect3DBaseTexture9* texture);

enum class SurfaceKind { kTextureLevel, kPlain, kDepthStencil, kBackBuffer };

class SurfaceImpl final : public IDirect3DSurface9 {
public:
    // A level of a texture: references go to the texture.
    SurfaceImpl(IDirect3DBaseTexture9* container, TextureData* data, UINT face, UINT level);
    // A surface of its own (plain, depth-stencil or back buffer).
    SurfaceImpl(std::shared_ptr<Shared> shared, SurfaceKind kind, UINT width, UINT height,
                D3DFORMAT format, D3DPOOL pool);

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    void PreLoad() override {}
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    SurfaceKind kind;
    IDirect3DBaseTexture9* container = nullptr;
    TextureData* texture = nullptr;
    UINT face = 0;
    UINT level = 0;
    UINT width = 0;
    UINT height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    std::shared_ptr<Shared> shared;
    Image image;  // plain surfaces; the null backend's back buffer (pixels made by ImageOf)
    std::unique_ptr<GpuObject> gpu;  // render thread only
    bool locked_ = false;
    bool isDeviceOwned = false;  // back buffer and automatic depth buffer

    ~SurfaceImpl() override;

private:
    std::atomic<ULONG> refs_{1};
};

// Image behind a surface that carries CPU pixels (texture level or plain surface); a back
// buffer's pixels are made, cleared, on the first call. Render thread for a back buffer.
Image* ImageOf(SurfaceImpl* surface);

class VertexDeclImpl final : public Counted<IDirect3DVertexDeclaration9> {
public:
    explicit VertexDeclImpl(std::vector<D3DVERTEXELEMENT9> list) : elements(std::move(list)) {}
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* out, UINT* count) override;
    std::vector<D3DVERTEXELEMENT9> elements;  // without the end marker
};

class VertexShaderImpl final : public Counted<IDirect3DVertexShader9> {
public:
    explicit VertexShaderImpl(ShaderProgram p) : program(std::move(p)) {}
    HRESULT GetFunction(void* data, UINT* size) override;
    ShaderProgram program;
};

class PixelShaderImpl final : public Counted<IDirect3DPixelShader9> {
public:
    explicit PixelShaderImpl(ShaderProgram p) : program(std::move(p)) {}
    HRESULT GetFunction(void* data, UINT* size) override;
    ShaderProgram program;
};

// Where each vertex attribute lies, from a flexible vertex format or a declaration.
struct VertexLayout {
    bool pretransformed = false;
    int position = -1;  // byte offsets, -1 when absent
    int positionSize = 3;
    int normal = -1;
    int diffuse = -1;
    int specular = -1;
    int tex[4] = {-1, -1, -1, -1};
    int texSize[4] = {2, 2, 2, 2};
};
VertexLayout LayoutFromFvf(DWORD fvf);
VertexLayout LayoutFromDecl(const std::vector<D3DVERTEXELEMENT9>& elements);
UINT FvfStride(DWORD fvf);

struct LightSlot {
    D3DLIGHT9 light;
    bool enabled = false;
};

// Hashes of a state's large parts, kept as the state is set (the setters below): the change
// tracking compares and copies draw states by them instead of by the parts' bytes. A part's hash
// is 0 while all its bytes are.
struct StateKey {
    std::uint64_t rs = 0;
    std::uint64_t stages = 0;  // stage and sampler states
    std::uint64_t world = 0;
    std::uint64_t view = 0;
    std::uint64_t projection = 0;
    std::uint64_t material = 0;
    std::uint64_t lights = 0;
    std::uint64_t vsConst = 0;
    std::uint64_t psConst = 0;
};

// Everything a draw depends on. Pointers are held with a reference by the device. The arrays,
// transforms, material, lights and constants are written only through the setters below, so
// that key stays their hash.
struct State {
    DWORD rs[kRenderStateCount] = {};
    DWORD tss[kMaxStages][kStageStateCount] = {};
    DWORD samp[kMaxStages][kSamplerStateCount] = {};
    IDirect3DBaseTexture9* textures[kMaxStages] = {};
    D3DMATRIX world, view, projection;
    D3DVIEWPORT9 viewport;
    RECT scissor;
    std::vector<LightSlot> lights;
    D3DMATERIAL9 material;
    DWORD fvf = 0;
    VertexDeclImpl* decl = nullptr;
    VertexShaderImpl* vs = nullptr;
    PixelShaderImpl* ps = nullptr;
    float vsConst[256][4] = {};
    float psConst[32][4] = {};
    SurfaceImpl* target = nullptr;
    SurfaceImpl* depth = nullptr;
    StateKey key;
};
void SetDefaultState(State& state);
void SetRenderStateValue(State& s, DWORD type, DWORD value);
void SetStageStateValue(State& s, DWORD stage, DWORD type, DWORD value);
void SetSamplerStateValue(State& s, DWORD stage, DWORD type, DWORD value);
// type: D3DTS_WORLD, D3DTS_VIEW or D3DTS_PROJECTION (others are not kept).
void SetTransformValue(State& s, D3DTRANSFORMSTATETYPE type, const D3DMATRIX& m);
void SetMaterialValue(State& s, const D3DMATERIAL9& m);
// After a change to s.lights.
void LightsChanged(State& s);
void SetConstants(State& s, bool pixel, UINT start, const float* data, UINT count);
// The key computed anew from the contents (what the setters keep it at).
StateKey KeyOf(const State& s);

struct DrawCall {
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    UINT primitives = 0;
    UINT vertexCount = 0;  // vertices in the data, counted from vertex 0
    const std::uint8_t* vertices = nullptr;
    UINT stride = 0;
    const std::uint16_t* indices = nullptr;  // null for a non-indexed draw
    UINT indexCount = 0;
    VertexLayout layout;
};

// Turns resolved state into pixels. Render thread only.
class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;
    [[nodiscard]] virtual bool Open() = 0;
    virtual void Clear(const State& state, DWORD count, const D3DRECT* rects, DWORD flags,
                       D3DCOLOR color, float z, DWORD stencil) = 0;
    virtual void Draw(const State& state, const DrawCall& call) = 0;
    // Copies a render target (texture level or back buffer) into 0xAARRGGBB rows, top first.
    [[nodiscard]] virtual bool ReadTarget(SurfaceImpl* target, Image* out) = 0;
    virtual void Present(SurfaceImpl* backBuffer) = 0;
    // Draws only the given back-buffer rectangles into the window's buffer and gives the window
    // rectangles they cover; false (nothing drawn) when the window cannot be updated in parts now.
    [[nodiscard]] virtual bool PresentPart(SurfaceImpl* /*backBuffer*/,
                                           const std::vector<RECT>& /*changed*/,
                                           std::vector<RECT>* /*windowRects*/) {
        return false;
    }
    // The context is gone or going: forget every GPU object without deleting it again.
    virtual void DropAll() = 0;
    virtual void SetCursor(const Image* image, UINT hotX, UINT hotY) = 0;
    virtual void ShowCursor(bool show) = 0;
    virtual int UploadCount() const = 0;
    // Scenes the driver ended without a fence of the backend's (GL backend; see SceneFlushed).
    virtual std::size_t UnfencedSceneEnds() const { return 0; }
    // Scenes the backend ended under a fence of its own (GL backend; see SceneFlushed).
    virtual std::size_t FencedSceneEnds() const { return 0; }
    // Makes the texture's GPU copy now, as its first draw would (a managed texture's PreLoad).
    virtual void PreLoad(TextureData& /*texture*/) {}
    // Managed textures no draw has sampled for idleMs give up their GPU copy now.
    virtual void EvictIdle(std::uint64_t /*idleMs*/) {}
    // Draws state that earlier runs drew and this one has not, once each into a small target of
    // its own, until budgetMs have passed; true while some is left (see WarmUpDraws).
    virtual bool WarmUp(double /*budgetMs*/) { return false; }
    // The record a program ships, warmed up from while the user's own does not exist yet.
    virtual void SeedWarmUp(std::string /*record*/) {}
    // Has threads of its own build the record's first states ahead (see BuildDrawsAhead).
    virtual bool BuildAhead(std::string /*record*/, std::size_t /*count*/) { return false; }
    // Waits for those threads to end; the states after the first they drew.
    virtual std::size_t BuiltAhead() { return 0; }
};
// What each of the GL backend's threads of BuildAhead draws, in order, for the record's first
// count states: a state's index or kAheadCopy (the present's copy). The device waits for each
// (the first state is its first draw), so the states go to the threads in the record's order,
// the copy, which it needs right after the first state, after the first on a second thread; with
// one thread the device builds the copy itself meanwhile.
constexpr int kAheadCopy = -1;
std::vector<std::vector<int>> PlanDrawsAhead(std::size_t count, std::size_t threads);
std::unique_ptr<Backend> MakeGlBackend(std::shared_ptr<Shared> shared);
std::unique_ptr<Backend> MakeNullBackend();
bool GlContextIsCurrent();

// State shared by the device and the resources it made; outlives the device while a resource
// still refers to it.
class Shared {
public:
    std::mutex mutex;
    IDirect3DDevice9* device = nullptr;  // null once the device is gone
    int defaultPoolObjects = 0;          // caller-made default-pool resources alive
    std::vector<TextureData*> textures;  // every live texture, for loss handling
    std::vector<SurfaceImpl*> surfaces;  // every live surface of its own
    // GL names whose owners died on any thread; the render thread deletes them.
    std::vector<unsigned> deadTextures;
    std::vector<unsigned> deadRenderbuffers;
    // GL names of large managed 2D textures whose owners died, storage and all, kept for a new
    // managed texture of the same shape for a few presents (GL backend); the render thread
    // deletes them after.
    struct SpareTexture {
        unsigned name = 0;
        unsigned width = 0;
        unsigned height = 0;
        bool opaque = false;  // alpha read as one (X8R8G8B8)
        std::uint64_t frame = 0;
    };
    std::vector<SpareTexture> spareTextures;
    bool glAlive = false;
    // Render thread only: presents so far, and a millisecond clock read at the last one.
    std::uint64_t frames = 0;
    std::uint64_t frameMs = 0;
    // Render targets are locked through a read-back on the device's thread (set by the device).
    std::thread::id renderThread;
    std::function<bool(SurfaceImpl*)> readBack;
    // Told (on the device's thread) before a texture's CPU copy is written, while draws that
    // sample it may still be held back.
    std::function<void(TextureData*)> beforeWrite;
    // A managed texture's PreLoad on the device's thread (set by the device).
    std::function<void(TextureData*)> preLoad;
};

// Marks the texture as used in this frame (render thread).
inline void MarkUsed(TextureData& d) {
    d.usedFrame = d.shared->frames;
    d.usedMs = d.shared->frameMs;
}

// Logs a layer message through the window layer's log.
void Log(const char* format, ...);

}  // namespace d3d9::detail
