/*
 * Drives the Direct3D 9 device for the facade. Setters store wanted values in requested_, and each
 * draw calls CommitState, which compares them with applied_ and sends the differences; beneath
 * that, tables of the last value sent drop repeated device calls. Device events decide when
 * resources are released, when the background loader pauses and when both records are forgotten.
 * Render targets swap the device's surfaces and keep the screen's until RestoreScreenTarget. A
 * toon path with its own shader programs replaces the fixed pipeline for one shading model.
 */
#include "platform/render/RendererImpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include <png.h>

#include "core/assets/AssetLoader.h"
#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/app/MainLoop.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"
#include "platform/render/QuadBuilder.h"
#include "platform/render/Renderer.h"
#include "platform/texture/RenderTargetTexture.h"
#include "platform/texture/Texture.h"

namespace VR50 {

using namespace d3d9;
using win32::FALSE;
using win32::TRUE;

TRendererImpl* TRendererImpl::sInstance = nullptr;

namespace {

// Value caches: the last value sent for each state; every byte 0xCD means unknown.
constexpr int kCachedStages = 4;
// Only TRendererImpl::SetRenderState keeps this table true. States sent straight to the device,
// such as cull mode, depth, shade mode, fill mode and ambient, must not also be sent through that
// method, or the table would hold stale values and skip a call that is needed.
uint32_t gRenderStates[kRenderStateCount];
uint32_t gStageStates[kCachedStages * kStageStateCount];
uint32_t gSamplerStates[kCachedStages * kSamplerStateCount];

// The source name in the DirectX error lines.
constexpr const char* kSourceName = "rendererimpl";

// The DirectX error line, with the out-of-video-memory notice first.
void DxError(HRESULT hr, int line) {
    if (hr == D3DERR_OUTOFVIDEOMEMORY) {
        if (TPlatform* platform = TPlatform::Get()) platform->OnOutOfVideoMemory();
    }
    LogDxError(hr, kSourceName, line);
}
// The loop form makes the macro a single statement, so it works after an if without braces. The
// call is evaluated once, a failure is logged with the line of the use, and execution goes on: use
// it only where the code below can live with a failed call.
#define VR50_DX_CHECK(call)                      \
    do {                                         \
        const HRESULT hr_ = (call);              \
        if (FAILED(hr_)) DxError(hr_, __LINE__); \
    } while (0)

// Asked for afresh at each use, because the framework can destroy and make the device again. Null
// means there is none, so callers test it before use.
IDirect3DDevice9* Device() {
    return dxut::DXUTGetD3D9Device();
}

// Used in pairs for the alpha channel. With writing on, source one and destination zero store the
// new alpha; with it off, zero and one keep the alpha that is there.
DWORD BlendFactor(bool on) {
    return on ? D3DBLEND_ONE : D3DBLEND_ZERO;
}

D3DLIGHT9 ToDeviceLight(const TLight& l) {
    // The structure is not initialised, so each field has to be assigned below.
    D3DLIGHT9 d;
    switch (l.type) {
        case 0:
            d.Type = D3DLIGHT_DIRECTIONAL;
            break;
        case 1:
            d.Type = D3DLIGHT_POINT;
            break;
        case 2:
            d.Type = D3DLIGHT_SPOT;
            break;
        // Zero is not one of Direct3D's light types. If the device refuses such a light,
        // CommitState switches it off.
        default:
            d.Type = 0;
            break;
    }
    d.Diffuse = {l.diffuse.r, l.diffuse.g, l.diffuse.b, l.diffuse.a};
    d.Specular = {l.specular.r, l.specular.g, l.specular.b, l.specular.a};
    d.Ambient = {l.ambient.r, l.ambient.g, l.ambient.b, l.ambient.a};
    d.Position = {l.position.x, l.position.y, l.position.z};
    d.Direction = {l.direction.x, l.direction.y, l.direction.z};
    d.Range = l.range;
    d.Falloff = 1.0f;
    d.Attenuation0 = l.attenuation[0];
    d.Attenuation1 = l.attenuation[1];
    d.Attenuation2 = l.attenuation[2];
    d.Theta = l.theta;
    d.Phi = l.phi;
    return d;
}

D3DMATERIAL9 ToDeviceMaterial(const TMaterial& m) {
    D3DMATERIAL9 d;
    d.Diffuse = {m.diffuse.r, m.diffuse.g, m.diffuse.b, m.diffuse.a};
    d.Ambient = {m.ambient.r, m.ambient.g, m.ambient.b, m.ambient.a};
    d.Specular = {m.specular.r, m.specular.g, m.specular.b, m.specular.a};
    d.Emissive = {m.emissive.r, m.emissive.g, m.emissive.b, m.emissive.a};
    d.Power = m.power;
    return d;
}

// Elements are copied in place without transposing, as both sides keep the translation in the last
// row. Shader constants need the other order, and SetupToonShader transposes for them itself.
D3DMATRIX ToDeviceMatrix(const TMat4& m) {
    D3DMATRIX d;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) d.m[r][c] = m[r][c];
    return d;
}

TMat4 FromDeviceMatrix(const D3DMATRIX& d) {
    TMat4 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = d.m[r][c];
    return m;
}

// The flags must describe the same layout as the vertex data and as the stride from GetVertexSize.
// Types 1 to 3 carry a colour and no normal, which is why PrepareDraw turns lighting off for them;
// type 3 is already in screen space.
DWORD FvfOf(int vertexType) {
    switch (vertexType) {
        case 1:
        case 2:
            return D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
        case 3:
            return D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
        default:
            return D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
    }
}

// ---- the toon programs as shader tokens ----
constexpr DWORD kTemp = 0, kInput = 1, kConst = 2, kTex = 3, kRast = 4, kTexOut = 6;
// Packs a register as shader tokens want it: the low three bits of the type go to bits 28 to 30,
// the next two to bits 11 and 12, and the number to the low bits. Constant register 4 gives
// 0xA0000004.
constexpr DWORD Reg(DWORD type, DWORD n) {
    return 0x80000000u | ((type & 7u) << 28) | ((type & 0x18u) << 8) | n;
}
// The write mask sits in bits 16 to 19, so 0x7 writes x, y, z and 0x8 writes w. Bit 20 clamps the
// result to 0 to 1. Temporary 1 with mask 0x1 and the clamp is 0x80110001.
constexpr DWORD Dst(DWORD type, DWORD n, DWORD mask = 0xF, bool sat = false) {
    return Reg(type, n) | mask << 16 | (sat ? 1u << 20 : 0u);
}
// The swizzle has two bits for each component, x lowest. 0xE4 is 11 10 01 00 and reads x, y, z, w
// unchanged; 0xA4 is 10 10 01 00 and reads x, y, z, z; 0xFF repeats w.
constexpr DWORD Src(DWORD type, DWORD n, DWORD swizzle = 0xE4, DWORD mod = 0) {
    return Reg(type, n) | swizzle << 16 | mod << 24;
}
constexpr DWORD kOpMov = 1, kOpMul = 5, kOpRsq = 7, kOpDp3 = 8, kOpM4x4 = 20, kOpM3x3 = 23,
                kOpDcl = 31, kOpTexcrd = 64, kOpTexld = 66, kOpDef = 81;
// The phase token splits a ps_1_4 program in two. A texture read whose coordinates were computed
// must stand in the second part, as the shade lookup does.
constexpr DWORD kPhase = 0x0000FFFDu, kEnd = 0x0000FFFFu;
// The bx2 modifier reads a value v as 2 * (v - 0.5), which turns the cube map's 0 to 1 colours
// back into components from -1 to 1.
constexpr DWORD kSwizzleX = 0x00, kSwizzleW = 0xFF, kSwizzleXyz = 0xA4, kModBx2 = 4;
constexpr DWORD kFloat0 = 0x00000000u, kFloat1 = 0x3F800000u, kFloat075 = 0x3F400000u;

// vs_1_1: position to clip space, world normal (normalised) and the light directions out as
// texture coordinates 0 to 2, the vertex's own coordinate as 3.
// clang-format off
constexpr DWORD kToonVertexProgram[] = {
    0xFFFE0101u,
    kOpDcl, 0x80000000u | 0, Dst(kInput, 0),
    kOpDcl, 0x80000000u | 3, Dst(kInput, 1),
    kOpDcl, 0x80000000u | 5, Dst(kInput, 2),
    kOpM4x4, Dst(kRast, 0), Src(kInput, 0), Src(kConst, 0),
    kOpM3x3, Dst(kTemp, 1, 0x7), Src(kInput, 1), Src(kConst, 4),
    kOpDp3, Dst(kTemp, 1, 0x8), Src(kTemp, 1), Src(kTemp, 1),
    kOpRsq, Dst(kTemp, 1, 0x8), Src(kTemp, 1, kSwizzleW),
    kOpMul, Dst(kTemp, 1), Src(kTemp, 1), Src(kTemp, 1, kSwizzleW),
    kOpMov, Dst(kTexOut, 0), Src(kTemp, 1),
    kOpMov, Dst(kTexOut, 1), Src(kConst, 7),
    kOpMov, Dst(kTexOut, 2), Src(kConst, 8),
    kOpMov, Dst(kTexOut, 3), Src(kInput, 2),
    kEnd};
// clang-format on

// ps_1_4: clamped N.L per light (normal renormalised through the cube map on stage 0) picks the
// shade from stage 2; material x texture (stage 3) x shade x light colour, alpha 1.
// clang-format off
constexpr DWORD kToonPixelProgram[] = {
    0xFFFF0104u,
    kOpDef, Dst(kConst, 0), kFloat0, kFloat0, kFloat0, kFloat075,
    kOpDef, Dst(kConst, 1), kFloat0, kFloat0, kFloat0, kFloat1,
    kOpTexld, Dst(kTemp, 0), Src(kTex, 0),
    kOpTexcrd, Dst(kTemp, 4, 0x7), Src(kTex, 1, kSwizzleXyz),
    kOpTexcrd, Dst(kTemp, 5, 0x7), Src(kTex, 2, kSwizzleXyz),
    kOpDp3, Dst(kTemp, 1, 0x1, true), Src(kTemp, 4), Src(kTemp, 0, 0xE4, kModBx2),
    kOpDp3, Dst(kTemp, 1, 0x2, true), Src(kTemp, 5), Src(kTemp, 0, 0xE4, kModBx2),
    kOpMov, Dst(kTemp, 1, 0x4), Src(kConst, 1, kSwizzleX),
    kPhase,
    kOpTexld, Dst(kTemp, 2), Src(kTemp, 1),
    kOpTexld, Dst(kTemp, 3), Src(kTex, 3),
    kOpMul, Dst(kTemp, 0), Src(kConst, 2), Src(kTemp, 3),
    kOpMul, Dst(kTemp, 1, 0x7), Src(kTemp, 0), Src(kTemp, 2),
    kOpMov, Dst(kTemp, 0, 0x7), Src(kConst, 3),
    kOpMov, Dst(kTemp, 0, 0x8), Src(kConst, 1, kSwizzleW),
    kOpMul, Dst(kTemp, 0, 0x7), Src(kTemp, 0), Src(kTemp, 1),
    kEnd};
// clang-format on

// Texel (x, y) of a face of the normalisation cube: the unit vector through it, each component
// mapped to 127 * c + 127.
uint32_t NormalizeTexel(int face, int x, int y) {
    // Column 0 maps to -1 and column 127 to +1, and rows likewise; the divisor is the face's edge
    // less one.
    const float sc = 2.0f * (float(x) / 127.0f) - 1.0f;
    const float tc = 2.0f * (float(y) / 127.0f) - 1.0f;
    float v[3];
    // Each case builds the direction that Direct3D's cube map layout assigns to this texel, with
    // the face's own axis held at plus or minus one. A wrong sign would mirror that face and bend
    // the light across it.
    switch (face) {
        case D3DCUBEMAP_FACE_POSITIVE_X:
            v[0] = 1.0f, v[1] = -tc, v[2] = -sc;
            break;
        case D3DCUBEMAP_FACE_NEGATIVE_X:
            v[0] = -1.0f, v[1] = -tc, v[2] = sc;
            break;
        case D3DCUBEMAP_FACE_POSITIVE_Y:
            v[0] = sc, v[1] = 1.0f, v[2] = tc;
            break;
        case D3DCUBEMAP_FACE_NEGATIVE_Y:
            v[0] = sc, v[1] = -1.0f, v[2] = -tc;
            break;
        case D3DCUBEMAP_FACE_POSITIVE_Z:
            v[0] = sc, v[1] = -tc, v[2] = 1.0f;
            break;
        // Stands for the negative Z face.
        default:
            v[0] = -sc, v[1] = -tc, v[2] = -1.0f;
            break;
    }
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    uint32_t c[3];
    // Components run from 0 for -1 to 254 for +1, with 127 for zero. On the positive Z face, x 127
    // and y 0 give (1, 1, 1), normalised about 0.577 each, so each channel becomes 200 and the
    // texel 0xFFC8C8C8.
    for (int i = 0; i < 3; ++i) c[i] = uint32_t(int(127.0f * (v[i] / len) + 127.0f)) & 0xFFu;
    return 0xFF000000u | c[0] << 16 | c[1] << 8 | c[2];
}

// The six faces as 8-bit RGB PNG files, in the order they are registered.
constexpr int kNormalizeEdge = 128;
// The face number is stored because the table's order differs from Direct3D's, which starts with
// positive X and goes through the faces in pairs.
struct TNormalizeImage {
    const char* name;
    int face;
};
constexpr TNormalizeImage kNormalizeImages[6] = {
    {"normalize_negx.png", D3DCUBEMAP_FACE_NEGATIVE_X},
    {"normalize_negy.png", D3DCUBEMAP_FACE_NEGATIVE_Y},
    {"normalize_negz.png", D3DCUBEMAP_FACE_NEGATIVE_Z},
    {"normalize_posx.png", D3DCUBEMAP_FACE_POSITIVE_X},
    {"normalize_posy.png", D3DCUBEMAP_FACE_POSITIVE_Y},
    {"normalize_posz.png", D3DCUBEMAP_FACE_POSITIVE_Z},
};

void AppendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    // The io pointer is the vector that EncodeNormalizeFace gave to png_set_write_fn.
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// An empty function is needed: given none, libpng may use its own flush, which treats the io
// pointer as a FILE, and here it is a vector.
void FlushPngBytes(png_structp) {}

std::vector<uint8_t> EncodeNormalizeFace(int face) {
    std::vector<uint8_t> bytes;
    // Both vectors are made before setjmp. A libpng error jumps back there, and an object with a
    // destructor made after that point would be skipped without being destroyed.
    std::vector<png_byte> row(kNormalizeEdge * 3);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Reached a second time when libpng reports an error in any call below. The result is then
    // empty, and whatever was written so far is dropped.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::vector<uint8_t>();
    }
    png_set_write_fn(png, &bytes, &AppendPngBytes, &FlushPngBytes);
    // Made at every start and kept in memory, never written out: stored unfiltered and
    // uncompressed (48 KB a face), the encoding is little more than a copy.
    png_set_compression_level(png, 0);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, kNormalizeEdge, kNormalizeEdge, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kNormalizeEdge; ++y) {
        for (int x = 0; x < kNormalizeEdge; ++x) {
            const uint32_t texel = NormalizeTexel(face, x, y);
            // The texel is 0xAARRGGBB and the row wants red, green, blue, so the channels are
            // shifted out from the top and the alpha is left behind.
            row[x * 3 + 0] = png_byte(texel >> 16);
            row[x * 3 + 1] = png_byte(texel >> 8);
            row[x * 3 + 2] = png_byte(texel);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// The encoded image of face i of kNormalizeImages, made at the first open of its file; the
// bytes live as long as the process.
template <size_t i>
TMadeBytes MakeNormalizeImage() {
    // Each value of i has its own static, so each face is encoded once, and C++ guards that first
    // initialisation if two threads open the file together.
    static const std::vector<uint8_t> bytes = EncodeNormalizeFace(kNormalizeImages[i].face);
    // A failed encoding is passed on as a null pointer with size 0.
    return TMadeBytes{bytes.empty() ? nullptr : bytes.data(), uint32_t(bytes.size())};
}

// Registers the six images as memory files (again at every reset, as a reset may follow a
// clearing of the registry), encoded only when a file is opened: the game opens none.
void RegisterNormalizeImages() {
    // A template argument must be known when compiling, so the loop cannot use
    // MakeNormalizeImage<i> itself and needs this table. Entry i must stand in the same place as
    // its name in kNormalizeImages; the assertion checks only the lengths.
    constexpr TMadeBytes (*kMakers[])() = {&MakeNormalizeImage<0>, &MakeNormalizeImage<1>,
                                           &MakeNormalizeImage<2>, &MakeNormalizeImage<3>,
                                           &MakeNormalizeImage<4>, &MakeNormalizeImage<5>};
    static_assert(std::size(kMakers) == std::size(kNormalizeImages));
    for (size_t i = 0; i < std::size(kMakers); ++i)
        AddMemoryFileMadeOnOpen(kNormalizeImages[i].name, kMakers[i]);
}

}  // namespace

// Turns a vertex or index count into the primitive count Direct3D asks for. Six vertices make 2
// triangles as a list and 4 as a strip or fan; seven as a list still make 2, as the division drops
// the rest. A line strip needs at least one vertex and a triangle strip or fan at least two,
// because the subtraction is unsigned.
unsigned PrimitiveCount(int primitiveType, unsigned count) {
    switch (primitiveType) {
        case D3DPT_POINTLIST:
            return count;
        case D3DPT_LINELIST:
            return count / 2;
        case D3DPT_LINESTRIP:
            return count - 1;
        case D3DPT_TRIANGLELIST:
            return count / 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN:
            return count - 2;
        default:
            return count;
    }
}

// ---- life cycle ---------------------------------------------------------------------------------

TRendererImpl::TRendererImpl() {
    sInstance = this;
    // Static arrays start as zeros, and zero is a real value for many states. Left like that, the
    // first request to turn clipping off would be skipped although the device starts with clipping
    // on.
    ResetDeviceStateCaches();
    // The framework reads no switches of its own: the engine owns the command line.
    (void)dxut::DXUTInit(false, true, nullptr, true);
    d3d9::InstallDeviceHooks();
    // DXUT's arguments mean, in order: Alt+Enter toggles full screen, Escape quits, Pause stops
    // its time. Alt+Enter works unless the "nooshotkey" setting is on, and Escape is left to the
    // program.
    dxut::DXUTSetHotkeyHandling(!IsSettingOn("nooshotkey"), false, true);
}

TRendererImpl::~TRendererImpl() {
    // The query, surfaces and cube map belong to the device, so their references are given back
    // before the framework shuts it down. Each pointer is nulled, so a device event sent during
    // shutdown does not release it a second time.
    ReleaseResourceQuery();
    // Destroyed while the device was lost: without this the loader would stay switched off and its
    // work lock would stay held.
    if (loaderPaused_) {
        loaderPaused_ = false;
        ResumeLoader();
    }
    if (savedColor_) {
        savedColor_->Release();
        savedColor_ = nullptr;
    }
    if (savedDepth_) {
        savedDepth_->Release();
        savedDepth_ = nullptr;
    }
    if (normalizeCube_) {
        normalizeCube_->Release();
        normalizeCube_ = nullptr;
    }
    FrameworkShutdown(dxut::DXUTGetExitCode());
    if (sInstance == this) sInstance = nullptr;
}

void TRendererImpl::PauseLoader() {
    TLoader* loader = TLoader::Instance();
    // A loader that something else has already stopped is left alone.
    if (!loader || !loader->IsLoadingEnabled()) return;
    loader->SetLoadingEnabled(false);
    // Held until the device is back: the loader waits at its next unit of work.
    if (loader->GetWorkLock().Lock(-1)) workLockHeld_ = true;
}

void TRendererImpl::ResumeLoader() {
    TLoader* loader = TLoader::Instance();
    if (!loader || loader->IsLoadingEnabled()) return;
    loader->SetLoadingEnabled(true);
    // Unlocks only if PauseLoader really got the lock.
    if (workLockHeld_) {
        loader->GetWorkLock().Unlock();
        workLockHeld_ = false;
    }
}

void TRendererImpl::ReleaseResourceQuery() {
    if (resourceQuery_) {
        resourceQuery_->Release();
        resourceQuery_ = nullptr;
    }
}

void TRendererImpl::OnDeviceEvent(int code) {
    const int previous = lastDeviceEvent_;
    // Each code is appended, repeated ones included, and the list is not shortened here.
    deviceEvents_.push_back(code);
    if (code == kDeviceReset && loaderPaused_) {
        loaderPaused_ = false;
        ResumeLoader();
    }
    // Only a ready event that directly follows a reset registers the images.
    if (code == kDeviceReady && previous == kDeviceReset) RegisterNormalizeImages();
    if (code == kDeviceDestroyed) ReleaseResourceQuery();
    // A lost device may be reported many times. Only the first report pauses the loader, so one
    // reset is enough to wake it.
    if (code == kDeviceLost && previous != kDeviceLost) {
        ReleaseResourceQuery();
        if (!loaderPaused_) {
            PauseLoader();
            loaderPaused_ = true;
        }
    }
    // Stored before the branches below. Code they call that asks about the device's state then
    // sees the new event and not the one before.
    lastDeviceEvent_ = code;
    if (code == kDeviceReset) {
        // A reset device can draw again: one lost scene must not stop drawing for good.
        deviceLost_ = false;
        // Uses the whole target, since the reset also put the device's viewport back to its
        // default.
        SetViewport(0, 0, target_.Width(), target_.Height());
        if (IDirect3DDevice9* device = Device()) {
            // The lights requested so far are switched off on the device. Those wanted come back
            // at the next CommitState, once applied_ has been cleared.
            for (size_t i = 0; i < requested_.lights.size(); ++i) {
                VR50_DX_CHECK(device->LightEnable(DWORD(i), FALSE));
            }
        }
        // What was sent before the reset no longer holds. Both records must be forgotten together:
        // with only one cleared, the other could still suppress calls that are needed. The facade
        // then drops its own flags.
        applied_.Reset();
        ResetDeviceStateCaches();
        if (TRenderer* renderer = TRenderer::Existing()) renderer->OnDeviceReset();
    } else if (code != kDeviceReady) {
        // Direct3D refuses to reset a device while surfaces of its default pool are still
        // referenced, so the screen surface saved for a target block is let go here.
        if (savedColor_) {
            savedColor_->Release();
            savedColor_ = nullptr;
        }
        if ((code == kDeviceDestroyed || code == kDeviceLost) && normalizeCube_) {
            normalizeCube_->Release();
            normalizeCube_ = nullptr;
        }
    }
}

IDirect3DCubeTexture9* TRendererImpl::GetNormalizationCubeMap() {
    // Made at the first use after the device became ready, then kept until the device is lost or
    // destroyed. The result can be null, and the reference stays with this class: the caller must
    // not release it.
    if (!normalizeCube_ && lastDeviceEvent_ == kDeviceReady) MakeNormalizationCubeMap();
    return normalizeCube_;
}

void TRendererImpl::MakeNormalizationCubeMap() {
    IDirect3DDevice9* device = Device();
    if (!device) return;
    constexpr UINT kEdge = kNormalizeEdge;
    D3DFORMAT format = OpaqueTextureFormat();
    HRESULT hr =
        device->CreateCubeTexture(kEdge, 1, 0, format, D3DPOOL_MANAGED, &normalizeCube_, nullptr);
    if (FAILED(hr)) DxError(hr, __LINE__);
    if (!normalizeCube_) return;
    D3DSURFACE_DESC desc;
    // The description is needed because the format depends on the device, and
    // CopyPixelsToLockedSurface writes the texels in that format and row pitch.
    VR50_DX_CHECK(normalizeCube_->GetLevelDesc(0, &desc));
    // The faces are filled from the rule the registered images are made by, not read back
    // through the texture loader: the texels are the same, and no image is encoded for them.
    std::vector<uint32_t> texels(kEdge * kEdge);
    // The loop relies on the six face constants being consecutive, from positive X to negative Z.
    for (int face = D3DCUBEMAP_FACE_POSITIVE_X; face <= D3DCUBEMAP_FACE_NEGATIVE_Z; ++face) {
        for (int y = 0; y < int(kEdge); ++y)
            for (int x = 0; x < int(kEdge); ++x) texels[y * kEdge + x] = NormalizeTexel(face, x, y);
        D3DLOCKED_RECT locked;
        hr = normalizeCube_->LockRect(face, 0, &locked, nullptr, 0);
        if (FAILED(hr)) {
            DxError(hr, __LINE__);
            // A face that cannot be locked is left unfilled, and the others are still done.
            continue;
        }
        CopyPixelsToLockedSurface(locked, desc, kEdge, kEdge, false, texels.data());
        VR50_DX_CHECK(normalizeCube_->UnlockRect(face, 0));
    }
}

bool TRendererImpl::BeginScene() {
    IDirect3DDevice9* device = Device();
    if (!device || !IsDeviceReady()) return false;
    const HRESULT hr = device->BeginScene();
    if (SUCCEEDED(hr)) return true;
    if (hr == D3DERR_DEVICELOST) {
        WriteLogLine("TRenderer::BeginDraw: D3DERR_DEVICELOST on BeginScene");
        // Remembered so that drawing stops until the device is back; OnDeviceEvent clears it at
        // the reset.
        deviceLost_ = true;
        return false;
    }
    DxError(hr, __LINE__);
    return false;
}

bool TRendererImpl::Begin2d() {
    // The facade calls this only when the states are not already in force, and takes the answer as
    // the sign that a 2D block is open.
    SetRenderState(D3DRS_SPECULARENABLE, 0);
    SetRenderState(D3DRS_CLIPPING, 0);
    return true;
}

bool TRendererImpl::Begin3d() {
    SetRenderState(D3DRS_SPECULARENABLE, 1);
    SetRenderState(D3DRS_CLIPPING, 1);
    return true;
}

// ---- requested state ----------------------------------------------------------------------------

void TRendererImpl::SetAddressModes(int u, int v, int stage) {
    // A stage outside the range is ignored. Nothing reaches the device here; CommitState sends the
    // modes with the next draw.
    if (stage < 0 || stage >= TRenderStateCache::kStages) return;
    requested_.addressModes[stage].u = u;
    requested_.addressModes[stage].v = v;
}

void TRendererImpl::SetLight(unsigned index, const TLight& light) {
    // Setting light 3 first makes lights 0 to 2 as well, with default values, and CommitState
    // handles them like any other.
    if (requested_.lights.size() <= index) requested_.lights.resize(index + 1);
    requested_.lights[index] = light;
}

// ---- commit -------------------------------------------------------------------------------------

void TRendererImpl::ResetDeviceStateCaches() {
    // Needed whenever the device may have forgotten its states. Filling each byte with 0xCD makes
    // every entry 0xCDCDCDCD, which is meant to differ from whatever is set next.
    std::memset(gRenderStates, 0xCD, sizeof gRenderStates);
    std::memset(gStageStates, 0xCD, sizeof gStageStates);
    std::memset(gSamplerStates, 0xCD, sizeof gSamplerStates);
}

void TRendererImpl::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) {
    IDirect3DDevice9* device = Device();
    if (!device) return;
    // States outside the table are not remembered and go to the device at each call.
    if (state >= 0 && state < kRenderStateCount) {
        if (gRenderStates[state] == value) return;
        gRenderStates[state] = value;  // kept even when the device refuses it
    }
    VR50_DX_CHECK(device->SetRenderState(state, value));
}

