// Shadow text on screens: the window system's script "scripts/shadowtext.lua" builds windows
// named "afro", "afroleft", "afroright", "afroup" and "afrodown" from the globals set here.
#include "core/base/str.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/Window.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowScript.h"

// Works on the top modal window alone and takes away at most one window for each name; with no
// manager or no modal window it does nothing.
void RemoveShadowTextWindows() {
    VR50::TWindowManager* manager = VR50::TWindowManager::Instance();
    VR50::TWindow* top = manager ? manager->GetTopModal() : nullptr;
    if (!top) return;
    const char* const kNames[] = {"afro", "afroleft", "afroright", "afroup", "afrodown"};
    for (const char* name : kNames) {
        VR50::TWindow* window = top->FindChildWindow(VR50::str(name), -1);
        // A search that answers with the modal window itself counts as no match, so the open
        // screen is not deleted here.
        if (!window || window == top) continue;
        VR50::TWindow* parent = window->GetParent();
        if (!parent) continue;
        // RemoveChild only unlinks the window (and answers false); the window is ours to free.
        (void)parent->RemoveChild(window);
        // Deleted only after the unlinking, so that the parent is not left with a pointer to freed
        // memory.
        delete window;
    }
}

// Passes its arguments to the script as globals, then runs it in the given window. The globals are
// written before the run because the script builds from them. With no script object they are
// skipped, but the run is still asked for.
void RunShadowTextScript(VR50::TWindow* window, const VR50::str& text, int width, int height,
                         VR50::TColorF textColour, VR50::TColorF shadowColour, VR50::TVec2 position,
                         int firstSize, int secondSize, const VR50::str& windowName, int flags,
                         const VR50::str& holder) {
    VR50::TWindowManager* manager = VR50::TWindowManager::Instance();
    if (!manager) return;
    VR50::TWindowScript* script = manager->GetWindowScript();
    if (script) {
        script->SetGlobalString("gShadowText", text);
        script->SetGlobalString("gShadowName", windowName);
        // Without a holder the global is left as it stands, not cleared.
        if (!holder.IsEmpty()) script->SetGlobalString("gShadowWindow", holder);
        // Only r, g and b of each colour are passed on.
        script->SetGlobalNumber("gShr", double(shadowColour.r));
        script->SetGlobalNumber("gShg", double(shadowColour.g));
        script->SetGlobalNumber("gShb", double(shadowColour.b));
        script->SetGlobalNumber("gShx", double(position.x));
        script->SetGlobalNumber("gShy", double(position.y));
        script->SetGlobalNumber("gBaser", double(textColour.r));
        script->SetGlobalNumber("gBaseg", double(textColour.g));
        script->SetGlobalNumber("gBaseb", double(textColour.b));
        // Mind the order: gShs takes the second size and gShfs the first.
        script->SetGlobalNumber("gShs", double(secondSize));
        script->SetGlobalNumber("gShfs", double(firstSize));
        script->SetGlobalNumber("gShw", double(width));
        script->SetGlobalNumber("gShh", double(height));
        script->SetGlobalNumber("gShFlags", double(flags));
    }
    manager->RunScriptInWindow(window, VR50::str("scripts/shadowtext.lua"));
    // Reset after the run, since a later call without a holder does not write this global and
    // would otherwise find this call's name in it.
    if (script && !holder.IsEmpty()) script->SetGlobalString("gShadowWindow", VR50::str());
}

// Replaces the shadow text on the top modal window. The removal has to come first: it goes by the
// fixed names, so after the script it could take away the windows just built.
void DrawShadowText(VR50::str text, int width, int height, VR50::TColorF textColour,
                    VR50::TColorF shadowColour, VR50::TVec2 position, int firstSize, int secondSize,
                    VR50::str windowName, int flags) {
    RemoveShadowTextWindows();
    VR50::TWindowManager* manager = VR50::TWindowManager::Instance();
    if (!manager) return;
    RunShadowTextScript(manager->GetTopModal(), text, width, height, textColour, shadowColour,
                        position, firstSize, secondSize, windowName, flags);
}
