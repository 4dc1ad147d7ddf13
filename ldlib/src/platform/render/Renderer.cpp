/*
 * Keeps the state that decides whether and how something may be drawn, and hands device work to
 * the implementation behind it. A frame runs from BeginDraw, or BeginRenderTarget for a texture,
 * through a 2D or 3D block to the matching end call; the render lock is held from the successful
 * begin to that end. Vertices pass from DrawPasses, after the texture and effect are chosen, into
 * the draw cache, and wait there until Flush. Setters therefore flush before they change what the
 * waiting vertices depend on. Flags record whether the identity matrices, the 2D projection and
 * the 2D device states still stand, so that Begin2d sends only what was lost.
 */
#include "platform/render/Renderer.h"

#include <chrono>
#include <cstdlib>
#include <utility>

#include "core/assets/AssetLoader.h"
#include "core/base/Log.h"
#include "core/base/TypedFormat.h"
#include "core/files/Settings.h"
#include "oslayer/win32/win32.h"
#include "platform/app/Platform.h"
#include "platform/render/DrawCache.h"
#include "platform/render/Effect.h"
#include "platform/render/VertexSet.h"
#include "platform/texture/AnimatedTexture.h"
#include "platform/texture/Texture.h"
#include "platform/texture/TextureProxy.h"
#include "platform/texture/TextureSurface.h"
#include "platform/texture/TextureTracker.h"
#include "platform/window/WindowManager.h"

