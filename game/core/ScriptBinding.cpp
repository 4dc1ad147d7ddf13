/*
 * Picks the Lua state for the game's globals: one set by hand goes before the window script's own,
 * which is looked up anew on each call, not cached.
 */
#include "game/core/ScriptBinding.h"

#include "platform/window/WindowManager.h"
#include "platform/window/WindowScript.h"

namespace game {
namespace {

lua_State* g_overrideState = nullptr;

}  // namespace

lua_State* GameScriptState() {
    if (g_overrideState != nullptr) return g_overrideState;
    VR50::TWindowManager* manager = VR50::TWindowManager::Instance();
    if (manager == nullptr || manager->GetWindowScript() == nullptr) return nullptr;
    return manager->GetWindowScript()->GetOwnState();
}

void SetGameScriptState(lua_State* state) {
    g_overrideState = state;
}

}  // namespace game
