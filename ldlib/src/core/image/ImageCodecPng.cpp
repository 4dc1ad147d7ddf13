#include <png.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/image/ImageCodec.h"
#include "core/image/ImageCodecInternal.h"

namespace VR50 {

namespace {

constexpr double kScreenGamma = 2.2;

// Everything one read or write owns. It lives in the caller of the function that sets the jump
// point, so its fields keep their values when libpng jumps back.
struct TPngJob {
    TFile* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* rows = nullptr;
    uint8_t* pixels = nullptr;
    std::vector<uint8_t>* output = nullptr;
    char message[256] = {};
};

[[noreturn]] void PngError(png_structp png, png_const_charp message) {
    auto* job = static_cast<TPngJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof(job->message), "%s", message);
    png_longjmp(png, 1);
}

// libpng's own warning handler prints to stderr; warnings do not stop a load.
void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep data, png_size_t length) {
    auto* job = static_cast<TPngJob*>(png_get_io_ptr(png));
    if (length > static_cast<png_size_t>(INT32_MAX) ||
        FileRead(job->file, data, static_cast<int>(length)) != static_cast<int>(length)) {
        png_error(png, "Read Error");
    }
}

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* job = static_cast<TPngJob*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        job->output->insert(job->output->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        stored = false;  // no exception may cross libpng; its error jump happens outside
    }
    if (!stored) png_error(png, "Write Error");
}

// The whole file is written in one piece once the image is complete.
void PngFlush(png_structp) {}

