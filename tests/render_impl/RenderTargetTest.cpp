// Render-target textures drawn into, read back and saved; frame capture; device loss and reset.
#include <unistd.h>

#include "LosingDevice.h"
#include "RenderImplTestUtil.h"
#include "core/image/ImageCodec.h"
#include "platform/texture/Texture.h"

namespace render_impl_test {
namespace {

using d3d9test::ExpectMatchesReference;
using d3d9test::Pixels;
using d3d9test::ReadTarget;
using VR50::TMat4;
using VR50::TVertex2;
using VR50::TVertexSet;

// The corners run round the rectangle from (x0, y0), so a fan of the four gives two triangles that
// share the diagonal from corner 0 to corner 2. Texture coordinates span the whole texture.
void Quad(float x0, float y0, float x1, float y1, std::uint32_t c, TVertex2 out[4]) {
    out[0] = {x0, y0, 0.1f, c, 0.0f, 0.0f};
    out[1] = {x1, y0, 0.1f, c, 1.0f, 0.0f};
    out[2] = {x1, y1, 0.1f, c, 1.0f, 1.0f};
    out[3] = {x0, y1, 0.1f, c, 0.0f, 1.0f};
}

class Targets : public ImplTest {
protected:
    // Sets transforms and states afresh, so that the quads don't depend on what an earlier draw or
    // a device reset left behind. Tests that need a texture or another blend mode must set it
    // after this call, as it ends with no texture and blend mode 5.
    void Request2d() {
        impl_->SetWorldMatrix(TMat4());
        impl_->SetViewMatrix(TMat4());
        impl_->Set2dProjection(0.0f, 1.0f);
        impl_->Begin2d();
        impl_->SetColorWrite(true);
        impl_->SetAlphaWrite(true);
        impl_->SetAddressModes(0, 0, 0);
        impl_->SetBlendMode(5);
        impl_->SetAlphaRef(0);
        impl_->SetFilter(0);
        impl_->SetDepthTest(false);
        impl_->SetDepthWrite(false);
        impl_->SetCullMode(1);
        impl_->SetTexture(nullptr);
    }
    // The vertex set only points at v, so the array has to live until DrawVertices returns.
    void DrawQuad(float x0, float y0, float x1, float y1, std::uint32_t c) {
        TVertex2 v[4];
        Quad(x0, y0, x1, y1, c, v);
        impl_->DrawVertices(D3DPT_TRIANGLEFAN, TVertexSet::MakeType2(v, 4));
    }
    // Into the texture: a frame of four coloured quarters with a translucent centre.
    void DrawIntoTarget(const VR50::TTextureHandle& target) {
        // The target must be 32 by 32, as both the rectangle check and the quads assume it. A
        // failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(impl_->SetRenderTarget(target));
        EXPECT_EQ(impl_->GetTargetRect(), VR50::TRect(0, 0, 32, 32));
        impl_->ClearZBuffer(1.0f);
        // Clears colour straight through the device, as ClearZBuffer is used for depth. The four
        // quarters then cover all 32 by 32 pixels, so none of this transparent black should
        // survive.
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000u, 1.0f, 0);
        Request2d();
        DrawQuad(0, 0, 16, 16, 0xFFFF0000u);
        DrawQuad(16, 0, 32, 16, 0xFF00FF00u);
        DrawQuad(0, 16, 16, 32, 0xFF0000FFu);
        DrawQuad(16, 16, 32, 32, 0xFFFFFFFFu);
        // Drawn last, over pixels 12 to 19 both ways, so (16, 16) reads this colour while samples
        // near the corners, such as (2, 2), read the quarters.
        DrawQuad(12, 12, 20, 20, 0x80402010u);
        // Gives the target back to the screen; the callers lock or sample the texture only after
        // this.
        impl_->EndRenderTarget();
    }
    // A file to write; made first, as raw paths resolve only to files that exist.
    std::string TempPath(const std::string& name) const {
        // The process id keeps test processes that run at the same time from writing the same
        // file.
        std::string path =
            ::testing::TempDir() + "render_impl_" + std::to_string(::getpid()) + "_" + name;
        if (FILE* f = std::fopen(path.c_str(), "wb")) std::fclose(f);
        return path;
    }
};

// Copies row by row, because the locked rows may be wider than the texture; row counts pixels, not
// bytes, as it steps a 32-bit pointer. A failed lock returns before anything is copied, so check
// the size of the result before reading pixels from it.
Pixels LockPixels(const VR50::TTextureHandle& texture) {
    Pixels p;
    std::uint32_t* pixels = nullptr;
    std::uint32_t row = 0;
    if (!texture->Lock(&pixels, &row, VR50::kLockReadOnly)) return p;
    p.width = texture->GetWidth();
    p.height = texture->GetHeight();
    for (std::uint32_t y = 0; y < p.height; ++y)
        p.argb.insert(p.argb.end(), pixels + std::size_t(y) * row,
                      pixels + std::size_t(y) * row + p.width);
    texture->Unlock();
    return p;
}

// Takes one drawing through three stages: read back from the texture, saved and loaded as PNG,
// then compared with the stored reference. Sampled pixels are checked first, so a drawing error
// shows before the file is involved.
TEST_F(Targets, TextureDrawnIntoReadBackAndSavedAsPng) {
    VR50::TTextureHandle target = VR50::TTexture::Create(32, 32, true, VR50::kTextureRenderTarget);
    ASSERT_TRUE(target);
    DrawIntoTarget(target);
    // The screen is the target again, and viewports clamp to it.
    EXPECT_EQ(impl_->GetTargetRect(), VR50::TRect(0, 0, kWidth, kHeight));
    EXPECT_EQ(impl_->GetViewport(), VR50::TRect(0, 0, kWidth, kHeight));
    EXPECT_TRUE(impl_->IsRenderingToScreen());

    Pixels p = LockPixels(target);
    ASSERT_EQ(p.width, 32u);
    EXPECT_EQ(p.At(2, 2), 0xFFFF0000u);
    EXPECT_EQ(p.At(30, 2), 0xFF00FF00u);
    EXPECT_EQ(p.At(2, 30), 0xFF0000FFu);
    EXPECT_EQ(p.At(16, 16), 0x80402010u);  // replace with no texture: the vertex alpha

    const std::string path = TempPath("target.png");
    // The fifth argument is the row length in bytes: 32 pixels of 4 bytes each, or 128.
    ASSERT_TRUE(VR50::SavePngImage(("::" + path).c_str(), 1.0f, 32, 32, 32 * 4, p.argb.data()));
    std::uint8_t* loaded = nullptr;
    int w = 0, h = 0;
    bool alpha = false;
    ASSERT_TRUE(VR50::LoadPngImage(("::" + path).c_str(), loaded, w, h, alpha));
    Pixels back;
    back.width = std::uint32_t(w);
    back.height = std::uint32_t(h);
    // The loader hands back a byte buffer that holds w * h four-byte pixels. They are copied out
    // before FreePngImage releases it.
    back.argb.assign(reinterpret_cast<std::uint32_t*>(loaded),
                     reinterpret_cast<std::uint32_t*>(loaded) + w * h);
    VR50::FreePngImage(loaded);
    ::unlink(path.c_str());
    // PNG is lossless, so every pixel must match exactly, the translucent centre's alpha included.
    EXPECT_EQ(back.argb, p.argb);
    ExpectMatchesReference(back, "render_target");
}

// Neither a managed texture nor a null handle can become the target, and a refusal must leave the
// screen as the target.
TEST_F(Targets, PlainTexturesAreRefusedSilently) {
    VR50::TTextureHandle plain = VR50::TTexture::Create(32, 32, true, VR50::kTextureManaged);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(impl_->SetRenderTarget(plain));
    EXPECT_FALSE(impl_->SetRenderTarget(nullptr));
    EXPECT_TRUE(impl_->IsRenderingToScreen());
}

// A capture texture serves one frame: EndScene copies the frame into it and then drops the handle.
// The second frame at the end shows that the copy isn't repeated.
TEST_F(Targets, CaptureFillsTheTextureOnceAndForgetsIt) {
    VR50::TTextureHandle target = VR50::TTexture::Create(32, 32, true, VR50::kTextureRenderTarget);
    VR50::TTextureHandle capture =
        VR50::TTexture::Create(kWidth, kHeight, true, VR50::kTextureManaged);
    ASSERT_TRUE(target && capture);
    DrawIntoTarget(target);

    // The screen: a background and the render target drawn on it, scaled up twice.
    ASSERT_TRUE(impl_->BeginScene());
    impl_->SetViewport(0, 0, kWidth, kHeight);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF303030u, 1.0f, 0);
    Request2d();
    // These two calls override what Request2d has just set, so they have to follow it.
    impl_->SetBlendMode(0);
    impl_->SetTexture(target);
    // Texture coordinates run from 0 to 1 over 64 pixels, so each texel of the 32-pixel target
    // covers 2 by 2 screen pixels.
    DrawQuad(0, 0, 64, 64, 0xFFFFFFFFu);
    // Has to be set before EndScene, which makes the copy.
    impl_->SetCaptureTexture(capture);
    impl_->EndScene(1);
    EXPECT_EQ(impl_->GetCaptureTexture(), nullptr);
    Pixels screen = ReadTarget(device_);
    Pixels captured = LockPixels(capture);
    // Sizes are compared first because the loop below indexes both arrays with the same i.
    ASSERT_EQ(captured.argb.size(), screen.argb.size());
    for (std::size_t i = 0; i < screen.argb.size(); ++i) {
        // The back buffer's alpha is not captured: frames are opaque.
        ASSERT_EQ(captured.argb[i] & 0x00FFFFFFu, screen.argb[i] & 0x00FFFFFFu) << i;
    }
    ExpectMatchesReference(screen, "captured_frame");

