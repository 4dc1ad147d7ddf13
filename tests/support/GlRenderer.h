// Test-only: a real GL device on SDL's offscreen driver with the renderer readied for 2D frames,
// as the engine's device callbacks leave it. Shared by the drawing tests of several areas.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "core/base/Rect.h"
#include "core/base/str.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "support/DeviceBackend.h"

namespace VR50::test {

// Opens the window and a width x height device on the given device back end ("gl" draws real
// pixels, "null" only records calls) and readies the renderer. afterCreate runs once the device
// exists, before the device events (where the engine chooses texture formats).
// Answers the device, or null after adding a test failure.
inline d3d9::IDirect3DDevice9* OpenRenderer(const char* title, int width, int height,
                                            const char* deviceBackend,
                                            const std::function<void()>& afterCreate = {}) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!win32::SelectBackend("sdl")) {
        ADD_FAILURE() << "no SDL window backend";
        return nullptr;
    }
    VR50::test::UseDeviceBackend(deviceBackend);
    dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
    TRenderer* renderer = TRenderer::Instance();
    TRendererImpl* impl = renderer->GetImpl();
    dxut::DXUTDeviceSettings ds;
    ds.d3d9.pp.Windowed = 1;
    ds.d3d9.pp.BackBufferWidth = width;
    ds.d3d9.pp.BackBufferHeight = height;
    if (dxut::DXUTCreateWindow(title) != win32::S_OK ||
        dxut::DXUTCreateDeviceFromSettings(&ds) != win32::S_OK) {
        ADD_FAILURE() << "no GL device";
        return nullptr;
    }
    d3d9::IDirect3DDevice9* device = dxut::DXUTGetD3D9Device();
    if (device == nullptr) {
        ADD_FAILURE() << "no GL device";
        return nullptr;
    }
    if (afterCreate) afterCreate();
    impl->OnDeviceEvent(kDeviceCreated);
    impl->SetTargetSize(width, height);
    impl->OnDeviceEvent(kDeviceReset);
    impl->OnDeviceEvent(kDeviceReady);
    renderer->SetOption("initcache", "1");
    renderer->SetOption("width", str::Format("%d", width));
    renderer->SetOption("height", str::Format("%d", height));
    renderer->PushViewport(TRect(0, 0, width, height));
    renderer->PushClipRect(TRect(0, 0, width, height));
    return device;
}

inline d3d9::IDirect3DDevice9* OpenGlRenderer(const char* title, int width, int height,
                                              const std::function<void()>& afterCreate = {}) {
    return OpenRenderer(title, width, height, "gl", afterCreate);
}

}  // namespace VR50::test