bool DecodePng(TPngJob& job, int& width, int& height, bool& hasAlpha) {
    if (setjmp(png_jmpbuf(job.png))) return false;

    png_set_read_fn(job.png, &job, PngRead);
    png_set_sig_bytes(job.png, 8);
    png_read_info(job.png, job.info);
    if (!image_codec::IsImageSizeAllowed(png_get_image_width(job.png, job.info),
                                         png_get_image_height(job.png, job.info))) {
        png_error(job.png, "image too large");
    }
    const int bitDepth = png_get_bit_depth(job.png, job.info);
    const int colorType = png_get_color_type(job.png, job.info);

    if (bitDepth == 16) png_set_strip_16(job.png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(job.png);
    if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(job.png);
    if (png_get_valid(job.png, job.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(job.png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(job.png);
    }
    png_set_filler(job.png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(job.png);
    double fileGamma = 0.0;
    if (png_get_gAMA(job.png, job.info, &fileGamma)) {
        png_set_gamma(job.png, kScreenGamma, fileGamma);
    }

    const bool fileHasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
    png_read_update_info(job.png, job.info);
    const png_uint_32 w = png_get_image_width(job.png, job.info);
    const png_uint_32 h = png_get_image_height(job.png, job.info);
    // A palette with a transparency chunk has become RGB with alpha.
    const bool reportAlpha =
        colorType == PNG_COLOR_TYPE_PALETTE
            ? (png_get_color_type(job.png, job.info) & PNG_COLOR_MASK_ALPHA) != 0
            : fileHasAlpha;

    // The transformations above must have produced exactly 4 bytes per pixel.
    if (png_get_bit_depth(job.png, job.info) != 8 ||
        png_get_rowbytes(job.png, job.info) != static_cast<png_size_t>(w) * 4) {
        png_error(job.png, "unexpected pixel format after transformations");
    }
    if (w == 0 || h == 0 || w > INT32_MAX / 4 / h) png_error(job.png, "image too large");

    // Every row is written by the decoder (each pass of an interlaced image included).
    job.pixels = image_codec::AllocatePixels(static_cast<std::size_t>(w) * h * 4);
    job.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
    if (job.pixels == nullptr || job.rows == nullptr) {
        png_error(job.png, "Visual PNG: out of memory");
    }
    for (png_uint_32 y = 0; y < h; ++y) {
        job.rows[y] = job.pixels + static_cast<std::size_t>(y) * w * 4;
    }
    png_read_image(job.png, job.rows);

    width = static_cast<int>(w);
    height = static_cast<int>(h);
    if (reportAlpha) hasAlpha = true;
    return true;
}

bool EncodePng(TPngJob& job, int width, int height, int stride, const uint8_t* pixels) {
    if (setjmp(png_jmpbuf(job.png))) return false;

    png_set_write_fn(job.png, &job, PngWrite, PngFlush);
    png_set_IHDR(job.png, job.info, static_cast<png_uint_32>(width),
                 static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job.png, job.info);
    png_set_bgr(job.png);
    job.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (job.rows == nullptr) png_error(job.png, "Visualpng: Out of memory");
    for (int y = 0; y < height; ++y) {
        // libpng's row type is not const, but writing only reads the rows.
        job.rows[y] = const_cast<png_bytep>(pixels + static_cast<std::ptrdiff_t>(y) * stride);
    }
    png_write_image(job.png, job.rows);
    png_write_end(job.png, job.info);
    return true;
}

}  // namespace

namespace {

// Decodes one file; on failure the reason is in `message` (nothing is logged).
bool DecodePngFile(const char* path, uint8_t*& pixels, int& width, int& height, bool& hasAlpha,
                   std::string& message) {
    TPngJob job;
    job.file = FileOpen(path, kFileRead);
    if (job.file == nullptr) {
        message = std::string("cannot open ") + path;
        return false;
    }
    png_byte signature[8];
    if (FileRead(job.file, signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        FileClose(job.file);
        message = std::string(path) + " is not a PNG file";
        return false;
    }

    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, PngError, PngWarning);
    if (job.png != nullptr) job.info = png_create_info_struct(job.png);
    bool ok = false;
    if (job.info == nullptr) {
        std::snprintf(job.message, sizeof(job.message), "cannot create the PNG reader");
    } else {
        ok = DecodePng(job, width, height, hasAlpha);
    }

    if (job.png != nullptr) png_destroy_read_struct(&job.png, &job.info, nullptr);
    std::free(job.rows);
    FileClose(job.file);
    if (!ok) {
        image_codec::ReleasePixels(job.pixels);
        message = std::string(path) + ": " + job.message;
        return false;
    }
    pixels = job.pixels;
    return true;
}

// Files decoded ahead on a thread of their own, known by the path they resolve to.
struct TPrefetched {
    str key;
    str path;
    bool begun = false;  // the thread decodes it (or has)
    bool done = false;
    bool ok = false;
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
};

struct TPrefetch {
    std::mutex mutex;
    std::condition_variable decoded;
    std::vector<TPrefetched> files;  // in decoding order; a taken one leaves
    std::thread worker;
    bool stop = false;
};

// Never destroyed: a program that ends without dropping the prefetch is not held at its exit.
TPrefetch& Prefetch() {
    static TPrefetch* const prefetch = new TPrefetch;
    return *prefetch;
}

// Set while files are listed, so that a load without a prefetch resolves no path.
std::atomic<bool> gPrefetching{false};

void DecodeAhead() {
    TPrefetch& p = Prefetch();
    for (;;) {
        str path;
        {
            std::lock_guard<std::mutex> lock(p.mutex);
            // Entries before i may have left (taken); find the next one not decoded.
            auto it = p.files.begin();
            while (it != p.files.end() && it->begun) ++it;
            if (p.stop || it == p.files.end()) return;
            it->begun = true;
            path = it->path;
        }
        TPrefetched result;
        std::string message;
        result.ok = DecodePngFile(path.c_str(), result.pixels, result.width, result.height,
                                  result.hasAlpha, message);
        std::lock_guard<std::mutex> lock(p.mutex);
        for (TPrefetched& file : p.files) {
            if (file.done || file.path != path) continue;
            file.done = true;
            file.ok = result.ok;
            file.pixels = result.pixels;
            file.width = result.width;
            file.height = result.height;
            file.hasAlpha = result.hasAlpha;
            result.pixels = nullptr;
            break;
        }
        image_codec::ReleasePixels(result.pixels);  // its entry was dropped meanwhile
        p.decoded.notify_all();
    }
}

// The prefetched pixels of the file, waiting for its decode if it runs. False when the file was
// not prefetched, its decode has not begun, or it failed (the caller decodes it, and reports
// why it fails).
bool TakePrefetched(const char* path, uint8_t*& pixels, int& width, int& height, bool& hasAlpha) {
    if (!gPrefetching.load(std::memory_order_acquire)) return false;
    const str key = ResolvePath(str(path), true);
    if (key.IsEmpty()) return false;
    TPrefetch& p = Prefetch();
    std::unique_lock<std::mutex> lock(p.mutex);
    auto find = [&p, &key] {
        for (auto it = p.files.begin(); it != p.files.end(); ++it) {
            if (it->key == key) return it;
        }
        return p.files.end();
    };
    auto it = find();
    if (it == p.files.end()) return false;
    // Not begun: the caller decodes it now rather than wait for the files before it.
    if (!it->begun) {
        p.files.erase(it);
        return false;
    }
    p.decoded.wait(lock, [&] { return (it = find()) == p.files.end() || it->done; });
    if (it == p.files.end() || !it->ok) {
        if (it != p.files.end()) p.files.erase(it);
        return false;
    }
    pixels = it->pixels;
    width = it->width;
    height = it->height;
    if (it->hasAlpha) hasAlpha = true;
    p.files.erase(it);
    return true;
}

}  // namespace

bool LoadPngImage(const char* path, uint8_t*& pixels, int& width, int& height, bool& hasAlpha) {
    image_codec::TakeOverBuffer(pixels);
    if (path == nullptr) {
        LogError(__func__, "no file name");
        return false;
    }
    if (TakePrefetched(path, pixels, width, height, hasAlpha)) return true;
    std::string message;
    if (!DecodePngFile(path, pixels, width, height, hasAlpha, message)) {
        LogError(__func__, "%s", message.c_str());
        return false;
    }
    return true;
}

void PrefetchPngImages(const std::vector<str>& paths) {
    DropPrefetchedPngImages();
    TPrefetch& p = Prefetch();
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.stop = false;
        for (const str& path : paths) {
            TPrefetched file;
            file.key = ResolvePath(path, true);
            if (file.key.IsEmpty()) continue;  // the load reports a missing file itself
            file.path = path;
            p.files.push_back(std::move(file));
        }
        if (p.files.empty()) return;
    }
    gPrefetching.store(true, std::memory_order_release);
    p.worker = std::thread(DecodeAhead);
}

int CountPrefetchedPngImages() {
    TPrefetch& p = Prefetch();
    std::lock_guard<std::mutex> lock(p.mutex);
    return int(std::count_if(p.files.begin(), p.files.end(),
                             [](const TPrefetched& file) { return file.done; }));
}

void DropPrefetchedPngImages() {
    TPrefetch& p = Prefetch();
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.stop = true;
    }
    if (p.worker.joinable()) p.worker.join();
    gPrefetching.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> lock(p.mutex);
    for (TPrefetched& file : p.files) image_codec::ReleasePixels(file.pixels);
    p.files.clear();
    p.decoded.notify_all();
}

bool SavePngImage(const char* path, float /*quality*/, int width, int height, int stride,
                  const void* pixels) {
    if (!image_codec::CheckSaveArguments(__func__, path, width, height, stride, pixels)) {
        return false;
    }

    std::vector<uint8_t> output;
    TPngJob job;
    job.output = &output;
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, PngError, PngWarning);
    if (job.png != nullptr) job.info = png_create_info_struct(job.png);
    bool ok = false;
    if (job.info == nullptr) {
        std::snprintf(job.message, sizeof(job.message), "cannot create the PNG writer");
    } else {
        ok = EncodePng(job, width, height, stride, static_cast<const uint8_t*>(pixels));
    }
    if (job.png != nullptr) png_destroy_write_struct(&job.png, &job.info);
    std::free(job.rows);
    if (!ok) {
        LogError(__func__, "%s: %s", path, job.message);
        return false;
    }
    return image_codec::WriteImageFile(__func__, path, output);
}

}  // namespace VR50
