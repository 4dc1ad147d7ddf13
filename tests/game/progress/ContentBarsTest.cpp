// The game's own bar pictures from the built asset tree, drawn as the game draws them on the
// offscreen GL driver: the end-of-level token tube filling upward, at four values, over the lawn.
// Compared with reference/token_tube.png (VR50_UPDATE_REFERENCES=1 rewrites it).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/assets/AssetManager.h"
#include "core/assets/RendererData.h"
#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "d3d9/d3d9_test_util.h"
#include "game/entity/KEntityUpdate.h"
#include "game/hud/KProgressBar.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/texture/D3DTextureData.h"
#include "support/GlRenderer.h"

namespace {

using namespace VR50;

constexpr int kWidth = 290;
constexpr int kHeight = 280;
constexpr uint32_t kLawn = 0xFF8CC259u;

class ContentBars : public ::testing::Test {
protected:
    void SetUp() override {
        ClearPathTable();
        SetAssetsFolder(str(BLOOMRALLY_ASSETS_DIR));
        ScanFolder(str(BLOOMRALLY_ASSETS_DIR), str(""));
        device_ = test::OpenGlRenderer("content bars", kWidth, kHeight, [] {
            ASSERT_TRUE(
                TDxTextureData::ChooseFormats(0, d3d9::D3DDEVTYPE_HAL, d3d9::D3DFMT_X8R8G8B8));
        });
        ASSERT_NE(device_, nullptr);
        renderer_ = TRenderer::Instance();
        RegisterTextureAssetFactory();
        manager_ = std::make_unique<TAssetManager>();
        library_ = KGameLibrary::getInstance();
        library_->loadAssetList("assets.csv", "");
        for (const char* name : {"misc/progresstokens/1", "misc/progresstokens/2"}) {
            const TTextureHandle texture = GetAssetTexture(name);
            ASSERT_TRUE(texture) << name;
            for (int i = 0; i < 2000 && texture->GetLoadState() == TAsset::kNotLoaded; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ASSERT_EQ(texture->GetLoadState(), TAsset::kLoaded) << name;
        }
    }

    void TearDown() override {
        library_.reset();
        KGameLibrary::releaseInstance();
        manager_.reset();
        TRenderer::DestroyInstance();
        (void)TDxTextureData::ChooseFormats(nullptr, 0, d3d9::D3DDEVTYPE_HAL,
                                            d3d9::D3DFMT_X8R8G8B8);
        d3d9::SetForcedBackend("");
        dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
        win32::ShutdownBackend();
        ClearSettings();
        ClearPathTable();
    }

    d3d9test::Pixels DrawFrame(const std::shared_ptr<KEntityDisplay>& tree) {
        d3d9test::Pixels pixels;
        if (!renderer_->BeginDraw()) {
            ADD_FAILURE() << "BeginDraw refused";
            return pixels;
        }
        device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, kLawn, 1.0f, 0);
        if (renderer_->Begin2d()) {
            tree->draw(1.0f);
            renderer_->End2d();
        }
        renderer_->GetData()->FlushDrawCache();
        pixels = d3d9test::ReadTarget(device_);
        renderer_->EndDraw(1);
        return pixels;
    }

    d3d9::IDirect3DDevice9* device_ = nullptr;
    TRenderer* renderer_ = nullptr;
    std::unique_ptr<TAssetManager> manager_;
    std::shared_ptr<KGameLibrary> library_;
};

TEST_F(ContentBars, TheTokenTubeFillsUpward) {
    auto root = std::make_shared<KEntityUpdate>();
    // The tube as the end-of-level screen makes it: vertical and reversed before attaching.
    const float values[] = {0.0f, 0.25f, 0.7f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        auto tube =
            std::make_shared<KProgressBar>("misc/progresstokens/1", "misc/progresstokens/2");
        tube->setVertical(true);
        tube->setReversed(true);
        tube->attachSprites();
        tube->setValue(values[i], true);
        tube->setPositionXY(10 + 70 * i, 20);
        root->addChild(tube, 0);
    }
    root->savePreviousPosition();

    const d3d9test::Pixels drawn = DrawFrame(root);
    ASSERT_EQ(drawn.width, uint32_t(kWidth));
    d3d9test::ExpectMatchesReference(drawn, "token_tube", 6, 20);
    // The quarter-full tube: lilac in its lowest quarter of the groove, the empty violet above.
    const uint32_t lilac = drawn.At(80 + 26, 20 + 215);
    const uint32_t dusk = drawn.At(80 + 26, 20 + 120);
    EXPECT_GT(d3d9test::Channel(lilac, 16), 0x80);
    EXPECT_LT(d3d9test::Channel(dusk, 16), 0x60);
}

}  // namespace
