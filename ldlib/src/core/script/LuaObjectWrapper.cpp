/*
 * Moves values between C++ and Lua. A wrapper keeps a Lua value alive by storing it in the
 * registry under RegistryKey() until its destructor clears the entry. SafeGetTable, LuaErrorText
 * and the read-error pair work together: a failed read becomes nil on the stack plus a per-thread
 * message, which a caller collects with TakeLuaReadError. The Push and Register functions wrap C++
 * callables in C closures whose first upvalue leads the thunk back to the callable.
 */
#include "core/script/LuaObjectWrapper.h"

#include "core/base/Log.h"
#include "core/script/Script.h"

namespace VR50 {
namespace {

// A coroutine's lua_State is freed with the coroutine, while the value may need to outlive it:
// anchor wrappers to the main state of a script-owned state (same registry, same values).
lua_State* AnchorState(lua_State* state) {
    TScript* script = TScript::FromState(state);
    return script != nullptr && script->GetOwnState() != nullptr ? script->GetOwnState() : state;
}

}  // namespace

// Pops the value from the top of the calling thread's stack, hence state here and not state_,
// which may be another thread sharing the registry.
TLuaObjectWrapper::TLuaObjectWrapper(lua_State* state) : state_(AnchorState(state)) {
    lua_pushlightuserdata(state, RegistryKey());
    lua_insert(state, -2);
    lua_settable(state, LUA_REGISTRYINDEX);
}

TLuaObjectWrapper::TLuaObjectWrapper(lua_State* state, const TLuaObjectWrapper& other)
    : state_(state) {
    lua_pushlightuserdata(state_, RegistryKey());
    // The value is looked up through state_, so both wrappers must belong to the same Lua state.
    // Each then holds its own registry entry.
    other.PushTo(state_);
    lua_settable(state_, LUA_REGISTRYINDEX);
}

// Touches state_, so the Lua state must still be open when a wrapper is destroyed.
TLuaObjectWrapper::~TLuaObjectWrapper() {
    lua_pushlightuserdata(state_, RegistryKey());
    lua_pushnil(state_);
    lua_settable(state_, LUA_REGISTRYINDEX);
}

void TLuaObjectWrapper::Push() const {
    PushTo(state_);
}

void TLuaObjectWrapper::PushTo(lua_State* state) const {
    // Every thread of a state shares one registry.
    lua_pushlightuserdata(state, RegistryKey());
    lua_gettable(state, LUA_REGISTRYINDEX);
}

void PushInt(lua_State* state, int value) {
    lua_pushnumber(state, value);
}

void PushBool(lua_State* state, bool value) {
    lua_pushboolean(state, value ? 1 : 0);
}

void PushStr(lua_State* state, str value) {
    lua_pushlstring(state, value.c_str(), static_cast<size_t>(value.ByteLength()));
}

int LuaToInt(const int*, lua_State* state, int index) {
    // The cast truncates toward zero; values outside int's range are clamped rather than
    // left undefined.
    const double number = lua_tonumber(state, index);
    // Negated so that NaN, which fails every comparison, lands here and gives 0. The bound is one
    // below int's minimum because -2147483648.5 still truncates into range.
    if (!(number > -2147483649.0)) return number != number ? 0 : -2147483647 - 1;
    if (number >= 2147483648.0) return 2147483647;
    return static_cast<int>(number);
}

str LuaToStr(const str*, lua_State* state, int index) {
    const int type = lua_type(state, index);
    // Other types, and an index past the top, give an empty string.
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return str();
    size_t length = 0;
    // Copy the number first so that lua_tolstring does not change the stack slot a caller
    // may be iterating with lua_next.
    lua_pushvalue(state, index);
    const char* bytes = lua_tolstring(state, -1, &length);
    str text;
    if (length > kMaxScriptTextBytes) {
        WriteLogLine(str::Format("A script's text of %zu bytes was refused: past %zu bytes", length,
                                 kMaxScriptTextBytes));
    } else {
        text.Assign(bytes, static_cast<int>(length));
    }
    // Lua owns the bytes only while the copy is on the stack, so the pop comes after Assign.
    lua_pop(state, 1);
    return text;
}

str LuaErrorText(lua_State* state, int index) {
    const int type = lua_type(state, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) return LuaToStr(nullptr, state, index);
    // Pushes below would shift a relative index: with five slots in use, -1 becomes 5.
    // Pseudo-indices such as the registry stay as they are.
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(state) + index + 1;
    if (type != LUA_TNONE && luaL_getmetafield(state, index, "__tostring")) {
        lua_pushvalue(state, index);
        str text;
        // A __tostring that raises or answers a non-string falls through to the type name; either
        // way one value is left to pop.
        if (lua_pcall(state, 1, 1, 0) == 0 && lua_type(state, -1) == LUA_TSTRING) {
            text = LuaToStr(nullptr, state, -1);
        }
        lua_pop(state, 1);
        if (text.IsNotEmpty()) return text;
    }
    return str::Format("(error object is a %s value)", lua_typename(state, type));
}

namespace {

// Doubles as the flag: null means that no failure is waiting on this thread.
thread_local str* gReadError = nullptr;

int GetTableUnprotected(lua_State* state) {
    lua_gettable(state, 1);
    return 1;
}

}  // namespace

void NoteLuaReadError(const str& text) {
    static thread_local str pending;
    // The first failure of a build is the one worth reporting.
    if (gReadError != nullptr) return;
    pending = text;
    gReadError = &pending;
}

// Clears the waiting failure, so that the next one can be noted; text is left alone when there is
// none.
bool TakeLuaReadError(str& text) {
    if (gReadError == nullptr) return false;
    text = *gReadError;
    gReadError = nullptr;
    return true;
}

// Expects the key on top and replaces it with the value, or with nil on failure, so the stack
// height is unchanged either way.
bool SafeGetTable(lua_State* state, int index) {
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(state) + index + 1;
    if (lua_istable(state, index)) {
        if (!lua_getmetatable(state, index)) {
            lua_rawget(state, index);  // a plain table: nothing can raise
            return true;
        }
        lua_pop(state, 1);
    }
    // A metamethod, or indexing something that is not a table, can raise, so the read runs inside
    // lua_pcall. The original key stays below the call for the error text.
    lua_pushcfunction(state, GetTableUnprotected);
    lua_pushvalue(state, index);
    lua_pushvalue(state, -3);
    if (lua_pcall(state, 2, 1, 0) == 0) {
        lua_replace(state, -2);
        return true;
    }
    const str key = LuaErrorText(state, -2);
    NoteLuaReadError(str::Format("reading '%s': %s", key.c_str(), LuaErrorText(state, -1).c_str()));
    lua_pop(state, 2);
    lua_pushnil(state);
    return false;
}

bool LuaToBool(const bool*, lua_State* state, int index) {
    return lua_toboolean(state, index) != 0;
}

// Valid only inside a C function pushed by PushBoundFunction, while it runs.
void* GetClosureObject(lua_State* state) {
    return lua_touserdata(state, lua_upvalueindex(1));
}

int LuaCallThunk(lua_State* state) {
    auto* function = static_cast<TLuaEngineFunction*>(lua_touserdata(state, lua_upvalueindex(1)));
    return (*function)(state);
}

int LuaCallMemberThunk(lua_State* state) {
    auto* call = static_cast<detail::TMemberCall*>(lua_touserdata(state, lua_upvalueindex(1)));
    return call->invoke(*call, state);
}

int LuaCallStrThunk(lua_State* state) {
    auto* function = static_cast<TLuaStrFunction*>(lua_touserdata(state, lua_upvalueindex(1)));
    (*function)(LuaToStr(nullptr, state, 1));
    return 0;
}

// The callable is stored in a userdata that the closure holds as its upvalue, so Lua's collector
// frees both and the caller has nothing to release.
void PushEngineFunction(lua_State* state, TLuaEngineFunction function) {
    auto* slot = static_cast<TLuaEngineFunction*>(lua_newuserdata(state, sizeof(function)));
    *slot = function;
    lua_pushcclosure(state, LuaCallThunk, 1);
}

void PushStrFunction(lua_State* state, TLuaStrFunction function) {
    auto* slot = static_cast<TLuaStrFunction*>(lua_newuserdata(state, sizeof(function)));
    *slot = function;
    lua_pushcclosure(state, LuaCallStrThunk, 1);
}

// The object is only borrowed as a light userdata: it must outlive every use of the closure.
void PushBoundFunction(lua_State* state, lua_CFunction function, void* object) {
    lua_pushlightuserdata(state, object);
    lua_pushcclosure(state, function, 1);
}

void RegisterEngineFunction(lua_State* state, const char* name, TLuaEngineFunction function) {
    PushEngineFunction(state, function);
    lua_setglobal(state, name);
}

void RegisterStrFunction(lua_State* state, const char* name, TLuaStrFunction function) {
    PushStrFunction(state, function);
    lua_setglobal(state, name);
}

}  // namespace VR50
