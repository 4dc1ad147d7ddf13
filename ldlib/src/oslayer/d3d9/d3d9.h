// The Direct3D-9-shaped device the renderer calls, implemented over OpenGL 3.3 core (or over a
// recording null backend when there is no GL context). Objects are reference counted as COM
// objects are: every Create/Get that hands out an object adds a reference the caller releases.
//
// Threads: the device and its draw, target and present calls belong to the thread that made the
// device (it has the GL context). Textures may be created, locked and released on any thread:
// managed and dynamic textures live in a CPU copy (0xAARRGGBB words) that the render thread
// uploads at first bind after a change, so no other thread ever makes a GL call. A managed
// texture's copy is kept packed (losslessly, a small fraction of its size) once uploaded, and
// before that when it was written off the render thread; a lock unpacks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "oslayer/d3d9/d3d9_types.h"

namespace d3d9 {

class IDirect3DDevice9;

class IUnknown {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

class IDirect3DResource9 : public IUnknown {
public:
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual D3DRESOURCETYPE GetType() = 0;
    virtual void PreLoad() = 0;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
public:
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    // Plain, system-memory and lockable surfaces only; render targets answer D3DERR_INVALIDCALL.
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};

class IDirect3DBaseTexture9 : public IDirect3DResource9 {
public:
    virtual DWORD GetLevelCount() = 0;
    virtual void GenerateMipSubLevels() = 0;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
    // Managed, dynamic, system-memory and scratch textures lock their CPU copy on any thread.
    // A render target is read back first, on the device's thread only (elsewhere
    // D3DERR_INVALIDCALL); what the lock writes is uploaded at the texture's next use. A write
    // lock marks its rectangle (null: the level) dirty, unless D3DLOCK_NO_DIRTY_UPDATE; only
    // dirty rectangles are uploaded.
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(UINT level) = 0;
    // Marks a rectangle of level 0 (null: all of it) and the matching rectangles of the other
    // levels dirty.
    virtual HRESULT AddDirtyRect(const RECT* rect) = 0;
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
public:
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                                      IDirect3DSurface9** surface) = 0;
    virtual HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked,
                             const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) = 0;
};

class IDirect3DVertexDeclaration9 : public IUnknown {
public:
    virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) = 0;
};

class IDirect3DVertexShader9 : public IUnknown {
public:
    virtual HRESULT GetFunction(void* data, UINT* sizeBytes) = 0;
};

class IDirect3DPixelShader9 : public IUnknown {
public:
    virtual HRESULT GetFunction(void* data, UINT* sizeBytes) = 0;
};

class IDirect3DQuery9 : public IUnknown {
public:
    virtual D3DQUERYTYPE GetType() = 0;
    virtual DWORD GetDataSize() = 0;
    virtual HRESULT Issue(DWORD flags) = 0;
    virtual HRESULT GetData(void* data, DWORD size, DWORD flags) = 0;
};

