// The renderer after a device loss and reset on the GL device: whatever it drew before the loss,
// the first frames after the reset draw the same pixels, through the framework's own restore
// path (lost callback, device reset, reset callback) as the platform drives it.
#include <functional>

#include "../d3d9/d3d9_test_util.h"
#include "RenderTestSupport.h"
#include "platform/texture/TextureSurface.h"

namespace render_test {
namespace {

// An opaque w x h texture of one colour.
TTextureHandle MakeSolidTexture(uint32_t w, uint32_t h, uint32_t argb) {
    TSurfaceTextureHandle t = TSurfaceTexture::Create(w, h, true, kTextureManaged, true, true);
    if (!t) return nullptr;
    uint32_t* pixels = nullptr;
    uint32_t row = 0;
    if (!t->Lock(&pixels, &row, kLockWriteOnly)) return nullptr;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) pixels[y * row + x] = argb;
    }
    t->Unlock();
    return t;
}

// Forwards the framework's device callbacks to the renderer as the platform's main loop does.
class DeviceReset : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        dxut::DXUTSetCallbackD3D9DeviceReset(&OnReset);
        dxut::DXUTSetCallbackD3D9DeviceLost(&OnLost);
    }
    void TearDown() override {
        dxut::DXUTSetCallbackD3D9DeviceReset(nullptr);
        dxut::DXUTSetCallbackD3D9DeviceLost(nullptr);
        RendererTest::TearDown();
    }
    static win32::HRESULT OnReset(d3d9::IDirect3DDevice9*, const d3d9::D3DSURFACE_DESC*, void*) {
        TRendererImpl::Instance()->OnDeviceEvent(kDeviceReset);
        TRendererImpl::Instance()->OnDeviceEvent(kDeviceReady);
        TRenderer::Instance()->SetOption("initcache", "1");
        return win32::S_OK;
    }
    static void OnLost(void*) { TRendererImpl::Instance()->OnDeviceEvent(kDeviceLost); }

    // A frame of the usual kinds of drawing: a cleared screen, a texture, a clipped texture and,
    // when asked, a fill (which sets a projection of its own), read back before the frame ends.
    d3d9test::Pixels DrawFrame(const TTextureHandle& red, const TTextureHandle& blue, bool fill) {
        d3d9test::Pixels pixels;
        if (!renderer_->BeginDraw()) {
            ADD_FAILURE() << "BeginDraw refused";
            return pixels;
        }
        device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        EXPECT_TRUE(renderer_->Begin2d());
        red->Draw(TDrawSpec(TVec2(100.0f, 50.0f), 1.0f, 1.0f, kDrawExplicitCenter));
        red->Draw(TDrawSpec(TVec2(10.0f, 10.0f), 1.0f, 1.0f, kDrawExplicitCenter));
        renderer_->PushClipRect(TRect(70, 10, 80, 40));
        blue->Draw(TDrawSpec(TVec2(70.0f, 10.0f), 1.0f, 1.0f, kDrawExplicitCenter));
        renderer_->PopClipRect();
        if (fill) renderer_->FillRect(TRect(40, 10, 60, 30), TColorF(0.0f, 1.0f, 0.0f, 1.0f));
        renderer_->End2d();
        Cache()->Flush();
        pixels = d3d9test::ReadTarget(device_);
        renderer_->EndDraw(1);
        (void)device_->Present(nullptr, nullptr, nullptr, nullptr);
        return pixels;
    }
};

TEST_F(DeviceReset, TheRendererDrawsTheSameFrameAfterTheReset) {
    const TTextureHandle red = MakeSolidTexture(16, 16, 0xFFFF0000u);
    const TTextureHandle blue = MakeSolidTexture(20, 20, 0xFF0000FFu);
    ASSERT_TRUE(red && blue);
    struct Case {
        const char* name;
        std::function<void(d3d9::IDirect3DDevice9*)> lose;
        bool fill;
    };
    const Case cases[] = {
        // The device reports the loss at its next present; the framework notices it there.
        {"device loss", [](d3d9::IDirect3DDevice9* d) { d3d9::SimulateDeviceLoss(d); }, false},
        {"device loss, fill", [](d3d9::IDirect3DDevice9* d) { d3d9::SimulateDeviceLoss(d); }, true},
        // The framework marks the device lost, as a display-mode change does.
        {"framework loss", [](d3d9::IDirect3DDevice9*) { dxut::DXUTSimulateDeviceLoss(); }, false},
    };
    // A clip rectangle pushed before the loss still clips after it.
    renderer_->PushClipRect(TRect(0, 0, 108, kHeight));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const d3d9test::Pixels before = DrawFrame(red, blue, c.fill);
        ASSERT_EQ(before.width, unsigned(kWidth));
        EXPECT_EQ(before.At(12, 12), 0xFFFF0000u);
        EXPECT_EQ(before.At(45, 15), c.fill ? 0xFF00FF00u : 0xFF000000u);
        EXPECT_EQ(before.At(75, 15), 0xFF0000FFu);
        EXPECT_EQ(before.At(85, 15), 0xFF000000u);  // clipped away
        EXPECT_EQ(before.At(104, 52), 0xFFFF0000u);
        EXPECT_EQ(before.At(110, 52), 0xFF000000u);
        c.lose(device_);
        // The device's present fails while it is lost: the framework restores it in its next
        // frame, then presents once more.
        (void)device_->Present(nullptr, nullptr, nullptr, nullptr);
        if (dxut::DXUTGetD3D9Device()->TestCooperativeLevel() != d3d9::D3D_OK) {
            dxut::DXUTSimulateDeviceLoss();
        }
        dxut::DXUTRender3DEnvironment();
        EXPECT_FALSE(dxut::DXUTIsDeviceLost());
        device_ = dxut::DXUTGetD3D9Device();
        ASSERT_NE(device_, nullptr);
        EXPECT_EQ(device_->TestCooperativeLevel(), d3d9::D3D_OK);
        for (int frame = 0; frame < 2; ++frame) {
            SCOPED_TRACE(frame);
            const d3d9test::Pixels after = DrawFrame(red, blue, c.fill);
            ASSERT_EQ(after.width, before.width);
            EXPECT_EQ(after.argb, before.argb);
        }
    }
    renderer_->PopClipRect();
}

}  // namespace
}  // namespace render_test
