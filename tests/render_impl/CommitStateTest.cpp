// The requested/applied records and the value caches: what reaches the device, and when.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "RenderImplTestUtil.h"
#include "core/assets/AssetLoader.h"
#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/image/ImageCodec.h"
#include "platform/texture/Texture.h"
#include "platform/texture/TextureProxy.h"
#include "platform/texture/TextureSurface.h"

namespace render_impl_test {
namespace {

using VR50::TLight;
using VR50::TMaterial;

class Commit : public ImplTest {
protected:
    // No test of this fixture looks at a rendered picture: they read the recorded device calls,
    // the requested and applied records, and texture memory.
    const char* DeviceBackend() const override { return "null"; }

    // A full 2D request, as the default 2D effect makes it.
    void Request2d() {
        // These calls only fill in the requested record; the device hears of them at CommitState.
        // Every group of state is given a value, so that the first commit has something to send
        // for each.
        impl_->SetColorWrite(true);
        impl_->SetAlphaWrite(true);
        impl_->SetAddressModes(0, 0, 0);
        impl_->SetBlendMode(0);
        impl_->SetAlphaRef(1);
        impl_->SetFilter(1);
        impl_->SetDepthTest(false);
        impl_->SetDepthWrite(false);
        impl_->SetCullMode(1);
        impl_->SetTexture(nullptr);
        impl_->SetShadingModel(2);
        impl_->SetAmbientColor(VR50::TColorF(0.1f, 0.2f, 0.3f, 1.0f));
        TMaterial m;
        m.diffuse = VR50::TColorF(1, 1, 1, 1);
        impl_->SetMaterial(m);
        // A default light is an enabled one, which is why the first commit is expected to contain
        // a SetLight call.
        impl_->SetLight(0, TLight());
    }
};

TEST_F(Commit, SendsOnlyDifferencesAndEverythingAfterAReset) {
    Request2d();
    auto first = Record([&] { impl_->CommitState(); });
    EXPECT_TRUE(SentRenderState(first, D3DRS_AMBIENT));
    EXPECT_TRUE(SentRenderState(first, D3DRS_SHADEMODE, D3DSHADE_GOURAUD));
    EXPECT_TRUE(SentRenderState(first, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA));
    EXPECT_TRUE(SentRenderState(first, D3DRS_ALPHATESTENABLE, 1));
    EXPECT_TRUE(SentRenderState(first, D3DRS_CULLMODE, D3DCULL_NONE));
    EXPECT_TRUE(SentRenderState(first, D3DRS_ZENABLE, 0));
    EXPECT_EQ(CountCalls(first, "SetMaterial"), 1);
    EXPECT_EQ(CountCalls(first, "SetLight"), 1);
    EXPECT_GE(CountCalls(first, "SetSamplerState"), 3);

    // Nothing changed: nothing but the repeated unbinding of an empty texture.
    auto second = Record([&] { impl_->CommitState(); });
    // The request names no texture, and unbinding is the one thing a commit repeats without a
    // change. Any other call here would mean that a field was not copied to the applied record.
    for (const RecordedCall& c : second) EXPECT_EQ(c.name, "SetTexture") << c.name;

    // One field changed: only its states (the stage-0 set-up is already cached).
    impl_->SetCullMode(3);
    // The count of exactly one SetRenderState shows that cull mode 3 sends its own state and drags
    // no neighbouring state along.
    auto third = Record([&] { impl_->CommitState(); });
    EXPECT_TRUE(SentRenderState(third, D3DRS_CULLMODE, D3DCULL_CCW));
    EXPECT_EQ(CountCalls(third, "SetMaterial"), 0);
    EXPECT_EQ(CountCalls(third, "SetLight"), 0);
    EXPECT_EQ(CountCalls(third, "SetSamplerState"), 0);
    EXPECT_EQ(CountCalls(third, "SetTextureStageState"), 0);
    EXPECT_EQ(CountCalls(third, "SetRenderState"), 1);

    // After a device reset the device is assumed to know nothing.
    impl_->OnDeviceEvent(VR50::kDeviceReset);
    impl_->OnDeviceEvent(VR50::kDeviceReady);
    auto after = Record([&] { impl_->CommitState(); });
    for (const auto& [name, count] : std::vector<std::pair<std::string, int>>{
             {"SetMaterial", 1}, {"SetLight", 1}, {"SetTexture", 1}}) {
        EXPECT_EQ(CountCalls(after, name), count) << name;
    }
    EXPECT_TRUE(SentRenderState(after, D3DRS_CULLMODE, D3DCULL_CCW));
    EXPECT_TRUE(SentRenderState(after, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA));
    // The stage set-up goes through value caches of its own, so this state is sent again only if
    // the reset emptied those as well as the applied record.
    EXPECT_TRUE(SentRenderState(after, D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu));
    EXPECT_TRUE(SentRenderState(after, D3DRS_ZWRITEENABLE, 0));
    EXPECT_TRUE(SentRenderState(after, D3DRS_AMBIENT));
}

TEST_F(Commit, ValueCachesDropRepeatsUntilReset) {
    // These setters reach the device at once, with no commit. Lighting goes 0, 0, 1: the repeat is
    // dropped and the change is sent, which makes two calls. The stage and sampler pairs are plain
    // repeats and make one call each.
    auto calls = Record([&] {
        impl_->SetRenderState(D3DRS_LIGHTING, 0);
        impl_->SetRenderState(D3DRS_LIGHTING, 0);
        impl_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        impl_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        impl_->SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        impl_->SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        impl_->SetRenderState(D3DRS_LIGHTING, 1);
    });
    EXPECT_EQ(CountCalls(calls, "SetRenderState"), 2);
    EXPECT_EQ(CountCalls(calls, "SetTextureStageState"), 1);
    EXPECT_EQ(CountCalls(calls, "SetSamplerState"), 1);

    impl_->OnDeviceEvent(VR50::kDeviceReset);
    // Lighting was last sent as 1, so the same value would be dropped here if the reset had not
    // cleared the cache.
    calls = Record([&] { impl_->SetRenderState(D3DRS_LIGHTING, 1); });
    EXPECT_EQ(CountCalls(calls, "SetRenderState"), 1);
}

TEST_F(Commit, BlendModeSixOnAnOrdinaryAdapterSeparatesAlpha) {
    // The expectations below hold for an adapter that is neither of these two, so the test states
    // that condition first.
    EXPECT_FALSE(impl_->AdapterIsMirage3());
    EXPECT_FALSE(impl_->AdapterIsRadeon9600XT());
    impl_->SetColorWrite(true);
    impl_->SetAlphaWrite(true);
    impl_->SetBlendMode(6);
    auto calls = Record([&] { impl_->CommitState(); });
    EXPECT_TRUE(SentRenderState(calls, D3DRS_SEPARATEALPHABLENDENABLE, 1));
    // One and one make the alpha values add up, for example 0.25 in the target and 0.5 drawn give
    // 0.75, while the colour is still weighted by the source alpha.
    EXPECT_TRUE(SentRenderState(calls, D3DRS_SRCBLENDALPHA, D3DBLEND_ONE));
    EXPECT_TRUE(SentRenderState(calls, D3DRS_DESTBLENDALPHA, D3DBLEND_ONE));
    EXPECT_TRUE(SentRenderState(calls, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA));
}

TEST_F(Commit, UnknownBlendModeKeepsTheAlphaPairAndCountsAsApplied) {
    impl_->SetColorWrite(true);
    // With alpha writing off, the alpha pair becomes zero and one: the drawn alpha counts for
    // nothing and the target keeps its own.
    impl_->SetAlphaWrite(false);
    impl_->SetBlendMode(7);
    auto calls = Record([&] { impl_->CommitState(); });
    EXPECT_TRUE(SentRenderState(calls, D3DRS_SRCBLENDALPHA, D3DBLEND_ZERO));
    EXPECT_TRUE(SentRenderState(calls, D3DRS_DESTBLENDALPHA, D3DBLEND_ONE));
    EXPECT_FALSE(SentRenderState(calls, D3DRS_SRCBLEND));
    // The mode is recorded as applied although no colour blend was sent for it, so asking for 7
    // again is not a difference for the next commit.
    EXPECT_EQ(impl_->GetAppliedState().blendMode, 7);
}

TEST_F(Commit, LightsGrowWithDefaultsAndDisabledLightsSwitchOff) {
    TLight light;
    light.enabled = false;
    // Setting index 5 in an empty list makes it six long; entries 0 to 4 are filled with default
    // lights.
    impl_->SetLight(5, light);
    ASSERT_EQ(impl_->GetRequestedState().lights.size(), 6u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(impl_->GetRequestedState().lights[i], TLight());
    auto calls = Record([&] { impl_->CommitState(); });
    // The five default lights are enabled and sent in full. Light 5 is disabled, so it gets no
    // SetLight call, only a single LightEnable with 0.
    EXPECT_EQ(CountCalls(calls, "SetLight"), 5);
    int disabled = 0;
    for (const RecordedCall& c : calls)
        if (c.name == "LightEnable" && c.args[0] == 5 && c.args[1] == 0) ++disabled;
    EXPECT_EQ(disabled, 1);
}

TEST_F(Commit, ProxiesOfTheBoundTextureDoNotRebind) {
    VR50::TTextureHandle t1 = VR50::TTexture::Create(16, 16, true, VR50::kTextureManaged);
    VR50::TTextureHandle t2 = VR50::TTexture::Create(16, 16, true, VR50::kTextureManaged);
    ASSERT_TRUE(t1 && t2);
    auto p1 = VR50::TProxyTexture::Create("proxy one", VR50::TRect(0, 0, 8, 8), t2, false);
    auto p2 = VR50::TProxyTexture::Create("proxy two", VR50::TRect(8, 8, 16, 16), t2, false);
    ASSERT_TRUE(p1 && p2);
    // Another texture is bound and committed first, so that the change to p1 is a real one and
    // must cause a bind.
    impl_->SetTexture(t1);
    impl_->CommitState();
    auto calls = Record([&] {
        impl_->SetTexture(p1);
        impl_->CommitState();
        impl_->SetTexture(p2);
        impl_->CommitState();
    });
    // Committing p1 binds t2. Committing p2 finds t2 already bound and sends nothing, so two
    // commits make one call.
    EXPECT_EQ(CountCalls(calls, "SetTexture"), 1);
    EXPECT_EQ(impl_->GetAppliedState().boundTexture, t2);
}

TEST_F(Commit, TwoLossesPauseTheLoaderOnceUntilTheReset) {
    // The loader is not handed to the implementation; existing is enough for the device events to
    // find and pause it.
    VR50::TLoader loader;
    impl_->OnDeviceEvent(VR50::kDeviceLost);
    impl_->OnDeviceEvent(VR50::kDeviceLost);
    EXPECT_TRUE(impl_->IsLoaderPaused());
    EXPECT_FALSE(loader.IsLoadingEnabled());
    EXPECT_TRUE(loader.GetWorkLock().IsHeldByCurrentThread());
    // The count must be one after two losses: the reset gives the lock back once, so a second
    // acquisition would keep the loader's work lock held for good.
    EXPECT_EQ(loader.GetWorkLock().GetLockCount(), 1);
    impl_->OnDeviceEvent(VR50::kDeviceReset);
    impl_->OnDeviceEvent(VR50::kDeviceReady);
    EXPECT_FALSE(impl_->IsLoaderPaused());
    EXPECT_TRUE(loader.IsLoadingEnabled());
    EXPECT_FALSE(loader.GetWorkLock().IsHeldByCurrentThread());
}

TEST_F(Commit, NormalizationCubeMapFollowsTheDevice) {
    // The pointer is good only until the device is lost; after a reset the cube has to be asked
    // for again, as the end of this test does.
    IDirect3DCubeTexture9* cube = impl_->GetNormalizationCubeMap();
    ASSERT_NE(cube, nullptr);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(cube->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 128u);
    struct Case {
        D3DCUBEMAP_FACES face;
        int x, y;
        std::uint32_t rgb;
    };
    // The components sit as x in red, y in green and z in blue. A component of 1 / sqrt(3) = 0.577
    // gives 0.577 * 127 + 127 = 200.3, cut to 0xC8, and -0.577 gives 53.7, cut to 0x35.
    const Case cases[] = {
        {D3DCUBEMAP_FACE_POSITIVE_X, 0, 0, 0xC8C8C8u},      // (1, 1, 1) normalised
        {D3DCUBEMAP_FACE_NEGATIVE_Z, 127, 127, 0x353535u},  // (-1, -1, -1) normalised
        {D3DCUBEMAP_FACE_POSITIVE_Y, 0, 127, 0x35C8C8u},    // (-1, 1, 1)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(cube->LockRect(c.face, 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Pitch is in bytes, so the row is found through a char pointer before the texels are read
        // as 32-bit values.
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            static_cast<const char*>(locked.pBits) + c.y * locked.Pitch);
        // The top byte is masked out, as only the direction in the three colour bytes is compared
        // here; the image file below is checked with its 0xFF.
        EXPECT_EQ(row[c.x] & 0x00FFFFFFu, c.rgb);
        cube->UnlockRect(c.face, 0);
    }
    // The same texels are registered as image files.
    std::uint8_t* pixels = nullptr;
    int w = 0, h = 0;
    bool alpha = false;
    ASSERT_TRUE(VR50::LoadPngImage("normalize_negz.png", pixels, w, h, alpha));
    EXPECT_EQ(w, 128);
    EXPECT_FALSE(alpha);
    // The image is packed without padding, 128 pixels to a row, so this index is the last pixel:
    // the same texel as the negative Z case above.
    EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(pixels)[127 * 128 + 127], 0xFF353535u);
    VR50::FreePngImage(pixels);