class IDirect3DDevice9 : public IUnknown {
public:
    // ---- device ----
    // D3D_OK, D3DERR_DEVICELOST (lost, cannot reset yet) or D3DERR_DEVICENOTRESET.
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual UINT GetAvailableTextureMem() = 0;
    virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
    virtual HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) = 0;
    // Fails with D3DERR_INVALIDCALL while default-pool resources the caller made still live.
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* pp) = 0;
    virtual HRESULT Present(const RECT* src, const RECT* dst, HWND override,
                            const void* dirtyRegion) = 0;
    virtual HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                  IDirect3DSurface9** surface) = 0;
    virtual HRESULT SetDialogBoxMode(BOOL enable) = 0;
    virtual HRESULT SetCursorProperties(UINT hotX, UINT hotY, IDirect3DSurface9* image) = 0;
    virtual void SetCursorPosition(int x, int y, DWORD flags) = 0;
    virtual BOOL ShowCursor(BOOL show) = 0;

    // ---- resources ----
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                  D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                                  void* sharedHandle) = 0;
    virtual HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                                      D3DPOOL pool, IDirect3DCubeTexture9** texture,
                                      void* sharedHandle) = 0;
    virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE multiSample, DWORD quality,
                                              BOOL discard, IDirect3DSurface9** surface,
                                              void* sharedHandle) = 0;
    virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format,
                                                D3DPOOL pool, IDirect3DSurface9** surface,
                                                void* sharedHandle) = 0;
    // Render target (or back buffer) into a system-memory surface of the same size and format.
    virtual HRESULT GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) = 0;
    virtual HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) = 0;

    // ---- targets ----
    virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) = 0;
    virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) = 0;
    virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) = 0;
    virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) = 0;

    // ---- scene ----
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                          DWORD stencil) = 0;

    // ---- fixed-function state ----
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
    virtual HRESULT GetMaterial(D3DMATERIAL9* material) = 0;
    virtual HRESULT SetLight(DWORD index, const D3DLIGHT9* light) = 0;
    virtual HRESULT GetLight(DWORD index, D3DLIGHT9* light) = 0;
    virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
    virtual HRESULT GetLightEnable(DWORD index, BOOL* enable) = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
    virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                         DWORD value) = 0;
    virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                         DWORD* value) = 0;
    virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
    virtual HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) = 0;
    virtual HRESULT SetScissorRect(const RECT* rect) = 0;
    virtual HRESULT GetScissorRect(RECT* rect) = 0;

    // ---- vertices and programs ----
    virtual HRESULT SetFVF(DWORD fvf) = 0;
    virtual HRESULT GetFVF(DWORD* fvf) = 0;
    virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                            IDirect3DVertexDeclaration9** decl) = 0;
    virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) = 0;
    // Programs come as Direct3D 9 shader tokens (vs_1_1 and ps_1_4 subsets).
    virtual HRESULT CreateVertexShader(const DWORD* tokens, IDirect3DVertexShader9** shader) = 0;
    virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
    virtual HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT vec4Count) = 0;
    virtual HRESULT CreatePixelShader(const DWORD* tokens, IDirect3DPixelShader9** shader) = 0;
    virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
    virtual HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT vec4Count) = 0;

    // ---- drawing from memory ----
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount,
                                    const void* vertices, UINT stride) = 0;
    virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                           UINT primitiveCount, const void* indices,
                                           D3DFORMAT indexFormat, const void* vertices,
                                           UINT stride) = 0;
};

class IDirect3D9 : public IUnknown {
public:
    virtual UINT GetAdapterCount() = 0;
    virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* id) = 0;
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                    D3DFORMAT backBufferFormat, BOOL windowed) = 0;
    virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                      DWORD usage, D3DRESOURCETYPE resourceType,
                                      D3DFORMAT format) = 0;
    virtual HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format,
                                               BOOL windowed, D3DMULTISAMPLE_TYPE multiSample,
                                               DWORD* qualityLevels) = 0;
    virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT targetFormat, D3DFORMAT depthFormat) = 0;
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
    // Backends in order: "gl" when the calling thread has a current GL context, then "null".
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                                 D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** device) = 0;
};

// The Direct3D object; null for another SDK version.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

// Where Present shows a back buffer in a window of another size: scaled whole, its proportions
// kept, centred between bars (letterbox or pillarbox). The one mapping between window and
// back-buffer pixels: the engine reads the pointer through it.
RECT PresentArea(UINT backBufferWidth, UINT backBufferHeight, int windowWidth, int windowHeight);
// The back-buffer pixel under a window pixel, by the mapping above; outside the area the result
// lies outside the back buffer.
POINT WindowToBackBuffer(int x, int y, UINT backBufferWidth, UINT backBufferHeight, int windowWidth,
                         int windowHeight);

// What a present showed in the window.
struct PresentedArea {
    enum Kind { kWhole, kPart, kNothing };
    Kind kind = kWhole;
    // kPart: the window rectangles now drawn (rows counted from the window's bottom); the window
    // must show them, and keeps showing what it showed elsewhere.
    std::vector<RECT> windowRects;
};
// Present that draws only what changed in the back buffer since the last present. With
// partAllowed (the window keeps its content between presents and can show parts of its buffer)
// the window is updated in parts where that is cheaper, or not at all when nothing changed;
// otherwise as Present. The pixels are those Present gives.
HRESULT PresentChanged(IDirect3DDevice9* device, bool partAllowed, PresentedArea* shown);

// Plugs the device into the framework layer (create, reset, destroy, caps, present). The
// framework owns the device it gets; the Direct3D object lives until the process ends.
void InstallDeviceHooks();

// ---- test instruments ---------------------------------------------------------------------------

// Name of the device's backend ("gl" or "null").
const char* BackendName(IDirect3DDevice9* device);

// Marks the device lost as a display-mode change or a lost context would: every GL object is
// dropped, Present answers D3DERR_DEVICELOST and TestCooperativeLevel D3DERR_DEVICENOTRESET
// until Reset succeeds. Managed textures are uploaded again from their copies after the reset.
void SimulateDeviceLoss(IDirect3DDevice9* device);

