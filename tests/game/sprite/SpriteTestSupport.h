// Game sprites on the GL device (SDL's offscreen driver): a temporary assets folder filled at
// test time (PNG images through the engine's writer, frame-map XML), the asset manager with the
// texture loader, the text renderer, and frames drawn from an entity tree and read back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/assets/AssetManager.h"
#include "core/assets/RendererData.h"
#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "core/image/ImageCodec.h"
#include "d3d9/d3d9_test_util.h"
#include "game/entity/KEntityDisplay.h"
#include "game/sprite/GameDeviceSupport.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/KResourceBuildingRegistry.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/text/GlyphCache.h"
#include "platform/text/TextRenderer.h"
#include "platform/texture/D3DTextureData.h"
#include "platform/texture/Texture.h"
#include "support/GlRenderer.h"
#include "support/Waiting.h"

namespace sprite_test {

using namespace VR50;

constexpr uint32_t kBackground = 0xFF202020u;

// The drawing half of the fixtures below: a width x height GL device with the asset manager and
// the text renderer over the assets folder set before, and frames read back.
class GameFrameTest : public ::testing::Test {
protected:
    void OpenFrame(const char* title, int width, int height, uint32_t background) {
        background_ = background;
        device_ = game_device::Open(title, width, height);
        ASSERT_NE(device_, nullptr);
        renderer_ = TRenderer::Instance();
        manager_ = std::make_unique<TAssetManager>();
        TTextRenderer::Install();
    }

    void CloseFrame() {
        KGameLibrary::releaseInstance();
        KResourceBuildingRegistry::destroy();
        TTextRenderer::Uninstall();
        manager_.reset();
        game_device::Close();
    }

    static bool WaitLoaded(const TTextureHandle& texture) {
        if (!texture) return false;
        (void)test_support::WaitUntil(
            [&] { return texture->GetLoadState() != TAsset::kNotLoaded; });
        return texture->GetLoadState() == TAsset::kLoaded;
    }

    // One frame of the tree at interpolation factor t, read back before the frame ends.
    d3d9test::Pixels DrawFrame(const std::shared_ptr<KEntityDisplay>& tree, float t = 1.0f) {
        return game_device::DrawTree(device_, tree, background_, t);
    }

    static int CountDifferent(const d3d9test::Pixels& a, const d3d9test::Pixels& b, int tolerance) {
        int n = 0;
        for (size_t i = 0; i < a.argb.size() && i < b.argb.size(); ++i) {
            n += d3d9test::ColorDistance(a.argb[i], b.argb[i]) > tolerance ? 1 : 0;
        }
        return n;
    }

    TRenderer* renderer_ = nullptr;
    d3d9::IDirect3DDevice9* device_ = nullptr;
    std::unique_ptr<TAssetManager> manager_;
    uint32_t background_ = kBackground;
};

// Fixture files written at test time into a temporary assets folder.
class GameSpriteTest : public GameFrameTest {
protected:
    static constexpr int kWidth = 128;
    static constexpr int kHeight = 96;

    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "vr50_gamesprite_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        OpenLogFile(root_.c_str());
        ClearPathTable();
        // Fixtures are written as user files (the file layer writes nowhere else) and read as
        // assets from the same folder.
        SetSpecialFolders(str(root_.c_str()), str(""), str(""));
        SetAssetsFolder(str(root_.c_str()));
        OpenFrame("game sprite test", kWidth, kHeight, kBackground);
        if (manager_) manager_->FlushLoader();
    }

    void TearDown() override {
        CloseFrame();
        OpenLogFile(nullptr);
        ClearSettings();
        ClearPathTable();
        if (!std::getenv("VR50_KEEP_TEST_FILES")) {
            std::string rm = "rm -rf '" + root_ + "'";
            (void)std::system(rm.c_str());
        }
    }

    // Writes an RGBA PNG below the assets folder; colour(x, y) answers 0xAARRGGBB.
    void WritePng(const std::string& name, int w, int h,
                  const std::function<uint32_t(int, int)>& colour) {
        // The writer takes the engine's own pixel words.
        std::vector<uint32_t> argb(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) argb[size_t(y) * size_t(w) + size_t(x)] = colour(x, y);
        }
        MakeFolders(name);
        ASSERT_TRUE(SavePngImage(("user:" + name).c_str(), 1.0f, w, h, w * 4, argb.data()));
    }

    void WriteText(const std::string& name, const std::string& text) {
        MakeFolders(name);
        std::ofstream out(root_ + "/" + name, std::ios::binary);
        out << text;
    }

    void MakeFolders(const std::string& name) {
        const size_t slash = name.rfind('/');
        if (slash == std::string::npos) return;
        std::string mk = "mkdir -p '" + root_ + "/" + name.substr(0, slash) + "'";
        ASSERT_EQ(std::system(mk.c_str()), 0);
    }

    // The path table learns the files written so far.
    void Scan() { ScanFolder(str(root_.c_str()), str("")); }

    std::string root_;
};

#ifdef BLOOMRALLY_ASSETS_DIR
// The game's built content with its asset library read from "assets.csv".
class GameContentTest : public GameFrameTest {
protected:
    void OpenContent(const char* title, int width, int height, uint32_t background) {
        ClearPathTable();
        SetAssetsFolder(str(BLOOMRALLY_ASSETS_DIR));
        ScanFolder(str(BLOOMRALLY_ASSETS_DIR), str(""));
        OpenFrame(title, width, height, background);
        if (!device_) return;
        library_ = KGameLibrary::getInstance();
        EXPECT_TRUE(library_->loadAssetList("assets.csv", ""));
    }

    void TearDown() override {
        library_.reset();
        CloseFrame();
        ClearSettings();
        ClearPathTable();
    }

    std::shared_ptr<KGameLibrary> library_;
};
#endif

}  // namespace sprite_test
