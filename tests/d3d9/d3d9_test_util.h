// Helpers of the device tests: a device on a real GL context (SDL's offscreen driver) made
// through the framework layer, pixel read-back, and reference images kept as PNG files.
// VR50_UPDATE_REFERENCES=1 rewrites the references from the current output.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES
#endif
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "support/DeviceBackend.h"

namespace d3d9test {

using namespace d3d9;

struct Pixels {
    UINT width = 0;
    UINT height = 0;
    std::vector<std::uint32_t> argb;
    std::uint32_t At(UINT x, UINT y) const { return argb[std::size_t(y) * width + x]; }
};

inline int Channel(std::uint32_t c, int shift) {
    return int((c >> shift) & 0xFF);
}

// Largest per-channel difference of two colours.
inline int ColorDistance(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int s = 0; s < 32; s += 8) d = std::max(d, std::abs(Channel(a, s) - Channel(b, s)));
    return d;
}

// ---- PNG files
// -------------------------------------------------------------------------------------
inline bool WritePng(const std::string& path, const Pixels& p) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, p.width, p.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(std::size_t(p.width) * 4);
    for (UINT y = 0; y < p.height; ++y) {
        for (UINT x = 0; x < p.width; ++x) {
            std::uint32_t c = p.At(x, y);
            row[x * 4 + 0] = png_byte(Channel(c, 16));
            row[x * 4 + 1] = png_byte(Channel(c, 8));
            row[x * 4 + 2] = png_byte(Channel(c, 0));
            row[x * 4 + 3] = png_byte(Channel(c, 24));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

inline bool ReadPng(const std::string& path, Pixels* p) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_BGRA;  // little-endian words 0xAARRGGBB
    p->width = image.width;
    p->height = image.height;
    p->argb.assign(std::size_t(image.width) * image.height, 0);
    bool ok = png_image_finish_read(&image, nullptr, p->argb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// Compares with tests/d3d9/reference/<name>.png: at most `tolerance` per channel, and at most
// `badPixels` pixels beyond it (rasterisers may differ on an edge pixel).
inline void ExpectMatchesReference(const Pixels& actual, const std::string& name, int tolerance = 3,
                                   int badPixels = 0) {
    std::string path = std::string(VR50_TEST_DIR) + "/reference/" + name + ".png";
    const char* update = std::getenv("VR50_UPDATE_REFERENCES");
    if (update && std::strcmp(update, "1") == 0) {
        ASSERT_TRUE(WritePng(path, actual)) << path;
        return;
    }
    Pixels expected;
    ASSERT_TRUE(ReadPng(path, &expected)) << "missing reference " << path;
    ASSERT_EQ(expected.width, actual.width);
    ASSERT_EQ(expected.height, actual.height);
    int bad = 0;
    int worst = 0;
    for (std::size_t i = 0; i < actual.argb.size(); ++i) {
        int d = ColorDistance(actual.argb[i], expected.argb[i]);
        worst = std::max(worst, d);
        if (d > tolerance) ++bad;
    }
    if (bad > badPixels) {
        std::string out = ::testing::TempDir() + name + ".actual.png";
        WritePng(out, actual);
        // The output file stays on the machine that ran the test: the mean colours say in the
        // log whether the picture was missing, covered or only shifted.
        const auto mean = [](const Pixels& p) {
            double sum[4] = {0, 0, 0, 0};
            for (std::uint32_t c : p.argb)
                for (int k = 0; k < 4; ++k) sum[k] += Channel(c, 24 - 8 * k);
            char text[48];
            const double n = p.argb.empty() ? 1.0 : double(p.argb.size());
            std::snprintf(text, sizeof text, "argb(%.0f,%.0f,%.0f,%.0f)", sum[0] / n, sum[1] / n,
                          sum[2] / n, sum[3] / n);
            return std::string(text);
        };
        ADD_FAILURE() << name << ": " << bad << " pixels differ (worst " << worst
                      << "); mean colour " << mean(actual) << ", the reference's " << mean(expected)
                      << "; output written to " << out;
    }
}

// ---- vertices
// --------------------------------------------------------------------------------------
struct TVertex {  // pre-transformed: x, y, z, rhw, colour, u, v
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kTVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct CVertex {  // untransformed: x, y, z, colour, u, v
    float x, y, z;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kCVertexFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct NVertex {  // lit: x, y, z, normal, u, v
    float x, y, z, nx, ny, nz, u, v;
};
constexpr DWORD kNVertexFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// A pixel-aligned quad covering [x0, x1) x [y0, y1) as a triangle fan.
inline void Quad(float x0, float y0, float x1, float y1, D3DCOLOR c, TVertex out[4]) {
    out[0] = {x0, y0, 0.0f, 1.0f, c, 0.0f, 0.0f};
    out[1] = {x1, y0, 0.0f, 1.0f, c, 1.0f, 0.0f};
    out[2] = {x1, y1, 0.0f, 1.0f, c, 1.0f, 1.0f};
    out[3] = {x0, y1, 0.0f, 1.0f, c, 0.0f, 1.0f};
}

inline HRESULT DrawQuad(IDirect3DDevice9* d, float x0, float y0, float x1, float y1, D3DCOLOR c) {
    TVertex v[4];
    // Direct3D 9 fills pixels whose centres (integers) lie inside, so a quad covering pixels
    // [x0, x1) runs from x0 - 0.5 to x1 - 0.5.
    Quad(x0 - 0.5f, y0 - 0.5f, x1 - 0.5f, y1 - 0.5f, c, v);
    d->SetFVF(kTVertexFvf);
    return d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(TVertex));
}

// Reads the current render target 0 through a system-memory copy.
inline Pixels ReadTarget(IDirect3DDevice9* d) {
    Pixels p;
    IDirect3DSurface9* target = nullptr;
    if (FAILED(d->GetRenderTarget(0, &target))) return p;
    D3DSURFACE_DESC desc;
    target->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    if (SUCCEEDED(d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                 D3DPOOL_SYSTEMMEM, &copy, nullptr))) {
        if (SUCCEEDED(d->GetRenderTargetData(target, copy))) {
            D3DLOCKED_RECT lr;
            if (SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
                p.width = desc.Width;
                p.height = desc.Height;
                p.argb.resize(std::size_t(p.width) * p.height);
                for (UINT y = 0; y < p.height; ++y) {
                    std::memcpy(&p.argb[std::size_t(y) * p.width],
                                static_cast<const char*>(lr.pBits) + std::size_t(y) * lr.Pitch,
                                p.width * 4);
                }
                copy->UnlockRect();
            }
        }
        copy->Release();
    }
    target->Release();
    return p;
}

// A device made by the framework on an offscreen SDL window, with the layer's hooks.
class DeviceTest : public ::testing::Test {
protected:
    static constexpr UINT kWidth = 64;
    static constexpr UINT kHeight = 64;

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_TRUE(win32::SelectBackend(Backend()));
        VR50::test::UseDeviceBackend("");
        dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
        InstallDeviceHooks();
        ASSERT_EQ(dxut::DXUTInit(false, false, nullptr, true), win32::S_OK);
        ASSERT_EQ(dxut::DXUTCreateWindow("device test"), win32::S_OK);
        dxut::DXUTDeviceSettings ds;
        ds.d3d9.pp.Windowed = 1;
        ds.d3d9.pp.BackBufferWidth = kWidth;
        ds.d3d9.pp.BackBufferHeight = kHeight;
        ASSERT_EQ(dxut::DXUTCreateDeviceFromSettings(&ds), win32::S_OK);
        device_ = dxut::DXUTGetD3D9Device();
        ASSERT_NE(device_, nullptr);
    }
    void TearDown() override {
        // Every GL call the layer made on this thread was valid.
        if (std::strcmp(Backend(), "sdl") == 0) {
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
        dxut::DXUTShutdown(0);
        dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
        win32::ShutdownBackend();
    }
    virtual const char* Backend() const { return "sdl"; }

    // Untextured, unlit, no depth, no culling: the 2D set-up the tests start from.
    void Plain2d() {
        device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device_->SetRenderState(D3DRS_LIGHTING, 0);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->SetTexture(0, nullptr);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }

    IDirect3DDevice9* device_ = nullptr;
};

}  // namespace d3d9test
