/*
 * Carries engine messages into Lua and back. PushMessage boxes a pointer in a userdata and
 * attaches the shared metatable, whose __gc deletes the message and whose __index reads it.
 * ToMessage checks that metatable before it hands the pointer back. TLuaMessageWrapper uses
 * ToMessage to copy the fields, while its member keeps the userdata alive.
 */
#include "core/script/Message.h"

#include <cstring>
#include <utility>

namespace VR50 {
namespace {

constexpr const char* kMessageMetatable = "ldMessageMetatable";

// Only the address matters: it serves as the wrapper's class identity.
void LuaMessageWrapperIdentity() {}

int MessageGc(lua_State* state) {
    auto** slot = static_cast<TMessage**>(lua_touserdata(state, 1));
    if (slot != nullptr) {
        delete *slot;
        *slot = nullptr;
    }
    return 0;
}

int MessageIndex(lua_State* state) {
    auto** slot = static_cast<TMessage**>(lua_touserdata(state, 1));
    const char* key = lua_tostring(state, 2);
    if (slot == nullptr || *slot == nullptr || key == nullptr) return 0;
    if (std::strcmp(key, "type") == 0) {
        lua_pushnumber(state, (*slot)->type_);
        return 1;
    }
    if (std::strcmp(key, "name") == 0) {
        PushStr(state, (*slot)->name_);
        return 1;
    }
    // No results reads as nil in the script, so a message's value_ is not visible there.
    return 0;
}

}  // namespace

TMessage::TMessage(int type, str name, int value)
    : type_(type), name_(std::move(name)), value_(value) {}

TMessage::~TMessage() = default;

const char* TMessage::GetClassName() const {
    return "TMessage";
}

bool TMessage::IsKindOf(TMessageClassId id) const {
    return id == TMessage::ClassId();
}

bool TMessage::IsClass(TMessageClassId id) const {
    // TLuaMessageWrapper inherits this unchanged, so a wrapper also matches the identity of
    // TMessage here, not its own.
    return id == TMessage::ClassId();
}

TMessage* TMessage::Create() {
    return new TMessage(TMessage::kGeneric, str(), 0);
}

TMessageClassId TMessage::ClassId() {
    return reinterpret_cast<TMessageClassId>(&TMessage::Create);
}

TLuaMessage::~TLuaMessage() = default;

// The comma expression duplicates the top value before the member's constructor pops one, so the
// original is still there for the body to read.
TLuaMessageWrapper::TLuaMessageWrapper(lua_State* state)
    : TMessage(TMessage::kGeneric, str(), 0), luaMessage_((lua_pushvalue(state, -1), state)) {
    // The wrapper member took a copy; read the original, then drop it.
    if (const TMessage* source = ToMessage(nullptr, state, -1)) {
        type_ = source->type_;
        name_ = source->name_;
        value_ = source->value_;
    }
    lua_pop(state, 1);
}

TLuaMessageWrapper::~TLuaMessageWrapper() = default;

const char* TLuaMessageWrapper::GetClassName() const {
    return "TLuaMessageWrapper";
}

bool TLuaMessageWrapper::IsKindOf(TMessageClassId id) const {
    return id == ClassId() || TMessage::IsKindOf(id);
}

TMessageClassId TLuaMessageWrapper::ClassId() {
    return &LuaMessageWrapperIdentity;
}

void RegisterMessageMetatable(lua_State* state) {
    // The metatable is pushed whether it is new or already registered, so the pop at the end
    // serves both cases.
    if (luaL_newmetatable(state, kMessageMetatable) != 0) {
        lua_pushcfunction(state, MessageGc);
        lua_setfield(state, -2, "__gc");
        lua_pushcfunction(state, MessageIndex);
        lua_setfield(state, -2, "__index");
    }
    lua_pop(state, 1);
}

// The message must come from new and be pushed only once, since every userdata deletes what it
// holds.
void PushMessage(lua_State* state, TMessage* message) {
    RegisterMessageMetatable(state);
    auto** slot = static_cast<TMessage**>(lua_newuserdata(state, sizeof(TMessage*)));
    *slot = message;
    // Attached after the slot is filled, so __gc cannot meet an unset pointer.
    luaL_getmetatable(state, kMessageMetatable);
    lua_setmetatable(state, -2);
}

TMessage* ToMessage(const TMessage*, lua_State* state, int index) {
    // Only a userdata carrying the message metatable holds a TMessage pointer; reading any other
    // userdata's first bytes as one would be a wild pointer.
    if (lua_type(state, index) != LUA_TUSERDATA) return nullptr;
    if (lua_getmetatable(state, index) == 0) return nullptr;
    luaL_getmetatable(state, kMessageMetatable);
    const bool isMessage = lua_rawequal(state, -1, -2) != 0;
    // Back to the entry height, which makes a negative index valid again for the read below.
    lua_pop(state, 2);
    if (!isMessage) return nullptr;
    return *static_cast<TMessage**>(lua_touserdata(state, index));
}

}  // namespace VR50
