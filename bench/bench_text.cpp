// Text through the engine: the peers' text scene, 2,000 short strings such as "Combo 015838 x3"
// at 14 px in the built-in font (DejaVu Sans) on an 8 x 37 grid of an 800x600 window, each a
// text graphic laid out once ("print") or given a new text every frame ("dynamic"), drawn
// through the renderer from the glyph cache (or, for comparison, as lines or line quads). Follows
// the peers' frame protocol (offscreen SDL, no vsync, glFinish after every present, warm-up frames,
// then timed frames) and prints their RESULT line.
//
// Environment: STRINGS (2000), MODE (print|dynamic), FONT (a .mvec face; the built-in font when
// empty), FONT_SIZE (14), WARMUP (30), FRAMES (300), MAX_SECONDS (5), MIN_FRAMES (30),
// RASTER_FRAMES (3: frames for the CPU rates: every glyph scan-converted, or replayed),
// DRAW (cache: one textured quad per glyph from the glyph cache; lines: line lists; quads:
// one-pixel quads per line), QUADS (1: same as DRAW=quads).
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FrameBench.h"
#include "core/text/GlyphRaster.h"
#include "core/text/TextLayout.h"
#include "core/text/VectorFont.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/text/GlyphCache.h"
#include "platform/text/TextRenderer.h"

using namespace VR50;
using namespace VR50::bench;

namespace {

// The peers' strings: i counts from 1, k changes them per frame in the dynamic mode.
std::string MakeString(int i, int k) {
    static const char* const kWords[] = {"Score", "Lives", "Level", "Coins",
                                         "Combo", "Time",  "Ammo",  "Gems"};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s %06d x%d", kWords[i % 8],
                  int((int64_t(i) * 7919 + k) % 1000000), i % 9 + 1);
    return buffer;
}

int CountGlyphs(const std::string& s) {
    return int(std::count_if(s.begin(), s.end(), [](char c) { return c != ' '; }));
}

}  // namespace

