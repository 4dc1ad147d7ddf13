// Shadow text drawn for real: the game's own "scripts/shadowtext.lua" and fonts from the built
// asset tree, run by the engine on SDL's offscreen GL driver, the window tree drawn and read
// back against a reference image.
#include <fstream>
#include <iterator>
#include <string>

#include "d3d9/d3d9_test_util.h"
#include "game/sprite/SpriteFactory.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "platform/EngineHarness.h"
#include "platform/app/Platform.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/texture/Texture.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowManager.h"

namespace {

using namespace platform_test;
using namespace VR50;

d3d9test::Pixels ReadTexture(const TTextureHandle& texture) {
    d3d9test::Pixels pixels;
    uint32_t* data = nullptr;
    uint32_t row = 0;
    if (!texture || !texture->Lock(&data, &row, kLockReadOnly)) return pixels;
    pixels.width = texture->GetWidth();
    pixels.height = texture->GetHeight();
    for (uint32_t y = 0; y < pixels.height; ++y) {
        for (uint32_t x = 0; x < pixels.width; ++x) pixels.argb.push_back(data[y * row + x]);
    }
    texture->Unlock();
    return pixels;
}

class ShadowTextDraw : public EngineTest {
protected:
    const char* Backend() const override { return "sdl"; }

    // A file of the built asset tree, copied into the test program's assets.
    void CopyAsset(const std::string& name) {
        std::ifstream in(std::string(BLOOMRALLY_ASSETS_DIR) + "/" + name, std::ios::binary);
        ASSERT_TRUE(in.good()) << name;
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos) MakeDirs(program_ + "assets/" + name.substr(0, slash));
        WriteFile(program_ + "assets/" + name, bytes);
    }
};

TEST_F(ShadowTextDraw, ScoreTextWithItsHalo) {
    for (const char* name : {"scripts/shadowtext.lua", "fonts/coaster_black.mvec",
                             "fonts/default.mvec", "fonts/highlander.mvec"}) {
        CopyAsset(name);
    }
    WriteFile(program_ + "assets/main.lua", "MakeDialog{ name = \"screen\" }\n");
    d3d9test::Pixels screen;
    int frames = 0;
    int named = 0;
    game_.init = [&](const char*) {
        TPlatform::Get()->SetDisplayMode(320, 96, false, false, 0);
        TWindowManager* manager = TWindowManager::Instance();
        if (manager == nullptr) return false;
        manager->RunStringInWindow(manager->GetRootWindow(),
                                   "return function() DoMainWindow('main.lua') end");
        if (manager->GetTopModal() == nullptr) return false;
        // As the venue map shows a score: dark green text in a pale halo.
        DrawShadowText("12,345", 300, 60, TColorF(1, 69, 1, 255), TColorF(245, 255, 216, 255),
                       TVec2(10, 18), 40, 2, "bscore", 1);
        for (const char* n : {"afro", "afroleft", "afroright", "afroup", "afrodown"}) {
            named += manager->GetTopModal()->FindChildWindow(str(n), -1) != nullptr ? 1 : 0;
        }
        return true;
    };
    game_.draw = [&] {
        if (++frames < 2) return;
        // The window tree draws a whole frame of its own (its screen clears to black); the
        // frame's end copies the back buffer into the capture texture.
        TRenderer* renderer = TRenderer::Instance();
        // The first frame runs the text calibration pass and lays the text out.
        TWindowManager::Instance()->Draw();
        const TTextureHandle capture = TTexture::Create(320, 96, true, kTextureManaged);
        renderer->SetCaptureTexture(capture);
        TWindowManager::Instance()->Draw();
        renderer->SetCaptureTexture(nullptr);
        screen = ReadTexture(capture);
        TPlatform::Get()->PostQuit(0);
    };
    EXPECT_EQ(Run(""), 0);
    EXPECT_EQ(named, 5);
    ASSERT_EQ(screen.width, 320u);
    // Both colours show: the dark green text and its pale halo.
    int text = 0;
    int halo = 0;
    for (uint32_t c : screen.argb) {
        text += d3d9test::ColorDistance(c, 0xFF014501u) < 24 ? 1 : 0;
        halo += d3d9test::ColorDistance(c, 0xFFF5FFD8u) < 24 ? 1 : 0;
    }
    EXPECT_GT(text, 100);
    EXPECT_GT(halo, 100);
    d3d9test::ExpectMatchesReference(screen, "shadow_text", 3, 12);
}

}  // namespace
