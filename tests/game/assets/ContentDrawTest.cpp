// The first content drawn through the engine on a 1024x768 game screen (SDL's offscreen GL
// driver): pots, plants and buttons from the built asset tree, frames taken from their frame
// maps the way the game's sprites take them, labels in the converted fonts. Compared with the
// reference image reference/first_content.png; VR50_UPDATE_REFERENCES=1 rewrites it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <tinyxml.h>

#include <memory>
#include <string>

#include "core/assets/AssetManager.h"
#include "core/assets/RendererData.h"
#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "core/image/DrawSpec.h"
#include "core/text/TextLayout.h"
#include "d3d9/d3d9_test_util.h"
#include "platform/render/Renderer.h"
#include "platform/text/GlyphCache.h"
#include "platform/text/TextRenderer.h"
#include "platform/texture/Texture.h"
#include "platform/texture/TextureSurface.h"
#include "support/DeviceBackend.h"
#include "support/GlRenderer.h"

namespace {

using namespace VR50;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// One frame of a frame map: its source rectangle and registration point.
struct TFrameSpec {
    TRect source;
    TVec2 registration;
};

class ContentDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "bloomrally_contentdraw_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ClearPathTable();
        SetSpecialFolders(str(root_.c_str()), str(""), str(""));
        SetAssetsFolder(str(BLOOMRALLY_ASSETS_DIR));
        ScanFolder(str(BLOOMRALLY_ASSETS_DIR), str(""));
        OpenLogFile(root_.c_str());
        device_ = test::OpenGlRenderer("content draw test", kWidth, kHeight);
        ASSERT_NE(device_, nullptr);
        renderer_ = TRenderer::Instance();
        RegisterTextureAssetFactory();
        manager_ = std::make_unique<TAssetManager>();
        TLdMiniVecDraw::Destroy();
        TTextRenderer::Install();
    }

    void TearDown() override {
        TTextRenderer::Uninstall();
        TLdMiniVecDraw::Destroy();
        manager_.reset();
        TRenderer::DestroyInstance();
        VR50::test::UseDeviceBackend("");
        dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
        win32::ShutdownBackend();
        OpenLogFile(nullptr);
        ClearSettings();
        ClearPathTable();
        SetAssetsFolder(str("assets"));
        SetSpecialFolders(str(""), str(""), str(""));
        std::string rm = "rm -rf '" + root_ + "'";
        (void)std::system(rm.c_str());
    }

    TTextureHandle Image(const char* name) {
        TTextureHandle texture = TSurfaceTexture::Get(str(name), true);
        EXPECT_TRUE(texture) << name;
        return texture;
    }

    // Reads a frame of a frame map as the game's texture map does.
    static bool ReadFrame(const char* mapFile, const char* frame, TFrameSpec& out) {
        TFile file;
        if (!file.Open(str(mapFile), kFileRead)) return false;
        std::string text(static_cast<size_t>(file.Length()), '\0');
        text.resize(static_cast<size_t>(std::max(file.Read(text.data(), file.Length()), 0)));
        TiXmlDocument doc;
        doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        const TiXmlElement* sequence = doc.FirstChildElement("sequence");
        const TiXmlElement* list = sequence ? sequence->FirstChildElement("framelist") : nullptr;
        for (const TiXmlElement* f = list ? list->FirstChildElement("frame") : nullptr; f;
             f = f->NextSiblingElement("frame")) {
            const std::string name = f->Attribute("name") ? f->Attribute("name") : "";
            if (name.size() <= 4 || name.substr(0, name.size() - 4) != frame) continue;
            const int x = std::atoi(f->Attribute("x"));
            const int y = std::atoi(f->Attribute("y"));
            out.source =
                TRect(x, y, x + std::atoi(f->Attribute("w")), y + std::atoi(f->Attribute("h")));
            out.registration = TVec2(float(std::atoi(f->Attribute("regx"))),
                                     float(std::atoi(f->Attribute("regy"))));
            return true;
        }
        return false;
    }

    // Draws a frame with its registration point on the position (mode 12, as frame sprites).
    static void DrawFrame(const TTextureHandle& page, const TFrameSpec& frame, float x, float y) {
        TDrawSpec spec(TVec2(x, y), 1.0f, 1.0f, kDrawSourceRect | kDrawExplicitCenter);
        spec.sourceRect = frame.source;
        spec.center = frame.registration;
        page->Draw(spec);
    }

    // Draws a whole image with the given image point on the position.
    static void DrawAt(const TTextureHandle& image, float cx, float cy, float x, float y) {
        TDrawSpec spec(TVec2(x, y), 1.0f, 1.0f, kDrawExplicitCenter);
        spec.center = TVec2(cx, cy);
        image->Draw(spec);
    }

    static std::unique_ptr<TTextGraphic> Text(const char* text, int width, int height,
                                              const char* font, int size, const TColorF& colour) {
        return std::unique_ptr<TTextGraphic>(TTextGraphic::Create(
            str(text), width, height, kHAlignCenter | kVAlignCenter, str(font), size, &colour));
    }

    std::string root_;
    TRenderer* renderer_ = nullptr;
    d3d9::IDirect3DDevice9* device_ = nullptr;
    std::unique_ptr<TAssetManager> manager_;
};