int main() {
    const int count = int(EnvNumber("STRINGS", 2000));
    const std::string mode = std::getenv("MODE") ? std::getenv("MODE") : "print";
    const std::string face = std::getenv("FONT") ? std::getenv("FONT") : "";
    const int size = int(EnvNumber("FONT_SIZE", 14));
    const int rasterFrames = int(EnvNumber("RASTER_FRAMES", 3));
    if (mode != "print" && mode != "dynamic") {
        std::printf("RESULT_ERROR unknown MODE %s\n", mode.c_str());
        return 3;
    }

    d3d9::IDirect3DDevice9* device = OpenBenchDevice("text");
    if (device == nullptr) return 3;
    TRenderer* renderer = TRenderer::Instance();
    const TFrameProtocol protocol;
    TTextRenderer::Install();  // makes and calibrates the rasteriser
    // DRAW=cache|lines|quads; QUADS=1 is the older spelling of DRAW=quads.
    std::string path = std::getenv("DRAW") ? std::getenv("DRAW") : "cache";
    if (EnvNumber("QUADS", 0) != 0.0) path = "quads";
    if (path == "lines") {
        TTextRenderer::SetDrawPath(TTextDrawPath::kLines);
    } else if (path == "quads") {
        TTextRenderer::SetDrawPath(TTextDrawPath::kQuads);
    } else if (path == "cache") {
        TTextRenderer::SetDrawPath(TTextDrawPath::kGlyphCache);
    } else {
        std::printf("RESULT_ERROR unknown DRAW %s\n", path.c_str());
        return 3;
    }
    TLdMiniVecDraw* raster = TLdMiniVecDraw::Create();

    const TColorF white(1.0f, 1.0f, 1.0f, 1.0f);
    std::vector<std::unique_ptr<TTextGraphic>> texts;
    std::vector<TVec2> positions;
    int glyphsPerFrame = 0;
    for (int i = 1; i <= count; ++i) {
        const std::string s = MakeString(i, 0);
        glyphsPerFrame += CountGlyphs(s);
        texts.emplace_back(TTextGraphic::Create(str(s.c_str()), 100, 16, kNoWrap, str(face.c_str()),
                                                size, &white));
        positions.emplace_back(float((i % 8) * 100), float(((i / 8) % 37) * 16));
    }
    if (!GetVecFont(face.empty() ? str("__DEFAULT") : str(face.c_str()))) {
        std::printf("RESULT_ERROR no font\n");
        return 3;
    }

    int frameNumber = 0;
    // Where a frame's wall time goes: building and submitting it, and the present, where the
    // device waits for its rasteriser to finish the frame.
    double submitSeconds = 0.0, presentSeconds = 0.0;
    auto frame = [&]() {
        ++frameNumber;
        const double t0 = NowSeconds();
        if (mode == "dynamic") {
            for (int i = 1; i <= count; ++i) {
                texts[size_t(i - 1)]->SetText(str(MakeString(i, frameNumber).c_str()));
            }
        }
        if (!renderer->BeginDraw()) return;
        device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        if (renderer->Begin2d()) {
            for (size_t i = 0; i < texts.size(); ++i) {
                texts[i]->Draw(positions[i], kHeight, 1.0f, 1.0f, nullptr);
            }
            renderer->End2d();
        }
        renderer->EndDraw(1);
        const double t1 = NowSeconds();
        (void)device->Present(nullptr, nullptr, nullptr, nullptr);
        submitSeconds += t1 - t0;
        presentSeconds += NowSeconds() - t1;
    };

    RunWarmup(protocol, frame);
    TTextRenderer::ResetPrimitivesDrawn();
    submitSeconds = presentSeconds = 0.0;
    const TFrameTimes t = RunTimedFrames(protocol, frame);
    const double submitMs = submitSeconds * 1000.0 / t.frames;
    const double presentMs = presentSeconds * 1000.0 / t.frames;
    const double primitivesPerFrame = double(TTextRenderer::GetPrimitivesDrawn()) / t.frames;
    const int drawCalls = CountDrawCalls(device, frame);

    // The rasteriser alone, into a CPU pixel target so that no device time is counted.
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0xFF000000u);
    TPixelTarget target;
    target.pixels = pixels.data();
    target.pitch = kWidth * 4;
    target.width = kWidth;
    target.height = kHeight;
    // Scan conversion alone: every glyph of the frame through the uncached path.
    TVecFont* font = GetVecFont(face.empty() ? str("__DEFAULT") : str(face.c_str()));
    const float runScale = 0.8f * float(size) * 4.0f / (font->GetAscent() + font->GetDescent());
    std::vector<int> glyphs;
    for (int i = 1; i <= count; ++i) {
        for (char ch : MakeString(i, 0)) {
            const int g = ch == ' ' ? -1 : font->FindGlyph(uint32_t(uint8_t(ch)));
            if (g >= 0) glyphs.push_back(g);
        }
    }
    raster->SetColor(1, white, 1.0f);
    raster->SetStrokes(0.0f, 0.0f);
    const double q0 = NowSeconds();
    int rasterised = 0;
    for (int f = 0; f < rasterFrames; ++f) {
        raster->BeginText(100.0f, 100.0f, &target);
        for (size_t k = 0; k < glyphs.size(); ++k) {
            const int g = glyphs[k];
            raster->SetTransform(runScale, runScale * font->GetGlyphScale(g));
            raster->DrawGlyph(font->GetOutline(g), font->GetOutlineSize(g), int(k % 64) * 40, 0);
            ++rasterised;
        }
        raster->EndText();
    }
    const double rasterSeconds = NowSeconds() - q0;
    // The same with every shape cached: the replay cost of a static text.
    const double r0 = NowSeconds();
    for (int f = 0; f < rasterFrames; ++f) {
        for (size_t i = 0; i < texts.size(); ++i) {
            texts[i]->Draw(positions[i], kHeight, 1.0f, 1.0f, &target);
        }
    }
    const double replaySeconds = NowSeconds() - r0;

    std::printf(
        "RESULT name=text_%s%s ms_per_frame=%.3f p50=%.3f p95=%.3f max=%.3f finish_wait_ms=%.3f "
        "submit_ms=%.3f present_ms=%.3f frames=%d drawcalls=%d primitives=%.0f glyphs=%d "
        "glyphs_drawn_per_ms=%.1f "
        "glyphs_rasterised_per_ms=%.1f shapes=%d glyphs_replayed_per_ms=%.1f strings=%d size=%d "
        "font=%s pages=%d page_resets=%llu engine=vireo\n",
        mode.c_str(), path == "cache" ? "" : ("_" + path).c_str(), t.msPerFrame, t.p50, t.p95,
        t.max, t.finishWaitMs, submitMs, presentMs, t.frames, drawCalls, primitivesPerFrame,
        glyphsPerFrame, double(glyphsPerFrame) / t.msPerFrame,
        rasterSeconds > 0.0 ? double(rasterised) / (rasterSeconds * 1000.0) : 0.0,
        raster->GetCachedShapeCount(),
        replaySeconds > 0.0 ? double(glyphsPerFrame) * rasterFrames / (replaySeconds * 1000.0)
                            : 0.0,
        count, size, face.empty() ? "builtin-DejaVuSans" : face.c_str(),
        TTextRenderer::GetGlyphCache().GetPageCount(),
        static_cast<unsigned long long>(TTextRenderer::GetGlyphCache().GetPageResets()));
    std::fflush(stdout);

    texts.clear();
    TTextRenderer::Uninstall();
    TLdMiniVecDraw::Destroy();
    CloseBenchDevice();
    return 0;
}
