// Library-loading calls shaped like LoadLibrary / GetProcAddress / FreeLibrary, over dlopen.
//
// The engine names its optional native modules as it would on Windows ("ldHarness.dll",
// "ldlocale.dll", "ldservlet_stub.dll", "<name>.ldmod"). Here they are ELF shared objects:
//   "<stem>.dll"    -> "<stem>.so"
//   "<stem>.so"     -> "<stem>.so"
//   "<stem>.ldmod"  -> "<stem>.ldmod"
// Modules load only from the program's own folder, then its "assets" subfolder (where plug-in
// handler modules are shipped), never by the system's library search and never from a path a
// caller or a data file supplies: a name with "/", "\", ":", "..", or any other suffix (the
// suffix must end the name, "x.ldmod.bak" is refused) is refused. The stem is matched without
// regard to case, as the engine's asset names are; the suffix must match exactly.
//
// Failures answer null (or FALSE) and are written to the engine log once per module name.
// Handles count references like Windows modules: loading the same file twice answers the same
// handle, and it is unloaded by the last FreeLibrary. A handle this layer did not hand out
// (e.g. win32::GetModuleHandle's) is refused, not dereferenced.
//
// Thread: any thread.
#pragma once

#include <string>
#include <string_view>

#include "oslayer/win32/win32.h"

namespace dl {

using win32::BOOL;
using win32::HMODULE;

// An export's address; cast it to the function type the module documents.
using FARPROC = void (*)();

HMODULE LoadLibrary(const char* fileName);
FARPROC GetProcAddress(HMODULE module, const char* procName);
BOOL FreeLibrary(HMODULE module);

// The file a module name maps to inside a folder ("" when the name is refused); the folder's
// entries are not consulted.
std::string MapModuleName(std::string_view fileName);

// Folder modules load from: the running executable's folder unless set (tests and tools).
// An empty folder restores the default.
void SetModuleFolder(std::string_view folder);
std::string GetModuleFolder();

}  // namespace dl