void TRendererImpl::SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type,
                                         uint32_t value) {
    IDirect3DDevice9* device = Device();
    if (!device) return;
    if (stage < kCachedStages && type >= 0 && type < kStageStateCount) {
        // One flat array holds all stages: the entry for stage 2 lies two full rows of
        // kStageStateCount after the same entry for stage 0.
        uint32_t& cached = gStageStates[stage * kStageStateCount + type];
        if (cached == value) return;
        cached = value;
    }
    VR50_DX_CHECK(device->SetTextureStageState(stage, type, value));
}

void TRendererImpl::SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value) {
    IDirect3DDevice9* device = Device();
    if (!device) return;
    // Samplers past the cached four go to the device every time.
    if (sampler < kCachedStages && type >= 0 && type < kSamplerStateCount) {
        uint32_t& cached = gSamplerStates[sampler * kSamplerStateCount + type];
        if (cached == value) return;
        cached = value;
    }
    VR50_DX_CHECK(device->SetSamplerState(sampler, type, value));
}

void TRendererImpl::CommitState() {
    // While the device is not ready nothing is sent and applied_ stays as it was, so the
    // differences remain for a later commit.
    if (!IsDeviceReady()) return;
    IDirect3DDevice9* device = Device();
    if (!device) return;
    TRenderStateCache& r = requested_;
    TRenderStateCache& a = applied_;
    bool stage0Due = false;

    if (r.alphaWrite != a.alphaWrite) {
        a.alphaWrite = r.alphaWrite;
        // The blend factors depend on whether alpha and colour are written. -1 stands for no blend
        // mode, so the comparison further down fails and ApplyBlendMode runs with the new flags.
        // This must stay above that comparison.
        a.blendMode = -1;
    }
    if (r.ambientColor != a.ambientColor) {
        a.ambientColor = r.ambientColor;
        VR50_DX_CHECK(device->SetRenderState(D3DRS_AMBIENT, TColor(r.ambientColor).GetARGB()));
    }
    if (r.colorWrite != a.colorWrite) {
        a.colorWrite = r.colorWrite;
        a.blendMode = -1;
    }
    // applied_.texture remembers the handle asked for and boundTexture what the device holds. Two
    // proxies of one atlas differ in the first and agree in the second, so the device call is left
    // out.
    if (r.texture.get() != a.texture.get()) {
        a.texture = r.texture;
        if (!r.texture) {
            a.texture = GetNullTexture();
            a.boundTexture = GetNullTexture();
            VR50_DX_CHECK(device->SetTexture(0, nullptr));
        } else if (TTextureHandle real = ProxySourceTexture(r.texture)) {
            if (real.get() != a.boundTexture.get()) {
                a.boundTexture = real;
                VR50_DX_CHECK(device->SetTexture(0, DeviceTextureOf(GetTextureData(real))));
            }
        } else {
            a.boundTexture = r.texture;
            VR50_DX_CHECK(device->SetTexture(0, DeviceTextureOf(GetTextureData(r.texture))));
        }
        stage0Due = true;
    }
    if (r.shadingModel != a.shadingModel) {
        // Recorded only on success. After a failure the two records still differ, and the next
        // commit tries again; the other Apply calls here work the same way.
        if (ApplyShadingModel(r.shadingModel)) a.shadingModel = r.shadingModel;
        stage0Due = true;
    }
    if (r.blendMode != a.blendMode) {
        if (ApplyBlendMode(r.blendMode)) a.blendMode = r.blendMode;
        stage0Due = true;
    }
    if (r.alphaRef != a.alphaRef) {
        if (ApplyAlphaTest(uint8_t(r.alphaRef & 0xFFu))) a.alphaRef = r.alphaRef;
    }
    if (r.filter != a.filter) {
        if (ApplyFilter(r.filter)) a.filter = r.filter;
    }
    if (r.cullMode != a.cullMode) {
        if (ApplyCullMode(r.cullMode)) a.cullMode = r.cullMode;
    }
    for (int s = 0; s < TRenderStateCache::kStages; ++s) {
        if (r.addressModes[s].u != a.addressModes[s].u ||
            r.addressModes[s].v != a.addressModes[s].v) {
            (void)ApplyAddressModes();
            // One difference is enough, since ApplyAddressModes goes through all stages itself.
            break;
        }
    }
    // Runs after the blend mode is committed because it chooses the alpha source from
    // applied_.blendMode.
    if (stage0Due) ApplyStage0();
    if (r.depthTest != a.depthTest || r.depthWrite != a.depthWrite) {
        a.depthTest = r.depthTest;
        a.depthWrite = r.depthWrite;
        // Direct3D writes no depth while the depth buffer is off, so writing without testing also
        // turns it on and uses the comparison that lets everything pass. Test 0 and write 1 give
        // enable 1, write 1, always.
        VR50_DX_CHECK(device->SetRenderState(D3DRS_ZENABLE, (r.depthTest || r.depthWrite) ? 1 : 0));
        VR50_DX_CHECK(device->SetRenderState(D3DRS_ZWRITEENABLE, DWORD(r.depthWrite)));
        VR50_DX_CHECK(
            device->SetRenderState(D3DRS_ZFUNC, r.depthTest ? D3DCMP_LESSEQUAL : D3DCMP_ALWAYS));
    }
    if (a.lights.size() < r.lights.size()) {
        const size_t from = a.lights.size();
        a.lights.resize(r.lights.size());
        // An alpha of -1 marks the new slots as unlike a real light, so the loop below finds a
        // difference and sends each of them once, even one that has only default values.
        for (size_t i = from; i < a.lights.size(); ++i) a.lights[i].ambient.a = -1.0f;
    }
    for (size_t i = 0; i < r.lights.size(); ++i) {
        if (r.lights[i] == a.lights[i]) continue;
        // Recorded before the device is asked, so a light that the device refuses is not tried
        // again until it is changed or the device is reset.
        a.lights[i] = r.lights[i];
        const DWORD index = DWORD(i);
        if (!r.lights[i].enabled) {
            VR50_DX_CHECK(device->LightEnable(index, FALSE));
            continue;
        }
        const HRESULT hr = device->LightEnable(index, TRUE);
        if (FAILED(hr)) {
            // The remaining lights and the material still differ and go at the next commit.
            DxError(hr, __LINE__);
            return;
        }
        const D3DLIGHT9 light = ToDeviceLight(r.lights[i]);
        if (FAILED(device->SetLight(index, &light))) {
            // A light whose values the device refuses is switched off, or it would shine with the
            // values it had before.
            VR50_DX_CHECK(device->LightEnable(index, FALSE));
        }
    }
    if (r.material != a.material) {
        a.material = r.material;
        const D3DMATERIAL9 material = ToDeviceMaterial(r.material);
        VR50_DX_CHECK(device->SetMaterial(&material));
    }
}

