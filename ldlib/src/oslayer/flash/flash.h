// Flash Player control stand-in. There is no Flash Player on this platform: the control is
// reported as not registered, the ActiveX host cannot be loaded and no control can be created,
// so every caller takes its own "not installed" path.
//
// Thread: any thread; the answers never change.
#pragma once

#include <string>

namespace flash {

// The control's registered server file, as the registry's InprocServer32 value would give it;
// empty: not installed.
std::string QueryControlServerPath();
// The ActiveX host library's entry points could be resolved; false: no host.
bool LoadControlHost();
// Major version of the installed player; 0 when none.
int GetPlayerMajorVersion();

}  // namespace flash
