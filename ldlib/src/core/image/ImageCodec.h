// Image files to and from pixels, always through the engine's file layer (assets, user folders,
// packs, memory files). Pixels are 32-bit words whose bytes are blue, green, red and alpha in
// that order (TColor read as a little-endian word), rows from top to bottom; loaders produce
// rows of exactly width * 4 bytes, savers take a row stride in bytes.
//
// Every call keeps its state on its own stack and in the library objects it creates, so loads on
// the loader thread and saves on the main thread may run at the same time.
//
// Loaders: a non-null pixel pointer passed in is taken over and freed first. On success the
// result is a new buffer that the matching Free function releases; on failure the pointer is
// null, the width and height are untouched and one line naming the file went to the log. The
// has-alpha flag is only ever set by a loader (LoadJp2Image may also clear it); start it false.
//
// Every loader reads the image size from the file's header first and refuses, with a log line,
// an image wider or higher than kMaxImageSide or with more than kMaxImagePixels pixels before it
// decodes anything (a small file may claim a huge image).
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/str.h"

namespace VR50 {

// Sides up to 8192 and 16 Mi pixels (64 MiB of pixels, 4096 x 4096): four times the
// installation's largest image (1920 x 2012, 3.9 M pixels; its longest side 2016), far below what
// a forged header can claim. A 659-byte JPEG claiming 8000 x 8000 was decoded whole (the decoder
// fills what the file lacks) into 256 MB of pixels.
constexpr long long kMaxImageSide = 8192;
constexpr long long kMaxImagePixels = 16LL * 1024 * 1024;

// PNG of any colour type and bit depth. has-alpha: the file stores an alpha channel (grey or
// RGB with alpha), or it is a palette image with a transparency chunk. A grey or RGB image with
// a transparency chunk gets the alpha in its pixels without reporting it. A gamma chunk is
// corrected to a screen gamma of 2.2.
[[nodiscard]] bool LoadPngImage(const char* path, uint8_t*& pixels, int& width, int& height,
                                bool& hasAlpha);
// Decodes the PNG files on a thread of its own, in the order given, so that a LoadPngImage of
// one of them takes its pixels (waiting for its decode if that runs) instead of decoding it on
// the caller's thread: a program opens its window meanwhile. A load that comes before the
// thread has begun its file decodes it itself rather than wait for the files before it: on busy
// cores the thread may be far behind. Files are known by the path they resolve to, whatever the
// spelling of the load. A file whose decode fails is decoded again by its load, which reports
// why. A prefetch running already is dropped first.
void PrefetchPngImages(const std::vector<str>& paths);
// How many of the prefetch's files are decoded and not yet taken.
int CountPrefetchedPngImages();
// Stops the prefetch (a decode under way is finished) and frees the pixels no load has taken.
void DropPrefetchedPngImages();
// JPEG, colour or grey; every alpha byte 255. A file cut short still loads (the missing part is
// filled by the decoder) and logs "Premature end of JPEG file"; an empty file fails with
// "Empty input file". Library messages reach the log as they are.
[[nodiscard]] bool LoadJpegImage(const char* path, uint8_t*& pixels, int& width, int& height);
// JPEG-2000, as a JP2 file or a bare code stream, read as OpenJPEG's own decompressor shows it
// (with upsampling). Grey images (one or two components) take component 0 as grey and component
// 1, when present, as alpha; colour images take components 0, 1, 2 as red, green, blue, or as
// luma and colour differences when the file is sYCC (declared, or three components with
// subsampled colour differences), and 3, when present, as alpha (has-alpha is set when it is
// there and cleared when it is not). Subsampled components are widened to every pixel, signed
// samples are moved up by half their range, and samples are scaled to 8 bits. A missing colour
// component leaves its byte 0, a missing alpha 255. ICC profiles are ignored. Code streams with
// more than 4096 tiles, or whose decoded image or tiles would hold more samples than the
// decoder's budget (16M: 4096 x 4096 grey, 2048 x 2048 with alpha), or whose tiles, components
// and quality layers multiply past 2^20, or that declare more than 2^16 code blocks (counted
// from the smallest block any coding style declares), are refused from their header.
[[nodiscard]] bool LoadJp2Image(const char* path, uint8_t*& pixels, int& width, int& height,
                                bool& hasAlpha);

// Writes an 8-bit RGBA PNG. quality is not used. False, with a log line, when the arguments are
// unusable, the file cannot be opened or a write fails.
[[nodiscard]] bool SavePngImage(const char* path, float quality, int width, int height, int stride,
                                const void* pixels);
// Writes a baseline JPEG with the library quality int(quality * 100) (quality 0 to 1); the
// alpha bytes are ignored. False, with a log line, when the arguments are unusable, the file
// cannot be opened, the library reports an error or a write fails.
[[nodiscard]] bool SaveJpegImage(const char* path, float quality, int width, int height, int stride,
                                 const void* pixels);

// Release a buffer made by the matching loader; null is ignored.
void FreePngImage(uint8_t* pixels);
void FreeJpegImage(uint8_t* pixels);
void FreeJp2Image(uint8_t* pixels);

}  // namespace VR50
