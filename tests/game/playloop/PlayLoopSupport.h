// The game started through its own callbacks on the engine (SDL offscreen, real GL frames) with
// the built asset tree, and a player who clicks through level 1 like a person would: each step
// waits until the gardener stands idle and the object it needs is ready, then clicks it.
#pragma once

#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Vector.h"
#include "d3d9/d3d9_test_util.h"
#include "game/core/KGameAudio.h"
#include "game/core/KGameLogic.h"
#include "game/core/KGameMain.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPot.h"
#include "game/gardener/KActionsQueue.h"
#include "game/gardener/KPlayerHandler.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/screen/GameEntry.h"
#include "game/screen/KGameStage.h"
#include "game/screen/KTutorial.h"
#include "game/screen/TMainMenu.h"
#include "game/stage/KGameData.h"
#include "game/stage/KStage.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "platform/EngineHarness.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"

namespace playloop {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// Where the main menu's Play button and the intro card's "Start!" button stand.
constexpr int kPlayX = 512, kPlayY = 334;
constexpr int kIntroStartX = 512 + 149, kIntroStartY = 384 + 156;

class PlayLoopTest : public platform_test::EngineTest {
protected:
    const char* Backend() const override { return "sdl"; }

    void SetUp() override {
        EngineTest::SetUp();
        (void)std::system(("rm -rf '" + program_ + "assets'").c_str());
        ASSERT_EQ(::symlink(BLOOMRALLY_ASSETS_DIR, (program_ + "assets").c_str()), 0);
        game_.init = game::ldInit;
        game_.event = game::onAppEvent;
        game_.draw = game::onAppDraw;
        game_.update = game::onAppUpdate;
        game_.shutdown = game::onAppShutdown;
        beforeEntry_ = [] { game::setGameIdentity(); };
        // The menu's effects move with the frame timing; they have no part in the level.
        TMainMenu::setFxFactory([](const VR50::str&) { return std::shared_ptr<KMenuFx>(); });
    }

    void TearDown() override {
        TMainMenu::setPlayers({});
        TMainMenu::setFxFactory(nullptr);
        KGameAudio::getInstance()->stopBackgroundMusic();
        EngineTest::TearDown();
    }

    // Runs the game; `step` is called after each drawn frame with its number and ends the run by
    // answering false.
    void RunGame(const std::function<bool(int frame)>& step) {
        int frames = 0;
        game_.draw = [&] {
            game::onAppDraw();
            if (!step(++frames)) VR50::TPlatform::Get()->PostQuit(0);
        };
        EXPECT_EQ(Run(""), 0);
    }

    std::string UserFolder() const;

    static void Click(int x, int y) {
        VR50::TPlatformData* data = VR50::TPlatform::Get()->GetData();
        data->PostEvent(VR50::kEventMouseMove, 0, 0, x, y, true);
        data->PostEvent(VR50::kEventLeftDown, 0, 0, x, y, true);
        data->PostEvent(VR50::kEventLeftUp, 0, 0, x, y, true);
    }

    // The frame as 0xAARRGGBB, row by row.
    static std::vector<uint32_t> ReadFrame() {
        std::vector<uint32_t> pixels;
        d3d9::IDirect3DDevice9* device = dxut::DXUTGetD3D9Device();
        d3d9::IDirect3DSurface9* back = nullptr;
        d3d9::IDirect3DSurface9* copy = nullptr;
        if (device == nullptr ||
            win32::FAILED(device->GetBackBuffer(0, 0, d3d9::D3DBACKBUFFER_TYPE_MONO, &back)))
            return pixels;
        if (win32::SUCCEEDED(device->CreateOffscreenPlainSurface(
                kWidth, kHeight, d3d9::D3DFMT_X8R8G8B8, d3d9::D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
            win32::SUCCEEDED(device->GetRenderTargetData(back, copy))) {
            d3d9::D3DLOCKED_RECT locked;
            if (win32::SUCCEEDED(copy->LockRect(&locked, nullptr, 0))) {
                for (int y = 0; y < kHeight; ++y) {
                    const auto* row = reinterpret_cast<const uint32_t*>(
                        static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
                    for (int x = 0; x < kWidth; ++x) pixels.push_back(row[x] | 0xFF000000u);
                }
                copy->UnlockRect();
            }
        }
        if (copy != nullptr) copy->Release();
        back->Release();
        return pixels;
    }

    // Writes the frame to $VR50_SCREENSHOT_DIR/<name>.png when that is set.
    static void Shoot(const char* name) {
        const char* folder = std::getenv("VR50_SCREENSHOT_DIR");
        if (!folder || !*folder) return;
        d3d9test::WritePng(std::string(folder) + "/" + name + ".png",
                           d3d9test::Pixels{kWidth, kHeight, ReadFrame()});
    }
};

// The running level's stage, when there is one.
inline std::shared_ptr<KStage> RunningStage() {
    std::shared_ptr<KGameMain> main;
    for (const auto& child : *KGameLogic::getDefault()->getChildren()) {
        if (auto found = std::dynamic_pointer_cast<KGameMain>(child.second)) main = found;
    }
    auto link = main ? std::dynamic_pointer_cast<KGameStage>(main->getStage()) : nullptr;
    return link ? link->getStage() : nullptr;
}

inline std::shared_ptr<KPlayerMaren> Gardener(const std::shared_ptr<KStage>& stage) {
    const auto handler = stage ? stage->getPlayerHandler() : nullptr;
    return handler ? std::dynamic_pointer_cast<KPlayerMaren>(handler->getPlayer()) : nullptr;
}

// A pop-up of the tutorial layer ("INTRO", "WIN", "LOSE", ...) that has come to rest at `at`.
inline bool PopUpAtRest(const char* kind, VR50::TVec2 at) {
    const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
    const std::shared_ptr<KEntityDisplay> popUp = tutorial ? tutorial->findPopUp(kind) : nullptr;
    return popUp && popUp->getPosition() == at;
}

}  // namespace playloop
