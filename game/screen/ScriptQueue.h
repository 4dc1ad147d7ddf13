// Game code that must open a screen or a pop-up appends a call to the window script's command
// queue (gCommandQueue), which the window library serves while it waits for messages. The call's
// arguments travel as Lua values: a screen or player name never becomes Lua source.
//
// Main thread only.
#pragma once

#include <lua.hpp>

#include <vector>

#include "core/base/str.h"

namespace game {

// The window script's state (or the one tests set with SetGameScriptState); null without one.
lua_State* ScreenScriptState();

// Appends to gCommandQueue a function that calls the global Lua function `function` with the
// texts as its arguments. False (logged) without a script state or when the queue is missing.
[[nodiscard]] bool QueueScriptCall(const char* function, const std::vector<VR50::str>& args);

}  // namespace game
