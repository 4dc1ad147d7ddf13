// A level file as the game reads it: its includes and linked blocks, then every section through
// the stage's own level check (the developer's check-all-levels command), which validates each
// value. The input is level 2 of venue 1; the files it includes and the venue's designer maps
// are the shipped ones.
#include <lua.hpp>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "game/core/ScriptBinding.h"
#include "game/stage/KStage.h"

namespace {

// The shipped level files the input may include, served from memory like the input.
void AddShippedLevelFiles() {
    static std::map<std::string, std::string> files;
    for (const char* name :
         {"plantdefs.xml", "venue1.xml", "scores.xml", "maplevel1.xml", "maplevel2.xml"}) {
        std::ifstream in(std::string(BLOOMRALLY_LEVELS_DIR) + "/" + name, std::ios::binary);
        std::string& text = files[name];
        text.assign(std::istreambuf_iterator<char>(in), {});
        VR50::AddMemoryFile(VR50::str((std::string("levels/") + name).c_str()),
                            reinterpret_cast<const uint8_t*>(text.data()),
                            static_cast<uint32_t>(text.size()));
    }
}

// A script state per input: Lua globals that reach game objects live in LuaJIT's own memory,
// which the leak checker does not scan, so they must be collected before the input ends.
lua_State* Script() {
    static const bool ready = [] {
        VR50::fuzz::WorkFolder();
        AddShippedLevelFiles();
        return true;
    }();
    (void)ready;
    lua_State* made = luaL_newstate();
    luaL_openlibs(made);
    game::SetGameScriptState(made);
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lua_State* lua = Script();
    // The level error's dialog is queued as a command; the queue starts empty each time.
    (void)luaL_dostring(lua, "gCommandQueue = {} function showPopUp() end");
    lua_pushnumber(lua, 2);
    lua_setglobal(lua, "gCurrentLevel");
    VR50::fuzz::PutMemoryFile("levels/level2.xml", data, size);
    {
        auto stage = std::make_shared<KStage>();
        (void)stage->checkLevel();
    }
    game::SetGameScriptState(nullptr);
    lua_close(lua);
    return 0;
}
