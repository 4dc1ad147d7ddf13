/*
 * Maps type names to class identifiers and turns a Lua declaration table into a window subtree,
 * depth first. Build attaches each window to its parent before Init runs, and calls
 * PostChildrenInit after the declared children have been built, so a parent's last step can rely
 * on them.
 */
#include "platform/window/WindowFactory.h"

#include "core/script/LuaTable.h"
#include "platform/window/WindowStyle.h"

namespace VR50 {

TWindowFactory::TWindowFactory() {
    AddWindowType("Window", TWindow::ClassId());
}

void TWindowFactory::AddWindowType(const str& name, TWindowClassId id) {
    types_[name] = id;
}

TWindowClassId TWindowFactory::FindWindowType(const str& name) const {
    auto it = types_.find(name);
    return it == types_.end() ? nullptr : it->second;
}

TWindow* TWindowFactory::Create(const str& name) const {
    return CreateWindowOfClass(FindWindowType(name));
}

TWindow* TWindowFactory::Build(TLuaTable& table, TWindow* parent) const {
    TWindowStyle style(&table);
    TWindow* window = Create(style.GetString("typename", str()));
    if (window == nullptr) return nullptr;
    window->SetFlag(kWindowInitPending | kWindowPostInitPending, true);
    if (parent != nullptr && !parent->AddChild(window, true)) {
        // The parent destroyed the refused window; a plain one takes its place.
        window = TWindow::Create();
        window->SetFlag(kWindowInitPending | kWindowPostInitPending, true);
        if (!parent->AddChild(window, true)) return nullptr;
    }
    window->Init(style);
    for (int i = 1;; ++i) {
        if (!table.PushField(double(i))) break;
        lua_State* state = table.GetLuaState();
        const bool isTable = lua_istable(state, -1);
        if (isTable) {
            // The child's result is dropped: a child whose type makes no window is skipped with
            // its whole subtree, and its siblings are still built.
            TLuaTable child(state);
            (void)Build(child, window);
        } else {
            // Without this pop, each entry that is no table would stay on the Lua stack.
            lua_pop(state, 1);
        }
    }
    window->PostChildrenInit(style);
    return window;
}

}  // namespace VR50
