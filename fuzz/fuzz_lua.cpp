// Lua chunks handed to the particle script loader: any text either loads or fails as a Lua
// error, and a loaded system runs a few steps.
#include <lua.hpp>

#include "FuzzSupport.h"
#include "core/particles/LuaParticleSystem.h"
#include "core/script/Script.h"

using namespace VR50;

namespace {

// A chunk may loop for ever, as any script may; the harness ends it with a Lua error instead
// of a time-out. The interpreter runs alone so the count hook sees every instruction.
void StopRunaway(lua_State* state, lua_Debug*) {
    luaL_error(state, "instruction budget spent");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WorkFolder();
    const str text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    TLuaParticleSystem system;
    lua_State* state = system.GetScript()->GetState();
    luaJIT_setmode(state, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    lua_sethook(state, StopRunaway, LUA_MASKCOUNT, 2000000);
    if (system.Load(text)) {
        for (int i = 0; i < 3; ++i) system.Update(20);
    }
    return 0;
}
