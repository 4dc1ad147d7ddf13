// Particles showing an animated texture's frames, on the GL device: each particle shows the
// frame its pFrame member names, placed so that every frame's registration point lands where
// frame 0's would; one draw per run of particles on the same frame.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "animtex/AnimTexSupport.h"
#include "core/anim/AnimFile.h"
#include "core/anim/AnimFileWriter.h"
#include "core/assets/AssetManager.h"
#include "core/files/File.h"
#include "core/image/ImageCodec.h"
#include "core/particles/ParticleRenderer.h"
#include "d3d9/d3d9_test_util.h"
#include "platform/sprite/ParticleDraw.h"
#include "platform/texture/AnimatedTexture.h"
#include "render/RenderTestSupport.h"

namespace render_test {
namespace {

using animtex_test::MakeData;
using animtex_test::MakePicture;
using d3d9test::Pixels;

constexpr uint32_t kBackground = 0xFF202020u;

struct Placed {
    float x;
    float y;
    int frame;
};

class AnimatedParticles : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        InstallParticleDraw();
        std::string pattern = ::testing::TempDir() + "vr50_animparticles_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ClearPathTable();
        SetSpecialFolders(str(root_.c_str()), str(""), str(""));
        manager_ = std::make_unique<TAssetManager>();
        RegisterAnimatedTextureAssetFactory();
        TAnimFile::ResetCachedSettings();
        ::mkdir((root_ + "/anims").c_str(), 0755);
        picture_ = MakePicture();
        ASSERT_TRUE(SavePngImage("user:anims/walk.png", 1.0f, int(picture_.width),
                                 int(picture_.height), int(picture_.width * 4),
                                 picture_.pixels.data()));
        ASSERT_TRUE(TAnimFileWriter::WriteXml("user:anims/walk.xml", MakeData("walk.png", true)));
        texture_ = CastToAnimatedTexture(TAnimatedTexture::Get("user:anims/walk.xml", true));
        ASSERT_TRUE(texture_);
        ASSERT_EQ(texture_->GetFrameCount(), 3);
    }

    void TearDown() override {
        texture_.reset();
        manager_.reset();
        ClearPathTable();
        SetSpecialFolders(str(""), str(""), str(""));
        std::string rm = "rm -rf '" + root_ + "'";
        (void)std::system(rm.c_str());
        RendererTest::TearDown();
    }

    // Draws the particles (scale 1, upright, opaque white) in list order.
    Pixels Draw(const std::vector<Placed>& placed, std::vector<uint64_t>* triangles) {
        T2dParticleRenderer r;
        r.SetTexture(texture_);
        r.SetOption(str("blendmode"), TVec4(1, 0, 0, 0));
        std::vector<std::vector<float>> records;
        for (const Placed& p : placed) {
            std::vector<float> record(r.GetDefaults(), r.GetDefaults() + 10);
            record[0] = p.x;
            record[1] = p.y;
            record[9] = float(p.frame);
            records.push_back(record);
        }
        TLdLinkList<float*> list;
        for (std::vector<float>& record : records) (void)list.PushBack(record.data());
        const float origin[3] = {0, 0, 0};
        EXPECT_TRUE(renderer_->BeginDraw());
        device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, kBackground, 1.0f, 0);
        EXPECT_TRUE(renderer_->Begin2d());
        StartRecording();
        r.Draw(origin, 1.0f, &list, int(records.size()));
        renderer_->End2d();
        renderer_->GetData()->FlushDrawCache();
        const auto calls = StopRecording();
        triangles->clear();
        for (const auto& c : calls) {
            if (c.name == "DrawPrimitiveUP") triangles->push_back(c.args[1]);
            if (c.name == "DrawIndexedPrimitiveUP") triangles->push_back(c.args[2]);
        }
        Pixels pixels = d3d9test::ReadTarget(device_);
        renderer_->EndDraw(1);
        return pixels;
    }

    // Worst channel distance between a particle's pixels and its frame of the picture. Every
    // frame is placed so that its registration point lands where frame 0's does when frame 0
    // is centred on the position (the origin's half-pixel shift included).
    int Worst(const Pixels& p, const Placed& placed) {
        const TRect rect = texture_->GetFrameRect(placed.frame);
        const TRect first = texture_->GetFrameRect(0);
        int32_t regX = 0;
        int32_t regY = 0;
        texture_->GetRegistrationPoint(placed.frame, regX, regY);
        int32_t reg0X = 0;
        int32_t reg0Y = 0;
        texture_->GetRegistrationPoint(0, reg0X, reg0Y);
        const int left = int(placed.x - 0.5f) + reg0X - regX - (first.right - first.left) / 2;
        const int top = int(placed.y - 0.5f) + reg0Y - regY - (first.bottom - first.top) / 2;
        int worst = 0;
        for (int ty = 0; ty < rect.bottom - rect.top; ++ty) {
            for (int tx = 0; tx < rect.right - rect.left; ++tx) {
                const uint32_t want = picture_.At(rect.left + tx, rect.top + ty);
                const uint32_t got = p.At(uint32_t(left + tx), uint32_t(top + ty));
                worst = std::max(worst, d3d9test::ColorDistance(got | 0xFF000000u, want));
            }
        }
        return worst;
    }

    std::string root_;
    std::unique_ptr<TAssetManager> manager_;
    texture_test::Image picture_;
    TAnimatedTextureHandle texture_;
};

TEST_F(AnimatedParticles, EachParticleShowsItsFrameAboutTheRegistrationPoint) {
    // Frames: 16x16 registered at (8, 15), 24x20 at (3, 4), 20x24 at (10, 20). Positions on
    // half pixels cancel the origin's half-pixel shift, so texels fall on pixels exactly.
    const std::vector<Placed> placed = {
        {20.5f, 20.5f, 0}, {50.5f, 20.5f, 0},  {30.5f, 60.5f, 1},
        {80.5f, 25.5f, 2}, {110.5f, 70.5f, 2}, {70.5f, 70.5f, 0},
    };
    for (const char* mode : {"", "1"}) {
        SCOPED_TRACE(*mode ? "two triangles per quad" : "indexed");
        SetSetting(str("brokenindexedverts"), str(mode));
        texture_->SetCurrentFrame(1);
        std::vector<uint64_t> triangles;
        // A particle naming no frame (7, -1) is not drawn and ends the run before it.
        std::vector<Placed> withHidden = placed;
        withHidden.insert(withHidden.begin() + 2, Placed{64, 40, 7});
        withHidden.push_back(Placed{100, 10, -1});
        const Pixels p = Draw(withHidden, &triangles);
        ASSERT_EQ(p.width, uint32_t(kWidth));
        // Runs of equal frames: 0 0 | 1 | 2 2 | 0.
        EXPECT_EQ(triangles, (std::vector<uint64_t>{4, 2, 4, 2}));
        for (const Placed& one : placed) {
            SCOPED_TRACE(one.frame);
            EXPECT_LE(Worst(p, one), 3);
        }
        // Nothing where the hidden particles stand, nor between the particles.
        EXPECT_EQ(p.At(64, 40), kBackground);
        EXPECT_EQ(p.At(100, 10), kBackground);
        EXPECT_EQ(p.At(2, 2), kBackground);
        // The texture's own frame is left as it was.
        EXPECT_EQ(texture_->GetCurrentFrame(), 1);
    }
}

}  // namespace
}  // namespace render_test
