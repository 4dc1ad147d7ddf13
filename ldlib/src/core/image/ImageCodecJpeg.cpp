#include <cstdio>  // before jpeglib.h, which uses FILE and size_t

#include <jpeglib.h>

#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/image/ImageCodec.h"
#include "core/image/ImageCodecInternal.h"

namespace VR50 {

namespace {

constexpr std::size_t kJpegBlockSize = 4096;
constexpr long kJpegMemoryLimit = 16777216;

// libjpeg's standard error manager with a jump point: an error ends the job instead of exiting
// the process.
struct TJpegErrorManager {
    jpeg_error_mgr pub;  // first, so the library's pointer to it is a pointer to this
    std::jmp_buf jump;
};

// Warnings and errors reach the debug log as the library formats them.
void JpegOutputMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    WriteLogLine("%s", text);
}

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<TJpegErrorManager*>(cinfo->err)->jump, 1);
}

void InstallErrorManager(TJpegErrorManager& errors) {
    jpeg_std_error(&errors.pub);
    errors.pub.output_message = JpegOutputMessage;
    errors.pub.error_exit = JpegErrorExit;
}

// ------------------------------------------------------------------ input from an engine file

struct TJpegSource {
    jpeg_source_mgr pub;
    TFile* file;
    JOCTET* buffer;
    boolean startOfFile;
};

void SourceInit(j_decompress_ptr cinfo) {
    reinterpret_cast<TJpegSource*>(cinfo->src)->startOfFile = TRUE;
}

boolean SourceFill(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<TJpegSource*>(cinfo->src);
    int count = FileRead(src->file, src->buffer, static_cast<int>(kJpegBlockSize));
    if (count <= 0) {
        if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        // A fake end-of-image marker lets the decoder finish with what it has.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        count = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = static_cast<std::size_t>(count);
    src->startOfFile = FALSE;
    return TRUE;
}

void SourceSkip(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    auto* src = reinterpret_cast<TJpegSource*>(cinfo->src);
    while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
        count -= static_cast<long>(src->pub.bytes_in_buffer);
        SourceFill(cinfo);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void SourceTerm(j_decompress_ptr) {}

void AttachSource(j_decompress_ptr cinfo, TFile* file) {
    if (cinfo->src == nullptr) {
        // Permanent pool: the manager and its buffer serve every image of this decompressor.
        auto* src = static_cast<TJpegSource*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(TJpegSource)));
        src->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kJpegBlockSize));
        cinfo->src = &src->pub;
    }
    auto* src = reinterpret_cast<TJpegSource*>(cinfo->src);
    src->pub.init_source = SourceInit;
    src->pub.fill_input_buffer = SourceFill;
    src->pub.skip_input_data = SourceSkip;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = SourceTerm;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->file = file;
}

// ------------------------------------------------------------------ output into memory

// Appends to the image file in memory. No exception may cross the library, so running out of
// memory becomes the library's own error.
void Append(j_compress_ptr cinfo, std::vector<uint8_t>& output, const JOCTET* data,
            std::size_t count) {
    bool stored = true;
    try {
        output.insert(output.end(), data, data + count);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    if (!stored) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}

struct TJpegDestination {
    jpeg_destination_mgr pub;
    std::vector<uint8_t>* output;
    JOCTET* buffer;
};

void DestinationInit(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<TJpegDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kJpegBlockSize;
}

boolean DestinationEmpty(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<TJpegDestination*>(cinfo->dest);
    Append(cinfo, *dest->output, dest->buffer, kJpegBlockSize);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kJpegBlockSize;
    return TRUE;
}

void DestinationTerm(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<TJpegDestination*>(cinfo->dest);
    const std::size_t used = kJpegBlockSize - dest->pub.free_in_buffer;
    Append(cinfo, *dest->output, dest->buffer, used);
}

void AttachDestination(j_compress_ptr cinfo, std::vector<uint8_t>* output) {
    auto* dest = static_cast<TJpegDestination*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(TJpegDestination)));
    dest->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kJpegBlockSize));
    dest->pub.init_destination = DestinationInit;
    dest->pub.empty_output_buffer = DestinationEmpty;
    dest->pub.term_destination = DestinationTerm;
    dest->output = output;
    cinfo->dest = &dest->pub;
}

// ------------------------------------------------------------------ jobs

// State of one load, kept outside the function that sets the jump point so that it survives a
// jump back.
struct TJpegReadJob {
    jpeg_decompress_struct cinfo;
    TJpegErrorManager errors;
    TFile* file = nullptr;
    uint8_t* pixels = nullptr;
    bool created = false;
    bool tooLarge = false;
    JDIMENSION claimedWidth = 0;
    JDIMENSION claimedHeight = 0;
};

