/*
 * Finds windows by name below a root and changes them, treating a null root or a missing window as
 * nothing to do, so callers need no checks of their own. The outlined variants repeat the work for
 * the four suffixed names.
 */
#include "game/menu/MenuWindows.h"

#include <lua.hpp>

#include "core/base/Log.h"
#include "game/core/ScriptBinding.h"
#include "platform/controls/Text.h"
#include "platform/window/WindowHost.h"

namespace menu {

VR50::TWindow* Find(VR50::TWindow* root, const VR50::str& name) {
    return root != nullptr ? root->FindChildWindow(name, -1) : nullptr;
}

VR50::TText* FindText(VR50::TWindow* root, const VR50::str& name) {
    return VR50::WindowCast<VR50::TText>(Find(root, name));
}

void Show(VR50::TWindow* root, const VR50::str& name, bool on) {
    if (VR50::TWindow* window = Find(root, name)) window->SetVisible(on);
}

void ShowOutlined(VR50::TWindow* root, const VR50::str& name, bool on) {
    Show(root, name, on);
    // For "error" this reaches "errorleft", "errorright", "errordown" and "errorup".
    for (const char* suffix : kShadowSuffixes) Show(root, name + suffix, on);
}

void LabelOutlined(VR50::TWindow* root, const VR50::str& name, const VR50::str& label) {
    if (VR50::TText* text = FindText(root, name)) text->SetLabel(label);
    for (const char* suffix : kShadowSuffixes) {
        if (VR50::TText* text = FindText(root, name + suffix)) text->SetLabel(label);
    }
}

void RunLua(const char* text) {
    lua_State* state = game::GameScriptState();
    if (state == nullptr) return;
    const int top = lua_gettop(state);
    // A text that does not compile is not run; either failure leaves its message on top of the
    // stack.
    if (luaL_loadstring(state, text) != 0 || lua_pcall(state, 0, 0, 0) != 0) {
        const char* message = lua_tostring(state, -1);
        VR50::LogWarning("screen script: %s", message != nullptr ? message : "error");
    }
    // Drops the error message, which must be logged before this, and keeps repeated calls from
    // growing the stack.
    lua_settop(state, top);
}

void SetDirty() {
    if (VR50::TWindowHost* host = VR50::TWindowHost::Get()) host->SetDirty();
}

}  // namespace menu
