// The game's side of the program's start, frame and end: the identity settings, the five game
// callbacks the engine entry takes, and the program entry that ties them together.
//
// Main thread only.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "core/base/str.h"
#include "platform/app/PlatformEvent.h"

namespace game {

// Writes the game's identity settings (after the settings file is loaded) and registers the
// window icon.
void setGameIdentity();
// The session metrics definition, sent to the game-state hub.
void initSessionMetrics();
// Registers the game's window types with the window factory, in the game's order.
void registerWindowTypes();
// Cursor, screen flow, rebuild registry and audio. False (logged, and told on standard error)
// when a table the screens need cannot be read: the game cannot start.
[[nodiscard]] bool initScreenFlow();

// The hooks and services of the running game that are still unset; empty once ldInit has
// connected everything.
std::vector<const char*> missingHooks();

// Connects every service, hook and entity the game needs, in order, then opens the main menu.
bool ldInit(const char* commandLine);
bool onAppEvent(VR50::TPlatformEvent& event);
void onAppDraw();
void onAppUpdate(float elapsed);
void onAppShutdown();

// The top modal window's name; empty without one.
VR50::str topModalName();

// When the start showed its first picture (the menu's backdrop, as soon as the window had a
// device), on the steady clock; nullopt while none was shown.
std::optional<std::chrono::steady_clock::time_point> firstPictureTime();

// The program entry: pre-initialisation, identity, then the engine entry with the callbacks.
int RunGame(const char* commandLine);

}  // namespace game