    const std::string path = TempPath("capture.png");
    EXPECT_TRUE(VR50::SavePngImage(("::" + path).c_str(), 1.0f, kWidth, kHeight, kWidth * 4,
                                   captured.argb.data()));
    ::unlink(path.c_str());

    // A second frame copies nothing.
    ASSERT_TRUE(impl_->BeginScene());
    // A colour unlike the first frame's, so that an unwanted second copy would change the captured
    // pixels.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    impl_->EndScene(1);
    EXPECT_EQ(LockPixels(capture).argb, captured.argb);
}

// The texture is 128 by 128 and the frame 64 by 64, so only 4096 of its 16384 pixels may be
// written. Copying by the texture's size instead would read past the frame.
TEST_F(Targets, ACaptureLargerThanTheFrameTakesOnlyTheFrame) {
    VR50::TTextureHandle capture =
        VR50::TTexture::Create(2 * kWidth, 2 * kHeight, true, VR50::kTextureManaged);
    ASSERT_TRUE(capture);
    ASSERT_TRUE(impl_->BeginScene());
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF306090u, 1.0f, 0);
    impl_->SetCaptureTexture(capture);
    impl_->EndScene(1);
    const Pixels captured = LockPixels(capture);
    ASSERT_EQ(captured.width, 2u * kWidth);
    // The frame lands in the top-left corner; past its edges nothing is read from it.
    int inFrame = 0;
    // Inside the frame alpha is masked off, but outside the whole pixel must be 0, alpha included.
    int outside = 0;
    for (std::uint32_t y = 0; y < captured.height; ++y) {
        for (std::uint32_t x = 0; x < captured.width; ++x) {
            const bool frame = x < std::uint32_t(kWidth) && y < std::uint32_t(kHeight);
            const std::uint32_t rgb = captured.At(x, y) & 0x00FFFFFFu;
            if (frame) inFrame += rgb == 0x306090u ? 1 : 0;
            if (!frame) outside += captured.At(x, y) != 0u ? 1 : 0;
        }
    }
    EXPECT_EQ(inFrame, kWidth * kHeight);
    EXPECT_EQ(outside, 0);
}

