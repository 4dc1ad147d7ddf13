// Typed read access to a window's declaration table, falling back to the global default style
// "gCurrentDefaultStyle" and its "parent" chain.
#pragma once

#include <lua.hpp>

#include "core/base/Color.h"
#include "core/base/str.h"

namespace VR50 {

class TLuaTable;
class TLuaObjectWrapper;

class TWindowStyle {
public:
    explicit TWindowStyle(TLuaTable* table) : table_(table) {}
    virtual ~TWindowStyle() = default;

    // With the style's table on the top of the stack, pushes the value found for the key and
    // answers true, or leaves the stack as it was and answers false.
    bool PushValue(const char* key, bool allowDefault);

    double GetNumber(const str& key, double defaultValue);
    int GetInt(const str& key, int defaultValue);
    str GetString(const str& key, const str& defaultValue);
    bool GetBool(const str& key, bool defaultValue);
    TColorF GetColor(const str& key, const TColorF& defaultValue);
    // Caller owns the answers; null when the key is absent. A value that is not a table answers
    // null and is noted as a read error (NoteLuaReadError).
    TLuaTable* GetTable(const str& key);
    TLuaObjectWrapper* GetLuaValue(const str& key);

    TLuaTable* GetLuaTable() const { return table_; }

    // Reads the top value as a boolean: nil, booleans and numbers are popped; a string is popped
    // and answers false (logged); any other type is left on the stack and answers false (logged).
    static bool PopBool(lua_State* state);

private:
    lua_State* State() const;
    // Pushes the table and the value; false (stack restored by the caller) when absent.
    bool Find(const str& key);

    TLuaTable* table_;
};

}  // namespace VR50