// One recorded device call: its name and up to four integer arguments (pointers are not kept;
// floats are stored by their bit pattern).
struct RecordedCall {
    std::string name;
    std::uint64_t args[4] = {};
};
// Starts or stops recording the device's calls; starting empties the record.
void SetRecording(IDirect3DDevice9* device, bool on);
std::vector<RecordedCall> RecordedCalls(IDirect3DDevice9* device);
// Change tracking of the GL backend (on by default): off, every draw goes to GL at once.
void SetChangeTracking(IDirect3DDevice9* device, bool on);
// The back-buffer rectangles the last present drew (empty without change tracking).
std::vector<RECT> LastDrawnRects(IDirect3DDevice9* device);
// Clears and draws the change tracking holds for the next present.
std::size_t HeldDrawCount(IDirect3DDevice9* device);
// How many GL texture uploads the device's backend has done (0 for the null backend).
int UploadCount(IDirect3DDevice9* device);
// How many of its scenes the GL driver ended without a fence of the backend's: a read-back, a
// new attachment or the window's framebuffer ending what was drawn. llvmpipe frees such a
// scene's own fence while its rasteriser thread may still be unlocking it; none may be.
std::size_t UnfencedSceneEnds(IDirect3DDevice9* device);
// How many scenes the GL backend ended under a fence of its own: each hands what was drawn since
// the last to the driver's rasteriser threads, which draw it while the caller goes on.
std::size_t FencedSceneEnds(IDirect3DDevice9* device);
// Large managed textures that no draw has sampled for idleMs give up their GPU copy at once, as
// the idle rule below lets them go after its wait (for a new screen: what the screens before it
// drew goes before the new one's textures come). Device's thread.
void EvictIdleTextures(IDirect3DDevice9* device, std::uint64_t idleMs);

// Builds ahead what the first draws of a new screen would build (the GL backend: programs and
// the driver's compiled code, 20-80 ms a state when the driver's shader cache is cold): the draw
// states that earlier runs of a program that calls this drew and this run has not are drawn
// once each into a 4 x 4 target of the backend's own (nothing reaches a target of the device's
// or the window), then the same states for textures of the other shape classes (sides a power
// of two or not), until budgetMs have passed (at least one). True while some are left. The
// record is kept in $VR50_CACHE_HOME, else $XDG_CACHE_HOME/vireo (else ~/.cache/vireo). Device's
// thread, between frames.
bool WarmUpDraws(IDirect3DDevice9* device, double budgetMs);
// The record a program ships with (the bytes of a record file an earlier run of it wrote): the
// first WarmUpDraws builds its states when the user's record does not exist yet (a first run
// ever), and the user's record is written as always. Only before the first WarmUpDraws.
void SeedWarmUpDraws(IDirect3DDevice9* device, std::string record);
// A first run ever (no record of the user's own, see WarmUpDraws): threads of the GL
// backend's (up to three), each on a GL context of its own, draw the given record's first count
// states into 4 x 4 targets of their own, and the present's copy, while the device's thread goes
// on (the first state is what the device draws first). The code llvmpipe compiles for them goes
// to Mesa's shader cache, where the device's first draws of the same states find it; the
// device's first draw of a state a thread is to build, the first one's too, waits for it.
// False (nothing started) in a later run, when some were started already, or on another
// backend. The last thread to end (unless the device went first) writes the given record as
// the user's, so the next run is a later one even if this one never warms up.
// The threads end by themselves, or at their next state when the device goes. Device's thread.
bool BuildDrawsAhead(IDirect3DDevice9* device, std::string record, unsigned count);
// Waits for BuildDrawsAhead's threads to end; how many of the states from the second to the
// count-th they drew (0 when none was started).
unsigned DrawsBuiltAhead(IDirect3DDevice9* device);

// The GL backend drops the GPU copy of a managed texture of at least kEvictableTextureBytes that
// no draw has sampled for kManagedIdleFrames presents and kManagedIdleMs milliseconds (it looks
// at each texture once in kEvictionCheckFrames presents), as Direct3D evicts managed resources;
// the next draw that samples it makes the copy again from the CPU copy. A texture whose copy a
// PreLoad made stays until the next EvictIdleTextures (a new screen), drawn or not: a screen
// preloads what it will draw, now and then included.
constexpr std::size_t kEvictableTextureBytes = std::size_t(1) << 20;
constexpr std::uint64_t kManagedIdleFrames = 600;
constexpr std::uint64_t kManagedIdleMs = 5000;
constexpr std::uint64_t kEvictionCheckFrames = 64;

// The CPU copies of the device's textures: bytes held as pixels and as packed pixels.
struct TextureCopyBytes {
    std::size_t pixels = 0;
    std::size_t packed = 0;
};
TextureCopyBytes TextureCopies(IDirect3DDevice9* device);

}  // namespace d3d9