bool TRendererImpl::ApplyShadingModel(int value) {
    IDirect3DDevice9* device = Device();
    if (!device) return false;
    // Models 3 and 4 need no shade mode: PrepareDraw handles them as the toon shader and as
    // wireframe. The answer is still true, so the model is recorded and PrepareDraw can see it.
    if (value != 1 && value != 2) return true;
    const HRESULT hr =
        device->SetRenderState(D3DRS_SHADEMODE, value == 1 ? D3DSHADE_FLAT : D3DSHADE_GOURAUD);
    if (FAILED(hr)) {
        DxError(hr, __LINE__);
        return false;
    }
    return true;
}

bool TRendererImpl::ApplyBlendMode(int mode) {
    if (!Device()) return false;
    // Read from applied_, where CommitState has already copied the requested flags before it calls
    // here.
    const bool w = applied_.alphaWrite == 1;
    const bool c = applied_.colorWrite == 1;
    auto alphaPair = [&](DWORD src, DWORD dst) {
        SetRenderState(D3DRS_SRCBLENDALPHA, src);
        SetRenderState(D3DRS_DESTBLENDALPHA, dst);
    };
    alphaPair(BlendFactor(w), BlendFactor(!w));
    if (!c) {
        SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
        alphaPair(BlendFactor(w), BlendFactor(!w));
        SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
        SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    }
    // With separate alpha blending off, one pair of factors serves both colour and alpha.
    auto plain = [&](DWORD src, DWORD dst) {
        SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0);
        SetRenderState(D3DRS_SRCBLEND, src);
        SetRenderState(D3DRS_DESTBLEND, dst);
        SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    };
    // In formulas: 0 is s * a + d * (1 - a), so colour 200 at alpha 0.25 over 100 gives 125. Mode
    // 1 does not blend, 2 adds s * a to d, 3 is d * (1 - s) and 4 is d * s.
    switch (mode) {
        case 0:
            plain(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
            break;
        case 1:
            SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0);
            SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
            break;
        case 2:
            plain(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
            break;
        case 3:
            plain(D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR);
            break;
        case 4:
            plain(D3DBLEND_ZERO, D3DBLEND_SRCCOLOR);
            break;
        case 5:
            // Replaces the colour outright, s * 1 + d * 0, while the alpha is replaced or kept
            // depending on the alpha write flag. FillRect uses this mode.
            SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
            SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
            alphaPair(BlendFactor(w), BlendFactor(!w));
            SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
            SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
            break;
        case 6:
            // These two adapters get plain addition with one factor pair for colour and alpha, and
            // no separate alpha blending.
            if (AdapterIsMirage3() || AdapterIsRadeon9600XT()) {
                plain(D3DBLEND_ONE, D3DBLEND_ONE);
            } else {
                SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
                // Colour blends as in mode 0, but alpha adds up: the destination's share stays at
                // one, so a texture drawn into gathers coverage. With source alpha 0.25 over 0.5
                // the result is 0.75.
                alphaPair(BlendFactor(w), D3DBLEND_ONE);
                SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
                SetRenderState(D3DRS_SRCBLEND, c ? D3DBLEND_SRCALPHA : D3DBLEND_ZERO);
                SetRenderState(D3DRS_DESTBLEND, c ? D3DBLEND_INVSRCALPHA : D3DBLEND_ONE);
            }
            break;
        default:
            // The device's states stay as they are, yet the mode counts as applied, so the message
            // comes once for each change and not with each draw.
            WriteLogLine(str("Unknown blendMode %x"), mode);
            break;
    }
    return true;
}

