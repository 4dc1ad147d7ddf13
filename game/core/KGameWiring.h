// What a part of the game does when it finds a hook or service of another group unset. The
// start-up installs every one before the first screen opens, so in the running game an unset
// hook is a wiring fault: it is logged once per hook and, in a debug build of the program (strict
// mode, which the start-up turns on), stops the program at once. Tests that build a part alone
// leave strict mode off and may leave hooks unset.
//
// Main thread only.
#pragma once

namespace KGameWiring {

// Logs "hook <name> is not installed" once per name; aborts in strict mode of a debug build.
void missing(const char* name);
void setStrict(bool strict);
bool isStrict();

}  // namespace KGameWiring
