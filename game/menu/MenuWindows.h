// Small helpers the game's screen windows share: child windows by name (at any depth), the
// outlined texts' shadow copies, the window script's Lua state and the redraw flag.
//
// Main thread only.
#pragma once

#include "core/base/str.h"
#include "platform/window/Window.h"

namespace VR50 {
class TText;
}

namespace menu {

// The four shadow copies an outlined text carries beside itself.
constexpr const char* kShadowSuffixes[] = {"left", "right", "down", "up"};

// Null when the window has no descendant of that name.
VR50::TWindow* Find(VR50::TWindow* root, const VR50::str& name);
// Null also when the descendant is not a text window.
VR50::TText* FindText(VR50::TWindow* root, const VR50::str& name);
// Shows or hides the descendant when there is one.
void Show(VR50::TWindow* root, const VR50::str& name, bool on);
// The same for the window and its four shadow copies.
void ShowOutlined(VR50::TWindow* root, const VR50::str& name, bool on);
// Labels the text window and its four shadow copies (those that are text windows).
void LabelOutlined(VR50::TWindow* root, const VR50::str& name, const VR50::str& label);
// Runs a fixed Lua text in the window script's state; an error is logged, never raised.
void RunLua(const char* text);
// Asks the window system to redraw the screen.
void SetDirty();

}  // namespace menu