bool DecodeJpeg(TJpegReadJob& job, int& width, int& height) {
    if (setjmp(job.errors.jump)) return false;

    jpeg_create_decompress(&job.cinfo);
    job.created = true;
    job.cinfo.mem->max_memory_to_use = kJpegMemoryLimit;
    AttachSource(&job.cinfo, job.file);
    jpeg_read_header(&job.cinfo, TRUE);
    // The header may claim far more than the file holds; the decoder would fill it all in.
    if (!image_codec::IsImageSizeAllowed(job.cinfo.image_width, job.cinfo.image_height)) {
        job.tooLarge = true;
        job.claimedWidth = job.cinfo.image_width;
        job.claimedHeight = job.cinfo.image_height;
        return false;
    }
    // Blue, green, red and a filler byte of 255: the engine's pixel layout straight from the
    // decoder, grey files included.
    job.cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&job.cinfo);

    const JDIMENSION w = job.cinfo.output_width;
    const JDIMENSION h = job.cinfo.output_height;
    if (job.cinfo.output_components != 4) ERREXIT(&job.cinfo, JERR_BAD_J_COLORSPACE);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    job.pixels = image_codec::AllocatePixels(rowBytes * h);
    if (job.pixels == nullptr) ERREXIT1(&job.cinfo, JERR_OUT_OF_MEMORY, 0);
    while (job.cinfo.output_scanline < h) {
        JSAMPROW row = job.pixels + rowBytes * job.cinfo.output_scanline;
        jpeg_read_scanlines(&job.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&job.cinfo);

    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

struct TJpegWriteJob {
    jpeg_compress_struct cinfo;
    TJpegErrorManager errors;
    std::vector<uint8_t> output;
    bool created = false;
};

bool EncodeJpeg(TJpegWriteJob& job, float quality, int width, int height, int stride,
                const uint8_t* pixels) {
    if (setjmp(job.errors.jump)) return false;

    jpeg_create_compress(&job.cinfo);
    job.created = true;
    job.cinfo.image_width = static_cast<JDIMENSION>(width);
    job.cinfo.image_height = static_cast<JDIMENSION>(height);
    // The engine's blue, green, red, alpha words; the library skips the fourth byte.
    job.cinfo.input_components = 4;
    job.cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&job.cinfo);
    // Truncated, not rounded: 0.85 is quality 85. Out-of-range values (NaN too) are clamped
    // before the conversion, which could not represent them.
    const float clamped = quality >= 0.0f ? std::min(quality, 1.0f) : 0.0f;
    jpeg_set_quality(&job.cinfo, static_cast<int>(clamped * 100.0f), TRUE);
    AttachDestination(&job.cinfo, &job.output);
    jpeg_start_compress(&job.cinfo, TRUE);
    while (job.cinfo.next_scanline < job.cinfo.image_height) {
        // libjpeg's row type is not const, but compressing only reads the rows.
        JSAMPROW row = const_cast<JSAMPROW>(
            pixels + static_cast<std::ptrdiff_t>(job.cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&job.cinfo, &row, 1);
    }
    jpeg_finish_compress(&job.cinfo);
    return true;
}

}  // namespace

bool LoadJpegImage(const char* path, uint8_t*& pixels, int& width, int& height) {
    image_codec::TakeOverBuffer(pixels);
    if (path == nullptr) {
        LogError(__func__, "no file name");
        return false;
    }

    TJpegReadJob job;
    job.file = FileOpen(path, kFileRead);
    if (job.file == nullptr) {
        LogError(__func__, "cannot open %s", path);
        return false;
    }
    job.cinfo.err = &job.errors.pub;
    InstallErrorManager(job.errors);
    const bool ok = DecodeJpeg(job, width, height);
    if (job.created) jpeg_destroy_decompress(&job.cinfo);
    FileClose(job.file);
    if (!ok) {
        // The library's message is already in the log.
        if (job.tooLarge) {
            LogError(__func__, "%s: image too large (%u x %u)", path, job.claimedWidth,
                     job.claimedHeight);
        }
        image_codec::ReleasePixels(job.pixels);
        return false;
    }
    pixels = job.pixels;
    return true;
}

bool SaveJpegImage(const char* path, float quality, int width, int height, int stride,
                   const void* pixels) {
    if (!image_codec::CheckSaveArguments(__func__, path, width, height, stride, pixels)) {
        return false;
    }

    TJpegWriteJob job;
    job.cinfo.err = &job.errors.pub;
    InstallErrorManager(job.errors);
    const bool ok =
        EncodeJpeg(job, quality, width, height, stride, static_cast<const uint8_t*>(pixels));
    if (job.created) jpeg_destroy_compress(&job.cinfo);
    if (!ok) {
        LogError(__func__, "%s: the image could not be encoded", path);
        return false;
    }
    return image_codec::WriteImageFile(__func__, path, job.output);
}

}  // namespace VR50
