/*
 * Reads fields of a Lua table that the base class keeps in the registry. Each getter works in two
 * steps joined by one bool: PushField leaves a non-nil field on the stack and answers true, then a
 * Read helper converts and removes it. With false nothing was left on the stack, so the helper
 * must not pop. GetFloat4 builds on the same getters through a temporary sub-table wrapper.
 */
#include "core/script/LuaTable.h"

#include "core/base/Log.h"
#include "core/script/Script.h"

namespace VR50 {

TLuaTable::~TLuaTable() = default;

bool TLuaTable::PushField(const char* key) const {
    Push();
    lua_pushstring(state_, key);
    (void)SafeGetTable(state_, -2);
    // The stack holds table and value here; taking out the lower slot leaves just the value. A
    // failed read has put nil there, so the test below covers it too.
    lua_remove(state_, -2);
    if (lua_isnil(state_, -1)) {
        lua_pop(state_, 1);
        return false;
    }
    return true;
}

bool TLuaTable::PushField(double index) const {
    Push();
    lua_pushnumber(state_, index);
    (void)SafeGetTable(state_, -2);
    lua_remove(state_, -2);
    if (lua_isnil(state_, -1)) {
        lua_pop(state_, 1);
        return false;
    }
    return true;
}

str TLuaTable::ReadString(const str& defaultValue, bool found) const {
    if (!found) return defaultValue;
    str text = LuaToStr(nullptr, state_, -1);
    lua_pop(state_, 1);
    return text;
}

double TLuaTable::ReadNumber(double defaultValue, bool found) const {
    if (!found) return defaultValue;
    const double number = lua_tonumber(state_, -1);
    lua_pop(state_, 1);
    return number;
}

TLuaTable* TLuaTable::ReadTable(bool found) const {
    if (!found) return nullptr;
    if (!lua_istable(state_, -1)) {
        lua_pop(state_, 1);
        return nullptr;
    }
    // No pop here: the new wrapper's constructor takes the table off the stack.
    return new TLuaTable(state_);
}

str TLuaTable::GetString(const char* key, const str& defaultValue) const {
    return ReadString(defaultValue, PushField(key));
}

str TLuaTable::GetString(double index, const str& defaultValue) const {
    return ReadString(defaultValue, PushField(index));
}

double TLuaTable::GetNumber(const char* key, double defaultValue) const {
    return ReadNumber(defaultValue, PushField(key));
}

double TLuaTable::GetNumber(double index, double defaultValue) const {
    return ReadNumber(defaultValue, PushField(index));
}

TLuaTable* TLuaTable::GetTable(const char* key) const {
    return ReadTable(PushField(key));
}

TLuaTable* TLuaTable::GetTable(double index) const {
    return ReadTable(PushField(index));
}

void TLuaTable::GetFloat4(double index, float defaults[4], float out[4]) const {
    // The defaults are passed by value, so `defaults` and `out` may be the same array.
    GetFloat4(index, defaults[0], defaults[1], defaults[2], defaults[3], out);
}

void TLuaTable::GetFloat4(double index, float d0, float d1, float d2, float d3,
                          float out[4]) const {
    out[0] = d0;
    out[1] = d1;
    out[2] = d2;
    out[3] = d3;
    TLuaTable* sub = GetTable(index);
    if (sub == nullptr) return;
    // Lua entries count from 1, and out[i] still holds its default: {0.5, nil, 2} with defaults of
    // 1 gives 0.5, 1, 2, 1.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(sub->GetNumber(i + 1.0, out[i]));
    delete sub;
}

void TLuaTable::DeleteLater() {
    TScript* script = TScript::FromState(state_);
    if (script == nullptr) {
        // No script will run again to free it; deleting now could pull the table from under a
        // caller that still reads it, so the wrapper is kept.
        WriteLogLine("TLuaTable::DeleteLater: the state has no script; the wrapper is kept");
        return;
    }
    script->AddPendingDelete(this);
}

}  // namespace VR50
