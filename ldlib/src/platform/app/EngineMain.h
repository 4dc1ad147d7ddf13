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

// For a program whose process ends when EngineMain returns (the game's own). Once the game's
// shutdown callback has saved what the player keeps and the game state has written its records,
// EngineMain posts the exit metrics, lets the loader thread finish its asset and ends the process
// with the exit code: the renderer, the GL driver, the window and the engine's memory go with the
// process. Taken apart one by one (the driver unloaded, its mappings unmapped range by range)
// they were about a twentieth of the main thread's work in a run from start to the menu's first
// frame and out. Off unless set: tests and sanitizer runs take everything apart and check it.
void SetEndProcessAtShutdown(bool on);

// Loads the test hook and lets it replace the command line. Only when the setting "testhook" is
// on, and only "ldHarness.so" from the program's own folder.
void RunTestHook(const char** commandLine);

// Installs the program-paths hook that the engine's pre-initialisation runs.
void InstallPlatformHooks();

}  // namespace VR50
