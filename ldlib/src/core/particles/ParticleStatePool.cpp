#include "core/particles/ParticleStatePool.h"

#include <utility>
#include <vector>

namespace VR50 {

namespace {

// Effects of one scene that end together; a few more than a level runs at once.
constexpr size_t kPoolSize = 8;

// The registry key of a state's clean contents (the address is the key).
const char kCleanKey = 0;

// Fields of the clean-contents table.
constexpr const char* kTables = "tables";      // table -> copy of its contents
constexpr const char* kMetatables = "metas";   // table -> its metatable, or false
constexpr const char* kEnvironments = "envs";  // Lua function -> its environment
constexpr const char* kGlobals = "globals";    // the thread's globals table
constexpr const char* kPackagePath = "path";   // what TScript last set as package.path

std::vector<std::unique_ptr<TScript>>& Pool() {
    // Never destroyed: a system destroyed during the program's exit may still give its state.
    static auto* pool = new std::vector<std::unique_ptr<TScript>>();
    return *pool;
}

// Pushes a new table holding the same entries as the table at index t (absolute).
void PushCopy(lua_State* state, int t) {
    lua_newtable(state);
    const int copy = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, t) != 0) {
        lua_pushvalue(state, -2);
        lua_insert(state, -2);
        lua_rawset(state, copy);
    }
}

// Appends the value at the top to the queue at index q (absolute) when it is a table; pops it.
void Enqueue(lua_State* state, int q) {
    if (lua_istable(state, -1)) {
        lua_rawseti(state, q, static_cast<int>(lua_objlen(state, q)) + 1);
    } else {
        lua_pop(state, 1);
    }
}

// Records the environment of the Lua function at index f (absolute) and queues it.
void RecordEnvironment(lua_State* state, int f, int envs, int q) {
    if (!lua_isfunction(state, f) || lua_iscfunction(state, f)) return;
    lua_pushvalue(state, f);
    lua_getfenv(state, f);
    lua_pushvalue(state, -1);
    Enqueue(state, q);
    lua_rawset(state, envs);
}

// Empties the table at index t (absolute); clearing fields during a traversal is allowed.
void ClearTable(lua_State* state, int t) {
    lua_pushnil(state);
    while (lua_next(state, t) != 0) {
        lua_pop(state, 1);
        lua_pushvalue(state, -1);
        lua_pushnil(state);
        lua_rawset(state, t);
    }
}

void Restore(lua_State* state, TScript& script) {
    lua_settop(state, 0);
    lua_pushlightuserdata(state, const_cast<char*>(&kCleanKey));
    lua_rawget(state, LUA_REGISTRYINDEX);
    const int clean = lua_gettop(state);

    // An effect may have given the thread other globals (setfenv(0, t)).
    lua_getfield(state, clean, kGlobals);
    lua_replace(state, LUA_GLOBALSINDEX);

    lua_getfield(state, clean, kTables);
    const int tables = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, tables) != 0) {
        const int copy = lua_gettop(state);
        const int table = copy - 1;
        ClearTable(state, table);
        lua_pushnil(state);
        while (lua_next(state, copy) != 0) {
            lua_pushvalue(state, -2);
            lua_insert(state, -2);
            lua_rawset(state, table);
        }
        lua_pop(state, 1);
    }
    lua_pop(state, 1);

    lua_getfield(state, clean, kMetatables);
    const int metas = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, metas) != 0) {
        if (!lua_istable(state, -1)) {
            lua_pop(state, 1);
            lua_pushnil(state);
        }
        lua_setmetatable(state, -2);
    }
    lua_pop(state, 1);

    lua_getfield(state, clean, kEnvironments);
    const int envs = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, envs) != 0) {
        (void)lua_setfenv(state, -2);
    }
    lua_pop(state, 1);

    lua_getfield(state, clean, kPackagePath);
    const str path = lua_isstring(state, -1) ? str(lua_tostring(state, -1)) : str();
    lua_settop(state, 0);
    // The script object still remembers the last effect's path and would skip setting it again.
    script.SetPackagePath(path);
}

}  // namespace