TEST_F(Targets, DeviceLossRecreatesTargetsAndReportsLostResetReady) {
    VR50::TTextureHandle target = VR50::TTexture::Create(32, 32, true, VR50::kTextureRenderTarget);
    ASSERT_TRUE(target);
    DrawIntoTarget(target);
    // The platform releases device resources when the device is lost and restores them at the
    // reset. The texture storage declines to restore while the framework's lost flag is still
    // up (it is, inside the reset callback), so the restore runs once the reset is done.
    onLost_ = [target] { target->ReleaseResources(); };
    // Creating the device has already logged events, so only those added after this point are
    // compared.
    const size_t before = impl_->GetDeviceEvents().size();
    // The loss is simulated first, and the framework's next frame carries the device through the
    // reset. By the time that call returns, lost, reset and ready must all have been reported.
    dxut::DXUTSimulateDeviceLoss();
    dxut::DXUTRender3DEnvironment();
    target->RestoreResources();
    const std::vector<int>& events = impl_->GetDeviceEvents();
    // An ASSERT, because the iterator arithmetic below needs at least before entries in the list.
    ASSERT_EQ(events.size(), before + 3);
    EXPECT_EQ(std::vector<int>(events.begin() + long(before), events.end()),
              (std::vector<int>{VR50::kDeviceLost, VR50::kDeviceReset, VR50::kDeviceReady}));
    EXPECT_FALSE(impl_->IsLoaderPaused());
    EXPECT_EQ(impl_->GetAppliedState().blendMode, -1);  // nothing is assumed after a reset

    // The pointer is fetched anew, so that DrawIntoTarget doesn't clear through a stale device.
    device_ = dxut::DXUTGetD3D9Device();
    ASSERT_NE(device_, nullptr);
    DrawIntoTarget(target);
    Pixels p = LockPixels(target);
    ASSERT_EQ(p.width, 32u);
    EXPECT_EQ(p.At(30, 30), 0xFFFFFFFFu);
    // The same drawing must match the same reference image as before the loss, which shows that
    // the restored texture is fully usable.
    ExpectMatchesReference(p, "render_target");
    // The hook holds its own handle to the texture. Clearing it keeps the teardown from calling it
    // and lets the texture go before the renderer does.
    onLost_ = nullptr;
}