namespace VR50 {

namespace {

// Null until the first Instance call and again from the moment DestroyInstance starts, so code
// that runs during teardown sees no renderer.
TRenderer* gRenderer = nullptr;
// Platform time of the last statistics report.
uint32_t gLastStatsReport = 0;

// Milliseconds cut to 32 bits, which wrap after about 49.7 days. The platform timer and the steady
// clock need not start from the same point, so compare only times taken from the same source.
uint32_t NowMs() {
    if (TPlatform* platform = TPlatform::Get()) return uint32_t(platform->GetTimer());
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Clips a rectangle to (0, 0, width, height) side by side; false when nothing is left to draw.
bool ClipToSize(TRect& r, int width, int height) {
    // A rectangle that starts exactly on the edge still passes. With width 800, left 800 and right
    // 900 become 800 and 800, and TRendererImpl::FillRect drops it later because left is not below
    // right.
    if (r.left > width) return false;
    // After a true answer the sides lie between zero and the size, provided the size is not
    // negative. The callers rely on that when they cast the sides to unsigned.
    if (r.left < 0) r.left = 0;
    if (r.top > height) return false;
    if (r.top < 0) r.top = 0;
    if (r.right < 0) return false;
    if (r.right > width) r.right = width;
    if (r.bottom < 0) return false;
    if (r.bottom > height) r.bottom = height;
    return true;
}

// The loader's question whether there is a device to load for, answered as "gfxnull" says:
// without one an immediate load must not wait for the loader thread.
bool RendererHasNoDevice() {
    // Existing is used and not Instance, so that a question from the loader cannot create a
    // renderer. While there is none the answer is false.
    TRenderer* renderer = TRenderer::Existing();
    return renderer != nullptr && renderer->GetInfo(str("gfxnull")) == "1";
}

}  // namespace

// ---- data block operations that need the texture classes ----

void TRendererData::FlushDrawCache() {
    if (drawCache_) drawCache_->Flush();
}

// Two handles are tracked: currentTexture_ is what the last call settled on, perhaps a proxy, and
// deviceTexture_ is the texture behind it. Only a change of the second needs a flush on the proxy
// path. The returned handle is the one to give to the implementation, and may be empty.
TTextureHandle TRendererData::SetTexture(const TTextureHandle& texture) {
    TTextureHandle t = texture;
    if (t) {
        if (t->GetLoadState() == TAsset::kNotLoaded) t->EnsureLoaded();
        // A slow texture only lends its pixels; it is never drawn.
        if (t->IsSlow()) t.reset();
    }
    // An animated texture is not stored in currentTexture_, only the frame found for it below. It
    // therefore gets past this test at each call, and its current frame is looked up again.
    if (t == currentTexture_) return t;

    // An animated texture has no pixels of its own: it draws as its current frame, which an
    // animation or an atlas always makes a proxy. Any other frame draws nothing.
    if (TAnimatedTextureHandle animated = CastToAnimatedTexture(t)) {
        TTextureHandle frame = animated->GetFrameTexture();
        t = CastToProxyTexture(frame.get());
    }
    if (std::shared_ptr<TProxyTexture> proxy = CastToProxyTexture(t.get())) {
        // Frames of one atlas share a device texture: switching between them keeps the batch.
        TTextureHandle real = proxy->GetTexture();
        // Two sprites cut from one atlas reach this test with the same real texture, so their
        // vertices stay in one batch while currentTexture_ still changes from one proxy to the
        // other.
        if (real != deviceTexture_) {
            FlushDrawCache();
            deviceTexture_ = real;
        }
    } else {
        // This also runs when the texture is empty, and when a texture itself follows one of its
        // own proxies: the batch is closed without comparing device textures.
        FlushDrawCache();
        deviceTexture_ = t;
    }
    currentTexture_ = t;
    return t;
}

std::shared_ptr<TProxyTexture> CastToProxyTexture(TTexture* texture) {
    // The class test must come first, as the static cast below checks nothing itself. Going
    // through weak_from_this joins the existing owners instead of starting a second count, and
    // gives an empty handle for a texture that no shared pointer owns.
    if (!texture || !texture->IsKindOf(TProxyTexture::ClassId())) return nullptr;
    return std::static_pointer_cast<TProxyTexture>(texture->weak_from_this().lock());
}

// ---- life cycle ----

TRenderer::TRenderer()
    : data_(std::make_unique<TRendererData>()), impl_(std::make_unique<TRendererImpl>()) {
    // The cache works on both the data block and the implementation, so both must exist before it
    // is made. The deleter is written here because TDrawCache is a complete type at this place.
    data_->SetDrawCache(TRendererData::TDrawCacheOwner(new TDrawCache(data_.get(), impl_.get()),
                                                       [](TDrawCache* c) { delete c; }));
    data_->default2dEffect_ = T2dEffect::Create();
    // gRenderer is assigned only after this constructor returns, so a question the loader asks
    // before then is answered with false.
    TLoader::SetNoDeviceQuery(&RendererHasNoDevice);
}

TRenderer::~TRenderer() {
    // The loader's query is withdrawn first, so the loader no longer asks about a renderer that is
    // being taken apart. The tracker is then reset while the implementation still exists, and the
    // implementation goes before the data block.
    TLoader::SetNoDeviceQuery(nullptr);
    TTextureTracker::Instance().Reset();
    impl_.reset();
    data_.reset();
}

TRenderer* TRenderer::Instance() {
    // A call after DestroyInstance makes a new renderer. Shutdown code that only wants to look
    // should use Existing.
    if (!gRenderer) gRenderer = new TRenderer();
    return gRenderer;
}

TRenderer* TRenderer::Existing() {
    return gRenderer;
}

void TRenderer::DestroyInstance() {
    TRenderer* renderer = gRenderer;
    // The pointer is cleared before the delete because destroying the implementation shuts the
    // framework down. Device events that arrive meanwhile find no facade and do not call back into
    // a half-destroyed object.
    gRenderer = nullptr;
    delete renderer;
}

void TRenderer::Flush() {
    // Waiting vertices were added under the state that is set now, so they must be sent before a
    // matrix, viewport, clip rectangle or effect changes.
    data_->FlushDrawCache();
}

void TRenderer::ReleaseIdleTextures(unsigned idleMs) {
    impl_->ReleaseIdleTextures(idleMs);
}

bool TRenderer::WarmUpDraws(unsigned budgetMs) {
    return impl_->WarmUpDraws(budgetMs);
}

void TRenderer::SeedWarmUpDraws(std::string record) {
    impl_->SeedWarmUpDraws(std::move(record));
}

bool TRenderer::BuildDrawsAhead(std::string record, unsigned count) {
    return impl_->BuildDrawsAhead(std::move(record), count);
}

void TRenderer::OnDeviceReset() {
    // Clearing the flags makes the next Begin2d send matrices, states and projection again. The
    // clip rectangle is sent at once because no later step would do it. The device viewport was
    // already set by TRendererImpl::OnDeviceEvent before it called here.
    data_->viewIsIdentity_ = false;
    data_->worldIsIdentity_ = false;
    data_->projectionIs2d_ = false;
    data_->states2dApplied_ = false;
    if (!data_->clipStack_.empty()) impl_->SetScissorRect(data_->clipStack_.back());
}

// ---- draw blocks ----

namespace {
// The hook is not cleared after it has run, so it is called for each outermost block until it is
// replaced. A hook that opens a draw block itself must first set the hook to null, or BeginDraw
// would call it again.
void (*gBeforeDrawHook)() = nullptr;
}  // namespace

void TRenderer::SetBeforeDrawHook(void (*hook)()) {
    gBeforeDrawHook = hook;
}

bool TRenderer::BeginDraw() {
    if (gBeforeDrawHook && !IsDrawing()) gBeforeDrawHook();
    TTextureTracker::Instance().BeginFrame();
    (void)data_->renderLock_.Lock(-1);
    // The lock is already held when the scene opens. If the device refuses the scene it is given
    // back at once, so a caller that gets false owes no EndDraw.
    data_->drawing_ = impl_->BeginScene();
    if (!data_->drawing_) data_->renderLock_.Unlock();
    return data_->drawing_;
}

void TRenderer::EndDraw(int flag) {
    // Without an open frame there is no scene to end and no lock to give back.
    if (!data_->drawing_ || data_->drawingToTarget_) return;
    Flush();
    // The figures are brought up to date before the overlay is drawn, so it shows this frame's
    // values. The overlay has to come before drawing_ is cleared, because Begin2d refuses to work
    // outside a frame.
    UpdateFrameStatistics();
    if (data_->statsDisplay_) {
        DrawStatsOverlay();
        Flush();  // the overlay's text waits in the draw cache like any other drawing
    }
    // EndScene also serves a pending capture from the back buffer, so it must run before Present
    // hands that buffer over. The lock is released before presenting.
    impl_->EndScene(flag);
    data_->drawing_ = false;
    data_->renderLock_.Unlock();
    impl_->Present(flag);
}

bool TRenderer::BeginRenderTarget(const TTextureHandle& texture) {
    if (gBeforeDrawHook && !IsDrawing()) gBeforeDrawHook();
    Flush();
    // Target blocks do not nest, and cannot be opened inside a BeginDraw frame.
    if (data_->drawing_ || data_->drawingToTarget_) return false;
    (void)data_->renderLock_.Lock(-1);
    // The flag is set before the call because the implementation asks IsRenderingToScreen while it
    // sets the texture's viewport, and a texture must get no display offset. The real outcome
    // replaces it two lines below.
    data_->drawingToTarget_ = true;
    const bool ok = impl_->SetRenderTarget(texture);
    data_->drawingToTarget_ = ok;
    data_->drawing_ = ok;
    if (!ok) data_->renderLock_.Unlock();
    ClearZBuffer(1.0f);
    return data_->drawingToTarget_;
}

void TRenderer::EndRenderTarget() {
    if (!data_->drawingToTarget_) return;
    // Waiting vertices belong in the texture, so they are sent while it is still the device's
    // target.
    Flush();
    impl_->EndRenderTarget();
    data_->drawingToTarget_ = false;
    data_->drawing_ = false;
    data_->renderLock_.Unlock();
}

bool TRenderer::Begin2d() {
    if (data_->in2d_) {
        WriteLogLine("Begin2d called when already in Begin2d state");
        return false;
    }
    if (data_->in3d_) {
        WriteLogLine("Begin2d called when already in Begin3d state");
        return false;
    }
    if (!IsDrawing()) {
        WriteLogLine("ERROR: Calling Begin2d outside of a BeginDraw or BeginRenderTarget block!");
        return false;
    }
    // This must come before in2d_ is set, since SetEffect ignores calls inside a 2D block. The
    // settings below are made anew each time because the effect object is shared by all 2D blocks
    // and may have been changed by an earlier one.
    SetEffect(Get2dEffect());
    auto* effect = static_cast<TBasicEffect*>(data_->default2dEffect_.get());
    effect->SetColorWrite(true);
    effect->SetAlphaWrite(true);
    effect->SetAddressModes(0, 0);
    effect->SetBlendMode(kBlendAlpha);
    effect->SetFilter(1);
    effect->SetDepthTest(false);
    effect->SetDepthWrite(false);
    effect->SetCullMode(kCullNone);

    const TMat4 identity;
    // SetViewMatrix clears the flag itself, whatever matrix it gets, so the flag is set to true
    // only after the call. The world matrix and the projection follow the same pattern.
    if (!data_->viewIsIdentity_) {
        SetViewMatrix(identity);
        data_->viewIsIdentity_ = true;
    }
    if (!data_->worldIsIdentity_) {
        SetWorldMatrix(identity);
        data_->worldIsIdentity_ = true;
    }
    // The applied mark outlives End2d, so 2D blocks in a row send these states once. Begin3d and a
    // device reset clear it.
    if (!data_->states2dApplied_) data_->states2dApplied_ = impl_->Begin2d();
    data_->in2d_ = data_->states2dApplied_;
    if (!data_->projectionIs2d_) {
        Set2dProjection(0.0f, 1.0f);
        data_->projectionIs2d_ = true;
    }
    return data_->in2d_;
}

void TRenderer::End2d() {
    if (!data_->in2d_) {
        WriteLogLine("End2d called when not in Begin2d state");
        return;
    }
    // Only a message: the block is closed anyway, so that in2d_ does not stay set and make the
    // next Begin2d fail.
    if (!IsDrawing()) WriteLogLine("ERROR: Calling End2d after EndDraw or EndRenderTarget!");
    impl_->End2d();
    const TMat4 identity;
    // A matrix is put back only if something set it inside the block. When neither was touched
    // nothing is flushed here, and the waiting vertices stay in the cache.
    if (!data_->viewIsIdentity_) SetViewMatrix(identity);
    if (!data_->worldIsIdentity_) SetWorldMatrix(identity);
    data_->in2d_ = false;
}

bool TRenderer::Begin3d() {
    if (data_->in2d_) {
        WriteLogLine("Begin3d called when already in Begin2d state");
        return false;
    }
    if (data_->in3d_) {
        WriteLogLine("Begin3d called when already in Begin3d state");
        return false;
    }
    if (!IsDrawing()) {
        WriteLogLine("ERROR: Calling Begin3d outside of a BeginDraw or BeginRenderTarget block!");
        return false;
    }
    // Begin3d turns on specular light and clipping, which 2D needs off, so the next Begin2d must
    // apply its states again.
    data_->states2dApplied_ = false;
    const TMat4 identity;
    // The first of these setters flushes, so 2D vertices still waiting are drawn before the 3D
    // states arrive.
    SetViewMatrix(identity);
    SetWorldMatrix(identity);
    SetProjectionMatrix(identity);
    data_->in3d_ = impl_->Begin3d();
    return data_->in3d_;
}

void TRenderer::End3d() {
    if (!data_->in3d_) {
        WriteLogLine("End3d called when not in Begin3d state");
        return;
    }
    if (!IsDrawing()) WriteLogLine("Calling End3d after EndDraw or EndRenderTarget!");
    impl_->End3d();
    const TMat4 identity;
    // The flush inside this call sends the last 3D vertices while the block's own world and view
    // matrices are still on the device.
    SetWorldMatrix(identity);
    SetViewMatrix(identity);
    data_->in3d_ = false;
}

// ---- transforms ----

void TRenderer::SetWorldMatrix(const TMat4& m) {
    Flush();
    // Cleared even if the matrix happens to be the identity, as it is not compared. The cost is at
    // most one matrix sent again by Begin2d.
    data_->worldIsIdentity_ = false;
    impl_->SetWorldMatrix(m);
}

void TRenderer::SetViewMatrix(const TMat4& m) {
    Flush();
    data_->viewIsIdentity_ = false;
    impl_->SetViewMatrix(m);
}

void TRenderer::SetProjectionMatrix(const TMat4& m) {
    Flush();
    data_->projectionIs2d_ = false;
    impl_->SetProjectionMatrix(m);
}

void TRenderer::Set2dProjection(float nearZ, float farZ) {
    Flush();
    // The depth range may differ from the 0 to 1 that Begin2d uses, so the projection does not
    // count as the 2D one here; Begin2d sets the flag itself after its own call.
    data_->projectionIs2d_ = false;
    impl_->Set2dProjection(nearZ, farZ);
}

TMat4 TRenderer::GetWorldMatrix() const {
    // Without a device, or when reading fails, the matrix keeps its default value, the same one
    // Begin2d uses as the identity.
    TMat4 m;
    impl_->GetWorldMatrix(m);
    return m;
}

TMat4 TRenderer::GetViewMatrix() const {
    TMat4 m;
    impl_->GetViewMatrix(m);
    return m;
}

TMat4 TRenderer::GetProjectionMatrix() const {
    TMat4 m;
    impl_->GetProjectionMatrix(m);
    return m;
}

void TRenderer::ClearZBuffer(float depth) {
    Flush();
    impl_->ClearZBuffer(depth);
}

// ---- viewport and clipping ----

const TRect& TRenderer::GetViewport() const {
    return impl_->GetViewport();
}

void TRenderer::SetViewport(const TRect& rect) {
    std::vector<TRect>& stack = data_->viewportStack_;
    // The top of the stack mirrors the current viewport and is replaced, not pushed. The 2D
    // projection is built from the viewport, so a change makes it stale.
    if (stack.empty() || stack.back() != rect) {
        data_->projectionIs2d_ = false;
        Flush();
        if (stack.empty()) {
            stack.push_back(rect);
        } else {
            stack.back() = rect;
        }
    }
    // Sent even when the rectangle is unchanged: binding a new render target resets the device
    // viewport, and TRendererImpl::SetRenderTarget then calls here with the rectangle it has just
    // pushed.
    impl_->SetViewport(rect.left, rect.top, rect.right, rect.bottom);
}

void TRenderer::PushViewport(const TRect& rect) {
    // With A current and the stack holding A, pushing B first gives A, A and then SetViewport
    // turns the top into B. On an empty stack the new rectangle ends up as the base entry.
    data_->viewportStack_.push_back(GetViewport());
    SetViewport(rect);
}

void TRenderer::PopViewport() {
    std::vector<TRect>& stack = data_->viewportStack_;
    // The base entry stays. From A, B the call below changes the top back to A, giving A, A, and
    // then one of them is removed.
    if (stack.size() < 2) return;
    SetViewport(stack[stack.size() - 2]);
    stack.pop_back();
}

void TRenderer::PushClipRect(const TRect& rect) {
    Flush();
    // The rectangle is not cut to the one beneath it. A caller that wants nested clipping must
    // intersect the two first.
    data_->clipStack_.push_back(rect);
    impl_->SetScissorRect(rect);
}

void TRenderer::PopClipRect() {
    std::vector<TRect>& stack = data_->clipStack_;
    if (stack.size() < 2) return;
    Flush();
    stack.pop_back();
    impl_->SetScissorRect(stack.back());
}

TRect TRenderer::GetClipRect() const {
    return data_->clipStack_.empty() ? TRect() : data_->clipStack_.back();
}

void TRenderer::ReplaceTopClipRect(const TRect& rect) {
    // With only the base rectangle on the stack nothing is popped, so the new one goes on top of
    // it: A becomes A, B, while A, B becomes A, C.
    PopClipRect();
    PushClipRect(rect);
}

// ---- options and queries ----

void TRenderer::SetOption(const str& key, const str& value) {
    bool stored = false;
    for (auto& option : options_) {
        if (option.first == key) {
            option.second = value;
            stored = true;
        }
    }
    if (!stored) options_.emplace_back(key, value);

    // An order rather than a setting: it is stored like the others but does not reach the
    // implementation. The keys below act here and are passed on as well.
    if (key == "initcache") {
        if (TDrawCache* cache = data_->GetDrawCache()) cache->Init();
        return;
    }
    if (key == "fps") {
        data_->fpsLine_ = std::atoi(value.c_str()) != 0;
    } else if (key == "width") {
        data_->screenWidth_ = std::atoi(value.c_str());
    } else if (key == "height") {
        data_->screenHeight_ = std::atoi(value.c_str());
    }
    impl_->SetOption(key, value);
}

str TRenderer::GetOption(const str& key) const {
    for (const auto& option : options_) {
        if (option.first == key) return option.second;
    }
    // An unknown key and a key stored with an empty value give the same answer.
    return str();
}

str TRenderer::GetInfo(const str& key) const {
    return impl_->GetInfo(key);
}

// ---- textures and effects ----

void TRenderer::SetEffect(const TEffectHandle& effect) {
    if (data_->in2d_) return;
    // This compares effect objects, not their settings. A change made inside the current effect is
    // noticed by HasChanged in DrawPasses.
    if (effect != data_->currentEffect_) {
        Flush();
        data_->currentEffect_ = effect;
    }
}

void TRenderer::SetCaptureTexture(const TTextureHandle& texture) {
    if (!texture) {
        data_->captureTexture_.reset();
        return;
    }
    TWindowManager* windows = TWindowManager::Instance();
    if (!windows) return;
    // A texture that is refused leaves the capture set before it in place, and nothing is logged.
    if (texture->GetWidth() != uint32_t(windows->GetScreenWidth()) ||
        texture->GetHeight() != uint32_t(windows->GetScreenHeight())) {
        return;
    }
    if (!ResolveSurfaceTexture(texture)) return;
    data_->captureTexture_ = texture;
}

// ---- drawing ----

void TRenderer::DrawPasses(int primitiveType, const TVertexSet& vertices, const uint16_t* indices,
                           int indexCount, bool indexed) {
    TEffectHandle pass = data_->currentEffect_;
    // No effect is current only in a 3D block opened before any 2D block or SetEffect: there is
    // nothing that says how to draw, so nothing is drawn.
    if (!pass) return;
    // Vertices already waiting were added under the effect's earlier settings, so they go out
    // before the new ones are applied.
    if (pass->HasChanged()) Flush();
    TDrawCache* cache = data_->GetDrawCache();
    while (pass) {
        // The data block picks the texture to draw with and flushes if the device texture changes.
        // This has to happen before Apply and before new vertices join the batch.
        impl_->SetTexture(data_->SetTexture(pass->GetTexture()));
        // True means the geometry can be batched under the states just applied. On false the pass
        // does its own drawing.
        if (pass->Apply(impl_.get(), data_.get())) {
            if (indexed) {
                cache->AddIndexed(primitiveType, vertices, indices, unsigned(indexCount));
            } else {
                cache->Add(primitiveType, vertices);
            }
        } else {
            pass->DrawPass(data_.get(), primitiveType, vertices, indices, indexCount);
        }
        TEffectHandle next = pass->GetNextPass();
        // Each pass draws the same vertices under other states, so one pass must be sent before
        // the next is set up.
        if (next) Flush();
        pass = std::move(next);
    }
}

void TRenderer::DrawVertices(int primitiveType, const TVertexSet& vertices) {
    if (!data_->in2d_ && !data_->in3d_) {
        WriteLogLine("DrawVertices called when not in Begin2d or Begin3d state");
        return;
    }
    DrawPasses(primitiveType, vertices, nullptr, 0, false);
}

void TRenderer::DrawIndexedVertices(int primitiveType, const TVertexSet& vertices,
                                    const uint16_t* indices, int indexCount) {
    if (!data_->in2d_ && !data_->in3d_) {
        WriteLogLine("DrawIndexedVertices called when not in Begin2d or Begin3d state");
        return;
    }
    DrawPasses(primitiveType, vertices, indices, indexCount, true);
}

void TRenderer::FillRect(const TRect& rect, const TColorF& colour, const TTextureHandle& target) {
    // The fill below does not go through the draw cache, so anything drawn earlier has to be sent
    // first or it would land on top.
    Flush();
    if (!target) {
        const TRect& viewport = GetViewport();
        // Moves the rectangle from viewport to target coordinates. With viewport (100, 50, 300,
        // 250), the rectangle (-10, 0, 50, 20) becomes (90, 50, 150, 70), and the viewport then
        // cuts it to (100, 50, 150, 70).
        TRect r(rect.left + viewport.left, rect.top + viewport.top, rect.right + viewport.left,
                rect.bottom + viewport.top);
        r.Intersect(r, viewport);
        if (!ClipToSize(r, data_->screenWidth_, data_->screenHeight_)) return;
        impl_->FillRect(unsigned(r.left), unsigned(r.top), unsigned(r.right), unsigned(r.bottom),
                        colour, TTextureHandle());
        // The implementation may set a projection directly, behind this flag's back, so the next
        // Begin2d has to build its own again.
        data_->projectionIs2d_ = false;
        return;
    }
    const int width = int(target->GetWidth());
    const int height = int(target->GetHeight());
    if (target->IsRenderTarget()) {
        const TRect whole(0, 0, width, height);
        // The texture's full area becomes viewport and clip rectangle, so the screen's do not cut
        // the fill. The call inside the block has no target and so fills the texture that is now
        // bound. Both are popped in reverse order, also after a refusal.
        PushViewport(whole);
        PushClipRect(whole);
        if (BeginRenderTarget(target)) {
            FillRect(rect, colour, TTextureHandle());
            EndRenderTarget();
        } else {
            WriteLogLine(
                "Attempt to draw to a render target texture with FillRect, and "
                "BeginRenderTarget() failed");
        }
        PopClipRect();
        PopViewport();
        return;
    }
    TRect r = rect;
    if (!ClipToSize(r, width, height)) return;
    impl_->FillRect(unsigned(r.left), unsigned(r.top), unsigned(r.right), unsigned(r.bottom),
                    colour, target);
    data_->projectionIs2d_ = false;
}

// ---- statistics ----

bool TRenderer::ToggleStatsDisplay() {
    const bool before = data_->statsDisplay_;
    data_->statsDisplay_ = !before;
    return before;
}

void TRenderer::UpdateFrameStatistics() {
    data_->UpdateStatistics(NowMs(), uint32_t(TTextureTracker::Instance().GetFrameThrash()),
                            gLastStatsReport);
}

void TRenderer::DrawStatsOverlay() {
    if (!data_->overlayText_) {
        const TColorF red(1.0f, 0.0f, 0.0f, 1.0f);
        data_->overlayText_.reset(TTextGraphic::Create(str(""), 512, 512, 0, str(""), 16, &red));
    }
    // The process's resident memory now and at its peak.
    win32::PROCESS_MEMORY_COUNTERS memory;
    // If the query fails the counters are set to zero, so the overlay shows 0 kB instead of
    // uninitialised values.
    if (!win32::GetProcessMemoryInfo(win32::GetCurrentProcess(), &memory, sizeof memory)) {
        memory = win32::PROCESS_MEMORY_COUNTERS();
    }
    const int currentMemoryKb = int(memory.WorkingSetSize / 1024);
    const int peakMemoryKb = int(memory.PeakWorkingSetSize / 1024);
    overlayString_ = TypedFormat(
        "Vireo Version %d.%d.%d.%d %s<br>%4.1f FPS<tab pos='75'>%dms<tab pos='140'>Sprites: "
        "%d<br>Mem: %dkB<tab pos='140'>AvgTexThrash: %dkB<br>MaxMem: %dkB<tab "
        "pos='140'>MaxTexThrash: %dkB<br>",
        5, 0, 12, 0, IsSettingOn("cheatmode") ? "CHEAT" : "", data_->framesPerSecond_,
        int(data_->lastFrameTime_), std::atoi(GetSetting("current_sprite_count", "0").c_str()),
        currentMemoryKb, data_->averageThrash_ / 1024.0f, peakMemoryKb,
        int(data_->maximumThrash_ >> 10));
    // False when the caller left a 2D or 3D block open. The overlay is then drawn inside that
    // block, and the block is left for its owner to close.
    const bool began = Begin2d();
    // The implementation fills without blending, so even with alpha 0 this paints a black strip
    // behind the text.
    FillRect(TRect(0, 0, 320, 64), TColorF(0.0f, 0.0f, 0.0f, 0.0f));
    if (data_->overlayText_) {
        data_->overlayText_->SetText(overlayString_);
        data_->overlayText_->Draw(TVec2(0.0f, 0.0f), 512, 1.0f, 1.0f, nullptr);
    }
    if (began) End2d();
}

}  // namespace VR50
