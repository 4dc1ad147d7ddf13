// Text through the engine: the peers' text scene, 2,000 short strings such as "Combo 015838 x3"
// at 14 px in the built-in font (DejaVu Sans) on an 8 x 37 grid of an 800x600 window, each a
// text graphic laid out once ("print") or given a new text every frame ("dynamic"), drawn as
// line lists through the renderer. Follows the peers' frame protocol (offscreen SDL, no vsync,
// glFinish after every present, warm-up frames, then timed frames) and prints their RESULT line.
//
// Environment: STRINGS (2000), MODE (print|dynamic), FONT (a .mvec face; the built-in font when
// empty), FONT_SIZE (14), WARMUP (30), FRAMES (300), MAX_SECONDS (5), MIN_FRAMES (30),
// RASTER_FRAMES (3: frames for the CPU rates: every glyph scan-converted, or replayed),
// QUADS (0: line lists; 1: one-pixel quads batched by the draw cache).
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/GlyphRaster.h"
#include "core/TextLayout.h"
#include "core/VectorFont.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/Renderer.h"
#include "platform/RendererImpl.h"
#include "platform/TextRenderer.h"

using namespace VR50;

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

double EnvNumber(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atof(v) : fallback;
}

double NowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0.0;
    size_t i = size_t(std::max(1.0, std::min(double(sorted.size()), std::ceil(p * sorted.size()))));
    return sorted[i - 1];
}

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
    const int warmup = int(EnvNumber("WARMUP", 30));
    const int maxFrames = int(EnvNumber("FRAMES", 300));
    const double maxSeconds = EnvNumber("MAX_SECONDS", 5);
    const int minFrames = int(EnvNumber("MIN_FRAMES", 30));
    const int rasterFrames = int(EnvNumber("RASTER_FRAMES", 3));
    if (mode != "print" && mode != "dynamic") {
        std::printf("RESULT_ERROR unknown MODE %s\n", mode.c_str());
        return 3;
    }

    ::setenv("SDL_VIDEODRIVER",
             std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "offscreen", 1);
    if (!win32::SelectBackend("sdl")) {
        std::printf("RESULT_ERROR no window backend\n");
        return 3;
    }
    TRenderer* renderer = TRenderer::Instance();
    TRendererImpl* impl = renderer->GetImpl();
    dxut::DXUTDeviceSettings settings;
    settings.d3d9.pp.Windowed = 1;
    settings.d3d9.pp.BackBufferWidth = kWidth;
    settings.d3d9.pp.BackBufferHeight = kHeight;
    settings.d3d9.pp.PresentationInterval = d3d9::D3DPRESENT_INTERVAL_IMMEDIATE;
    if (dxut::DXUTCreateWindow("text") != win32::S_OK ||
        dxut::DXUTCreateDeviceFromSettings(&settings) != win32::S_OK) {
        std::printf("RESULT_ERROR no device\n");
        return 3;
    }
    d3d9::IDirect3DDevice9* device = dxut::DXUTGetD3D9Device();
    impl->OnDeviceEvent(kDeviceCreated);
    impl->SetTargetSize(kWidth, kHeight);
    impl->OnDeviceEvent(kDeviceReset);
    impl->OnDeviceEvent(kDeviceReady);
    renderer->SetOption("initcache", "1");
    renderer->SetOption("fps", "0");
    renderer->SetOption("width", "800");
    renderer->SetOption("height", "600");
    renderer->PushViewport(TRect(0, 0, kWidth, kHeight));
    renderer->PushClipRect(TRect(0, 0, kWidth, kHeight));
    TTextRenderer::Install();  // makes and calibrates the rasteriser
    const bool quads = EnvNumber("QUADS", 0) != 0.0;
    TTextRenderer::SetDrawAsQuads(quads);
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
    auto frame = [&]() {
        ++frameNumber;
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
        (void)device->Present(nullptr, nullptr, nullptr, nullptr);
    };

    for (int i = 0; i < warmup; ++i) {
        frame();
        glFinish();
    }
    TTextRenderer::ResetLinesDrawn();
    std::vector<double> times;
    double waitSum = 0.0;
    const double start = NowSeconds();
    double previous = start;
    while (true) {
        frame();
        const double beforeFinish = NowSeconds();
        glFinish();
        const double now = NowSeconds();
        waitSum += now - beforeFinish;
        times.push_back(now - previous);
        previous = now;
        if (int(times.size()) >= maxFrames ||
            (now - start >= maxSeconds && int(times.size()) >= minFrames)) {
            break;
        }
    }
    const double total = previous - start;
    const double n = double(times.size());
    const double linesPerFrame = double(TTextRenderer::GetLinesDrawn()) / n;

    // One more frame, recorded, for the device draw calls per frame.
    d3d9::SetRecording(device, true);
    frame();
    glFinish();
    int drawCalls = 0;
    for (const d3d9::RecordedCall& call : d3d9::RecordedCalls(device)) {
        drawCalls += call.name == "DrawPrimitiveUP" || call.name == "DrawIndexedPrimitiveUP";
    }
    d3d9::SetRecording(device, false);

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

    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf(
        "RESULT name=text_%s%s ms_per_frame=%.3f p50=%.3f p95=%.3f max=%.3f finish_wait_ms=%.3f "
        "frames=%d drawcalls=%d lines=%.0f glyphs=%d glyphs_drawn_per_ms=%.1f "
        "glyphs_rasterised_per_ms=%.1f shapes=%d glyphs_replayed_per_ms=%.1f strings=%d size=%d "
        "font=%s engine=vireo\n",
        mode.c_str(), quads ? "_quads" : "", total / n * 1000.0, Percentile(sorted, 0.5) * 1000.0,
        Percentile(sorted, 0.95) * 1000.0, sorted.back() * 1000.0, waitSum / n * 1000.0,
        int(times.size()), drawCalls, linesPerFrame, glyphsPerFrame,
        double(glyphsPerFrame) / (total / n * 1000.0),
        rasterSeconds > 0.0 ? double(rasterised) / (rasterSeconds * 1000.0) : 0.0,
        raster->GetCachedShapeCount(),
        replaySeconds > 0.0 ? double(glyphsPerFrame) * rasterFrames / (replaySeconds * 1000.0)
                            : 0.0,
        count, size, face.empty() ? "builtin-DejaVuSans" : face.c_str());
    std::fflush(stdout);

    texts.clear();
    TTextRenderer::Uninstall();
    TLdMiniVecDraw::Destroy();
    TRenderer::DestroyInstance();
    win32::ShutdownBackend();
    return 0;
}
