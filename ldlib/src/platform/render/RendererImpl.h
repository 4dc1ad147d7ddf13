// The renderer's device side: the only code that talks to the Direct3D-shaped device. State is
// requested, not set: effects and the facade write the requested record, and before each draw
// CommitState sends the device only the fields that differ from the applied record; three value
// caches below that drop repeated values of single render, stage and sampler states.
//
// Thread: main thread, inside the facade's draw blocks under the render lock. Device events come
// from the framework's callbacks on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Color.h"
#include "core/base/Matrix.h"
#include "core/base/Rect.h"
#include "core/base/str.h"
#include "oslayer/d3d9/d3d9.h"
#include "platform/render/RenderStateCache.h"
#include "platform/render/VertexSet.h"

namespace VR50 {

class TTexture;
class TDxTextureData;

// Device event codes, in the order of a device's life: created, reset, ready ... lost ...
// destroyed.
constexpr int kDeviceReady = 0;
constexpr int kDeviceReset = 1;
constexpr int kDeviceCreated = 2;
constexpr int kDeviceDestroyed = 3;
constexpr int kDeviceLost = 4;

// Primitive count of a draw of n vertices (or indices) for a device primitive type.
unsigned PrimitiveCount(int primitiveType, unsigned count);

class TRendererImpl {
public:
    static TRendererImpl* sInstance;
    static TRendererImpl* Instance() { return sInstance; }

    TRendererImpl();
    ~TRendererImpl();
    TRendererImpl(const TRendererImpl&) = delete;
    TRendererImpl& operator=(const TRendererImpl&) = delete;

    // ---- device life cycle ----
    void OnDeviceEvent(int code);
    int GetLastDeviceEvent() const { return lastDeviceEvent_; }
    // Every device event since construction, oldest first.
    const std::vector<int>& GetDeviceEvents() const { return deviceEvents_; }
    // False once a scene met a lost device, until the next device reset.
    bool IsDeviceReady() const { return !deviceLost_; }
    bool IsLoaderPaused() const { return loaderPaused_; }
    // For the toon path: made at the first request once the device is ready after a reset
    // (a run that draws no toon figure never makes it); null while the device is lost or gone.
    d3d9::IDirect3DCubeTexture9* GetNormalizationCubeMap();
    // False without a device or while not ready; logs a lost device.
    [[nodiscard]] bool BeginScene();
    bool Begin2d();
    bool Begin3d();
    void End2d() {}
    void End3d() {}

    // ---- requested state (no device work) ----
    void SetShadingModel(int model) { requested_.shadingModel = model; }
    int GetShadingModel() const { return requested_.shadingModel; }
    void SetBlendMode(int mode) { requested_.blendMode = mode; }
    void SetFilter(int filter) { requested_.filter = filter; }
    void SetAddressModes(int u, int v, int stage);
    void SetCullMode(int mode) { requested_.cullMode = mode; }
    void SetTexture(const std::shared_ptr<TTexture>& texture) { requested_.texture = texture; }
    void SetShadeTexture(const std::shared_ptr<TTexture>& texture) {
        requested_.shadeTexture = texture;
    }
    std::shared_ptr<TTexture> GetTexture() const { return requested_.texture; }
    // Borrowed until the next SetTexture.
    TTexture* GetTexturePointer() const { return requested_.texture.get(); }
    void SetDepthWrite(bool on) { requested_.depthWrite = on ? 1 : 0; }
    void SetDepthTest(bool on) { requested_.depthTest = on ? 1 : 0; }
    void SetColorWrite(bool on) { requested_.colorWrite = on ? 1 : 0; }
    void SetAlphaWrite(bool on) { requested_.alphaWrite = on ? 1 : 0; }
    void SetAlphaRef(uint8_t ref) { requested_.alphaRef = ref; }
    void SetAmbientColor(const TColorF& colour) { requested_.ambientColor = colour; }
    void SetMaterial(const TMaterial& material) { requested_.material = material; }
    void SetLight(unsigned index, const TLight& light);

    TRenderStateCache& GetRequestedState() { return requested_; }
    const TRenderStateCache& GetRequestedState() const { return requested_; }
    const TRenderStateCache& GetAppliedState() const { return applied_; }

    // ---- commit and device state ----
    void CommitState();
    void SetRenderState(d3d9::D3DRENDERSTATETYPE state, uint32_t value);
    void SetTextureStageState(uint32_t stage, d3d9::D3DTEXTURESTAGESTATETYPE type, uint32_t value);
    void SetSamplerState(uint32_t sampler, d3d9::D3DSAMPLERSTATETYPE type, uint32_t value);
    static void ResetDeviceStateCaches();
    // Kept for the platform's device-change path.
    void ResetStateCache() { ResetDeviceStateCaches(); }

    bool ApplyShadingModel(int value);
    bool ApplyBlendMode(int mode);
    void ApplyStage0();
    bool ApplyAlphaTest(uint8_t ref);
    bool ApplyFilter(int filter);
    bool ApplyCullMode(int mode);
    bool ApplyAddressModes();

    // ---- queries and options ----
    str GetInfo(const str& key) const;
    void SetOption(const str& key, const str& value);
    bool RequiresSquareTextures() const;
    bool RequiresPow2Textures() const;
    unsigned GetMaxPrimitiveCount() const;
    // The Direct3D storage of the surface texture the texture resolves to; null when none.
    static TDxTextureData* GetTextureData(const std::shared_ptr<TTexture>& texture);
    bool AdapterIsMirage3();
    bool AdapterIsRadeon9600XT();

