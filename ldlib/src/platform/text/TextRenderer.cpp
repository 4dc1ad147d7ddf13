#include "platform/text/TextRenderer.h"

#include <cmath>

#include "core/base/Log.h"
#include "core/base/Rect.h"
#include "core/text/TextLayout.h"
#include "platform/app/PlatformData.h"
#include "platform/render/Effect.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/render/VertexSet.h"
#include "platform/text/GlyphCache.h"
#include "platform/texture/Texture.h"
#include "platform/window/WindowHost.h"

namespace VR50 {

namespace {

constexpr int kLineList = 2;
constexpr int kTextTriangleList = 4;

bool gInstalled = false;
bool gCalibrationPending = false;
TTextDrawPath gPath = TTextDrawPath::kGlyphCache;
uint64_t gPrimitivesDrawn = 0;
TRenderTargetCalibrationSurface gSurface;
std::vector<TVertex3> gVertices;

TTextScreenPlacement ScreenPlacement() {
    TTextScreenPlacement placement;
    TRenderer* renderer = TRenderer::Existing();
    if (!renderer) return placement;
    // Pre-transformed vertices ignore the viewport, so its origin is added here.
    const TRect& viewport = renderer->GetViewport();
    placement.offset = TVec2(float(viewport.left), float(viewport.top));
    TPlatformData* data = GetPlatformData();
    if (data && renderer->IsRenderingToScreen()) {
        const TPoint offset = data->GetDisplayOffset();
        placement.offset.x += float(offset.x);
        placement.offset.y += float(offset.y);
        // Render targets are never display-scaled (the fills into them drop the scale too).
        float scale = 1.0f;
        if (data->GetTextScale(&scale) && scale > 0.0f) placement.displayScale = scale;
    }
    return placement;
}

// Never destroyed: its pages may outlive the renderer until the process ends, and releasing
// them then would reach a device that is gone.
TGlyphCache* gGlyphCache = nullptr;

// Lines of a text block: with the glyph cache they join its queue (drawn in call order with the
// glyphs at the end of the block); otherwise they are drawn at once.
void SinkLines(const TVecLine* lines, int count) {
    if (gPath == TTextDrawPath::kGlyphCache) {
        TRenderer* renderer = TRenderer::Existing();
        if (!renderer || !renderer->IsDrawing() || count <= 0) return;
        const TLdMiniVecDraw* raster = TLdMiniVecDraw::Create();
        if (TTextRenderer::GetGlyphCache().QueueLines(lines, count, raster->GetStartXOffset(),
                                                      raster->GetEndXOffset(),
                                                      raster->GetYOffset())) {
            return;
        }
    }
    TTextRenderer::DrawLines(lines, count);
}

void MarkTexturesChanged() {
    TWindowHost::Get()->SetDirty();
}

void ApplyPath() {
    TLdMiniVecDraw* raster = TLdMiniVecDraw::Create();
    raster->SetShapeSink(gInstalled && gPath == TTextDrawPath::kGlyphCache
                             ? &TTextRenderer::GetGlyphCache()
                             : nullptr);
}

}  // namespace

// ---- calibration surface ----

bool TRenderTargetCalibrationSurface::Begin(int width, int height) {
    TRenderer* renderer = TRenderer::Existing();
    if (!renderer || renderer->IsDrawing() || width <= 0 || height <= 0) return false;
    texture_ = TTexture::Create(uint32_t(width), uint32_t(height), true, kTextureRenderTarget);
    if (!texture_) return false;
    width_ = width;
    height_ = height;
    drawFailed_ = false;
    // A new render target holds whatever the device left in it.
    renderer->FillRect(TRect(0, 0, width, height), TColorF(0.0f, 0.0f, 0.0f, 0.0f), texture_);
    renderer->FillRect(TRect(0, 0, width, 4), TColorF(0.0f, 0.0f, 0.0f, 1.0f), texture_);
    return true;
}

void TRenderTargetCalibrationSurface::DrawLines(const TVecLine* lines, int count) {
    TRenderer* renderer = TRenderer::Existing();
    if (!renderer || !texture_ || count <= 0) return;
    const TRect whole(0, 0, width_, height_);
    renderer->PushViewport(whole);
    renderer->PushClipRect(whole);
    if (renderer->BeginRenderTarget(texture_)) {
        // Always lines: the calibration measures the device's own line rules.
        TTextRenderer::DrawLineList(*renderer, lines, count);
        renderer->EndRenderTarget();
    } else {
        drawFailed_ = true;
    }
    renderer->PopClipRect();
    renderer->PopViewport();
}

bool TRenderTargetCalibrationSurface::ReadPixels(std::vector<uint32_t>& pixels) {
    if (!texture_ || drawFailed_) return false;
    uint32_t* data = nullptr;
    uint32_t rowLength = 0;
    if (!texture_->Lock(&data, &rowLength, kLockReadOnly)) return false;
    const bool ok = data && rowLength >= uint32_t(width_);
    if (ok) {
        pixels.resize(size_t(width_) * size_t(height_));
        for (int y = 0; y < height_; ++y) {
            const uint32_t* row = data + size_t(y) * rowLength;
            std::copy(row, row + width_, pixels.begin() + std::ptrdiff_t(y) * width_);
        }
    }
    texture_->Unlock();
    return ok;
}

void TRenderTargetCalibrationSurface::End() {
    texture_.reset();
    TRenderer* renderer = TRenderer::Existing();
    if (!renderer) return;
    const int width = renderer->GetScreenWidth(), height = renderer->GetScreenHeight();
    if (width > 0 && height > 0) {
        renderer->FillRect(TRect(0, 0, width, height), TColorF(0.0f, 0.0f, 0.0f, 0.0f));
    }
}

// ---- text renderer ----

namespace {

// The calibration pass draws, compiles the device's line program and reads pixels back: it
// waits for the first draw block (see TRenderer::SetBeforeDrawHook), before anything of that
// frame is drawn, so a program that draws nothing through the renderer never pays for it. Only
// the line path places its lines by the offsets it finds (the glyph cache and the quads take
// them back), so it waits for a frame on that path: at start-up it was about a fifth of the
// main thread's work before the first frame (a render target, a depth clear, a program
// compiled and a read-back). The glyph cache's other pages are made here too, a frame after its
// first (not in the start-up's first frame, nor later in the middle of play).
void BeforeFrame() {
    if (!gInstalled) return;
    TTextRenderer::GetGlyphCache().BeginFrame();
    if (!gCalibrationPending || gPath != TTextDrawPath::kLines) return;
    gCalibrationPending = false;
    TLdMiniVecDraw::Create()->Calibrate();
}

}  // namespace

void TTextRenderer::Install() {
    // Made with no surface set, so that making it does not calibrate at once: a platform's
    // teardown destroys the rasteriser and leaves the last install's surface set.
    TLdMiniVecDraw::SetCalibrationSurface(nullptr);
    TLdMiniVecDraw* raster = TLdMiniVecDraw::Create();
    TLdMiniVecDraw::SetCalibrationSurface(&gSurface);
    TLdMiniVecDraw::SetTargetWrittenHook(MarkTexturesChanged);
    TTextGraphic::SetScreenPlacementHook(ScreenPlacement);
    gInstalled = true;
    // A new device or display mode: pages made for the last one are not used again.
    GetGlyphCache().Reset();
    raster->SetLineSink(SinkLines);
    ApplyPath();
    gCalibrationPending = true;
    TRenderer::SetBeforeDrawHook(BeforeFrame);
}

void TTextRenderer::Uninstall() {
    gCalibrationPending = false;
    TRenderer::SetBeforeDrawHook(nullptr);
    TLdMiniVecDraw::SetCalibrationSurface(nullptr);
    TLdMiniVecDraw::SetTargetWrittenHook(nullptr);
    TTextGraphic::SetScreenPlacementHook(nullptr);
    gInstalled = false;
    GetGlyphCache().Reset();
    ApplyPath();
}

bool TTextRenderer::IsInstalled() {
    return gInstalled;
}

void TTextRenderer::Calibrate() {
    Install();
}

void TTextRenderer::SetDrawPath(TTextDrawPath path) {
    gPath = path;
    if (gInstalled) ApplyPath();
}

TTextDrawPath TTextRenderer::GetDrawPath() {
    return gPath;
}

TGlyphCache& TTextRenderer::GetGlyphCache() {
    if (!gGlyphCache) gGlyphCache = new TGlyphCache();
    return *gGlyphCache;
}

void TTextRenderer::DrawQuads(TRenderer& renderer, const TVecLine* lines, int count) {
    // The pixels of a line are those the pixel writer fills: the offsets taken back give whole
    // pixel columns [c1, c2) on one row. A quad whose edges lie half a pixel from those centres
    // covers exactly them, whatever the device's line rules.
    const TLdMiniVecDraw* raster = TLdMiniVecDraw::Create();
    const float sx = raster->GetStartXOffset(), ex = raster->GetEndXOffset();
    const float yo = raster->GetYOffset();
    gVertices.resize(size_t(count) * 6);
    TVertex3* v = gVertices.data();
    int used = 0;
    for (int i = 0; i < count; ++i) {
        const TVecLine& line = lines[i];
        const float row = std::floor(line.y - yo + 0.001f);
        const float c1 = std::floor(line.x1 - sx + 0.001f);
        const float c2 = std::floor(line.x2 - ex + 0.001f);
        if (!(c2 > c1)) continue;
        const float x0 = c1 - 0.5f, x1 = c2 - 0.5f, y0 = row - 0.5f, y1 = row + 0.5f;
        const uint32_t argb = line.argb;
        TVertex3* q = v + size_t(used) * 6;
        q[0] = {x0, y0, 0.1f, 0.5f, argb, 0.0f, 0.0f};
        q[1] = {x1, y0, 0.1f, 0.5f, argb, 0.0f, 0.0f};
        q[2] = {x1, y1, 0.1f, 0.5f, argb, 0.0f, 0.0f};
        q[3] = q[0];
        q[4] = q[2];
        q[5] = {x0, y1, 0.1f, 0.5f, argb, 0.0f, 0.0f};
        ++used;
    }
    if (used == 0) return;
    const bool opened = !renderer.IsIn2dState() && !renderer.IsIn3dState() && renderer.Begin2d();
    auto* effect = dynamic_cast<TBasicEffect*>(renderer.Get2dEffect().get());
    if (effect && effect->GetTexture()) effect->SetTexture(TTextureHandle());
    renderer.DrawVertices(kTextTriangleList, TVertexSet::MakeType3(v, unsigned(used) * 6));
    gPrimitivesDrawn += uint64_t(used);
    if (opened) renderer.End2d();
}

void TTextRenderer::DrawLines(const TVecLine* lines, int count) {
    TRenderer* renderer = TRenderer::Existing();
    if (!renderer || !renderer->IsDrawing() || count <= 0) return;
    if (gPath == TTextDrawPath::kLines) {
        DrawLineList(*renderer, lines, count);
    } else {
        DrawQuads(*renderer, lines, count);
    }
}

void TTextRenderer::DrawLineList(TRenderer& renderer, const TVecLine* lines, int count) {
    gVertices.resize(size_t(count) * 2);
    for (int i = 0; i < count; ++i) {
        const TVecLine& line = lines[i];
        gVertices[size_t(i) * 2] = {line.x1, line.y, 0.1f, 0.5f, line.argb, 0.0f, 0.0f};
        gVertices[size_t(i) * 2 + 1] = {line.x2, line.y, 0.1f, 0.5f, line.argb, 0.0f, 0.0f};
    }
    const bool opened = !renderer.IsIn2dState() && !renderer.IsIn3dState() && renderer.Begin2d();
    // Text lines carry their colour in the vertices alone.
    auto* effect = dynamic_cast<TBasicEffect*>(renderer.Get2dEffect().get());
    if (effect && effect->GetTexture()) effect->SetTexture(TTextureHandle());
    const TVertexSet set = TVertexSet::MakeType3(gVertices.data(), unsigned(count) * 2);
    // Each run is one half-open line whose ends the calibration places: the device's extra
    // last pixel would cover the end pixel a second time.
    TRendererImpl* impl = renderer.GetImpl();
    impl->SetRenderState(d3d9::D3DRS_LASTPIXEL, 0);
    renderer.DrawVertices(kLineList, set);
    impl->SetRenderState(d3d9::D3DRS_LASTPIXEL, 1);
    gPrimitivesDrawn += uint64_t(count);
    if (opened) renderer.End2d();
}

uint64_t TTextRenderer::GetPrimitivesDrawn() {
    return gPrimitivesDrawn + (gGlyphCache ? gGlyphCache->GetQuadsDrawn() : 0);
}

void TTextRenderer::ResetPrimitivesDrawn() {
    gPrimitivesDrawn = 0;
    if (gGlyphCache) gGlyphCache->ResetCounters();
}

bool DrawText(TTextGraphic& text, const TVec2& position, int clipHeight, float scale, float opacity,
              const TTextureHandle& target) {
    if (!target) {
        text.Draw(position, clipHeight, scale, opacity, nullptr);
        return true;
    }
    TRenderer* renderer = TRenderer::Existing();
    if (target->IsRenderTarget() && renderer) {
        const TRect whole(0, 0, int(target->GetWidth()), int(target->GetHeight()));
        renderer->PushViewport(whole);
        renderer->PushClipRect(whole);
        const bool began = renderer->BeginRenderTarget(target);
        if (began) {
            text.Draw(position, clipHeight, scale, opacity, nullptr);
            renderer->EndRenderTarget();
        }
        renderer->PopClipRect();
        renderer->PopViewport();
        if (!began) {
            LogWarning("DrawText: cannot draw into the render target");
            return false;
        }
        // Windows showing the texture must be drawn again.
        MarkTexturesChanged();
        return true;
    }
    uint32_t* pixels = nullptr;
    uint32_t rowLength = 0;
    if (!target->Lock(&pixels, &rowLength, kLockReadWrite)) {
        LogWarning("DrawText: cannot lock the target texture");
        return false;
    }
    TPixelTarget pixelTarget;
    pixelTarget.pixels = pixels;
    pixelTarget.pitch = int(rowLength * 4);
    pixelTarget.width = int(target->GetWidth());
    pixelTarget.height = int(target->GetHeight());
    text.Draw(position, clipHeight, scale, opacity, &pixelTarget);
    target->Unlock();
    MarkTexturesChanged();
    return true;
}

}  // namespace VR50
