// Image files through the engine's codecs. The first byte picks PNG, JPEG, JPEG-2000, or a
// JPEG with a ".mask.png" whose bytes follow a split point.
#include "FuzzSupport.h"
#include "core/image/ImageCodec.h"

using namespace VR50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int kind = data[0] & 3;
    data += 1;
    size -= 1;
    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    bool alpha = false;
    switch (kind) {
        case 0:
            if (LoadPngImage(fuzz::PutMemoryFile("fuzz.png", data, size).c_str(), pixels, width,
                             height, alpha)) {
                FreePngImage(pixels);
            }
            pixels = nullptr;  // a loader frees what the pointer still holds
            break;
        case 1:
            if (LoadJpegImage(fuzz::PutMemoryFile("fuzz.jpg", data, size).c_str(), pixels, width,
                              height)) {
                FreeJpegImage(pixels);
            }
            pixels = nullptr;  // a loader frees what the pointer still holds
            break;
        case 2:
            if (LoadJp2Image(fuzz::PutMemoryFile("fuzz.jp2", data, size).c_str(), pixels, width,
                             height, alpha)) {
                FreeJp2Image(pixels);
            }
            pixels = nullptr;  // a loader frees what the pointer still holds
            break;
        default: {
            const size_t split = data[0] * size / 256;
            if (LoadJpegImage(fuzz::PutMemoryFile("fuzz.jpg", data, split).c_str(), pixels, width,
                              height)) {
                FreeJpegImage(pixels);
            }
            pixels = nullptr;  // a loader frees what the pointer still holds
            if (LoadPngImage(
                    fuzz::PutMemoryFile("fuzz.mask.png", data + split, size - split).c_str(),
                    pixels, width, height, alpha)) {
                FreePngImage(pixels);
            }
            pixels = nullptr;  // a loader frees what the pointer still holds
            break;
        }
    }
    return 0;
}
