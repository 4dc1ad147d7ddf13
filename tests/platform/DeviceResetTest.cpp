// The engine's device callbacks with the texture storage and the engine timer, through the engine
// entry and the framework's own loss and reset path: textures made in memory come back inside the
// reset callback and draw afterwards, texture formats are chosen for every device the framework
// creates and resets, and the engine timer follows the platform's clock while it runs.
#include <cstdint>
#include <vector>

#include "../d3d9/d3d9_test_util.h"
#include "EngineHarness.h"
#include "core/anim/Clock.h"
#include "core/assets/RendererData.h"
#include "core/image/DrawSpec.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32_null.h"
#include "platform/app/Platform.h"
#include "platform/render/Renderer.h"
#include "platform/texture/D3DTextureData.h"
#include "platform/texture/Texture.h"
#include "platform/texture/TextureSurface.h"

using namespace platform_test;

namespace {

using VR50::TDxTextureData;
using VR50::TTexture;
using VR50::TTextureHandle;

d3d9::IDirect3DTexture9* DeviceTextureOf(const TTextureHandle& texture) {
    auto surface = VR50::CastToSurfaceTexture(texture.get());
    return surface ? static_cast<TDxTextureData*>(surface->GetData())->GetDeviceTexture() : nullptr;
}

bool FillSolid(const TTextureHandle& texture, uint32_t colour) {
    uint32_t* pixels = nullptr;
    uint32_t rowLength = 0;
    if (!texture->Lock(&pixels, &rowLength, VR50::kLockReadWrite)) return false;
    for (uint32_t y = 0; y < texture->GetHeight(); ++y) {
        for (uint32_t x = 0; x < texture->GetWidth(); ++x) pixels[y * rowLength + x] = colour;
    }
    texture->Unlock();
    return true;
}

// Forgets the chosen texture formats, so that a test sees who chooses them again.
void ForgetFormats() {
    EXPECT_FALSE(
        TDxTextureData::ChooseFormats(nullptr, 0, d3d9::D3DDEVTYPE_HAL, d3d9::D3DFMT_X8R8G8B8));
}

struct TFormats {
    d3d9::D3DFORMAT alpha, target, opaque;
    bool operator==(const TFormats& o) const {
        return alpha == o.alpha && target == o.target && opaque == o.opaque;
    }
};

TFormats CurrentFormats() {
    return {TDxTextureData::GetAlphaFormat(), TDxTextureData::GetRenderTargetFormat(),
            TDxTextureData::GetOpaqueFormat()};
}

const TFormats kDeviceFormats{d3d9::D3DFMT_A8R8G8B8, d3d9::D3DFMT_A8R8G8B8, d3d9::D3DFMT_X8R8G8B8};
const TFormats kNoFormats{d3d9::D3DFMT_UNKNOWN, d3d9::D3DFMT_UNKNOWN, d3d9::D3DFMT_UNKNOWN};

class DeviceResetOnSdl : public EngineTest {
protected:
    const char* Backend() const override { return "sdl"; }
};

TEST_F(DeviceResetOnSdl, TexturesMadeInMemoryComeBackInTheResetAndDraw) {
    constexpr uint32_t kRed = 0xFFE02010u;
    TTextureHandle picture;
    TTextureHandle target;
    int frames = 0;
    bool drewAfterReset = false;
    bool pictureBack = false;
    bool targetBack = false;
    TFormats afterReset{};
    uint32_t targetPixel = 0;
    d3d9test::Pixels screen;
    game_.init = [&](const char*) {
        VR50::TPlatform::Get()->SetDisplayMode(64, 64, false, false, 0);
        picture = TTexture::Create(8, 8, true, VR50::kTextureManaged);
        target = TTexture::Create(16, 16, true, VR50::kTextureRenderTarget);
        return picture && target && DeviceTextureOf(picture) && DeviceTextureOf(target);
    };
    game_.draw = [&] {
        VR50::TRenderer* renderer = VR50::TRenderer::Instance();
        d3d9::IDirect3DDevice9* device = dxut::DXUTGetD3D9Device();
        if (++frames == 1) {
            ForgetFormats();
            // A real loss: the frame's present fails and the framework resets the device
            // before the next frame.
            d3d9::SimulateDeviceLoss(device);
            return;
        }
        drewAfterReset = true;
        afterReset = CurrentFormats();
        pictureBack = DeviceTextureOf(picture) != nullptr;
        targetBack = DeviceTextureOf(target) != nullptr;
        EXPECT_TRUE(FillSolid(picture, kRed));
        renderer->FillRect(VR50::TRect(0, 0, 16, 16), VR50::TColorF(0.0f, 1.0f, 0.0f, 1.0f),
                           target);
        uint32_t* pixels = nullptr;
        uint32_t rowLength = 0;
        if (target->Lock(&pixels, &rowLength, VR50::kLockReadOnly)) {
            targetPixel = pixels[5 * rowLength + 5];
            target->Unlock();
        }
        if (renderer->BeginDraw()) {
            device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
            if (renderer->Begin2d()) {
                const int flags = VR50::kDrawExplicitCenter;
                picture->Draw(VR50::TDrawSpec(VR50::TVec2(0.0f, 0.0f), 1.0f, 1.0f, flags));
                renderer->End2d();
            }
            renderer->GetData()->FlushDrawCache();
            screen = d3d9test::ReadTarget(device);
            renderer->EndDraw(1);
        }
        VR50::TPlatform::Get()->PostQuit(0);
    };
    game_.shutdown = [&] {
        picture.reset();
        target.reset();
    };
    EXPECT_EQ(Run(""), 0);
    ASSERT_TRUE(drewAfterReset);
    EXPECT_EQ(Count(game_.calls, "init"), 1);
    EXPECT_TRUE(afterReset == kDeviceFormats);
    EXPECT_TRUE(pictureBack);
    EXPECT_TRUE(targetBack);
    ASSERT_EQ(screen.width, 64u);
    EXPECT_EQ(screen.At(4, 4) & 0xFFFFFFu, kRed & 0xFFFFFFu);
    EXPECT_EQ(screen.At(40, 40) & 0xFFFFFFu, 0u);
    // Drawn into after the reset: the fill reads back.
    EXPECT_EQ(targetPixel & 0xFFFFFFu, 0x00FF00u);
}

class DeviceCallbacksTest : public EngineTest {};

TEST_F(DeviceCallbacksTest, TextureFormatsAreChosenWhenTheDeviceIsMadeAndReset) {
    std::vector<TFormats> seen;
    int frames = 0;
    game_.init = [&](const char*) {
        ForgetFormats();
        VR50::TPlatform::Get()->SetDisplayMode(320, 240, false, false, 0);
        seen.push_back(CurrentFormats());
        // A mode change goes through lost and reset: formats are chosen again.
        ForgetFormats();
        VR50::TPlatform::Get()->SetDisplayMode(400, 300, false, false, 0);
        seen.push_back(CurrentFormats());
        return true;
    };
    game_.draw = [&] {
        if (++frames == 1) {
            ForgetFormats();
            dxut::DXUTSimulateDeviceLoss();
            return;
        }
        seen.push_back(CurrentFormats());
        VR50::TPlatform::Get()->PostQuit(0);
    };
    Run("");
    ASSERT_EQ(seen.size(), 3u);
    for (const TFormats& formats : seen) EXPECT_TRUE(formats == kDeviceFormats);
    EXPECT_FALSE(kNoFormats == kDeviceFormats);
}

TEST_F(DeviceCallbacksTest, TheEngineTimerIsThePlatformClockWhileThePlatformLives) {
    unsigned engineBefore = 0;
    unsigned engineAfter = 0;
    int platformAfter = 0;
    game_.init = [&](const char*) {
        VR50::TPlatform* platform = VR50::TPlatform::Get();
        engineBefore = VR50::GetPlatformTimer();
        EXPECT_EQ(engineBefore, unsigned(platform->GetTimer()));
        win32::null::AdvanceClock(5000);  // the null layer's clock moves only when told
        engineAfter = VR50::GetPlatformTimer();
        platformAfter = platform->GetTimer();
        return false;  // straight to shutdown
    };
    Run("");
    EXPECT_EQ(engineAfter - engineBefore, 5000u);
    EXPECT_EQ(engineAfter, unsigned(platformAfter));
    // Back on the default timer after shutdown: the layer's clock no longer moves it.
    const unsigned start = VR50::GetPlatformTimer();
    win32::null::AdvanceClock(100000);
    EXPECT_LT(VR50::GetPlatformTimer() - start, 100000u);
}

}  // namespace
