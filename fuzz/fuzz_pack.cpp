// A pack archive: mounted, listed, and every member read through the file layer.
#include <vector>

#include "FuzzSupport.h"
#include "core/files/Pack.h"

using namespace VR50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fsPath = fuzz::PutDiskFile("fuzz.ldp", data, size);
    // Made anew for each input, so no entries carry over from the archive before.
    TPathTable table;
    FlatPackOpen(str(("::" + fsPath).c_str()), table);
    std::vector<char> buffer(4096);
    for (const auto& entry : table) {
        TFlatFileMap member;
        if (!member.Open(entry.second, kFileRead)) continue;
        // Zero or a negative result ends the loop, so a failed read stops it as the end of the
        // data does.
        while (member.Read(buffer.data(), static_cast<int>(buffer.size())) > 0) {
        }
        // The loop has used the member up; going back tests reading again after the end.
        member.Seek(0, 0);
        (void)member.Read(buffer.data(), 1);
        (void)member.Close();
    }
    return 0;
}
