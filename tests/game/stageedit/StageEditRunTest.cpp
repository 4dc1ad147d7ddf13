// The layout overlay in the running game: with the developer's cheat code, E during a level opens
// it over the level with its info panel following the mouse; H lays the grid over the garden;
// E again closes it and its panel.
#include <SDL.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/files/Settings.h"
#include "game/core/KScriptInterface.h"
#include "game/editor/KGameEditor.h"
#include "game/editor/KStageEdit.h"
#include "game/hud/KButton.h"
#include "game/screen/EditorRunSupport.h"
#include "game/screen/GameRunSupport.h"
#include "game/sprite/KGameTextSprite.h"

namespace {

using namespace game_run;

// A stuck run's way out, in the game's own time (a slow machine's run takes no more of it).
constexpr Uint32 kRunLimitMs = 180000;

std::string InfoPanelText() {
    const std::shared_ptr<KEntityDisplay> panel = PopUp(KStageEdit::kInfoPopUp);
    auto text = panel ? std::dynamic_pointer_cast<KGameTextSprite>(
                            panel->findChild(KStageEdit::kInfoText, -1))
                      : nullptr;
    return text ? text->getText().c_str() : "<none>";
}

// The frame's pure red pixels: the grid's lines (the garden has few).
int RedPixels(const d3d9test::Pixels& frame) {
    int red = 0;
    for (const uint32_t argb : frame.argb) {
        red += ((argb >> 16) & 0xFF) > 200 && ((argb >> 8) & 0xFF) < 40 && (argb & 0xFF) < 40;
    }
    return red;
}

class StageEditRun : public EditorGameRun {};

TEST_F(StageEditRun, EOpensTheOverlayWithItsPanelAndGridAndEAgainClosesIt) {
    const std::string code = DeveloperCheatCode();
    ASSERT_FALSE(code.empty());
    enum Phase { kMenu, kOpen, kGrid, kClosed, kDone };
    int phase = kMenu;
    int at = 0;
    bool opened = false, closed = false, panelGone = false;
    int redBefore = 0, redWithGrid = 0;
    std::string panel;
    RunGame(
        [&](int n) {
            if (PlayedLongerThan(kRunLimitMs)) return false;
            if (n == 5) KScriptInterface::getInstance()->CreateNewUser("Robin");
            if (n == 10) StartLevelFromMenu();
            if (n < 30) return true;
            const std::shared_ptr<KGameMain> main = FindGameMain();
            switch (phase) {
                case kMenu:
                    if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
                    Act(
                        "the developer's editor key", [] { PressKey('E'); },
                        [main] { return main && main->isLevelEditorOpen(); });
                    phase = kOpen;
                    at = n;
                    return true;
                case kOpen:
                    if (route_.Waiting() || n < at + 5) return true;
                    opened = main->isLevelEditorOpen() && PopUp(KStageEdit::kInfoPopUp);
                    if (!opened) return false;
                    redBefore = RedPixels(ReadFrame());
                    // The grid key: the overlay it draws is read from the frame.
                    Act(
                        "the developer's grid key",
                        [] {
                            MoveMouse(300, 400);
                            PressKey('H');
                        },
                        Taken);
                    phase = kGrid;
                    at = n;
                    return true;
                case kGrid:
                    if (n < at + 5) return true;
                    panel = InfoPanelText();
                    {
                        const d3d9test::Pixels frame = ReadFrame();
                        redWithGrid = RedPixels(frame);
                        Shoot("stage_edit_overlay", frame);
                    }
                    Act(
                        "the developer's editor key again", [] { PressKey('E'); },
                        [main] { return main && !main->isLevelEditorOpen(); });
                    phase = kClosed;
                    at = n;
                    return true;
                case kClosed:
                    if (route_.Waiting() || n < at + 5) return true;
                    closed = !main->isLevelEditorOpen();
                    panelGone = PopUp(KStageEdit::kInfoPopUp) == nullptr;
                    phase = kDone;
                    return false;
                default:
                    return false;
            }
        },
        "--cheat=" + code);
    EXPECT_TRUE(opened) << "E opens the overlay and its info panel";
    // One-pixel lines 40 and 26 pixels apart over the 1,024 x 768 screen: some 50,000 pixels.
    EXPECT_GT(redWithGrid, redBefore + 20000) << "H lays the grid over the garden";
    EXPECT_EQ(panel.rfind("X = 300 Y = 400<br>gridX = 7 gridY = 15", 0), 0u) << panel;
    EXPECT_TRUE(closed) << "E again closes the overlay";
    EXPECT_TRUE(panelGone) << "its info panel goes with it";
}

}  // namespace
