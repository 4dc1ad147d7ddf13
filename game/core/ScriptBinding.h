#pragma once

// The Lua state the game registers its globals in and reads its script globals from.
//
// Main thread only (the window system's Lua state lives there).

#include <lua.hpp>

#include <memory>

#include "game/core/WeakBind.h"

namespace game {

// The state set with SetGameScriptState, else the window system's script state; null when
// neither exists.
lua_State* GameScriptState();
// Replaces the window script's state (tests and tools without a window system); null restores it.
void SetGameScriptState(lua_State* state);

// bindWeakGlobal in the game's script state; nothing happens while there is none.
template <class Obj, class Member>
void BindGameGlobal(const char* name, const std::shared_ptr<Obj>& object, Member member) {
    if (lua_State* state = GameScriptState()) bindWeakGlobal(state, name, object, member);
}

}  // namespace game
