#include "game/core/ScriptQueue.h"

#include <lua.hpp>

#include "core/base/Log.h"
#include "core/script/LuaObjectWrapper.h"
#include "game/core/ScriptBinding.h"

namespace game {
namespace {

// Fixed source: the function name and its arguments arrive as values on the stack. The call is
// made from Lua, so the queued function may wait (yield) inside it.
constexpr const char* kMakeCall =
    "local name = ... local args = { select(2, ...) } local n = select('#', ...) - 1 "
    "return function() return _G[name](unpack(args, 1, n)) end";

}  // namespace

bool QueueScriptCall(const char* function, const std::vector<VR50::str>& args, QueueOrder order) {
    lua_State* state = GameScriptState();
    if (state == nullptr) {
        VR50::LogWarning("no window script to queue '%s'", function);
        return false;
    }
    const int top = lua_gettop(state);
    lua_getglobal(state, "gCommandQueue");
    if (!lua_istable(state, -1)) {
        lua_settop(state, top);
        VR50::LogWarning("no gCommandQueue to queue '%s'", function);
        return false;
    }
    if (luaL_loadstring(state, kMakeCall) != 0) {
        lua_settop(state, top);
        return false;
    }
    lua_pushstring(state, function);
    for (const VR50::str& arg : args) VR50::PushStr(state, arg);
    if (lua_pcall(state, 1 + static_cast<int>(args.size()), 1, 0) != 0) {
        const char* message = lua_tostring(state, -1);
        VR50::LogError(__func__, "queueing '%s': %s", function, message ? message : "?");
        lua_settop(state, top);
        return false;
    }
    // As the command-queue idiom leaves it: the function is also the global gTempFunction. The
    // queue is an array the library takes from its end.
    lua_pushvalue(state, -1);
    lua_setglobal(state, "gTempFunction");
    const int queued = static_cast<int>(lua_objlen(state, -2));
    if (order == QueueOrder::kAfterQueued) {
        // Its first slot is served last.
        for (int slot = queued; slot >= 1; --slot) {
            lua_rawgeti(state, -2, slot);
            lua_rawseti(state, -3, slot + 1);
        }
        lua_rawseti(state, -2, 1);
    } else {
        lua_rawseti(state, -2, queued + 1);
    }
    lua_settop(state, top);
    return true;
}

}  // namespace game

bool QueueShowPopUp(VR50::str title, VR50::str text, VR50::str script, game::QueueOrder order) {
    return game::QueueScriptCall("showPopUp",
                                 {title, text, VR50::str("scripts/") + script + ".lua"}, order);
}
