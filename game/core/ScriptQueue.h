// Game code that must open a screen or a pop-up appends a call to the window script's command
// queue (gCommandQueue), which the window library serves while it waits for messages. The call's
// arguments travel as Lua values: a title, a screen or a player name never becomes Lua source,
// so one holding quotes or "]]" stays text.
//
// Main thread only.
#pragma once

#include <vector>

#include "core/base/str.h"

namespace game {

// Where a call goes in the queue. The library serves the newest call first; a call that must
// come after the screen changes already queued (a notice, so that no change replaces it) goes
// behind them.
enum class QueueOrder { kNext, kAfterQueued };

// Appends to gCommandQueue a function that calls the global Lua function `function` with the
// texts as its arguments. False (logged) without a script state or when the queue is missing.
[[nodiscard]] bool QueueScriptCall(const char* function, const std::vector<VR50::str>& args,
                                   QueueOrder order = QueueOrder::kNext);

}  // namespace game

// Queues showPopUp(title, text, "scripts/<script>.lua"). False (logged) as QueueScriptCall.
bool QueueShowPopUp(VR50::str title, VR50::str text, VR50::str script,
                    game::QueueOrder order = game::QueueOrder::kNext);