TEST_F(ContentDrawTest, FirstImagesOnTheGameScreen) {
    const TTextureHandle pot = Image("mapitems/pots/venue1/0/pot0");
    const TTextureHandle sprout = Image("mapitems/plants/0/plant_grow1");
    const TTextureHandle bloom = Image("mapitems/plants/0/plant_grow6");
    const TTextureHandle growPage = Image("mapitems/plants/0/grow.map");
    const TTextureHandle buttonPage = Image("buttons.map");
    ASSERT_TRUE(pot && sprout && bloom && growPage && buttonPage);
    TFrameSpec grow02, button, buttonOver, buttonDown;
    ASSERT_TRUE(ReadFrame("mapitems/plants/0/grow.map.xml", "grow02", grow02));
    ASSERT_TRUE(ReadFrame("buttons.map.xml", "button1", button));
    ASSERT_TRUE(ReadFrame("buttons.map.xml", "button1_over", buttonOver));
    ASSERT_TRUE(ReadFrame("buttons.map.xml", "button1_down", buttonDown));

    const TColorF white(1.0f, 1.0f, 1.0f, 1.0f);
    const TColorF bark(0.36f, 0.2f, 0.1f, 1.0f);
    auto title = Text("<outline color=\"#8f2755\" size=\"3\">Bloom Rally</outline>", 700, 110,
                      "fonts/coaster_black.mvec", 76, TColorF(1.0f, 0.55f, 0.72f, 1.0f));
    auto score = Text("<outline color=\"#6b2d16\" size=\"2\">+250</outline>", 160, 60,
                      "fonts/coaster_black.mvec", 40, TColorF(1.0f, 0.82f, 0.25f, 1.0f));
    auto hint = Text("Drag a pot of soil to the bench, sow a seed and keep it watered.", 800, 40,
                     "fonts/default.mvec", 22, bark);
    const char* labels[] = {"Play", "Shop", "Menu"};
    std::unique_ptr<TTextGraphic> buttonText[3];
    for (int i = 0; i < 3; ++i) {
        buttonText[i] =
            Text((std::string("<outline color=\"#285418\" size=\"2\">") + labels[i] + "</outline>")
                     .c_str(),
                 150, 56, "fonts/highlander.mvec", 30, white);
    }
    ASSERT_TRUE(title && score && hint && buttonText[2]);

    ASSERT_TRUE(renderer_->BeginDraw());
    device_->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFFF6EFD9u, 1.0f, 0);
    ASSERT_TRUE(renderer_->Begin2d());
    // A bench of grass for the pots to stand on.
    renderer_->FillRect(TRect(0, 430, kWidth, kHeight), TColorF(0.66f, 0.84f, 0.44f, 1.0f));
    renderer_->FillRect(TRect(0, 430, kWidth, 440), TColorF(0.55f, 0.76f, 0.35f, 1.0f));
    renderer_->FillRect(TRect(0, 560, kWidth, kHeight), TColorF(0.6f, 0.8f, 0.39f, 1.0f));
    // Three pots, feet on the grass line: empty, a sprout (a plain image), in bloom (a frame of
    // the growth map); each plant's foot stands in its pot's opening.
    const float potX[] = {300.0f, 512.0f, 724.0f};
    for (float x : potX) DrawAt(pot, 60.0f, 100.0f, x, 500.0f);
    DrawAt(sprout, 55.0f, 146.0f, potX[1], 422.0f);
    DrawFrame(growPage, grow02, potX[2], 422.0f);
    // The buttons in their three states, labels on top.
    const TFrameSpec* states[] = {&button, &buttonOver, &buttonDown};
    for (int i = 0; i < 3; ++i) {
        const float x = 312.0f + 200.0f * float(i);
        DrawFrame(buttonPage, *states[i], x, 640.0f);
        buttonText[i]->Draw(TVec2(x - 75.0f, 612.0f + (i == 2 ? 3.0f : 0.0f)), 1000, 1.0f, 1.0f,
                            nullptr);
    }
    title->Draw(TVec2(162.0f, 60.0f), 1000, 1.0f, 1.0f, nullptr);
    hint->Draw(TVec2(112.0f, 190.0f), 1000, 1.0f, 1.0f, nullptr);
    score->Draw(TVec2(724.0f, 250.0f), 1000, 1.0f, 1.0f, nullptr);
    renderer_->End2d();
    renderer_->GetData()->FlushDrawCache();
    const d3d9test::Pixels pixels = d3d9test::ReadTarget(device_);
    renderer_->EndDraw(1);
    ASSERT_EQ(pixels.width, uint32_t(kWidth));
    ASSERT_EQ(pixels.height, uint32_t(kHeight));

    // Independent of the reference: the pot's body colour sits in the middle of each pot and the
    // screen corner keeps the background.
    for (float x : potX) {
        const uint32_t body = pixels.At(uint32_t(x) - 10, 470);
        EXPECT_LE(d3d9test::ColorDistance(body, 0xFFEBA47Fu), 12) << std::hex << body;
    }
    EXPECT_EQ(pixels.At(2, 2), 0xFFF6EFD9u);
    d3d9test::ExpectMatchesReference(pixels, "first_content", 3, 200);
}

}  // namespace
