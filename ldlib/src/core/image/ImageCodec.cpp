#include "core/image/ImageCodec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/image/ImageCodecInternal.h"

namespace VR50::image_codec {

bool IsImageSizeAllowed(long long width, long long height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

void TakeOverBuffer(uint8_t*& pixels) {
    std::free(pixels);
    pixels = nullptr;
}

bool CheckSaveArguments(const char* function, const char* path, int width, int height, int stride,
                        const void* pixels) {
    if (path == nullptr) {
        LogError(function, "no file name");
        return false;
    }
    const long long rowBytes = static_cast<long long>(width) * 4;
    const long long strideBytes = stride < 0 ? -static_cast<long long>(stride) : stride;
    if (width <= 0 || height <= 0 || pixels == nullptr || strideBytes < rowBytes) {
        LogError(function, "%s: unusable image (%d x %d, stride %d%s)", path, width, height, stride,
                 pixels == nullptr ? ", no pixels" : "");
        return false;
    }
    return true;
}

bool WriteImageFile(const char* function, const char* path, const std::vector<uint8_t>& bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
        LogError(function, "%s: image file too large", path);
        return false;
    }
    TFile file;
    if (!file.Open(str(path), kFileWrite)) {
        LogError(function, "cannot open %s for writing", path);
        return false;
    }
    const int size = static_cast<int>(bytes.size());
    if (file.Write(bytes.data(), size) != size) {
        LogError(function, "cannot write %s", path);
        return false;
    }
    if (!file.Close()) {
        LogError(function, "cannot write %s", path);
        return false;
    }
    return true;
}

}  // namespace VR50::image_codec

namespace VR50 {

void FreePngImage(uint8_t* pixels) {
    std::free(pixels);
}

void FreeJpegImage(uint8_t* pixels) {
    std::free(pixels);
}

void FreeJp2Image(uint8_t* pixels) {
    std::free(pixels);
}

}  // namespace VR50
