// Shared set-up of the texture tests: a Direct3D-shaped device made through the framework layer
// (the recording null backend by default, a real GL context under SDL's offscreen driver on
// request), an asset manager with its loader thread, a log file and a scratch folder for images
// written by the tests. Image files are named by raw engine paths ("::/abs/path").
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/assets/AssetManager.h"
#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "core/image/ImageCodec.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/texture/Texture.h"
#include "platform/texture/TextureSurface.h"
#include "support/DeviceBackend.h"
#include "support/Waiting.h"

namespace texture_test {

// The image codecs' own fixtures.
inline std::string CodecFixture(const std::string& name) {
    return std::string("::") + VR50_TEST_DIR + "/../image/fixtures/codecs/" + name;
}

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB words
    uint32_t At(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// Decodes an image file the way textures do, for comparisons.
inline Image DecodePng(const std::string& path) {
    Image image;
    uint8_t* pixels = nullptr;
    int w = 0;
    int h = 0;
    bool alpha = false;
    if (!VR50::LoadPngImage(path.c_str(), pixels, w, h, alpha)) return image;
    image.width = uint32_t(w);
    image.height = uint32_t(h);
    const uint32_t* words = reinterpret_cast<const uint32_t*>(pixels);
    image.pixels.assign(words, words + size_t(w) * size_t(h));
    VR50::FreePngImage(pixels);
    return image;
}

// The texture's image as read through a read-only lock.
inline Image ReadTexture(const VR50::TTextureHandle& texture) {
    Image image;
    uint32_t* pixels = nullptr;
    uint32_t rowLength = 0;
    if (!texture || !texture->Lock(&pixels, &rowLength, VR50::kLockReadOnly)) return image;
    image.width = texture->GetWidth();
    image.height = texture->GetHeight();
    image.pixels.resize(size_t(image.width) * image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            image.pixels[size_t(y) * image.width + x] = pixels[size_t(y) * rowLength + x];
        }
    }
    texture->Unlock();
    return image;
}

// Writes every pixel of a texture through a read-write lock.
inline bool FillTexture(const VR50::TTextureHandle& texture,
                        uint32_t (*colour)(uint32_t x, uint32_t y)) {
    uint32_t* pixels = nullptr;
    uint32_t rowLength = 0;
    if (!texture->Lock(&pixels, &rowLength, VR50::kLockReadWrite)) return false;
    for (uint32_t y = 0; y < texture->GetHeight(); ++y) {
        for (uint32_t x = 0; x < texture->GetWidth(); ++x) {
            pixels[size_t(y) * rowLength + x] = colour(x, y);
        }
    }
    texture->Unlock();
    return true;
}

inline uint32_t Pattern(uint32_t x, uint32_t y) {
    return 0xFF000000u | ((x * 37u) & 0xFFu) << 16 | ((y * 53u) & 0xFFu) << 8 | ((x ^ y) & 0xFFu);
}

class TextureTest : public ::testing::Test {
protected:
    virtual const char* WindowBackend() const { return "null"; }

    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        std::string pattern = ::testing::TempDir() + "vr50_texture_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        VR50::ClearPathTable();
        VR50::SetSpecialFolders(VR50::str(root_.c_str()), VR50::str(""), VR50::str(""));
        VR50::OpenLogFile(root_.c_str());
        ASSERT_TRUE(win32::SelectBackend(WindowBackend()));
        VR50::test::UseDeviceBackend("");
        dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
        d3d9::InstallDeviceHooks();
        ASSERT_EQ(dxut::DXUTInit(false, false, nullptr, true), win32::S_OK);
        ASSERT_EQ(dxut::DXUTCreateWindow("texture test"), win32::S_OK);
        dxut::DXUTDeviceSettings ds;
        ds.d3d9.pp.Windowed = 1;
        ds.d3d9.pp.BackBufferWidth = 64;
        ds.d3d9.pp.BackBufferHeight = 64;
        ASSERT_EQ(dxut::DXUTCreateDeviceFromSettings(&ds), win32::S_OK);
        device_ = dxut::DXUTGetD3D9Device();
        ASSERT_NE(device_, nullptr);
        VR50::RegisterTextureAssetFactory();
        manager_ = std::make_unique<VR50::TAssetManager>();
        manager_->FlushLoader();
    }

    void TearDown() override {
        manager_.reset();
        dxut::DXUTShutdown(0);
        dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
        win32::ShutdownBackend();
        VR50::TTexture::SetNoFlipCenter(false);
        VR50::ClearSettings();
        VR50::OpenLogFile(nullptr);
        VR50::ClearPathTable();
        VR50::SetSpecialFolders(VR50::str(""), VR50::str(""), VR50::str(""));
        std::string rm = "rm -rf '" + root_ + "'";
        (void)std::system(rm.c_str());
    }

    // Engine path of a file in the scratch folder (which serves as "user:").
    static std::string Scratch(const std::string& name) { return "user:" + name; }

    // Writes a PNG of the image into the scratch folder; answers its engine path.
    std::string WritePng(const std::string& name, const Image& image) const {
        const std::string path = Scratch(name);
        EXPECT_TRUE(VR50::SavePngImage(path.c_str(), 1.0f, int(image.width), int(image.height),
                                       int(image.width * 4), image.pixels.data()));
        return path;
    }
    std::string WriteJpeg(const std::string& name, const Image& image) const {
        const std::string path = Scratch(name);
        EXPECT_TRUE(VR50::SaveJpegImage(path.c_str(), 1.0f, int(image.width), int(image.height),
                                        int(image.width * 4), image.pixels.data()));
        return path;
    }

    std::string LogText() const {
        std::ifstream in(root_ + "/logfile.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool LogHas(const std::string& text) const { return LogText().find(text) != std::string::npos; }

    // Waits until the texture has left the "not loaded" state.
    static bool WaitLoaded(const VR50::TTextureHandle& texture) {
        (void)test_support::WaitUntil(
            [&] { return texture->GetLoadState() != VR50::TAsset::kNotLoaded; });
        return texture->GetLoadState() != VR50::TAsset::kNotLoaded;
    }

    static Image MakeImage(uint32_t w, uint32_t h, uint32_t (*colour)(uint32_t, uint32_t)) {
        Image image;
        image.width = w;
        image.height = h;
        image.pixels.resize(size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) image.pixels[size_t(y) * w + x] = colour(x, y);
        return image;
    }

    std::string root_;
    d3d9::IDirect3DDevice9* device_ = nullptr;
    std::unique_ptr<VR50::TAssetManager> manager_;
};

}  // namespace texture_test
