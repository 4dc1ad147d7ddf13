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
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowManager.h"

namespace {

using namespace platform_test;
using namespace VR50;

constexpr uint32_t kBackground = 0xFF6FA86Bu;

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
        TRenderer* renderer = TRenderer::Instance();
        d3d9::IDirect3DDevice9* device = dxut::DXUTGetD3D9Device();
        if (renderer->BeginDraw()) {
            device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, kBackground, 1.0f, 0);
            TWindowManager::Instance()->Draw();
            renderer->GetData()->FlushDrawCache();
            screen = d3d9test::ReadTarget(device);
            renderer->EndDraw(1);
        }
        TPlatform::Get()->PostQuit(0);
    };
    EXPECT_EQ(Run(""), 0);
    EXPECT_EQ(named, 5);
    ASSERT_EQ(screen.width, 320u);
    d3d9test::ExpectMatchesReference(screen, "shadow_text", 3, 12);
}

}  // namespace
