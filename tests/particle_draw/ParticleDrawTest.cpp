// 2D particles drawn through the renderer on the GL device (and recorded on the null device):
// placement, turning and tint against a reference image, blend modes, and collections larger
// than one batch drawn whole.
#include <cmath>
#include <vector>

#include "core/particles/LuaParticleSystem.h"
#include "core/particles/ParticleRenderer.h"
#include "d3d9/d3d9_test_util.h"
#include "platform/render/RendererImpl.h"
#include "platform/render/VertexSet.h"
#include "platform/sprite/ParticleDraw.h"
#include "platform/texture/TextureSurface.h"
#include "render/RenderTestSupport.h"

namespace render_test {
namespace {

using d3d9test::Pixels;

// A texture of w x h pixels in four quadrants: red, green / blue, white (opaque).
TTextureHandle MakeQuadrantTexture(uint32_t w, uint32_t h) {
    TSurfaceTextureHandle t = TSurfaceTexture::Create(w, h, true, kTextureManaged, true, true);
    if (!t) return nullptr;
    uint32_t* pixels = nullptr;
    uint32_t row = 0;
    if (!t->Lock(&pixels, &row, kLockWriteOnly)) return nullptr;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const bool right = x >= w / 2;
            const bool bottom = y >= h / 2;
            pixels[y * row + x] =
                !bottom ? (right ? 0xFF00FF00u : 0xFFFF0000u) : (right ? 0xFFFFFFFFu : 0xFF0000FFu);
        }
    }
    t->Unlock();
    return t;
}

// A plain texture of one colour, or a soft white dot when dot is set.
TTextureHandle MakeTexture(uint32_t w, uint32_t h, bool dot, uint32_t argb = 0xFFFFFFFFu) {
    TSurfaceTextureHandle t = TSurfaceTexture::Create(w, h, true, kTextureManaged, true, true);
    if (!t) return nullptr;
    uint32_t* pixels = nullptr;
    uint32_t row = 0;
    if (!t->Lock(&pixels, &row, kLockWriteOnly)) return nullptr;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t c = argb;
            if (dot) {
                const float dx = float(x) - (float(w) - 1) / 2;
                const float dy = float(y) - (float(h) - 1) / 2;
                const float a = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / (w / 2.0f));
                c = uint32_t(a * 255.0f) << 24 | 0x00FFFFFFu;
            }
            pixels[y * row + x] = c;
        }
    }
    t->Unlock();
    return t;
}

// Particle records owned by the test, in a live list front to back in push order.
class Particles {
public:
    explicit Particles(const T2dParticleRenderer& r)
        : defaults_(r.GetDefaults(), r.GetDefaults() + 10) {}

    std::vector<float>& Add(float x, float y) {
        records_.push_back(defaults_);
        records_.back()[0] = x;
        records_.back()[1] = y;
        return records_.back();
    }
    // Builds the list once every record is added (the vector no longer moves).
    TLdLinkList<float*>* List() {
        list_.Clear();
        for (std::vector<float>& r : records_) (void)list_.PushBack(r.data());
        return &list_;
    }
    int Count() const { return int(records_.size()); }

private:
    std::vector<float> defaults_;
    std::vector<std::vector<float>> records_;
    TLdLinkList<float*> list_;
};

void Shape(std::vector<float>& r, float ux, float uy, float scale, TColorF c) {
    r[2] = ux;
    r[3] = uy;
    r[4] = scale;
    r[5] = c.r;
    r[6] = c.g;
    r[7] = c.b;
    r[8] = c.a;
}

// Triangles of each recorded draw, in order.
std::vector<uint64_t> Triangles(const std::vector<d3d9::RecordedCall>& calls) {
    std::vector<uint64_t> sizes;
    for (const auto& c : calls) {
        if (c.name == "DrawPrimitiveUP") sizes.push_back(c.args[1]);
        if (c.name == "DrawIndexedPrimitiveUP") sizes.push_back(c.args[2]);
    }
    return sizes;
}

