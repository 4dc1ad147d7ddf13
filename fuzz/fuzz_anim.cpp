// An animation file, XML or binary ".anm" (the first byte chooses), read as textures read it.
#include "FuzzSupport.h"
#include "core/anim/AnimFile.h"

using namespace VR50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool binary = (data[0] & 1) != 0;
    TAnimFileData parsed;
    if (binary) {
        (void)TAnimFile::ReadAnmBytes(data + 1, size - 1, str("fuzz"), parsed);
    } else {
        const str path = fuzz::PutMemoryFile("fuzz.xml", data + 1, size - 1);
        (void)TAnimFile::ReadXml(path, str("fuzz"), parsed);
    }
    return 0;
}
