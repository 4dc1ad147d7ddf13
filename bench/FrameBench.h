// The peers' frame protocol, shared by the frame benches: an 800x600 offscreen window with the
// engine's renderer on the GL device, warm-up frames, then timed frames (glFinish after every
// present, since the offscreen driver's swap flushes nothing) until a frame count or a time
// limit, and the figures of their RESULT line.
#pragma once

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "core/base/Rect.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"

namespace VR50::bench {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

inline double EnvNumber(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atof(v) : fallback;
}

inline double NowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct TFrameProtocol {
    int warmup = int(EnvNumber("WARMUP", 30));
    int maxFrames = int(EnvNumber("FRAMES", 300));
    double maxSeconds = EnvNumber("MAX_SECONDS", 5);
    int minFrames = int(EnvNumber("MIN_FRAMES", 30));
};

struct TFrameTimes {
    int frames = 0;
    double msPerFrame = 0, p50 = 0, p95 = 0, max = 0, finishWaitMs = 0;
};

// Opens the window and the device and readies the renderer for 2D frames of kWidth x kHeight.
// Prints the RESULT_ERROR line and answers null when that fails.
inline d3d9::IDirect3DDevice9* OpenBenchDevice(const char* title) {
    ::setenv("SDL_VIDEODRIVER",
             std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "offscreen", 1);
    if (!win32::SelectBackend("sdl")) {
        std::printf("RESULT_ERROR no window backend\n");
        return nullptr;
    }
    TRenderer* renderer = TRenderer::Instance();
    TRendererImpl* impl = renderer->GetImpl();
    dxut::DXUTDeviceSettings settings;
    settings.d3d9.pp.Windowed = 1;
    settings.d3d9.pp.BackBufferWidth = kWidth;
    settings.d3d9.pp.BackBufferHeight = kHeight;
    settings.d3d9.pp.PresentationInterval = d3d9::D3DPRESENT_INTERVAL_IMMEDIATE;
    if (dxut::DXUTCreateWindow(title) != win32::S_OK ||
        dxut::DXUTCreateDeviceFromSettings(&settings) != win32::S_OK) {
        std::printf("RESULT_ERROR no device\n");
        return nullptr;
    }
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
    return dxut::DXUTGetD3D9Device();
}

inline void CloseBenchDevice() {
    TRenderer::DestroyInstance();
    win32::ShutdownBackend();
}

inline void RunWarmup(const TFrameProtocol& protocol, const std::function<void()>& frame) {
    for (int i = 0; i < protocol.warmup; ++i) {
        frame();
        glFinish();
    }
}

inline double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0.0;
    size_t i = size_t(std::max(1.0, std::min(double(sorted.size()), std::ceil(p * sorted.size()))));
    return sorted[i - 1];
}

inline TFrameTimes RunTimedFrames(const TFrameProtocol& protocol,
                                  const std::function<void()>& frame) {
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
        if (int(times.size()) >= protocol.maxFrames ||
            (now - start >= protocol.maxSeconds && int(times.size()) >= protocol.minFrames)) {
            break;
        }
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double n = double(times.size());
    TFrameTimes result;
    result.frames = int(times.size());
    result.msPerFrame = (previous - start) / n * 1000.0;
    result.p50 = Percentile(sorted, 0.5) * 1000.0;
    result.p95 = Percentile(sorted, 0.95) * 1000.0;
    result.max = sorted.back() * 1000.0;
    result.finishWaitMs = waitSum / n * 1000.0;
    return result;
}

// Runs one more frame with the device recording, and answers its draw calls.
inline int CountDrawCalls(d3d9::IDirect3DDevice9* device, const std::function<void()>& frame) {
    d3d9::SetRecording(device, true);
    frame();
    glFinish();
    int drawCalls = 0;
    for (const d3d9::RecordedCall& call : d3d9::RecordedCalls(device)) {
        drawCalls += call.name == "DrawPrimitiveUP" || call.name == "DrawIndexedPrimitiveUP";
    }
    d3d9::SetRecording(device, false);
    return drawCalls;
}

}  // namespace VR50::bench
