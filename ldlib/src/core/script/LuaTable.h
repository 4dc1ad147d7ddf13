#pragma once

#include "core/script/LuaObjectWrapper.h"

namespace VR50 {

// Keeps a Lua table alive in the registry and reads its fields. Every reader leaves the stack as
// it found it (PushField leaves exactly the field it reports). Readers use Lua's indexing, so
// __index metamethods apply; a read that fails reads nil and is noted (NoteLuaReadError).
class TLuaTable : public TLuaObjectWrapper {
public:
    // Takes the value on the top of the stack (popped).
    explicit TLuaTable(lua_State* state) : TLuaObjectWrapper(state) {}
    // Both copies keep the table alive until both are gone.
    TLuaTable(const TLuaTable& other) : TLuaObjectWrapper(other.state_, other) {}
    TLuaTable& operator=(const TLuaTable&) = delete;
    ~TLuaTable() override;

    // Pushes table[key] and answers true; a nil field pushes nothing and answers false.
    [[nodiscard]] bool PushField(const char* key) const;
    [[nodiscard]] bool PushField(double index) const;

    // The field's text; numbers convert, other non-nil values give the empty text; the default
    // when the field is nil.
    str GetString(const char* key, const str& defaultValue) const;
    str GetString(double index, const str& defaultValue) const;
    // The field's number; values that do not convert give 0; the default when the field is nil.
    double GetNumber(const char* key, double defaultValue) const;
    double GetNumber(double index, double defaultValue) const;
    // A new wrapper of a table field, owned by the caller; null when the field is no table.
    TLuaTable* GetTable(const char* key) const;
    TLuaTable* GetTable(double index) const;
    // Entries 1 to 4 of the sub-table at the index, each defaulting to its default; all four
    // defaults when there is no such sub-table.
    void GetFloat4(double index, float defaults[4], float out[4]) const;
    void GetFloat4(double index, float d0, float d1, float d2, float d3, float out[4]) const;

    // Hands the wrapper to the script stored in _SCRIPT, which deletes it at its next resume,
    // so it is never deleted while Lua runs. A state without a script keeps the wrapper (logged).
    void DeleteLater();

private:
    str ReadString(const str& defaultValue, bool found) const;
    double ReadNumber(double defaultValue, bool found) const;
    TLuaTable* ReadTable(bool found) const;
};

}  // namespace VR50
