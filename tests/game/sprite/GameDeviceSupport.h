// The GL device the game's drawing tests draw on (SDL's offscreen driver), readied as the engine
// readies it, and one frame of an entity tree drawn and read back. Shared by the sprite, map,
// venue, effect and level-stage fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "d3d9/d3d9_test_util.h"
#include "game/entity/KEntityDisplay.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/texture/D3DTextureData.h"
#include "platform/texture/Texture.h"
#include "support/DeviceBackend.h"
#include "support/GlRenderer.h"

namespace game_device {

// Opens a width x height GL device whose render targets get an alpha format, as the engine
// chooses once a device is accepted, and registers the texture loader. Answers the device, or
// null after a test failure.
inline d3d9::IDirect3DDevice9* Open(const char* title, int width, int height) {
    d3d9::IDirect3DDevice9* device = VR50::test::OpenGlRenderer(title, width, height, [] {
        ASSERT_TRUE(
            VR50::TDxTextureData::ChooseFormats(0, d3d9::D3DDEVTYPE_HAL, d3d9::D3DFMT_X8R8G8B8));
    });
    if (device != nullptr) VR50::RegisterTextureAssetFactory();
    return device;
}

// Closes what Open opened; the asset manager goes before.
inline void Close() {
    VR50::TRenderer::DestroyInstance();
    (void)VR50::TDxTextureData::ChooseFormats(nullptr, 0, d3d9::D3DDEVTYPE_HAL,
                                              d3d9::D3DFMT_X8R8G8B8);
    VR50::test::UseDeviceBackend("");
    dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
    win32::ShutdownBackend();
}

// One frame of the tree on a target cleared to the colour, at interpolation factor t, read back
// before the frame ends.
inline d3d9test::Pixels DrawTree(d3d9::IDirect3DDevice9* device,
                                 const std::shared_ptr<KEntityDisplay>& tree, uint32_t clear,
                                 float t = 1.0f) {
    VR50::TRenderer* renderer = VR50::TRenderer::Instance();
    d3d9test::Pixels pixels;
    if (!renderer->BeginDraw()) {
        ADD_FAILURE() << "BeginDraw refused";
        return pixels;
    }
    device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, clear, 1.0f, 0);
    if (renderer->Begin2d()) {
        tree->draw(t);
        renderer->End2d();
    }
    renderer->GetData()->FlushDrawCache();
    pixels = d3d9test::ReadTarget(device);
    renderer->EndDraw(1);
    (void)device->Present(nullptr, nullptr, nullptr, nullptr);
    return pixels;
}

}  // namespace game_device