std::unique_ptr<TScript> TParticleStatePool::Take() {
    auto& pool = Pool();
    if (pool.empty()) return nullptr;
    std::unique_ptr<TScript> script = std::move(pool.back());
    pool.pop_back();
    Restore(script->GetOwnState(), *script);
    return script;
}

void TParticleStatePool::MarkClean(TScript& script) {
    lua_State* state = script.GetOwnState();
    const int top = lua_gettop(state);
    lua_newtable(state);
    const int clean = lua_gettop(state);
    lua_newtable(state);
    const int tables = lua_gettop(state);
    lua_newtable(state);
    const int metas = lua_gettop(state);
    lua_newtable(state);
    const int envs = lua_gettop(state);
    lua_newtable(state);
    const int queue = lua_gettop(state);

    lua_pushvalue(state, LUA_GLOBALSINDEX);
    Enqueue(state, queue);
    // The string metatable is reached only through strings.
    lua_pushliteral(state, "");
    if (lua_getmetatable(state, -1)) {
        Enqueue(state, queue);
    }
    lua_pop(state, 1);

    // Every table reachable from those, through keys, values, metatables and environments.
    for (int head = 1; head <= static_cast<int>(lua_objlen(state, queue)); ++head) {
        lua_rawgeti(state, queue, head);
        const int table = lua_gettop(state);
        lua_pushvalue(state, table);
        lua_rawget(state, tables);
        const bool seen = !lua_isnil(state, -1);
        lua_pop(state, 1);
        if (seen) {
            lua_pop(state, 1);
            continue;
        }
        lua_pushvalue(state, table);
        PushCopy(state, table);
        lua_rawset(state, tables);

        lua_pushnil(state);
        while (lua_next(state, table) != 0) {
            const int value = lua_gettop(state);
            RecordEnvironment(state, value, envs, queue);
            RecordEnvironment(state, value - 1, envs, queue);
            lua_pushvalue(state, value);
            Enqueue(state, queue);
            lua_pushvalue(state, value - 1);
            Enqueue(state, queue);
            lua_pop(state, 1);
        }

        lua_pushvalue(state, table);
        if (lua_getmetatable(state, table)) {
            lua_pushvalue(state, -1);
            Enqueue(state, queue);
        } else {
            lua_pushboolean(state, 0);
        }
        lua_rawset(state, metas);
        lua_pop(state, 1);
    }

    lua_pushvalue(state, tables);
    lua_setfield(state, clean, kTables);
    lua_pushvalue(state, metas);
    lua_setfield(state, clean, kMetatables);
    lua_pushvalue(state, envs);
    lua_setfield(state, clean, kEnvironments);
    lua_pushvalue(state, LUA_GLOBALSINDEX);
    lua_setfield(state, clean, kGlobals);
    lua_pushstring(state, script.GetPackagePath().c_str());
    lua_setfield(state, clean, kPackagePath);

    lua_pushlightuserdata(state, const_cast<char*>(&kCleanKey));
    lua_pushvalue(state, clean);
    lua_rawset(state, LUA_REGISTRYINDEX);
    lua_settop(state, top);
}

void TParticleStatePool::Give(std::unique_ptr<TScript> script) {
    if (!script) return;
    lua_State* state = script->GetOwnState();
    lua_pushlightuserdata(state, const_cast<char*>(&kCleanKey));
    lua_rawget(state, LUA_REGISTRYINDEX);
    const bool clean = lua_istable(state, -1);
    lua_pop(state, 1);
    // A state running a coroutine of its own is still in use somewhere.
    auto& pool = Pool();
    if (!clean || script->GetState() != state || pool.size() >= kPoolSize) return;
    pool.push_back(std::move(script));
}

void TParticleStatePool::Clear() {
    Pool().clear();
}

}  // namespace VR50
