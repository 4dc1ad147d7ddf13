#pragma once

#include "core/script/LuaObjectWrapper.h"

namespace VR50 {

// Keeps a Lua function (or any value) alive in the registry; pushed with Push() to call it.
class TLuaFunction : public TLuaObjectWrapper {
public:
    explicit TLuaFunction(lua_State* state) : TLuaObjectWrapper(state) {}
    ~TLuaFunction() override;
};

}  // namespace VR50
