// The game's comma-separated tables (asset catalogue, screen transitions): read, then every row
// written and read back as the same fields, and the transitions table through the screen flow.
#include <lua.hpp>

#include <cstdlib>

#include "FuzzSupport.h"
#include "game/core/KDataParser.h"
#include "game/core/ScriptBinding.h"
#include "game/screen/KGameFlow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A script state per input: the flow's Lua globals live in LuaJIT's own memory, which the
    // leak checker does not scan, so they must be collected before the input ends.
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    game::SetGameScriptState(lua);
    const VR50::str name = VR50::fuzz::PutMemoryFile("table.csv", data, size);
    KDataParser parser;
    if (parser.load(name)) {
        for (const KDataParser::Row& row : *parser.getRows()) {
            // What save writes, load reads back: a row written as one line parses to its fields.
            if (KDataParser::parseLine(KDataParser::formatRow(row)) != row) std::abort();
        }
        if (!KGameFlow::getInstance()->loadTransitions("table.csv")) std::abort();
        KGameFlow::releaseInstance();
    }
    game::SetGameScriptState(nullptr);
    lua_close(lua);
    return 0;
}
