// Ogg data: opened streaming and whole, read to the end, then read again after seeks.
#include <vector>

#include "FuzzSupport.h"
#include "platform/sound/OggDataSource.h"

using namespace VR50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const str path = fuzz::PutMemoryFile("fuzz.ogg", data, size);
    std::vector<uint8_t> buffer(16384);
    for (bool streaming : {true, false}) {
        TOggDataSource source;
        if (!source.Open(path, streaming)) continue;
        const uint64_t length = source.GetByteLength();
        uint32_t offset = 0;
        // Bounded: a header may promise far more data than the file holds.
        for (int i = 0; i < 256 && offset < length; ++i) {
            const uint32_t got = source.Read(buffer.data(), offset, uint32_t(buffer.size()));
            if (got == 0) break;
            offset += got;
        }
        (void)source.Read(buffer.data(), 0, 4096);
        if (length > 8192) (void)source.Read(buffer.data(), uint32_t(length / 2) & ~3u, 4096);
    }
    return 0;
}