    // The loss must drop the cube, and the getter then answers null instead of making a new one
    // while the device is away.
    impl_->OnDeviceEvent(VR50::kDeviceLost);
    EXPECT_EQ(impl_->GetNormalizationCubeMap(), nullptr);
    impl_->OnDeviceEvent(VR50::kDeviceReset);
    impl_->OnDeviceEvent(VR50::kDeviceReady);
    EXPECT_NE(impl_->GetNormalizationCubeMap(), nullptr);
}

// A run that never asks for the cube (the game's) has it neither made nor filled; its image
// files are there from the device's readiness on, as before.
TEST_F(Commit, NormalizationCubeMapIsMadeAtItsFirstRequest) {
    EXPECT_TRUE(VR50::FileExists("normalize_posx.png"));
    const d3d9::TextureCopyBytes before = d3d9::TextureCopies(device_);
    ASSERT_NE(impl_->GetNormalizationCubeMap(), nullptr);
    const d3d9::TextureCopyBytes after = d3d9::TextureCopies(device_);
    // Six faces of 128 x 128 texels at four bytes each are 393216 bytes, so the first request
    // fills the cube exactly once.
    EXPECT_EQ(after.pixels - before.pixels, std::size_t(6 * 128 * 128 * 4));
    // Later requests return the same object instead of building another.
    EXPECT_EQ(impl_->GetNormalizationCubeMap(), impl_->GetNormalizationCubeMap());
}

TEST_F(Commit, EmptyTextureUnbindsAtEveryCommit) {
    impl_->SetTexture(nullptr);
    // The second round is the telling one: the request has not changed since the first commit, and
    // the unbinding is still sent.
    for (int i = 0; i < 2; ++i) {
        auto calls = Record([&] { impl_->CommitState(); });
        ASSERT_EQ(CountCalls(calls, "SetTexture"), 1);
        for (const RecordedCall& c : calls) {
            if (c.name == "SetTexture") {
                EXPECT_EQ(c.args[1], 0u);
            }
        }
    }
    // A null pointer passed to SetTexture is kept in the records as the shared null texture, so
    // the comparison is with that object.
    EXPECT_EQ(impl_->GetAppliedState().texture, VR50::GetNullTexture());
    EXPECT_EQ(impl_->GetAppliedState().boundTexture, VR50::GetNullTexture());
}

TEST_F(Commit, CursorTakesTheTexturesFirstLevel) {
    VR50::TTextureHandle cursor = VR50::TTexture::Create(32, 32, true, VR50::kTextureManaged);
    ASSERT_TRUE(cursor);
    auto calls = Record([&] {
        // The hot spot (3, 4) comes out as the first two arguments of SetCursorProperties.
        impl_->SetCursor(cursor, 3, 4);
        (void)impl_->SetCursorPosition(-1, 10);  // -1 leaves the device cursor where it is
    });
    ASSERT_EQ(CountCalls(calls, "SetCursorProperties"), 1);
    for (const RecordedCall& c : calls) {
        if (c.name == "SetCursorProperties") {
            EXPECT_EQ(c.args[0], 3u);
            EXPECT_EQ(c.args[1], 4u);
        }
    }
    EXPECT_EQ(CountCalls(calls, "SetCursorPosition"), 0);
}

// A cursor is loaded only when it is not: a texture made in memory has no file to load again.
TEST_F(Commit, SettingACursorAgainKeepsItsTexture) {
    VR50::TTextureHandle cursor = VR50::TTexture::Create(32, 32, true, VR50::kTextureManaged);
    ASSERT_TRUE(cursor);
    uint32_t* pixels = nullptr;
    uint32_t row = 0;
    ASSERT_TRUE(cursor->Lock(&pixels, &row, VR50::kLockWriteOnly));
    // The marker pixel exists only in memory, so it would be lost if setting the cursor loaded the
    // texture anew.
    pixels[0] = 0xFF123456u;
    cursor->Unlock();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto calls = Record([&] { impl_->SetCursor(cursor, 1, 2); });
        // Setting the cursor is not cached: each of the three calls reaches the device, even with
        // the same texture and hot spot.
        EXPECT_EQ(CountCalls(calls, "SetCursorProperties"), 1);
        EXPECT_EQ(cursor->GetLoadState(), VR50::TAsset::kLoaded);
    }
    ASSERT_TRUE(cursor->Lock(&pixels, &row, VR50::kLockReadOnly));
    EXPECT_EQ(pixels[0], 0xFF123456u);
    cursor->Unlock();
}

