// A settings document and a command line, read as start-up reads them.
#include "FuzzSupport.h"
#include "core/files/Settings.h"

using namespace VR50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const str path = fuzz::PutMemoryFile("settings.xml", data, size);
    ClearSettings();
    (void)LoadSettingsDocument(path);
    (void)GetSetting(str("windowed"), str(""));
    // The same bytes as a command line.
    const str line(reinterpret_cast<const char*>(data), static_cast<int>(size));
    StorePlatformSwitches(line);
    StoreCheatCode(line);
    StoreCommandLineOptions(line);
    ClearSettings();
    return 0;
}
