// The rectangle packer over any list of image sizes and any page.
#include <memory>
#include <vector>

#include "core/image/RectPacker.h"

using namespace VR50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int pageW = (data[0] | (data[1] << 8)) % 4097;
    const int pageH = (data[2] | (data[3] << 8)) % 4097;
    std::vector<std::unique_ptr<TImageInfo>> owned;
    std::vector<TImageInfo*> images;
    for (size_t at = 4; at + 4 <= size && owned.size() < 2048; at += 4) {
        // Signed sizes on purpose: damaged descriptions reach the packer too.
        const int w = int16_t(data[at] | (data[at + 1] << 8)) / 8;
        const int h = int16_t(data[at + 2] | ((data[at + 3] & 0x7F) << 8)) / 8;
        owned.push_back(std::make_unique<TImageInfo>(w, h, (data[at + 3] & 0x80) != 0));
        images.push_back(owned.back().get());
    }
    const int placed = TRectPacker::Pack(TRect(0, 0, pageW, pageH), images);
    // Placed images must lie inside the page and never overlap.
    for (int i = 0; i < placed; ++i) {
        const TRect& a = images[size_t(i)]->rect;
        if (a.right <= a.left || a.bottom <= a.top) continue;
        if (a.left < 0 || a.top < 0 || a.right > pageW || a.bottom > pageH) __builtin_trap();
        for (int j = 0; j < i; ++j) {
            const TRect& b = images[size_t(j)]->rect;
            if (b.right <= b.left || b.bottom <= b.top) continue;
            if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                __builtin_trap();
        }
    }
    return 0;
}