// A scene that meets a lost device stops drawing only until the device is reset.
class LostScene : public ImplTest {
protected:
    // Lets the base fixture build everything, then shuts the framework down and starts it again
    // with hooks that put a LosingDevice around the real one. The renderer object stays the same
    // throughout.
    void SetUp() override {
        ImplTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be checked here.
        ASSERT_FALSE(HasFatalFailure());
        // Wrap the layer's device so that BeginScene can report the loss.
        dxut::DeviceHooks hooks;
        hooks.object = [] { return Direct3DCreate9(D3D_SDK_VERSION); };
        // Captures the fixture, so these hooks must be gone before it is destroyed; the base
        // TearDown replaces them with empty ones.
        hooks.create = [this](const dxut::DXUTDeviceSettings& s) -> IDirect3DDevice9* {
            // Copied because CreateDevice takes a pointer it can write through, while the settings
            // are const.
            D3DPRESENT_PARAMETERS pp = s.d3d9.pp;
            IDirect3DDevice9* inner = nullptr;
            if (FAILED(Direct3DCreate9(D3D_SDK_VERSION)
                           ->CreateDevice(s.d3d9.AdapterOrdinal, s.d3d9.DeviceType,
                                          pp.hDeviceWindow, s.d3d9.BehaviorFlags, &pp, &inner)))
                return nullptr;
            losing_ = new LosingDevice(inner);
            return losing_;
        };
        hooks.reset = [](IDirect3DDevice9* device, const dxut::DXUTDeviceSettings& s) {
            D3DPRESENT_PARAMETERS pp = s.d3d9.pp;
            return device && SUCCEEDED(device->Reset(&pp));
        };
        // The framework ends the device's life through this hook, so losing_ and device_ are
        // borrowed pointers.
        hooks.destroy = [](IDirect3DDevice9* device) {
            if (device) device->Release();
        };
        // The old device goes before the hooks change, so it isn't destroyed through hooks that
        // didn't create it. The new hooks must be in place before the device is created below.
        dxut::DXUTShutdown(0);
        dxut::DXUTSetDeviceHooks(hooks);
        ASSERT_EQ(dxut::DXUTInit(false, false, nullptr, true), win32::S_OK);
        ASSERT_EQ(dxut::DXUTCreateWindow("lost scene"), win32::S_OK);
        dxut::DXUTDeviceSettings ds;
        ds.d3d9.pp.BackBufferWidth = kWidth;
        ds.d3d9.pp.BackBufferHeight = kHeight;
        ASSERT_EQ(dxut::DXUTCreateDeviceFromSettings(&ds), win32::S_OK);
        // Only the create hook sets losing_, so this also proves that the hook was used.
        ASSERT_NE(losing_, nullptr);
        device_ = losing_;
    }
    LosingDevice* losing_ = nullptr;
};

