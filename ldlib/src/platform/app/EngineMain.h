// The engine's one entry point: reads the command line, builds the platform data and object,
// loads plug-in modules, registers the framework callbacks, calls the game's init callback, runs
// the main loop and shuts down in a fixed order. Its result is the process exit code.
#pragma once

#include "oslayer/win32/win32.h"
#include "platform/app/PlatformEvent.h"

namespace VR50 {

int EngineMain(win32::HINSTANCE instance, win32::HINSTANCE previous, const char* commandLine,
               int show, TInitCallback init, TEventCallback event, TDrawCallback draw,
               TUpdateCallback update, TShutdownCallback shutdown, bool allowMultiple);

// Loads the test hook and lets it replace the command line. Only when the setting "testhook" is
// on, and only "ldHarness.so" from the program's own folder.
void RunTestHook(const char** commandLine);

// Installs the program-paths hook that the engine's pre-initialisation runs.
void InstallPlatformHooks();

}  // namespace VR50
