#pragma once

// Pop-ups opened by game code that runs outside the window scripts: a call of the Lua function
// showPopUp(title, text, "scripts/<script>.lua") is appended to the window script's command queue
// (gCommandQueue), which the window library serves while it waits for messages. The texts travel
// as Lua values, never as Lua source, so a title holding quotes or "]]" stays text.
//
// Main thread only.

#include "core/base/str.h"

// False (logged) without a window script state or a command queue.
bool QueueShowPopUp(VR50::str title, VR50::str text, VR50::str script);
