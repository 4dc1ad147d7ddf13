// What the runs through the game's menus share: the top level's windows by name, typed text and
// Enter as the platform delivers them, and a first player's way from the main menu to the player
// chooser.
#pragma once

#include <string>

#include "game/screen/GameRunSupport.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowManager.h"

namespace menu_run {

// The named window of the top modal level, or null.
inline VR50::TWindow* FindOnTop(const char* name) {
    VR50::TModalWindow* top = VR50::TWindowManager::Instance()->GetTopModal();
    return top != nullptr ? top->FindChildWindow(name, -1) : nullptr;
}

// Each character as a typed character, for the window with the keyboard focus.
inline void Type(const std::string& text) {
    for (char c : text) route_hands::PostEvent(VR50::kEventChar, (unsigned char)c, 0, 0, 0);
}

// A key that types a character (Enter 13, Escape 27, BackSpace 8) as a key press with its
// character, the way the keyboard sends it.
inline void PressKey(int code) {
    route_hands::PostEvent(VR50::kEventKeyDown, code, 0, 0, 0);
    route_hands::PostEvent(VR50::kEventChar, code, 0, 0, 0);
    route_hands::PostEvent(VR50::kEventKeyUp, code, 0, 0, 0);
}

inline void PressEnter() {
    PressKey(13);
}

inline void PressEscape() {
    PressKey(27);
}

// A first player's way in, called on each frame: the window gains the focus (the game's buttons
// answer presses once it has it), then the main menu's Play is clicked until the chooser opens.
// True from the frame the chooser is the top level.
inline bool OpenChooserFromMenu(int frame) {
    if (frame == 8) game_run::GainWindowFocus();
    // Given again every half second of frames while the menu is still up: a press the menu was
    // not taking yet is lost.
    if (frame >= 10 && (frame - 10) % 30 == 0 && game::topModalName() == "mainmenu") {
        route_hands::PostEvent(VR50::kEventMouseMove, 0, 0, game_run::kPlayX, game_run::kPlayY);
        route_hands::PostEvent(VR50::kEventLeftDown, 0, 0, game_run::kPlayX, game_run::kPlayY);
        route_hands::PostEvent(VR50::kEventLeftUp, 0, 0, game_run::kPlayX, game_run::kPlayY);
    }
    return game::topModalName() == "chooseplayer";
}

}  // namespace menu_run