class ParticleDrawing : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        InstallParticleDraw();
    }
    void Clear(uint32_t argb = 0xFF202020u) {
        device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, argb, 1.0f, 0);
    }
    bool Begin() { return renderer_->BeginDraw() && renderer_->Begin2d(); }
    Pixels End() {
        renderer_->End2d();
        renderer_->GetData()->FlushDrawCache();
        Pixels p = d3d9test::ReadTarget(device_);
        renderer_->EndDraw(1);
        return p;
    }

    // The scene of the reference image: a quadrant texture upright, turned a quarter and an
    // eighth, tinted and faded; soft dots added over a dark bar; the origin moves everything.
    Pixels DrawScene() {
        TTextureHandle quadrants = MakeQuadrantTexture(8, 8);
        TTextureHandle dot = MakeTexture(8, 8, true);
        EXPECT_TRUE(quadrants && dot);
        T2dParticleRenderer sprites;
        sprites.SetTexture(quadrants);
        Particles a(sprites);
        Shape(a.Add(20, 20), 0, -1, 2, TColorF(1, 1, 1, 1));
        Shape(a.Add(50, 20), 1, 0, 2, TColorF(1, 1, 1, 1));
        Shape(a.Add(80, 20), 0.70710678f, -0.70710678f, 2, TColorF(1, 0.5f, 0.5f, 1));
        Shape(a.Add(110, 20), 0, -1, 1.5f, TColorF(1, 1, 1, 0.5f));
        T2dParticleRenderer dots;
        dots.SetTexture(dot);
        dots.SetOption(str("blendmode"), TVec4(2, 0, 0, 0));
        Particles b(dots);
        for (int i = 0; i < 12; ++i) {
            Shape(b.Add(8.0f + 9.0f * float(i), 20), 0, -1, 0.5f + 0.25f * float(i % 4),
                  TColorF(1, 0.3f + 0.05f * float(i), 0.1f, 1.0f - 0.06f * float(i)));
        }
        const float origin[3] = {0, 0, 0};
        const float lower[3] = {0, 40, 0};
        Clear();
        EXPECT_TRUE(Begin());
        renderer_->FillRect(TRect(0, 50, kWidth, 70), TColorF(0, 0, 0.2f, 1));
        sprites.Draw(origin, 1.0f, a.List(), a.Count());
        dots.Draw(lower, 1.0f, b.List(), b.Count());
        return End();
    }
};

TEST_F(ParticleDrawing, SceneMatchesReference) {
    const Pixels p = DrawScene();
    ASSERT_EQ(p.width, uint32_t(kWidth));
    d3d9test::ExpectMatchesReference(p, "particles_scene", 3, 4);
    // Upright at (20, 20) scaled to 16 x 16: the quadrants in place.
    EXPECT_LE(d3d9test::ColorDistance(p.At(15, 15), 0xFFFF0000u), 3);
    EXPECT_LE(d3d9test::ColorDistance(p.At(24, 15), 0xFF00FF00u), 3);
    EXPECT_LE(d3d9test::ColorDistance(p.At(15, 24), 0xFF0000FFu), 3);
    EXPECT_LE(d3d9test::ColorDistance(p.At(24, 24), 0xFFFFFFFFu), 3);
    // Turned a quarter (top along +x): the texture's top row lies on the right.
    EXPECT_LE(d3d9test::ColorDistance(p.At(54, 15), 0xFFFF0000u), 3);
    EXPECT_LE(d3d9test::ColorDistance(p.At(54, 24), 0xFF00FF00u), 3);
    EXPECT_LE(d3d9test::ColorDistance(p.At(45, 15), 0xFF0000FFu), 3);
    EXPECT_LE(d3d9test::ColorDistance(p.At(45, 24), 0xFFFFFFFFu), 3);
    // Nothing outside the particles.
    EXPECT_EQ(p.At(2, 2) & 0xFFFFFFu, 0x202020u);
}

