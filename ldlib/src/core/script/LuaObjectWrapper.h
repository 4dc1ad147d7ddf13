#pragma once

// Keeping Lua values alive from engine code, and the small conversions between engine values and
// the Lua stack that script bindings use.

#include <cstddef>
#include <cstring>

#include <lua.hpp>

#include "core/base/str.h"

namespace VR50 {

// Holds one Lua value in the registry, keyed by this object's address, for as long as the object
// lives. The value is taken from the top of the stack (popped); no type check is made.
// Destroy wrappers before their state is closed; a wrapper must not outlive its state. A wrapper
// made on a coroutine of a script's state works on that script's main state, so it may outlive
// the coroutine.
// Used only on the thread that runs the state.
class TLuaObjectWrapper {
public:
    explicit TLuaObjectWrapper(lua_State* state);
    virtual ~TLuaObjectWrapper();

    TLuaObjectWrapper(const TLuaObjectWrapper&) = delete;
    TLuaObjectWrapper& operator=(const TLuaObjectWrapper&) = delete;

    // Pushes the wrapped value (nil when it was nil).
    void Push() const;
    // Pushes the wrapped value onto another thread of the same Lua state.
    void PushTo(lua_State* state) const;
    lua_State* GetLuaState() const { return state_; }
    // The registry key of the value: this object's address.
    void* RegistryKey() const { return const_cast<TLuaObjectWrapper*>(this); }

protected:
    // Copies another wrapper's value under this object's address (both keep it alive).
    TLuaObjectWrapper(lua_State* state, const TLuaObjectWrapper& other);

    lua_State* state_;
};

// Stack conversions. The reading functions take an unused first argument whose type selects the
// overload in template bindings; pass nullptr.
void PushInt(lua_State* state, int value);
void PushBool(lua_State* state, bool value);
void PushStr(lua_State* state, str value);
// The number at the index truncated toward zero (0 for values that are not numbers).
int LuaToInt(const int* selector, lua_State* state, int index);
// Strings and numbers as text; every other value gives the empty text. The one way a script's
// text becomes an engine text: one longer than kMaxScriptTextBytes gives the empty text and a
// log line (a script may join texts from data without a bound; no text of the game's scripts
// comes near it, and past str::kMaxBytes the text type would throw through the script's call).
constexpr std::size_t kMaxScriptTextBytes = std::size_t(64) << 20;
str LuaToStr(const str* selector, lua_State* state, int index);
// An error value as text for the log: strings and numbers as they are, a value with __tostring
// through it, anything else as "(error object is a <type> value)". Never raises.
str LuaErrorText(lua_State* state, int index);
// Reads by engine code through wrappers never raise on the wrapper's state: that is the main
// state of a running coroutine, where an error would unwind through the resume. A read that
// fails counts as nil and leaves its message here (one per thread); the engine function that
// made the reads takes it and raises it in the coroutine that called that function.
void NoteLuaReadError(const str& text);
// The noted message, cleared; false when there is none.
bool TakeLuaReadError(str& text);
// With the key on the top and a value at `index` below it: replaces the key with value[key] and
// answers true. When indexing fails (the value cannot be indexed, or its __index raises) the key
// is replaced with nil, the message noted and the answer is false.
bool SafeGetTable(lua_State* state, int index);
// Lua truth: false only for nil and false.
bool LuaToBool(const bool* selector, lua_State* state, int index);
// The light userdata in the running C closure's first upvalue: the object the function is bound to.
void* GetClosureObject(lua_State* state);

// Engine functions registered as Lua C closures. The first upvalue carries what to call.
using TLuaEngineFunction = int (*)(lua_State*);
using TLuaStrFunction = void (*)(str);

// Upvalue 1: a full userdata holding the engine function's address.
int LuaCallThunk(lua_State* state);
// Upvalue 1: a full userdata holding the object and the member function to call on it.
int LuaCallMemberThunk(lua_State* state);
// Upvalue 1: a full userdata holding a function taking one text; argument 1 is read as text.
int LuaCallStrThunk(lua_State* state);

// Push a C closure that calls through the thunks above.
void PushEngineFunction(lua_State* state, TLuaEngineFunction function);
void PushStrFunction(lua_State* state, TLuaStrFunction function);
template <class T>
void PushMemberFunction(lua_State* state, T* object, int (T::*member)(lua_State*));
// Push a C closure whose first upvalue is the light userdata `object` (read by GetClosureObject).
void PushBoundFunction(lua_State* state, lua_CFunction function, void* object);

// Sets a global to an engine function.
void RegisterEngineFunction(lua_State* state, const char* name, TLuaEngineFunction function);
void RegisterStrFunction(lua_State* state, const char* name, TLuaStrFunction function);

namespace detail {
// The two-pointer record of a bound member: the object, the member function, and the adapter
// that knows the object's class.
struct TMemberCall {
    void* object;
    int (*invoke)(const TMemberCall& call, lua_State* state);
    alignas(std::max_align_t) unsigned char member[2 * sizeof(void*)];
};

template <class T>
int InvokeMember(const TMemberCall& call, lua_State* state) {
    using TMember = int (T::*)(lua_State*);
    TMember member;
    std::memcpy(&member, call.member, sizeof(member));
    return (static_cast<T*>(call.object)->*member)(state);
}
}  // namespace detail

template <class T>
void PushMemberFunction(lua_State* state, T* object, int (T::*member)(lua_State*)) {
    static_assert(sizeof(member) <= sizeof(detail::TMemberCall::member), "member pointer size");
    auto* call =
        static_cast<detail::TMemberCall*>(lua_newuserdata(state, sizeof(detail::TMemberCall)));
    call->object = object;
    call->invoke = &detail::InvokeMember<T>;
    std::memcpy(call->member, &member, sizeof(member));
    lua_pushcclosure(state, LuaCallMemberThunk, 1);
}

}  // namespace VR50