// The log lines that failures and refusals leave, word for word.
TEST_F(Commit, MessagesReachTheLog) {
    // mkdtemp writes the unique name over the six X characters, which is why the string is not
    // const and is passed through data().
    std::string folder = ::testing::TempDir() + "render_impl_log_XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    VR50::OpenLogFile(folder.c_str());
    impl_->SetBlendMode(0x2A);
    impl_->CommitState();
    impl_->SetOption("failure", "texture:create");
    impl_->SetOption("other", "ignored");
    impl_->SetCursor(VR50::GetNullTexture(), 0, 0);
    // Only the null pointer is recorded here: it must stop before any device call is made.
    auto calls = Record([&] { impl_->SetCursor(nullptr, 1, 1); });
    EXPECT_TRUE(calls.empty());
    // The GL device keeps no managed-pool statistics: the path of a runtime without them.
    impl_->EnableResourceStats(true);
    impl_->LogResourceStats();
    // The log file is closed before it is read back, so that everything written is on disk.
    VR50::OpenLogFile(nullptr);
    std::ifstream in(folder + "/logfile.txt");
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    // The texts begin at the colon, so whatever the log puts in front of a message plays no part.
    // The blend mode 0x2A is expected in hexadecimal, as 2a.
    for (const char* line : {": Unknown blendMode 2a\n", ": DirectX Failure: texture:create\n",
                             ": ERROR setting cursor: Cursor surface null.\n",
                             ": Error creating D3DQUERYTYPE_RESOURCEMANAGER query: This requires "
                             "that you're running the debug DX libs.\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    }
    EXPECT_EQ(log.find("ignored"), std::string::npos);
    EXPECT_EQ(log.find("This frame:"), std::string::npos);
    // The file has to go first, since rmdir removes only an empty folder.
    std::remove((folder + "/logfile.txt").c_str());
    ::rmdir(folder.c_str());
}

TEST(RenderImplQueries, GfxNullFollowsTheShutdownSetting) {
    // Without a renderer the question is answered from the framework's Direct3D object.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_TRUE(win32::SelectBackend("sdl"));
    {
        // The inner scope destroys the implementation before the backend is shut down below.
        TRendererImpl impl;
        // The expected answer is worked out from the same Direct3D object at run time, so the
        // check holds whether or not the machine provides one.
        EXPECT_EQ(impl.GetInfo("gfxnull"), VR50::str(dxut::DXUTGetD3D9Object() ? "0" : "1"));
        // From here on the setting decides: the answer must be "1" even if a Direct3D object
        // exists.
        VR50::SetSetting("shutdown", "1");
        EXPECT_EQ(impl.GetInfo("gfxnull"), VR50::str("1"));
        EXPECT_EQ(impl.GetInfo("width"), VR50::str(""));
    }
    win32::ShutdownBackend();
    // Settings are shared by the whole process, so "shutdown" would otherwise stay in force for
    // later tests.
    VR50::ClearSettings();
}

}  // namespace
}  // namespace render_impl_test
