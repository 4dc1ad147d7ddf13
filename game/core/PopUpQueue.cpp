#include "game/core/PopUpQueue.h"

#include <lua.hpp>

#include "core/base/Log.h"
#include "core/script/LuaObjectWrapper.h"
#include "game/core/ScriptBinding.h"

namespace {

// Fixed source; the texts arrive as arguments. The queued function is a Lua function, so the
// pop-up may wait (yield) inside showPopUp.
constexpr const char* kMakeCall =
    "local title, text, path = ... "
    "return function() showPopUp(title, text, path) end";

}  // namespace

bool QueueShowPopUp(VR50::str title, VR50::str text, VR50::str script) {
    lua_State* state = game::GameScriptState();
    if (state == nullptr) {
        VR50::LogWarning("QueueShowPopUp: no window script for pop-up '%s'", script.c_str());
        return false;
    }
    const int top = lua_gettop(state);
    lua_getglobal(state, "gCommandQueue");
    if (!lua_istable(state, -1) || luaL_loadstring(state, kMakeCall) != 0) {
        lua_settop(state, top);
        VR50::LogWarning("QueueShowPopUp: no command queue for pop-up '%s'", script.c_str());
        return false;
    }
    VR50::PushStr(state, title);
    VR50::PushStr(state, text);
    VR50::PushStr(state, VR50::str("scripts/") + script + ".lua");
    if (lua_pcall(state, 3, 1, 0) != 0) {
        lua_settop(state, top);
        return false;
    }
    // As the command-queue idiom leaves it: the function is also the global gTempFunction.
    lua_pushvalue(state, -1);
    lua_setglobal(state, "gTempFunction");
    lua_rawseti(state, -2, static_cast<int>(lua_objlen(state, -2)) + 1);
    lua_settop(state, top);
    return true;
}
