// The one object through which the engine and the game draw: a process-wide facade that keeps
// the draw-block state (frame open, drawing into the screen or a texture, 2D or 3D open), the
// viewport and clip stacks, the current texture and effect, the frame statistics and the render
// lock, and forwards device work to TRendererImpl, batching 2D geometry through TDrawCache.
//
// Misordered draw-block calls stop nothing: they write their message to the debug log and
// answer false or do nothing. Every change that would alter how batched vertices draw flushes
// the draw cache first. Main thread only, except the render lock (see TRendererData).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/assets/RendererData.h"
#include "core/base/Color.h"
#include "core/base/Matrix.h"
#include "core/base/Rect.h"
#include "core/base/str.h"
#include "platform/render/RendererImpl.h"

namespace VR50 {

class TVertexSet;
class TProxyTexture;

class TRenderer {
public:
    // The renderer; made (with its implementation, draw cache and 2D effect) on first call.
    static TRenderer* Instance();
    // Destroys the renderer if there is one; the platform calls it at shutdown.
    static void DestroyInstance();
    // The same two under the names start-up code uses.
    static TRenderer* Create() { return Instance(); }
    static void Destroy() { DestroyInstance(); }
    // The renderer, or null while there is none (never makes one).
    static TRenderer* Existing();
    // Work that needs the device but no open draw block (the text calibration pass): runs at
    // the start of the next draw block or render-target block opened outside one, so start-up
    // pays for it only when something is drawn. Null: none.
    static void SetBeforeDrawHook(void (*hook)());

    ~TRenderer();
    TRenderer(const TRenderer&) = delete;
    TRenderer& operator=(const TRenderer&) = delete;

    TRendererImpl* GetImpl() const { return impl_.get(); }
    TRendererData* GetData() const { return data_.get(); }

    // The implementation calls this when the device was reset: the device lost its transforms,
    // scissor rectangle and states, so what the last Begin2d established no longer holds.
    void OnDeviceReset();

    // ---- draw blocks ----
    [[nodiscard]] bool BeginDraw();
    void EndDraw(int flag = 1);
    [[nodiscard]] bool BeginRenderTarget(const TTextureHandle& texture);
    void EndRenderTarget();
    bool Begin2d();
    void End2d();
    bool Begin3d();
    void End3d();
    bool IsIn2dState() const { return data_->in2d_; }
    bool IsIn3dState() const { return data_->in3d_; }
    bool IsDrawing() const { return data_->drawing_ || data_->drawingToTarget_; }
    bool IsRenderingToScreen() const { return !data_->drawingToTarget_; }

    // ---- transforms (each flushes the draw cache first) ----
    void SetWorldMatrix(const TMat4& m);
    void SetViewMatrix(const TMat4& m);
    void SetProjectionMatrix(const TMat4& m);
    void Set2dProjection(float nearZ, float farZ);
    TMat4 GetWorldMatrix() const;
    TMat4 GetViewMatrix() const;
    TMat4 GetProjectionMatrix() const;
    // The same transforms under the names the outline and fill code read them by.
    TMat4 WorldMatrix() const { return GetWorldMatrix(); }
    TMat4 ViewMatrix() const { return GetViewMatrix(); }
    TMat4 ProjectionMatrix() const { return GetProjectionMatrix(); }
    void ClearZBuffer(float depth);

    // ---- viewport and clipping (pixels; right and bottom outside) ----
    const TRect& GetViewport() const;
    void SetViewport(const TRect& rect);
    void PushViewport(const TRect& rect);
    // Pushes the current viewport itself.
    void PushViewport() { PushViewport(GetViewport()); }
    void PopViewport();
    void PushClipRect(const TRect& rect);
    void PopClipRect();
    TRect GetClipRect() const;
    // Pops the top clipping rectangle and pushes this one.
    void ReplaceTopClipRect(const TRect& rect);
    int GetViewportDepth() const { return int(data_->viewportStack_.size()); }
    int GetClipDepth() const { return int(data_->clipStack_.size()); }

    // ---- options and queries ----
    // "fps", "initcache", "width", "height"; other keys go to the implementation.
    void SetOption(const str& key, const str& value);
    str GetOption(const str& key) const;
    str GetInfo(const str& key) const;
    TColorF GetAmbientColor() const { return data_->GetAmbientColor(); }
    int GetScreenWidth() const { return data_->screenWidth_; }
    int GetScreenHeight() const { return data_->screenHeight_; }

    // ---- textures and effects ----
    // Ignored inside a 2D block; flushes when the effect differs from the current one.
    void SetEffect(const TEffectHandle& effect);
    const TEffectHandle& GetEffect() const { return data_->currentEffect_; }
    const TEffectHandle& Get2dEffect() const { return data_->default2dEffect_; }
    // Accepted only for a surface texture of the root screen's size; empty clears it.
    void SetCaptureTexture(const TTextureHandle& texture);
    const TTextureHandle& GetCaptureTexture() const { return data_->captureTexture_; }

    // ---- drawing ----
    // Draws through the current effect's passes, inside a 2D or 3D block.
    void DrawVertices(int primitiveType, const TVertexSet& vertices);
    void DrawIndexedVertices(int primitiveType, const TVertexSet& vertices, const uint16_t* indices,
                             int indexCount);
    // Fills a rectangle relative to the viewport (no target), inside a render-target texture,
    // or straight into another texture's pixels.
    void FillRect(const TRect& rect, const TColorF& colour,
                  const TTextureHandle& target = TTextureHandle());

    // Large textures no draw has used for idleMs give up the device's copy of their pixels now
    // (their own copy brings them back when drawn): at a new screen, so that what the screens
    // before it drew goes before the new one's textures come.
    void ReleaseIdleTextures(unsigned idleMs);
    // Builds ahead, for budgetMs (at least one state), what the first draws of states drawn in
    // earlier runs would build (the driver's programs and compiled code): for a wait with nothing
    // to draw, before a new screen. True while some is left.
    bool WarmUpDraws(unsigned budgetMs);
    // What WarmUpDraws builds when no earlier run left a record (a first run ever): the bytes of
    // a record file a run of the program wrote, shipped with it. Before the first WarmUpDraws.
    void SeedWarmUpDraws(std::string record);
    // A first run ever (no record of its own): threads of the device's, on contexts of their
    // own, build the given record's first count states while this one goes on, for the first
    // frames that draw them to find their compiled code (d3d9.h: BuildDrawsAhead). False when
    // nothing was started (a later run, another device).
    bool BuildDrawsAhead(std::string record, unsigned count);

    // ---- statistics overlay ----
    // Answers the flag before the toggle.
    bool ToggleStatsDisplay();
    bool IsStatisticsShown() const { return data_->statsDisplay_; }
    // The overlay's text as formatted for the last frame that drew it.
    const str& GetOverlayString() const { return overlayString_; }

private:
    TRenderer();
    void UpdateFrameStatistics();
    void DrawStatsOverlay();
    void DrawPasses(int primitiveType, const TVertexSet& vertices, const uint16_t* indices,
                    int indexCount, bool indexed);
    void Flush();

    // Destroyed in reverse: the implementation first, then the data block.
    std::unique_ptr<TRendererData> data_;
    std::unique_ptr<TRendererImpl> impl_;
    std::vector<std::pair<str, str>> options_;
    str overlayString_;
};

// A handle to the texture as a proxy texture when it is one, else empty; it shares ownership
// with every other handle to the texture.
std::shared_ptr<TProxyTexture> CastToProxyTexture(TTexture* texture);

}  // namespace VR50
