#pragma once

// Messages between windows, the window manager and scripts, and their Lua form: a full userdata
// of one TMessage pointer whose metatable is the registry entry "ldMessageMetatable".

#include "core/base/str.h"
#include "core/script/LuaObjectWrapper.h"

namespace VR50 {

// Class identity: the address of the class's factory or identity function.
using TMessageClassId = void (*)();

class TMessage {
public:
    // Message types; the game adds its own from kUserMessageBase on.
    enum TMessageType : int {
        kGeneric = 0,
        kCloseWindow = 1,
        kDefaultAction = 2,
        kButtonPress = 3,
        kPressAnyKey = 4,
        kQuitNow = 5,
        kModalClosed = 6,
        kTextEditChanged = 7,
        kCommandOnly = 8,
        kSliderValChanged = 9,
        kSliderMouseUp = 10,
        kSliderPageUp = 11,
        kSliderPageDown = 12,
        kLowMemoryWarning = 13,
        kUserMessageBase = 1000,
    };

    TMessage(int type, str name, int value);
    virtual ~TMessage();

    virtual const char* GetClassName() const;
    // True for this class's identity and its bases'.
    virtual bool IsKindOf(TMessageClassId id) const;
    // True for the message class's identity only.
    virtual bool IsClass(TMessageClassId id) const;

    // A new message: type 0, empty name, value 0. Its address is the class identity.
    static TMessage* Create();
    static TMessageClassId ClassId();

    int type_;
    str name_;
    int value_;
};

// Keeps a Lua message userdata alive in the registry.
class TLuaMessage : public TLuaObjectWrapper {
public:
    explicit TLuaMessage(lua_State* state) : TLuaObjectWrapper(state) {}
    ~TLuaMessage() override;
};

// A copy of a Lua message that also keeps the Lua userdata (and the message in it) alive.
class TLuaMessageWrapper : public TMessage {
public:
    // Takes the message userdata on the top of the stack (popped) and copies its fields; a value
    // that is not a message userdata gives type 0, an empty name and value 0.
    explicit TLuaMessageWrapper(lua_State* state);
    ~TLuaMessageWrapper() override;

    const char* GetClassName() const override;
    bool IsKindOf(TMessageClassId id) const override;

    static TMessageClassId ClassId();

    TLuaMessage luaMessage_;
};

// Creates the registry metatable "ldMessageMetatable" (__gc deletes the message, __index answers
// "type" and "name") when the state has none yet.
void RegisterMessageMetatable(lua_State* state);
// Pushes a userdata holding the message; Lua owns the message from then on and deletes it when
// the userdata is collected. Registers the metatable when it is missing.
void PushMessage(lua_State* state, TMessage* message);
// The message held by the userdata at the index; null for nil, for values that are not userdata,
// and for userdata whose metatable is not the message metatable.
TMessage* ToMessage(const TMessage* selector, lua_State* state, int index);

}  // namespace VR50