    // Large textures no draw has used for idleMs give up the device's copy now.
    void ReleaseIdleTextures(unsigned idleMs);
    bool WarmUpDraws(unsigned budgetMs);
    void SeedWarmUpDraws(std::string record);
    bool BuildDrawsAhead(std::string record, unsigned count);

    // ---- resource statistics ----
    void EnableResourceStats(bool on);
    void LogResourceStats();
    // The platform's setting commands: whether statistics were asked for (the query itself
    // exists only under a debug runtime), and a dump that first notes the request in the log.
    void SetResourceStatistics(bool on) {
        statisticsRequested_ = on;
        EnableResourceStats(on);
    }
    bool IsCollectingResourceStatistics() const { return statisticsRequested_; }
    void DumpResourceStatistics();

    // ---- cursor ----
    void SetCursor(const std::shared_ptr<TTexture>& texture, int hotX, int hotY);
    void SetCursorTexture(const std::shared_ptr<TTexture>& texture, int hotX, int hotY) {
        SetCursor(texture, hotX, hotY);
    }
    // The cursor in game coordinates: the client position scaled from the window's client size
    // to the back buffer, less the display offset.
    TPoint GetCursorPosition() const;
    TPoint SetCursorPosition(int x, int y);
    TPoint ClientToGame(int clientX, int clientY) const;
    void ShowCursor(bool show);
    bool IsCursorShown() const { return cursorShown_; }

    // ---- drawing ----
    unsigned PrepareDraw(int vertexType, int primitiveType, unsigned count);
    void DrawVertices(int primitiveType, const TVertexSet& vertices);
    void DrawIndexedVertices(int primitiveType, const TVertexSet& vertices, const uint16_t* indices,
                             unsigned indexCount);
    void FinishDraw();
    void SetWireframe(bool on);
    void SetFixedFunction(int vertexType);
    void SetupToonShader();

    // ---- transforms, viewport, scissor ----
    void SetWorldMatrix(const TMat4& m);
    void SetViewMatrix(const TMat4& m);
    void SetProjectionMatrix(const TMat4& m);
    void GetWorldMatrix(TMat4& m) const;
    void GetViewMatrix(TMat4& m) const;
    void GetProjectionMatrix(TMat4& m) const;
    void Set2dProjection(float nearZ, float farZ);
    void SetViewport(int left, int top, int right, int bottom);
    const TRect& GetViewport() const { return viewport_; }
    void SetScissorRect(const TRect& rect);
    const TRect& GetScissorRect() const { return scissor_; }
    void ClearZBuffer(float depth);
    // Fills a rectangle of the current target (replace blend), or writes the packed colour
    // straight into the target texture's pixels when one is given.
    void FillRect(unsigned left, unsigned top, unsigned right, unsigned bottom,
                  const TColorF& colour, const std::shared_ptr<TTexture>& target);

    // ---- targets ----
    void SetTargetSize(int width, int height);
    const TRect& GetTargetRect() const { return target_; }
    int GetTargetWidth() const { return target_.Width(); }
    int GetTargetHeight() const { return target_.Height(); }
    [[nodiscard]] bool SetRenderTarget(const std::shared_ptr<TTexture>& texture);
    void EndRenderTarget();
    void EndScene(int flag);
    void Present(int /*flag*/) {}
    // The facade's answer when there is a facade, else whether no texture is the target.
    bool IsRenderingToScreen() const;
    // The texture the next EndScene copies the finished frame into, then forgets.
    void SetCaptureTexture(const std::shared_ptr<TTexture>& texture);
    const std::shared_ptr<TTexture>& GetCaptureTexture() const { return captureTexture_; }

private:
    void PauseLoader();
    void ResumeLoader();
    void MakeNormalizationCubeMap();
    void ReleaseResourceQuery();
    bool SetDeviceViewport(d3d9::IDirect3DDevice9* device, const TRect& v, const TRect& t);
    bool AdapterIs(int& quirk, const char* name);
    void CaptureFrame(d3d9::IDirect3DDevice9* device);
    // Puts back the depth and colour surfaces, target rectangle and viewport of the screen.
    void RestoreScreenTarget(d3d9::IDirect3DDevice9* device);
    TPoint DisplayOffset() const;

    int mirage3_ = 2;
    int radeon9600XT_ = 2;
    bool deviceLost_ = false;
    TRenderStateCache requested_;
    TRenderStateCache applied_;
    TRect target_;
    TRect savedTarget_;
    TRect viewport_;
    TRect scissor_;
    bool loaderPaused_ = false;
    int lastDeviceEvent_ = 0;
    d3d9::IDirect3DCubeTexture9* normalizeCube_ = nullptr;
    d3d9::IDirect3DSurface9* savedColor_ = nullptr;
    d3d9::IDirect3DQuery9* resourceQuery_ = nullptr;
    d3d9::IDirect3DSurface9* savedDepth_ = nullptr;

    std::vector<int> deviceEvents_;
    TRect savedViewport_;  // the viewport in force before a texture became the target
    bool renderingToTexture_ = false;
    bool workLockHeld_ = false;
    bool statisticsRequested_ = false;
    std::shared_ptr<TTexture> captureTexture_;  // the loader's work lock, taken by PauseLoader
    bool cursorShown_ = true;
};

}  // namespace VR50