// Sets how the fixed pipeline mixes texture and vertex colour. At stage 0 "current" means the
// vertex's diffuse colour, so the colour is texture times vertex.
void TRendererImpl::ApplyStage0() {
    SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
    SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    switch (applied_.blendMode) {
        case 1:
        case 3:
            // The texture factor was set to white with alpha 1 above, so for these modes the alpha
            // comes out as 1 whatever the texture holds.
            SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
            SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            break;
        case 5:
            SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            break;
        default:
            SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            // The second alpha argument is not set here. Direct3D's default for it is "current",
            // so the product is texture alpha times vertex alpha.
            SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            break;
    }
}

bool TRendererImpl::ApplyAlphaTest(uint8_t ref) {
    if (!Device()) return false;
    // Zero would let every pixel pass, so the test is switched off instead. With a reference of 8,
    // alpha 7 is dropped and alpha 8 is kept.
    if (ref != 0) {
        SetRenderState(D3DRS_ALPHATESTENABLE, 1);
        SetRenderState(D3DRS_ALPHAREF, ref);
        SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    } else {
        SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    }
    return true;
}

bool TRendererImpl::ApplyFilter(int filter) {
    if (!Device()) return false;
    // 0 is point and 1 is linear sampling, for stage 0 only. Other values leave the sampler alone
    // but still count as applied.
    if (filter == 0 || filter == 1) {
        const DWORD f = filter == 0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
        SetSamplerState(0, D3DSAMP_MINFILTER, f);
        SetSamplerState(0, D3DSAMP_MAGFILTER, f);
        SetSamplerState(0, D3DSAMP_MIPFILTER, f);
    }
    return true;
}

bool TRendererImpl::ApplyCullMode(int mode) {
    IDirect3DDevice9* device = Device();
    if (!device) return false;
    // 2 removes clockwise faces, 3 counter-clockwise ones, and other values keep both sides. The
    // call goes straight to the device, so a refusal can be reported to CommitState and tried
    // again.
    DWORD cull = D3DCULL_NONE;
    if (mode == 2) cull = D3DCULL_CW;
    if (mode == 3) cull = D3DCULL_CCW;
    const HRESULT hr = device->SetRenderState(D3DRS_CULLMODE, cull);
    if (FAILED(hr)) {
        DxError(hr, __LINE__);
        return false;
    }
    return true;
}

