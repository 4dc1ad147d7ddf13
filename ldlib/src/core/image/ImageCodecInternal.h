// Helpers shared by the image codecs; not part of the engine's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VR50::image_codec {

// Whether an image of this size is within the loaders' budget (see ImageCodec.h); checked from
// the file's header, before anything is decoded.
[[nodiscard]] bool IsImageSizeAllowed(long long width, long long height);

// A buffer for decoded pixels, and its release (null is ignored). A large one is a mapping of
// its own, which goes back to the system when it is released: from a heap its pages stayed in
// the process until the heaps were trimmed, and trimming also gave back the free pages the
// renderer reuses every frame. Smaller ones come from malloc.
[[nodiscard]] uint8_t* AllocatePixels(std::size_t bytes);
void ReleasePixels(uint8_t* pixels);

// Releases a buffer a caller handed to a loader and nulls the pointer.
void TakeOverBuffer(uint8_t*& pixels);

// Checks the arguments of a saver; logs and answers false for unusable ones. A row stride may
// be negative (rows stored bottom-up) but never shorter than a row.
[[nodiscard]] bool CheckSaveArguments(const char* function, const char* path, int width, int height,
                                      int stride, const void* pixels);

// Writes a finished image file through the file layer. Savers encode into memory first, so an
// encoder failure never replaces an existing file with part of an image.
[[nodiscard]] bool WriteImageFile(const char* function, const char* path,
                                  const std::vector<uint8_t>& bytes);

}  // namespace VR50::image_codec
