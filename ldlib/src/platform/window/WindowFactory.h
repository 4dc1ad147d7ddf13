// Window classes by type name, and the building of a window subtree from a Lua declaration
// table: "typename" picks the class, array entries that are tables declare the children.
#pragma once

#include <map>

#include "core/base/str.h"
#include "platform/window/Window.h"

namespace VR50 {

class TLuaTable;

class TWindowFactory {
public:
    // Registers "Window" (plain windows).
    TWindowFactory();

    // Replaces an existing entry of the same name.
    void AddWindowType(const str& name, TWindowClassId id);
    TWindowClassId FindWindowType(const str& name) const;
    // A new window of the named type; null for an unknown name or a class not made by name.
    TWindow* Create(const str& name) const;

    // Builds the window the table declares (its "typename" read through the style fallbacks)
    // under the parent: 0x6000 set, attached with check (a refusal puts a plain window in its
    // place), Init, the children, then PostChildrenInit. Null when the type makes no window.
    TWindow* Build(TLuaTable& table, TWindow* parent) const;

private:
    std::map<str, TWindowClassId> types_;
};

}  // namespace VR50