TEST_F(LostScene, ResetClearsTheLostFlag) {
    ASSERT_TRUE(impl_->BeginScene());
    impl_->EndScene(1);
    losing_->SetLoseScenes(true);
    EXPECT_FALSE(impl_->BeginScene());
    EXPECT_FALSE(impl_->IsDeviceReady());
    losing_->SetLoseScenes(false);
    EXPECT_FALSE(impl_->BeginScene());  // still lost: nothing has reset the device
    // Sent by hand, in the order the framework reports them, because no real reset happens in this
    // test.
    impl_->OnDeviceEvent(VR50::kDeviceLost);
    impl_->OnDeviceEvent(VR50::kDeviceReset);
    impl_->OnDeviceEvent(VR50::kDeviceReady);
    EXPECT_TRUE(impl_->IsDeviceReady());
    EXPECT_TRUE(impl_->BeginScene());
    impl_->EndScene(1);
}

// With scenes failing, SetRenderTarget fails too and has to undo its switch: the target flag,
// rectangle, viewport and the device's own surface must all be the screen's again.
TEST_F(LostScene, ATargetWhoseSceneIsLostLeavesTheScreenTheTarget) {
    VR50::TTextureHandle target = VR50::TTexture::Create(32, 32, true, VR50::kTextureRenderTarget);
    ASSERT_TRUE(target);
    losing_->SetLoseScenes(true);
    EXPECT_FALSE(impl_->SetRenderTarget(target));
    EXPECT_TRUE(impl_->IsRenderingToScreen());
    EXPECT_EQ(impl_->GetTargetRect(), VR50::TRect(0, 0, kWidth, kHeight));
    EXPECT_EQ(impl_->GetViewport(), VR50::TRect(0, 0, kWidth, kHeight));
    // The device draws into the back buffer again, not into the texture.
    IDirect3DSurface9* current = nullptr;
    IDirect3DSurface9* back = nullptr;
    // Both getters add a reference to the surface they return, so each pointer is released below
    // even though they are equal.
    ASSERT_EQ(device_->GetRenderTarget(0, &current), D3D_OK);
    ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    EXPECT_EQ(current, back);
    current->Release();
    back->Release();
}

}  // namespace
}  // namespace render_impl_test
