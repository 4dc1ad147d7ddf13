#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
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

bool LoadPngImage(const char* path, uint8_t*& pixels, int& width, int& height, bool& hasAlpha) {
    image_codec::TakeOverBuffer(pixels);
    if (path == nullptr) {
        LogError(__func__, "no file name");
        return false;
    }

    TPngJob job;
    job.file = FileOpen(path, kFileRead);
    if (job.file == nullptr) {
        LogError(__func__, "cannot open %s", path);
        return false;
    }
    png_byte signature[8];
    if (FileRead(job.file, signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        FileClose(job.file);
        LogError(__func__, "%s is not a PNG file", path);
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
        LogError(__func__, "%s: %s", path, job.message);
        return false;
    }
    pixels = job.pixels;
    return true;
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