bool TRendererImpl::ApplyAddressModes() {
    if (!Device()) return false;
    auto address = [](int v) {
        // 1 repeats the texture and 2 mirrors it. Anything else, including the 0 that Begin2d asks
        // for, clamps to the edge.
        return v == 1 ? D3DTADDRESS_WRAP : (v == 2 ? D3DTADDRESS_MIRROR : D3DTADDRESS_CLAMP);
    };
    for (int s = 0; s < TRenderStateCache::kStages; ++s) {
        auto& r = requested_.addressModes[s];
        auto& a = applied_.addressModes[s];
        if (r.u != a.u) {
            SetSamplerState(DWORD(s), D3DSAMP_ADDRESSU, address(r.u));
            a.u = r.u;
        }
        if (r.v != a.v) {
            SetSamplerState(DWORD(s), D3DSAMP_ADDRESSV, address(r.v));
            a.v = r.v;
        }
    }
    return true;
}

// ---- queries and options ------------------------------------------------------------------------

str TRendererImpl::GetInfo(const str& key) const {
    // "1" means there is no Direct3D object or the program is shutting down. A lost device still
    // answers "0", since its object exists. RendererHasNoDevice compares with this exact text.
    if (key == "gfxnull") {
        const bool none = dxut::DXUTGetD3D9Object() == nullptr || GetSetting("shutdown", "") == "1";
        return none ? str("1") : str("0");
    }
    return str("");
}

void TRendererImpl::SetOption(const str& key, const str& value) {
    if (key == "failure") WriteLogLine(str("DirectX Failure: %s"), value);
}

bool TRendererImpl::RequiresSquareTextures() const {
    IDirect3DDevice9* device = Device();
    D3DCAPS9 caps;
    // The capability structure is not initialised, so it may be read only after GetDeviceCaps
    // succeeded; the order of the conditions sees to that. With no device the answer is false.
    return device && SUCCEEDED(device->GetDeviceCaps(&caps)) &&
           (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
}

bool TRendererImpl::RequiresPow2Textures() const {
    IDirect3DDevice9* device = Device();
    D3DCAPS9 caps;
    return device && SUCCEEDED(device->GetDeviceCaps(&caps)) &&
           (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
}

unsigned TRendererImpl::GetMaxPrimitiveCount() const {
    IDirect3DDevice9* device = Device();
    D3DCAPS9 caps;
    // Here 0 means that the limit is unknown, so callers must not take it for a real maximum.
    if (!device || FAILED(device->GetDeviceCaps(&caps))) return 0;
    return caps.MaxPrimitiveCount;
}

TDxTextureData* TRendererImpl::GetTextureData(const std::shared_ptr<TTexture>& texture) {
    return TextureDataOf(texture);
}

bool TRendererImpl::AdapterIs(int& quirk, const char* name) {
    // The stored answer is 2 while not yet asked, 0 for yes and 1 for no. If the adapter cannot be
    // read now it stays 2, and a later call asks again.
    if (quirk != 2) return quirk == 0;
    IDirect3D9* d3d = dxut::DXUTGetD3D9Object();
    if (!d3d || !Device()) return false;
    D3DADAPTER_IDENTIFIER9 id;
    if (FAILED(
            d3d->GetAdapterIdentifier(dxut::DXUTGetDeviceSettings().d3d9.AdapterOrdinal, 0, &id))) {
        return false;
    }
    // The name only has to occur somewhere in the adapter's description, so added vendor or model
    // words do no harm.
    const bool found = str(id.Description).Find(str(name)) >= 0;
    quirk = found ? 0 : 1;
    return found;
}

bool TRendererImpl::AdapterIsMirage3() {
    return AdapterIs(mirage3_, "Mirage 3");
}

bool TRendererImpl::AdapterIsRadeon9600XT() {
    return AdapterIs(radeon9600XT_, "Radeon 9600 XT");
}

// ---- resource statistics ------------------------------------------------------------------------

void TRendererImpl::ReleaseIdleTextures(unsigned idleMs) {
    d3d9::EvictIdleTextures(Device(), idleMs);
}

bool TRendererImpl::WarmUpDraws(unsigned budgetMs) {
    return d3d9::WarmUpDraws(Device(), double(budgetMs));
}

void TRendererImpl::SeedWarmUpDraws(std::string record) {
    d3d9::SeedWarmUpDraws(Device(), std::move(record));
}

bool TRendererImpl::BuildDrawsAhead(std::string record, unsigned count) {
    return d3d9::BuildDrawsAhead(Device(), std::move(record), count);
}

void TRendererImpl::EnableResourceStats(bool on) {
    if (!on) {
        ReleaseResourceQuery();
        return;
    }
    // Turning it on twice keeps the query that is already there.
    if (resourceQuery_) return;
    if (IDirect3DDevice9* device = Device()) {
        const HRESULT hr = device->CreateQuery(D3DQUERYTYPE_RESOURCEMANAGER, &resourceQuery_);
        if (FAILED(hr)) DxError(hr, __LINE__);
    }
    if (!resourceQuery_) {
        WriteLogLine(
            "Error creating D3DQUERYTYPE_RESOURCEMANAGER query: This requires that you're running "
            "the debug DX libs.");
    }
}

void TRendererImpl::LogResourceStats() {
    if (!resourceQuery_) return;
    VR50_DX_CHECK(resourceQuery_->Issue(D3DISSUE_END));
    // Eight per-type records of eleven 32-bit values; textures are the fourth.
    uint32_t data[88] = {};
    HRESULT hr;
    // Waits in a loop until the device has finished the query. An error code also ends the loop,
    // and the report then shows the zeros the array was filled with.
    do {
        hr = resourceQuery_->GetData(data, sizeof data, D3DGETDATA_FLUSH);
    } while (hr == 1);  // S_FALSE: not ready yet
    // Skips the first three records, 33 values, so the texture record is values 33 to 43.
    const uint32_t* t = data + 3 * 11;
    WriteLogLine(str::Format(
        "This frame:\nThrashing                           %9s\nApprox bytes downloaded by DX       "
        "%9d\nNumber of objects evicted           %9d\nNumber of objects created in VRAM   "
        "%9d\nPriority of last object evicted     %9d\nNumber of objects on device         "
        "%9d\nNumber of objects on device in VRAM %9d\nPersistent data:\nNumber of objects in "
        "video memory   %9d\nNumber of bytes in video memory     %9d\nTotal managed objects    "
        "           %9d\nTotal bytes of managed objects      %9d\n",
        t[0] ? "true" : "false", int(t[1]), int(t[2]), int(t[3]), int(t[4]), int(t[5]), int(t[6]),
        int(t[7]), int(t[8]), int(t[9]), int(t[10])));
}

void TRendererImpl::DumpResourceStatistics() {
    // This line is logged in any case; the detailed report follows only while a query exists.
    WriteLogLine(str::Format("Resource statistics: collecting %d, last device event %d",
                             statisticsRequested_ ? 1 : 0, lastDeviceEvent_));
    LogResourceStats();
}

// ---- cursor -------------------------------------------------------------------------------------

void TRendererImpl::SetCursor(const std::shared_ptr<TTexture>& texture, int hotX, int hotY) {
    // An empty texture leaves the present cursor as it is.
    if (!texture) return;
    // Loaded only when it is not yet: loading again would throw away a texture made in memory
    // (which has no file to load from) and read the file of any other on every call.
    if (texture->GetLoadState() == TAsset::kNotLoaded) texture->EnsureLoaded();
    IDirect3DTexture9* deviceTexture = DeviceTextureOf(GetTextureData(texture));
    if (!deviceTexture) {
        WriteLogLine("ERROR setting cursor: Cursor surface null.");
        return;
    }
    IDirect3DSurface9* surface = nullptr;
    const HRESULT hr = deviceTexture->GetSurfaceLevel(0, &surface);
    if (FAILED(hr) || !surface) {
        WriteLogLine("ERROR setting cursor: GetSurfaceLevel failed.");
        DxError(hr, __LINE__);
        return;
    }
    if (IDirect3DDevice9* device = Device()) {
        VR50_DX_CHECK(device->SetCursorProperties(UINT(hotX), UINT(hotY), surface));
    }
    // GetSurfaceLevel added a reference for this function, and it is given back whether or not
    // there was a device to take the cursor.
    surface->Release();
}

TPoint TRendererImpl::GetCursorPosition() const {
    win32::POINT p;
    win32::GetCursorPos(&p);
    TPlatformData* data = GetPlatformData();
    // Without a window there is nothing to convert against, so the answer is in screen
    // coordinates; otherwise it is in the game's.
    if (!data || !data->GetWindow()) return TPoint(p.x, p.y);
    win32::ScreenToClient(data->GetWindow(), &p);
    return data->ClientToGame(p.x, p.y);
}

TPoint TRendererImpl::SetCursorPosition(int x, int y) {
    // An x of -1 only asks for the position without moving the cursor; y is not looked at for
    // this.
    if (x != -1) {
        if (IDirect3DDevice9* device = Device()) device->SetCursorPosition(x, y, 0);
    }
    return GetCursorPosition();
}

TPoint TRendererImpl::ClientToGame(int clientX, int clientY) const {
    TPlatformData* data = GetPlatformData();
    return data ? data->ClientToGame(clientX, clientY) : TPoint(clientX, clientY);
}

void TRendererImpl::ShowCursor(bool show) {
    // Windows counts show and hide calls instead of keeping a flag. Calling it only on a real
    // change keeps that count from drifting, where two hides would need two shows.
    if (show == cursorShown_) return;
    cursorShown_ = show;
    win32::ShowCursor(show ? win32::TRUE : win32::FALSE);
}

// ---- drawing ------------------------------------------------------------------------------------

unsigned TRendererImpl::PrepareDraw(int vertexType, int primitiveType, unsigned count) {
    // The states are committed first, because the choices below read applied_.shadingModel.
    CommitState();
    if (vertexType == 1 || vertexType == 2 || vertexType == 3) {
        // Types 1 to 3 bring their own colours and no normals, so the fixed lighting has nothing
        // to work with.
        SetRenderState(D3DRS_LIGHTING, 0);
    } else {
        SetRenderState(D3DRS_LIGHTING, 1);
        if (applied_.shadingModel == 3) {
            SetupToonShader();
            // Returns before SetFixedFunction, which would remove the shaders just bound.
            return PrimitiveCount(primitiveType, count);
        }
        if (applied_.shadingModel == 4) SetWireframe(true);
    }
    SetFixedFunction(vertexType);
    return PrimitiveCount(primitiveType, count);
}

void TRendererImpl::SetFixedFunction(int vertexType) {
    IDirect3DDevice9* device = Device();
    if (!device) return;
    // An earlier toon draw leaves its shaders bound, and they would be used for this draw too.
    // SetFVF likewise replaces the vertex declaration of that draw.
    VR50_DX_CHECK(device->SetPixelShader(nullptr));
    VR50_DX_CHECK(device->SetVertexShader(nullptr));
    VR50_DX_CHECK(device->SetFVF(FvfOf(vertexType)));
}

void TRendererImpl::DrawVertices(int primitiveType, const TVertexSet& vertices) {
    if (!IsDeviceReady()) return;
    IDirect3DDevice9* device = Device();
    if (!device) return;
    const unsigned primitives = PrepareDraw(vertices.GetType(), primitiveType, vertices.GetCount());
    const HRESULT hr = device->DrawPrimitiveUP(primitiveType, primitives, vertices.GetData(),
                                               GetVertexSize(vertices.GetType()));
    // Running out of video memory gets a log line only: DxError, and with it the notice to the
    // platform, is not called for it here.
    if (hr == D3DERR_OUTOFVIDEOMEMORY) {
        WriteLogLine("DrawVertices out of video memory");
    } else if (FAILED(hr)) {
        DxError(hr, __LINE__);
    }
    // Also runs after a failed draw, so that wireframe does not stay on for the next one.
    FinishDraw();
}

void TRendererImpl::DrawIndexedVertices(int primitiveType, const TVertexSet& vertices,
                                        const uint16_t* indices, unsigned indexCount) {
    if (!IsDeviceReady()) return;
    IDirect3DDevice9* device = Device();
    if (!device) return;
    // The number of primitives follows from the indices, while the vertex count passed below tells
    // the device how much vertex data to read.
    const unsigned primitives = PrepareDraw(vertices.GetType(), primitiveType, indexCount);
    VR50_DX_CHECK(device->DrawIndexedPrimitiveUP(primitiveType, 0, vertices.GetCount(), primitives,
                                                 indices, D3DFMT_INDEX16, vertices.GetData(),
                                                 GetVertexSize(vertices.GetType())));
    FinishDraw();
}

void TRendererImpl::FinishDraw() {
    // No commit happens between PrepareDraw and here, so both see the same shading model.
    if (applied_.shadingModel == 4) SetWireframe(false);
}

void TRendererImpl::SetWireframe(bool on) {
    IDirect3DDevice9* device = Device();
    if (!device) return;
    if (on) {
        VR50_DX_CHECK(device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME));
    } else {
        // Fill mode goes straight to the device and not through the value table, so it must be set
        // back explicitly after each wireframe draw.
        VR50_DX_CHECK(device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID));
        VR50_DX_CHECK(device->SetRenderState(D3DRS_ANTIALIASEDLINEENABLE, 0));
    }
}