TEST_F(ParticleDrawing, TwoTrianglesPerQuadDrawTheSameScene) {
    SetSetting(str("brokenindexedverts"), str("1"));
    StartRecording();
    const Pixels p = DrawScene();
    const auto calls = StopRecording();
    EXPECT_EQ(CountCalls(calls, "DrawIndexedPrimitiveUP"), 0);
    EXPECT_GT(CountCalls(calls, "DrawPrimitiveUP"), 0);
    d3d9test::ExpectMatchesReference(p, "particles_scene", 3, 4);
}

TEST_F(ParticleDrawing, BlendModes) {
    TTextureHandle white = MakeTexture(4, 4, false);
    ASSERT_TRUE(white);
    const float bg[3] = {64 / 255.0f, 128 / 255.0f, 192 / 255.0f};
    const float src[4] = {0.5f, 0.25f, 1.0f, 0.5f};
    struct Case {
        int mode;
        float (*blend)(float s, float a, float d);
    };
    const Case cases[] = {
        {0, [](float s, float a, float d) { return s * a + d * (1 - a); }},
        {1, [](float s, float, float) { return s; }},
        {2, [](float s, float a, float d) { return std::min(1.0f, s * a + d); }},
        {3, [](float s, float, float d) { return d * (1 - s); }},
        {4, [](float s, float, float d) { return d * s; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        T2dParticleRenderer r;
        r.SetTexture(white);
        r.SetOption(str("blendmode"), TVec4(float(c.mode), 0, 0, 0));
        Particles list(r);
        Shape(list.Add(40, 40), 0, -1, 4, TColorF(src[0], src[1], src[2], src[3]));
        const float origin[3] = {0, 0, 0};
        Clear(0xFF4080C0u);
        ASSERT_TRUE(Begin());
        r.Draw(origin, 1.0f, list.List(), list.Count());
        // The 2D effect is back to normal blending once the particles are handed over.
        EXPECT_EQ(Effect2d()->GetBlendMode(), 0);
        EXPECT_EQ(Effect2d()->GetTexture(), white);
        const Pixels p = End();
        uint32_t expected = 0xFF000000u;
        for (int i = 0; i < 3; ++i) {
            const float v = c.blend(src[i], src[3], bg[i]);
            expected |= uint32_t(std::lround(v * 255.0f)) << (16 - 8 * i);
        }
        EXPECT_LE(d3d9test::ColorDistance(p.At(40, 40) | 0xFF000000u, expected), 3)
            << std::hex << p.At(40, 40) << " expected " << expected;
        // Outside the 16 x 16 quad the background is untouched.
        EXPECT_EQ(p.At(40, 50) & 0xFFFFFFu, 0x4080C0u);
    }
}

// More particles than one batch: every one is drawn with its own vertices (vertex numbers of
// later batches would wrap at 16 bits if the collection went out as one indexed draw).
TEST_F(ParticleDrawing, CollectionLargerThanOneBatchIsDrawnWhole) {
    TTextureHandle white = MakeTexture(1, 1, false);
    ASSERT_TRUE(white);
    for (const char* mode : {"", "1"}) {
        SCOPED_TRACE(mode);
        SetSetting(str("brokenindexedverts"), str(mode));
        T2dParticleRenderer r;
        r.SetTexture(white);
        r.SetOption(str("blendmode"), TVec4(1, 0, 0, 0));
        ASSERT_EQ(r.GetFrameSize().x, 1.0f);
        // 20,000 one-pixel particles over the 128 x 96 pixels: the later ones cover the first
        // 7,712 pixels a second time. Each particle's colour encodes its number. The quads'
        // half-pixel shift puts the particle of pixel p at p + 1.
        constexpr int kCount = 20000;
        constexpr int kPixels = kWidth * kHeight;
        Particles list(r);
        auto colourOf = [](int i) {
            return uint32_t(i & 0xFF) << 16 | uint32_t(i >> 8) << 8 | 0x40;
        };
        for (int i = 0; i < kCount; ++i) {
            const int pixel = i % kPixels;
            const uint32_t c = colourOf(i);
            Shape(list.Add(float(pixel % kWidth) + 1.0f, float(pixel / kWidth) + 1.0f), 0, -1, 1,
                  TColorF(float(c >> 16) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                          float(c & 0xFF) / 255.0f, 1));
        }
        const float origin[3] = {0, 0, 0};
        Clear(0xFF000000u);
        ASSERT_TRUE(Begin());
        StartRecording();
        r.Draw(origin, 1.0f, list.List(), list.Count());
        renderer_->End2d();
        renderer_->GetData()->FlushDrawCache();
        const auto calls = StopRecording();
        uint64_t triangles = 0;
        for (uint64_t n : Triangles(calls)) triangles += n;
        EXPECT_EQ(triangles, uint64_t(2 * kCount));
        const Pixels p = d3d9test::ReadTarget(device_);
        renderer_->EndDraw(1);
        int wrong = 0;
        for (int pixel = 0; pixel < kPixels && wrong < 5; ++pixel) {
            const int last = pixel + kPixels * ((kCount - 1 - pixel) / kPixels);
            const uint32_t got = p.At(uint32_t(pixel % kWidth), uint32_t(pixel / kWidth));
            if (d3d9test::ColorDistance(got | 0xFF000000u, colourOf(last) | 0xFF000000u) > 1) {
                ADD_FAILURE() << "pixel " << pixel << ": " << std::hex << got
                              << " expected particle " << std::dec << last;
                ++wrong;
            }
        }
    }
    SetSetting(str("brokenindexedverts"), str(""));
}

TEST_F(ParticleDrawing, FrameSizeFollowsTheTexture) {
    TTextureHandle t = MakeTexture(8, 6, false);
    ASSERT_TRUE(t);
    T2dParticleRenderer r;
    EXPECT_EQ(r.GetFrameSize().x, 1.0f);
    r.SetTexture(t);
    EXPECT_EQ(r.GetFrameSize().x, 8.0f);
    EXPECT_EQ(r.GetFrameSize().y, 6.0f);
    // An empty handle keeps the size of the previous texture.
    r.SetTexture(TAssetHandle());
    EXPECT_EQ(r.GetFrameSize().x, 8.0f);
    EXPECT_EQ(r.GetTexture(), nullptr);
}

// A scripted particle system reaches the device through its renderer.
TEST_F(ParticleDrawing, ScriptedSystemDrawsItsParticles) {
    TTextureHandle white = MakeTexture(4, 4, false);
    ASSERT_TRUE(white);
    TLuaParticleSystem system;
    ASSERT_TRUE(system.Load(str("SetNumParticles(3) SetBlendMode(kBlendAdditiveAlpha)")));
    system.GetRenderer()->SetTexture(white);
    system.CreateParticles(3);
    int i = 0;
    const auto& live = system.GetCollection().GetLiveList();
    for (auto it = live.Begin(); it.Get() != nullptr; ++it, ++i) {
        float* r = *it;
        r[0] = 20.0f + 30.0f * float(i);
        r[1] = 30.0f;
        r[5] = 0.0f;  // blue only, half alpha
        r[6] = 0.0f;
        r[7] = 1.0f;
        r[8] = 0.5f;
    }
    ASSERT_EQ(i, 3);
    const float origin[3] = {10, 10, 0};
    Clear(0xFF400000u);
    ASSERT_TRUE(Begin());
    system.Draw(origin);
    const Pixels p = End();
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Added to the dark red background: blue at half strength.
        EXPECT_LE(
            d3d9test::ColorDistance(p.At(uint32_t(30 + 30 * k), 40) | 0xFF000000u, 0xFF400080u), 3);
    }
    EXPECT_EQ(p.At(45, 40) & 0xFFFFFFu, 0x400000u);
}

class ParticleRecording : public NullDeviceRendererTest {
protected:
    void SetUp() override {
        NullDeviceRendererTest::SetUp();
        InstallParticleDraw();
    }
};

// The first batch is small, so the device has it (and its rasteriser fills it) while the next
// ones are built; each later one is twice as large, up to the largest, so a large collection
// still goes out in few draws. Each batch is a draw of its own, not joined in the draw cache.
TEST_F(ParticleRecording, LargeCollectionsGoOutInGrowingBatches) {
    T2dParticleRenderer r;
    Particles list(r);
    for (int i = 0; i < 20000; ++i) list.Add(float(i % 100), float(i % 70));
    const float origin[3] = {0, 0, 0};
    ASSERT_TRUE(renderer_->BeginDraw());
    ASSERT_TRUE(renderer_->Begin2d());
    StartRecording();
    r.Draw(origin, 1.0f, list.List(), list.Count());
    renderer_->End2d();
    renderer_->GetData()->FlushDrawCache();
    const auto calls = StopRecording();
    renderer_->EndDraw(1);
    EXPECT_EQ(Triangles(calls), (std::vector<uint64_t>{2048, 4096, 8192, 16384, 9280}));
}

// Particles go out flat-shaded (one colour a particle: the same pixels, no colour interpolated
// across them); a gradient drawn after them meets the shading asked for before them (never
// asked: the device's own, smooth).
TEST_F(ParticleRecording, ParticlesAloneAreDrawnFlat) {
    for (const int before : {-1, 1, 2}) {
        SCOPED_TRACE(before);
        T2dParticleRenderer r;
        Particles list(r);
        for (int i = 0; i < 3; ++i) list.Add(float(10 + 20 * i), 10);
        const TVertex2 gradient[3] = {{0, 0, 0, 0xFFFF0000u, 0, 0},
                                      {40, 0, 0, 0xFF00FF00u, 1, 0},
                                      {0, 40, 0, 0xFF0000FFu, 0, 1}};
        const float origin[3] = {0, 0, 0};
        TRendererImpl* impl = renderer_->GetImpl();
        impl->SetShadingModel(before);
        ASSERT_TRUE(renderer_->BeginDraw());
        ASSERT_TRUE(renderer_->Begin2d());
        d3d9::DWORD atStart = 0;
        ASSERT_EQ(device_->GetRenderState(d3d9::D3DRS_SHADEMODE, &atStart), win32::S_OK);
        StartRecording();
        r.Draw(origin, 1.0f, list.List(), list.Count());
        renderer_->DrawVertices(4, TVertexSet::MakeType2(gradient, 3));
        renderer_->End2d();
        renderer_->GetData()->FlushDrawCache();
        const auto calls = StopRecording();
        renderer_->EndDraw(1);
        // The shade mode each draw met.
        std::vector<uint64_t> modes;
        uint64_t mode = atStart;
        for (const auto& c : calls) {
            if (c.name == "SetRenderState" && c.args[0] == d3d9::D3DRS_SHADEMODE) mode = c.args[1];
            if (c.name == "DrawPrimitiveUP" || c.name == "DrawIndexedPrimitiveUP") {
                modes.push_back(mode);
            }
        }
        ASSERT_EQ(Triangles(calls), (std::vector<uint64_t>{6, 1}));
        EXPECT_EQ(modes[0], d3d9::D3DSHADE_FLAT);
        EXPECT_EQ(modes[1], before == 1 ? d3d9::D3DSHADE_FLAT : d3d9::D3DSHADE_GOURAUD);
        impl->SetShadingModel(-1);
    }
}

TEST_F(ParticleRecording, NothingIsDrawnOutsideA2dBlockOrWithoutCapacity) {
    T2dParticleRenderer r;
    r.SetOption(str("blendmode"), TVec4(2, 0, 0, 0));
    Particles list(r);
    list.Add(10, 10);
    const float origin[3] = {0, 0, 0};
    ASSERT_TRUE(renderer_->BeginDraw());
    MarkLog();
    StartRecording();
    r.Draw(origin, 1.0f, list.List(), list.Count());
    ASSERT_TRUE(renderer_->Begin2d());
    r.Draw(origin, 1.0f, list.List(), 0);
    renderer_->End2d();
    renderer_->GetData()->FlushDrawCache();
    const auto calls = StopRecording();
    renderer_->EndDraw(1);
    EXPECT_TRUE(Triangles(calls).empty());
    EXPECT_EQ(Effect2d()->GetBlendMode(), 0);
    EXPECT_NE(NewLog().find("DrawIndexedVertices called when not in Begin2d or Begin3d state"),
              std::string::npos);
}

}  // namespace
}  // namespace render_test
