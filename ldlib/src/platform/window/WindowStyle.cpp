/*
 * Looks up typed values in a Lua table and, when the key is nil there, in the global default style
 * and then up that style's parents. The getters share one path: a null table answers the fallback,
 * a TStackGuard notes the stack height, Find pushes the table and the value, and the guard drops
 * both when the getter returns. The fallback stands in for a missing key only; a present value of
 * the wrong type is converted or refused by the getter.
 */
#include "platform/window/WindowStyle.h"

#include <cmath>
#include <limits>

#include "core/base/Log.h"
#include "core/script/LuaTable.h"

namespace VR50 {

namespace {

// Restores the stack height on every path out of a getter.
class TStackGuard {
public:
    explicit TStackGuard(lua_State* state) : state_(state), top_(lua_gettop(state)) {}
    ~TStackGuard() { lua_settop(state_, top_); }
    TStackGuard(const TStackGuard&) = delete;
    TStackGuard& operator=(const TStackGuard&) = delete;

private:
    lua_State* state_;
    int top_;
};

}  // namespace

lua_State* TWindowStyle::State() const {
    return table_ ? table_->GetLuaState() : nullptr;
}

// Without allowDefault the search goes up the "parent" links of the table at the top; with it, the
// default style is tried next and only its parents after that. Beyond the caller's table at most
// one searched table stays on the stack: each step pushes the next and removes the one before, so
// a hit nets one value and a miss nets none.
bool TWindowStyle::PushValue(const char* key, bool allowDefault) {
    lua_State* state = State();
    if (state == nullptr) return false;
    bool pushedTable = false;
    while (true) {
        if (lua_istable(state, -1)) {
            lua_pushstring(state, key);
            (void)SafeGetTable(state, -2);
        } else {
            lua_getglobal(state, key);
        }
        if (!lua_isnil(state, -1)) {
            // The caller's table must stay, so the one beneath the value is removed only if this
            // method pushed it.
            if (pushedTable) lua_remove(state, -2);
            return true;
        }
        lua_pop(state, 1);
        if (allowDefault) {
            // The default chain replaces the window table's own "parent" links.
            lua_getglobal(state, "gCurrentDefaultStyle");
            allowDefault = false;
            if (pushedTable) lua_remove(state, -2);
        } else {
            lua_getfield(state, -1, "parent");
            if (pushedTable) lua_remove(state, -2);
        }
        if (!lua_istable(state, -1)) {
            lua_pop(state, 1);
            return false;
        }
        pushedTable = true;
    }
}

bool TWindowStyle::Find(const str& key) {
    lua_State* state = State();
    if (state == nullptr) return false;
    table_->Push();
    return PushValue(key.c_str(), true);
}

// A present value that Lua cannot convert reads as 0, not as defaultValue.
double TWindowStyle::GetNumber(const str& key, double defaultValue) {
    lua_State* state = State();
    if (state == nullptr) return defaultValue;
    TStackGuard guard(state);
    if (!Find(key)) return defaultValue;
    return lua_tonumber(state, -1);
}

int TWindowStyle::GetInt(const str& key, int defaultValue) {
    // A style is script data: values past int's range are clamped, not left undefined.
    const double value = GetNumber(key, defaultValue);
    if (std::isnan(value)) return 0;
    // The bounds are tested as doubles before the cast: 3e9 gives 2147483647, while 2.9 and -2.9
    // give 2 and -2.
    if (value <= -2147483648.0) return std::numeric_limits<int>::min();
    if (value >= 2147483647.0) return std::numeric_limits<int>::max();
    return static_cast<int>(std::trunc(value));
}

str TWindowStyle::GetString(const str& key, const str& defaultValue) {
    lua_State* state = State();
    if (state == nullptr) return defaultValue;
    TStackGuard guard(state);
    if (!Find(key)) return defaultValue;
    return LuaToStr(nullptr, state, -1);
}

bool TWindowStyle::GetBool(const str& key, bool defaultValue) {
    lua_State* state = State();
    if (state == nullptr) return defaultValue;
    TStackGuard guard(state);
    if (!Find(key)) return defaultValue;
    return PopBool(state);
}

TColorF TWindowStyle::GetColor(const str& key, const TColorF& defaultValue) {
    lua_State* state = State();
    if (state == nullptr) return defaultValue;
    TStackGuard guard(state);
    if (!Find(key)) return defaultValue;
    // A value that is not a table gives all zeros instead of the default, and missing entries are
    // 0 as well: {1, 0.5} reads as r 1, g 0.5, b 0, a 0.
    float c[4] = {0, 0, 0, 0};
    if (lua_istable(state, -1)) {
        for (int i = 0; i < 4; ++i) {
            lua_rawgeti(state, -1, i + 1);
            c[i] = lua_isnumber(state, -1) ? float(lua_tonumber(state, -1)) : 0.0f;
            lua_pop(state, 1);
        }
    }
    TColorF colour;
    colour.r = c[0];
    colour.g = c[1];
    colour.b = c[2];
    colour.a = c[3];
    return colour;
}

TLuaTable* TWindowStyle::GetTable(const str& key) {
    lua_State* state = State();
    if (state == nullptr) return nullptr;
    TStackGuard guard(state);
    if (!Find(key)) return nullptr;
    if (!lua_istable(state, -1)) {
        // Read as a table it would fail field by field; say once what is wrong instead.
        NoteLuaReadError(str::Format("style field '%s' is a %s value, not a table", key.c_str(),
                                     luaL_typename(state, -1)));
        return nullptr;
    }
    // Built while the value is still on the top of the stack; the guard drops it only afterwards.
    return new TLuaTable(state);
}

TLuaObjectWrapper* TWindowStyle::GetLuaValue(const str& key) {
    lua_State* state = State();
    if (state == nullptr) return nullptr;
    TStackGuard guard(state);
    if (!Find(key)) return nullptr;
    return new TLuaObjectWrapper(state);
}

bool TWindowStyle::PopBool(lua_State* state) {
    const int type = lua_type(state, -1);
    bool answer = false;
    switch (type) {
        case LUA_TNIL:
            break;
        case LUA_TBOOLEAN:
            answer = lua_toboolean(state, -1) != 0;
            break;
        case LUA_TNUMBER:
            // Negated equality makes NaN count as true.
            answer = !(lua_tonumber(state, -1) == 0);
            break;
        case LUA_TSTRING:
            WriteLogLine(str::Format("PopBool used on lua string %s", lua_tostring(state, -1)));
            break;
        default:
            WriteLogLine(
                str::Format("PopBool used on a type that isn't a number, a boolean, or "
                            "nil. (type: %d)",
                            type));
            return false;
    }
    lua_pop(state, 1);
    return answer;
}

}  // namespace VR50