void TRendererImpl::SetupToonShader() {
    IDirect3DDevice9* device = Device();
    if (!device) return;
    // Made and dropped at every draw; the device keeps what is bound alive.
    IDirect3DPixelShader9* ps = nullptr;
    IDirect3DVertexShader9* vs = nullptr;
    VR50_DX_CHECK(device->CreatePixelShader(kToonPixelProgram, &ps));
    VR50_DX_CHECK(device->CreateVertexShader(kToonVertexProgram, &vs));
    VR50_DX_CHECK(device->SetPixelShader(ps));
    VR50_DX_CHECK(device->SetVertexShader(vs));
    if (ps) ps->Release();
    if (vs) vs->Release();
    // Reads requested_ rather than applied_, as do the material, light and textures below;
    // CommitState has just run for this draw.
    const DWORD filter = requested_.filter == 1 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    SetSamplerState(0, D3DSAMP_MIPFILTER, filter);

    TMat4 world, view, projection;
    GetWorldMatrix(world);
    GetViewMatrix(view);
    GetProjectionMatrix(projection);
    // The program takes one dot product per constant register, and vectors are rows here, so each
    // register needs a column of the matrix. Transposing puts the columns into rows.
    const TMat4 wvp = (world * view * projection).Transposed();
    const TMat4 inverseWorld = world.Inverse();
    // Registers 0 to 3 hold the combined matrix, 4 to 6 the inverse world matrix, 7 and 8 the
    // light directions, as the vertex program reads them.
    float vc[9][4] = {};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) vc[r][c] = wvp[r][c];
    // The inverse goes in without transposing. Dot products with its rows multiply the normal by
    // the inverse's transpose, which keeps normals upright on their surface even when the world
    // matrix scales the axes unevenly.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) vc[4 + r][c] = inverseWorld[r][c];
    // Without a light both stay zero. The pixel program multiplies by the light's colour at the
    // end, so the object then comes out black.
    float d[4] = {0, 0, 0, 0};
    float colour[4] = {0, 0, 0, 0};
    if (!requested_.lights.empty()) {
        const TLight& light = requested_.lights.front();
        // Turned round to point from the surface towards the light, as the dot product with the
        // normal needs.
        d[0] = -light.direction.x;
        d[1] = -light.direction.y;
        d[2] = -light.direction.z;
        d[3] = 1.0f;
        colour[0] = light.diffuse.r;
        colour[1] = light.diffuse.g;
        colour[2] = light.diffuse.b;
        colour[3] = light.diffuse.a;
    }
    // The program has room for two lights, and both places get the first one. The shade texture is
    // therefore read with equal u and v, for example at (1, 1) where the surface faces the light.
    std::memcpy(vc[7], d, sizeof d);
    std::memcpy(vc[8], d, sizeof d);
    VR50_DX_CHECK(device->SetVertexShaderConstantF(0, &vc[0][0], 9));
    const TColorF& md = requested_.material.diffuse;
    // These fill pixel constants 2 and 3; the program defines 0 and 1 itself. The material's alpha
    // of 0.4 does not show, since the program ends by writing alpha 1.
    const float pc[2][4] = {{md.r, md.g, md.b, 0.4f}, {colour[0], colour[1], colour[2], colour[3]}};
    VR50_DX_CHECK(device->SetPixelShaderConstantF(2, &pc[0][0], 2));

    // Position at byte 0, normal at 12 and texture coordinate at 24 make a vertex of 32 bytes.
    // This is the layout FvfOf names for lit vertices, so other vertex types must not come this
    // way.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    VR50_DX_CHECK(device->CreateVertexDeclaration(elements, &decl));
    VR50_DX_CHECK(device->SetVertexDeclaration(decl));
    // The device keeps its own reference to what is bound, so the one made here is dropped.
    if (decl) decl->Release();

    SetTextureStageState(3, D3DTSS_COLORARG1, D3DTA_CURRENT);
    SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_MODULATE);
    SetTextureStageState(3, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    SetTextureStageState(3, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    SetTextureStageState(3, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    SetSamplerState(3, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    SetSamplerState(3, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    SetSamplerState(3, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    SetSamplerState(3, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    SetSamplerState(3, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);

    // The stages are fixed by the pixel program: 3 is the object's texture, 2 the shades looked up
    // by light, and 0 the cube map that makes normals unit length again.
    if (requested_.texture) {
        VR50_DX_CHECK(device->SetTexture(3, DeviceTextureOf(GetTextureData(requested_.texture))));
    }
    if (requested_.shadeTexture) {
        VR50_DX_CHECK(
            device->SetTexture(2, DeviceTextureOf(GetTextureData(requested_.shadeTexture))));
    }
    VR50_DX_CHECK(device->SetTexture(0, GetNormalizationCubeMap()));
    applied_.boundTexture = GetNullTexture();
    // Stage 0 now holds the cube map: the next commit must bind the requested texture again
    // even when the same texture object stays requested.
    applied_.texture = GetNullTexture();
}

// ---- transforms, viewport, scissor --------------------------------------------------------------

void TRendererImpl::SetWorldMatrix(const TMat4& m) {
    // The matrix is kept nowhere but in the device. Without one the call has no effect, and a
    // later read leaves the caller's matrix unchanged.
    if (IDirect3DDevice9* device = Device()) {
        const D3DMATRIX d = ToDeviceMatrix(m);
        VR50_DX_CHECK(device->SetTransform(D3DTS_WORLD, &d));
    }
}

void TRendererImpl::SetViewMatrix(const TMat4& m) {
    if (IDirect3DDevice9* device = Device()) {
        const D3DMATRIX d = ToDeviceMatrix(m);
        VR50_DX_CHECK(device->SetTransform(D3DTS_VIEW, &d));
    }
}

void TRendererImpl::SetProjectionMatrix(const TMat4& m) {
    if (IDirect3DDevice9* device = Device()) {
        const D3DMATRIX d = ToDeviceMatrix(m);
        VR50_DX_CHECK(device->SetTransform(D3DTS_PROJECTION, &d));
    }
}

namespace {
void GetTransform(D3DTRANSFORMSTATETYPE which, TMat4& m) {
    IDirect3DDevice9* device = Device();
    if (!device) return;
    D3DMATRIX d;
    const HRESULT hr = device->GetTransform(which, &d);
    // On failure m keeps what the caller put in, so callers should start from a sensible matrix.
    if (FAILED(hr)) {
        DxError(hr, __LINE__);
        return;
    }
    m = FromDeviceMatrix(d);
}
}  // namespace

void TRendererImpl::GetWorldMatrix(TMat4& m) const {
    GetTransform(D3DTS_WORLD, m);
}
void TRendererImpl::GetViewMatrix(TMat4& m) const {
    GetTransform(D3DTS_VIEW, m);
}
void TRendererImpl::GetProjectionMatrix(TMat4& m) const {
    GetTransform(D3DTS_PROJECTION, m);
}

void TRendererImpl::Set2dProjection(float nearZ, float farZ) {
    // The 2D origin is the viewport's top left corner, and one unit is one pixel.
    // SetDeviceViewport cuts off what sticks out of the target, so the same part is cut here or
    // the picture would be squeezed.
    const TRect& v = viewport_;
    const TRect& t = target_;
    // With viewport (-20, 0, 300, 200) on a target 800 wide, left becomes 20 and right 320: 300
    // units over the 300 pixels that remain.
    const float left = v.left < t.left ? float(t.left - v.left) : 0.0f;
    const float top = v.top < t.top ? float(t.top - v.top) : 0.0f;
    // With a viewport from 700 to 900 on the same target, right is 200 + (800 - 900) = 100, which
    // matches the 100 visible pixels.
    const float right = v.right > t.right ? float((v.right - v.left) + (t.right - v.right))
                                          : float(v.right - v.left);
    const float bottom = v.bottom > t.bottom ? float((v.bottom - v.top) + (t.bottom - v.bottom))
                                             : float(v.bottom - v.top);
    TMat4 projection;
    // The half-pixel shift puts pixel centres on texel centres.
    projection.SetOrthoOffCenter(left + 0.5f, right + 0.5f, bottom + 0.5f, top + 0.5f, nearZ, farZ);
    SetProjectionMatrix(projection);
}

bool TRendererImpl::IsRenderingToScreen() const {
    // The facade's flag decides when there is a facade. The own flag is only for use without one.
    if (TRenderer* renderer = TRenderer::Existing()) return renderer->IsRenderingToScreen();
    return !renderingToTexture_;
}

TPoint TRendererImpl::DisplayOffset() const {
    // Only the picture on the screen can be shifted inside the back buffer; a texture is drawn
    // from its own corner.
    if (!IsRenderingToScreen()) return TPoint(0, 0);
    TPlatformData* data = GetPlatformData();
    return data ? data->GetDisplayOffset() : TPoint(0, 0);
}

bool TRendererImpl::SetDeviceViewport(IDirect3DDevice9* device, const TRect& v, const TRect& t) {
    const TPoint offset = DisplayOffset();
    const int w = t.right - t.left;
    const int h = t.bottom - t.top;
    // Left and top are held inside the target with at least one pixel to spare, so the sizes below
    // cannot come out negative. For 700 to 900 on a width of 800 the device gets x 700 and width
    // 100.
    int l = std::min(std::max(v.left, 0), w - 1);
    int tp = std::min(std::max(v.top, 0), h - 1);
    long x = offset.x + l;
    long y = offset.y + tp;
    long width = std::max(std::min(w, v.right), l) - l;
    long height = std::max(std::min(h, v.bottom), tp) - tp;
    TPlatformData* data = GetPlatformData();
    if (data && data->hosted) {
        const float scale = data->displayScale;
        // Adding 0.5 before the cast rounds positive values to the nearest pixel: 101 at a scale
        // of 0.5 gives 51, not 50.
        auto scaled = [scale](long value) { return long(float(value) * scale + 0.5f); };
        x = scaled(x);
        y = scaled(y);
        width = scaled(width);
        height = scaled(height);
        const D3DSURFACE_DESC* bb = dxut::DXUTGetD3D9BackBufferSurfaceDesc();
        // A scale of zero is left out because the comparisons below divide by it.
        if (scale != 0.0f && bb) {
            if (float(bb->Width) < float(x + width) / scale)
                width = long(float(bb->Width) * scale + 0.5f) - x;
            if (float(bb->Height) < float(y + height) / scale)
                height = long(float(bb->Height) * scale + 0.5f) - y;
        }
    }
    D3DVIEWPORT9 vp;
    // The device's fields are unsigned, so a negative value would turn into a huge one.
    vp.X = DWORD(std::max(x, 0L));
    vp.Y = DWORD(std::max(y, 0L));
    vp.Width = DWORD(std::max(width, 0L));
    vp.Height = DWORD(std::max(height, 0L));
    vp.MinZ = 0.0f;
    vp.MaxZ = 1.0f;
    return SUCCEEDED(device->SetViewport(&vp));
}

void TRendererImpl::SetViewport(int left, int top, int right, int bottom) {
    IDirect3DDevice9* device = Device();
    if (!device) return;
    // If the device refuses the new viewport the old one is put back, so viewport_ keeps
    // describing what the device uses. Set2dProjection and FillRect calculate with it.
    const TRect previous = viewport_;
    viewport_ = TRect(left, top, right, bottom);
    if (!SetDeviceViewport(device, viewport_, target_)) viewport_ = previous;
}

void TRendererImpl::SetScissorRect(const TRect& rect) {
    // Kept even when there is no device to send it to.
    scissor_ = rect;
    IDirect3DDevice9* device = Device();
    if (!device) return;
    const TPoint offset = DisplayOffset();
    RECT r;
    r.left = rect.left + offset.x;
    r.top = rect.top + offset.y;
    r.right = rect.right + offset.x;
    r.bottom = rect.bottom + offset.y;
    VR50_DX_CHECK(device->SetScissorRect(&r));
    const TRect& t = target_;
    // The test is switched on only if the rectangle cuts something off. On an 800 by 600 target,
    // (0, 0, 800, 600) leaves it off and (10, 0, 800, 600) turns it on. The comparison uses the
    // rectangle without the display offset, like target_ itself.
    const bool cuts =
        t.left < rect.left || t.right > rect.right || t.top < rect.top || t.bottom > rect.bottom;
    SetRenderState(D3DRS_SCISSORTESTENABLE, cuts ? 1 : 0);
}

void TRendererImpl::ClearZBuffer(float depth) {
    IDirect3DDevice9* device = Device();
    if (!device) return;
    // Direct3D clears only inside the current viewport. It is widened to the whole target for the
    // clear and then put back, so viewport_ needs no change.
    D3DVIEWPORT9 saved;
    VR50_DX_CHECK(device->GetViewport(&saved));
    D3DVIEWPORT9 whole = saved;
    whole.X = 0;
    whole.Y = 0;
    whole.Width = DWORD(std::max(target_.Width(), 0));
    whole.Height = DWORD(std::max(target_.Height(), 0));
    VR50_DX_CHECK(device->SetViewport(&whole));
    VR50_DX_CHECK(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, depth, 0));
    VR50_DX_CHECK(device->SetViewport(&saved));
}

// ---- targets ------------------------------------------------------------------------------------

void TRendererImpl::SetTargetSize(int width, int height) {
    // The target must be set first, because SetViewport cuts the viewport to it.
    target_ = TRect(0, 0, width, height);
    SetViewport(0, 0, width, height);
}

bool TRendererImpl::SetRenderTarget(const std::shared_ptr<TTexture>& texture) {
    // Proxies are not resolved here: only a surface texture made as a render target can serve.
    if (!IsRenderTargetTexture(texture)) return false;
    IDirect3DDevice9* device = Device();
    if (!device) {
        WriteLogLine("BeginRenderTarget called with no D3D device active.");
        return false;
    }
    // A surface can be left from an earlier call that failed after it had been fetched. It is
    // released here, or its reference would be lost when the pointer is overwritten.
    if (savedColor_) {
        savedColor_->Release();
        savedColor_ = nullptr;
    }
    // The screen's surface comes with a reference of its own, held until RestoreScreenTarget gives
    // it back.
    HRESULT hr = device->GetRenderTarget(0, &savedColor_);
    if (FAILED(hr)) {
        DxError(hr, __LINE__);
        return false;
    }
    IDirect3DTexture9* deviceTexture = DeviceTextureOf(GetTextureData(texture));
    IDirect3DSurface9* surface = nullptr;
    hr = deviceTexture ? deviceTexture->GetSurfaceLevel(0, &surface) : D3DERR_INVALIDCALL;
    if (FAILED(hr) || !surface) {
        DxError(hr, __LINE__);
        return false;
    }
    const int width = int(texture->GetWidth());
    const int height = int(texture->GetHeight());
    // From here on the screen's values are replaced, so each later way out with false has to go
    // through RestoreScreenTarget.
    savedTarget_ = target_;
    target_.right = width;
    target_.bottom = height;
    renderingToTexture_ = true;
    TRenderer* renderer = TRenderer::Existing();
    // With a facade its stack remembers the screen's viewport, and RestoreScreenTarget pops it;
    // without one savedViewport_ does. Both places must make the same choice, or the stack gets
    // out of step.
    if (renderer) {
        renderer->PushViewport(TRect(0, 0, width, height));
    } else {
        savedViewport_ = viewport_;
        SetViewport(0, 0, width, height);
    }

    // The device may hold a larger texture than was asked for, and a depth buffer has to cover the
    // surface as allocated.
    uint32_t allocatedWidth = 0, allocatedHeight = 0;
    AllocatedSize(texture, &allocatedWidth, &allocatedHeight);
    const bool multisampled =
        dxut::DXUTGetD3D9PresentParameters().MultiSampleType != D3DMULTISAMPLE_NONE;
    if (int(allocatedWidth) > target_.Width() || int(allocatedHeight) > target_.Height() ||
        multisampled) {
        // The screen's depth buffer does not fit this target: give it one of its own.
        VR50_DX_CHECK(device->GetDepthStencilSurface(&savedDepth_));
        IDirect3DSurface9* depth = nullptr;
        hr = device->CreateDepthStencilSurface(allocatedWidth, allocatedHeight, D3DFMT_D16,
                                               D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr);
        if (FAILED(hr)) DxError(hr, __LINE__);
        // A 32-bit depth buffer is tried if the 16-bit one cannot be made. If neither works, the
        // depth buffer bound before stays.
        if (!depth) {
            hr = device->CreateDepthStencilSurface(allocatedWidth, allocatedHeight, D3DFMT_D32,
                                                   D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr);
            if (FAILED(hr)) DxError(hr, __LINE__);
        }
        if (depth) {
            VR50_DX_CHECK(device->SetDepthStencilSurface(depth));
            // The device holds its own reference once the buffer is set, so it lives exactly as
            // long as it is bound.
            depth->Release();
        }
    }
    VR50_DX_CHECK(device->SetRenderTarget(0, surface));
    // A new render target resets the device viewport.
    if (renderer) {
        renderer->SetViewport(TRect(0, 0, width, height));
    } else {
        SetViewport(0, 0, width, height);
    }
    surface->Release();
    if (BeginScene()) return true;
    // The facade opens no target block on a refusal, so no EndRenderTarget will follow: the
    // screen must be the target again now, or the next frames would draw into the texture.
    RestoreScreenTarget(device);
    return false;
}

void TRendererImpl::EndRenderTarget() {
    IDirect3DDevice9* device = Device();
    if (!device) {
        WriteLogLine("EndRenderTarget called with no D3D device active.");
        return;
    }
    // The scene has to end while the texture is still the target; only then are the screen's
    // surfaces put back.
    EndScene(0);
    RestoreScreenTarget(device);
}

void TRendererImpl::RestoreScreenTarget(IDirect3DDevice9* device) {
    if (savedDepth_) {
        // The depth buffer was replaced only for some targets, so a null pointer here just means
        // there is nothing to put back.
        VR50_DX_CHECK(device->SetDepthStencilSurface(savedDepth_));
        savedDepth_->Release();
        savedDepth_ = nullptr;
    }
    if (savedColor_) {
        VR50_DX_CHECK(device->SetRenderTarget(0, savedColor_));
        savedColor_->Release();
        savedColor_ = nullptr;
    }
    // The target comes before the viewport for two reasons: SetViewport cuts to target_, and
    // binding the colour surface above has reset the device's viewport.
    target_ = savedTarget_;
    renderingToTexture_ = false;
    if (TRenderer* renderer = TRenderer::Existing()) {
        renderer->PopViewport();
    } else {
        SetViewport(savedViewport_.left, savedViewport_.top, savedViewport_.right,
                    savedViewport_.bottom);
    }
}

void TRendererImpl::EndScene(int /*flag*/) {
    IDirect3DDevice9* device = Device();
    if (!device) return;
    VR50_DX_CHECK(device->EndScene());
    // The scene is complete here and not yet presented, so the back buffer still holds the frame
    // to copy.
    CaptureFrame(device);
}

void TRendererImpl::CaptureFrame(IDirect3DDevice9* device) {
    TRenderer* renderer = TRenderer::Existing();
    std::shared_ptr<TTexture> capture =
        renderer && renderer->GetCaptureTexture() ? renderer->GetCaptureTexture() : captureTexture_;
    if (!capture) return;
    IDirect3DTexture9* deviceTexture = DeviceTextureOf(GetTextureData(capture));
    IDirect3DSurface9* captureSurface = nullptr;
    if (deviceTexture) (void)deviceTexture->GetSurfaceLevel(0, &captureSurface);
    if (!captureSurface) {
        WriteLogLine("Error getting the DX surface for a capture texture!");
        return;
    }
    IDirect3DSurface9* backBuffer = nullptr;
    HRESULT hr = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    if (FAILED(hr) || !backBuffer) {
        DxError(hr, __LINE__);
        WriteLogLine("Failed to get a back buffer surface from DirectX");
    } else {
        const uint32_t w = capture->GetWidth();
        const uint32_t h = capture->GetHeight();
        D3DSURFACE_DESC bbDesc;
        VR50_DX_CHECK(backBuffer->GetDesc(&bbDesc));
        IDirect3DSurface9* copy = nullptr;
        // The device cannot read a render target straight into ordinary memory.
        // GetRenderTargetData needs a system memory surface of the same size and format, which is
        // why it follows the back buffer's description and not the capture's.
        hr = device->CreateOffscreenPlainSurface(bbDesc.Width, bbDesc.Height, bbDesc.Format,
                                                 D3DPOOL_SYSTEMMEM, &copy, nullptr);
        if (FAILED(hr) || !copy) {
            DxError(hr, __LINE__);
            backBuffer->Release();
            captureSurface->Release();
            return;  // the capture stays pending
        }
        VR50_DX_CHECK(device->GetRenderTargetData(backBuffer, copy));
        backBuffer->Release();
        // Zeros cover two cases: the part of a capture that lies outside the frame, and a copy
        // that cannot be locked, which leaves the whole capture zero.
        std::vector<uint32_t> colours(size_t(w) * h, 0u);
        D3DLOCKED_RECT locked;
        hr = copy->LockRect(&locked, nullptr, 0);
        if (FAILED(hr)) {
            DxError(hr, __LINE__);
        } else {
            // Only what both share is read: a capture larger than the frame keeps the frame in
            // its top-left corner, rows at the capture's own stride, and zero past its edges.
            const uint32_t shareW = std::min(w, bbDesc.Width);
            const uint32_t shareH = std::min(h, bbDesc.Height);
            std::vector<uint32_t> frame(size_t(shareW) * shareH, 0u);
            (void)CopyPixelsFromLockedSurface(locked, bbDesc.Format, shareW, shareH, false,
                                              frame.data());
            copy->UnlockRect();
            // Rows are copied one by one because the two widths may differ. With a shared width of
            // 800 and a capture width of 1024, row 1 is read from 800 and written to 1024.
            for (uint32_t y = 0; y < shareH; ++y) {
                std::copy_n(frame.data() + size_t(y) * shareW, shareW,
                            colours.data() + size_t(y) * w);
            }
        }
        copy->Release();
        D3DSURFACE_DESC desc;
        VR50_DX_CHECK(captureSurface->GetDesc(&desc));
        hr = captureSurface->LockRect(&locked, nullptr, 0);
        if (FAILED(hr)) {
            DxError(hr, __LINE__);
        } else {
            CopyPixelsToLockedSurface(locked, desc, w, h, true, colours.data());
            VR50_DX_CHECK(captureSurface->UnlockRect());
        }
    }
    // A back buffer that could not be fetched also ends here, so that request is dropped, while
    // the early returns above keep theirs for the next frame.
    captureSurface->Release();
    // One-shot: the next frame copies nothing.
    captureTexture_.reset();
    if (renderer) renderer->SetCaptureTexture(nullptr);
}

void TRendererImpl::FillRect(unsigned left, unsigned top, unsigned right, unsigned bottom,
                             const TColorF& colour, const std::shared_ptr<TTexture>& target) {
    // Right and bottom are not part of the area, so equal sides mean an empty rectangle.
    if (left >= right || top >= bottom) return;
    if (target) {
        // Software fill: straight into the texture's pixels, never through the device.
        const uint32_t packed = TColor(colour).GetARGB();
        uint32_t* pixels = nullptr;
        uint32_t rowLength = 0;
        // If the pixels cannot be locked nothing is filled. The row length is counted in pixels,
        // and the rectangle must already lie inside the texture: TRenderer::FillRect cuts it
        // before calling.
        if (!target->Lock(&pixels, &rowLength, kLockReadWrite)) return;
        for (unsigned y = top; y < bottom; ++y)
            for (unsigned x = left; x < right; ++x) pixels[size_t(y) * rowLength + x] = packed;
        target->Unlock();
        return;
    }
    TRenderer* renderer = TRenderer::Existing();
    // Without a facade the code assumes that a scene and the 2D states are already set up.
    const bool drawing = renderer ? renderer->IsDrawing() : true;
    TPlatformData* data = GetPlatformData();
    if (data && data->hosted && IsRenderingToScreen()) {
        const float scale = data->displayScale;
        // A hosted picture is shown scaled, so the corners are scaled too; the cast cuts off
        // fractions instead of rounding.
        left = unsigned(float(left) * scale);
        top = unsigned(float(top) * scale);
        right = unsigned(float(right) * scale);
        bottom = unsigned(float(bottom) * scale);
    }
    // The whole set of requested states is saved, so the caller's effect does not notice the fill.
    // The copy goes back as the last step.
    const TRenderStateCache saved = requested_;
    // Outside a frame the fill opens one of its own. EndDraw at the end also presents it.
    if (renderer && !drawing && !renderer->BeginDraw()) return;
    const bool in2d = renderer ? renderer->IsIn2dState() : true;
    const bool in3d = renderer ? renderer->IsIn3dState() : false;
    TMat4 world, view, projection;
    // Begin2d is refused inside a 3D block, so the block is closed for the fill and opened again
    // afterwards. Closing and opening both set identity matrices, which is why the three
    // transforms are saved here.
    if (in3d) {
        GetWorldMatrix(world);
        GetViewMatrix(view);
        GetProjectionMatrix(projection);
        renderer->End3d();
    }
    const bool toTexture = !IsRenderingToScreen();
    if (toTexture && data) data->displayScale = 1.0f;
    if (renderer && !in2d) renderer->Begin2d();

    TVec2 corners[4] = {TVec2(float(left), float(top)), TVec2(float(right), float(top)),
                        TVec2(float(right), float(bottom)), TVec2(float(left), float(bottom))};
    const TVec2 uv[2] = {TVec2(0.0f, 0.0f), TVec2(1.0f, 1.0f)};
    TVertex2 vertices[4];
    // The rectangle is given in target coordinates and the 2D projection starts at the viewport's
    // corner, so that corner is subtracted: with the viewport at 100, a left side of 120 becomes
    // 20.
    BuildQuadVertices(TVec2(-float(viewport_.left), -float(viewport_.top)), vertices, corners, uv,
                      TMat3(), colour.a, colour);
    requested_.texture.reset();
    // Mode 5 writes the colour without blending. Alpha and depth tests are off as well, so each
    // pixel of the rectangle is written.
    requested_.blendMode = 5;
    // A fill replaces colour and alpha alike, whatever the last effect asked for; without this
    // a render target filled before any 2D draw kept its alpha (the flag was still unknown).
    requested_.colorWrite = 1;
    requested_.alphaWrite = 1;
    requested_.alphaRef = 0;
    requested_.depthWrite = 0;
    requested_.depthTest = 0;
    // Drawn at once and not through the draw cache, since the states above hold only until this
    // function ends. The corners run round the rectangle, so the fan makes two triangles.
    DrawVertices(D3DPT_TRIANGLEFAN, TVertexSet::MakeType2(vertices, 4));

    if (renderer && !in2d) renderer->End2d();
    if (toTexture && data) data->displayScale = data->baseScale;
    if (in3d) {
        renderer->Begin3d();
        // These must follow Begin3d, which sets all three matrices to identity. They go to the
        // device without passing the facade, whose identity flags Begin3d has already cleared.
        SetViewMatrix(view);
        SetWorldMatrix(world);
        SetProjectionMatrix(projection);
    }
    if (renderer && !drawing) renderer->EndDraw(1);
    requested_ = saved;
}

void TRendererImpl::SetCaptureTexture(const std::shared_ptr<TTexture>& texture) {
    // Used by CaptureFrame only when the facade has no capture texture of its own, and cleared
    // after one capture.
    captureTexture_ = texture;
}

}  // namespace VR50
