#include "core/image/ImageCodec.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/image/ImageCodecInternal.h"

namespace VR50::image_codec {

bool IsImageSizeAllowed(long long width, long long height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

namespace {

constexpr std::size_t kOwnMappingBytes = std::size_t(1) << 20;
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kPage = 4096;

// Mapped buffers and their mapped lengths; decodes run on the loader thread and the main thread.
std::mutex gMappedLock;
std::unordered_map<uint8_t*, std::size_t> gMapped;

std::size_t RoundUp(std::size_t bytes, std::size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

}  // namespace

uint8_t* AllocatePixels(std::size_t bytes) {
#ifdef __linux__
    if (bytes >= kOwnMappingBytes) {
        // An image of several huge pages gets them where the system gives them on request:
        // filling the fresh buffer then takes a page fault per 2 MiB instead of per 4 KiB, a
        // large part of decoding a big sheet on a virtual machine. The mapping is made one huge
        // page longer and its ends cut off, so that what is kept starts on one.
        const bool huge = bytes >= 2 * kHugePage;
        const std::size_t length = RoundUp(bytes, huge ? kHugePage : kPage);
        const std::size_t mapped = huge ? length + kHugePage : length;
        void* base =
            mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) return nullptr;
        auto* start = static_cast<uint8_t*>(base);
        if (huge) {
            const auto address = reinterpret_cast<std::uintptr_t>(base);
            start += RoundUp(address, kHugePage) - address;
            if (start > base) munmap(base, std::size_t(start - static_cast<uint8_t*>(base)));
            uint8_t* end = static_cast<uint8_t*>(base) + mapped;
            if (end > start + length) munmap(start + length, std::size_t(end - (start + length)));
            (void)madvise(start, length, MADV_HUGEPAGE);
        }
        std::lock_guard<std::mutex> lock(gMappedLock);
        gMapped.emplace(start, length);
        return start;
    }
#endif
    return static_cast<uint8_t*>(std::malloc(bytes));
}

void ReleasePixels(uint8_t* pixels) {
    if (pixels == nullptr) return;
#ifdef __linux__
    std::size_t length = 0;
    {
        std::lock_guard<std::mutex> lock(gMappedLock);
        const auto it = gMapped.find(pixels);
        if (it != gMapped.end()) {
            length = it->second;
            gMapped.erase(it);
        }
    }
    if (length != 0) {
        munmap(pixels, length);
        return;
    }
#endif
    std::free(pixels);
}

void TakeOverBuffer(uint8_t*& pixels) {
    ReleasePixels(pixels);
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
    // A failure is logged by the file layer, once.
    (void)function;
    TFile file;
    if (!file.Open(str(path), kFileWrite)) return false;
    const int size = static_cast<int>(bytes.size());
    const bool written = file.Write(bytes.data(), size) == size;
    return file.Close() && written;
}

}  // namespace VR50::image_codec

namespace VR50 {

void FreePngImage(uint8_t* pixels) {
    image_codec::ReleasePixels(pixels);
}

void FreeJpegImage(uint8_t* pixels) {
    image_codec::ReleasePixels(pixels);
}

void FreeJp2Image(uint8_t* pixels) {
    image_codec::ReleasePixels(pixels);
}

}  // namespace VR50
