// A string table (spreadsheet XML or ZXML), loaded and expanded as the game does.
#include "FuzzSupport.h"
#include "core/files/StringTable.h"

using namespace VR50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const str path = fuzz::PutMemoryFile("strings.xml", data, size);
    TStringTable table;
    if (table.Load(path)) {
        (void)table.GetString(str("TITLE"), str("a"), str("b"));
        (void)table.Expand(str("MISSING"), 0, nullptr);
    }
    return 0;
}
