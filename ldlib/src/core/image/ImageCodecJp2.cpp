#include <openjpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/image/ImageCodec.h"
#include "core/image/ImageCodecInternal.h"

namespace VR50 {

namespace {

constexpr uint8_t kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                       0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
constexpr uint8_t kJ2kSignature[4] = {0xFF, 0x4F, 0xFF, 0x51};  // start of code stream, SIZ

// One load's file and the decoder's last error text.
struct TJp2Job {
    TFile* file = nullptr;
    int length = 0;
    char message[256] = {};
};

// ------------------------------------------------------------------ stream over an engine file

OPJ_SIZE_T StreamRead(void* buffer, OPJ_SIZE_T count, void* user) {
    auto* job = static_cast<TJp2Job*>(user);
    const int want = static_cast<int>(std::min<OPJ_SIZE_T>(count, INT32_MAX));
    const int got = FileRead(job->file, buffer, want);
    // The decoder reads (OPJ_SIZE_T)-1 as the end of the stream.
    return got > 0 ? static_cast<OPJ_SIZE_T>(got) : static_cast<OPJ_SIZE_T>(-1);
}

OPJ_OFF_T StreamSkip(OPJ_OFF_T count, void* user) {
    auto* job = static_cast<TJp2Job*>(user);
    const OPJ_OFF_T here = FileTell(job->file);
    const OPJ_OFF_T target = std::clamp<OPJ_OFF_T>(here + count, 0, job->length);
    FileSeek(job->file, static_cast<int>(target), kSeekStart);
    const OPJ_OFF_T moved = target - here;
    return moved == 0 && count != 0 ? -1 : moved;
}

OPJ_BOOL StreamSeek(OPJ_OFF_T offset, void* user) {
    auto* job = static_cast<TJp2Job*>(user);
    if (offset < 0 || offset > job->length) return OPJ_FALSE;
    FileSeek(job->file, static_cast<int>(offset), kSeekStart);
    return OPJ_TRUE;
}

void DecoderError(const char* message, void* user) {
    auto* job = static_cast<TJp2Job*>(user);
    if (job->message[0] != '\0') return;  // the first error is the specific one
    std::snprintf(job->message, sizeof(job->message), "%s", message);
    // The decoder's texts end in a line feed (some in a space too); the log adds its own.
    std::size_t n = std::strlen(job->message);
    while (n > 0 && (job->message[n - 1] == '\n' || job->message[n - 1] == ' ')) {
        job->message[--n] = '\0';
    }
}

void DecoderQuiet(const char*, void*) {}

// ------------------------------------------------------------------ samples to pixels

// A component that covers every pixel at full resolution, or null.
const opj_image_comp_t* FullComponent(const opj_image_t* image, OPJ_UINT32 index, int width,
                                      int height) {
    if (index >= image->numcomps) return nullptr;
    const opj_image_comp_t* comp = &image->comps[index];
    if (comp->data == nullptr || comp->w != static_cast<OPJ_UINT32>(width) ||
        comp->h != static_cast<OPJ_UINT32>(height)) {
        return nullptr;
    }
    return comp;
}

// Up to 8 bits of precision the low byte is moved to the top of the byte; deeper samples keep
// their 8 most significant bits.
uint8_t SampleTo8Bits(OPJ_INT32 sample, OPJ_UINT32 precision) {
    if (precision <= 8) return static_cast<uint8_t>((sample & 0xFF) << (8 - precision));
    return static_cast<uint8_t>(std::clamp<OPJ_INT32>(sample >> (precision - 8), 0, 255));
}

// Fills byte `channel` of every pixel from the component.
void FillChannel(uint8_t* pixels, std::size_t count, int channel, const opj_image_comp_t& comp) {
    for (std::size_t i = 0; i < count; ++i) {
        pixels[i * 4 + channel] = SampleTo8Bits(comp.data[i], comp.prec);
    }
}

void FillChannel(uint8_t* pixels, std::size_t count, int channel, uint8_t value) {
    for (std::size_t i = 0; i < count; ++i) pixels[i * 4 + channel] = value;
}

bool IsGrey(const opj_image_t* image) {
    if (image->color_space == OPJ_CLRSPC_GRAY) return true;
    // A bare code stream names no colour space: one or two components are grey (and alpha).
    const bool unnamed =
        image->color_space == OPJ_CLRSPC_UNKNOWN || image->color_space == OPJ_CLRSPC_UNSPECIFIED;
    return unnamed && image->numcomps <= 2;
}

void ConvertImage(const opj_image_t* image, int width, int height, uint8_t* pixels,
                  bool& hasAlpha) {
    const std::size_t count = static_cast<std::size_t>(width) * height;
    if (IsGrey(image)) {
        if (const opj_image_comp_t* grey = FullComponent(image, 0, width, height)) {
            for (std::size_t i = 0; i < count; ++i) {
                const uint8_t v = SampleTo8Bits(grey->data[i], grey->prec);
                pixels[i * 4 + 0] = v;
                pixels[i * 4 + 1] = v;
                pixels[i * 4 + 2] = v;
                pixels[i * 4 + 3] = 0xFF;
            }
        } else {
            std::memset(pixels, 0, count * 4);
        }
        if (const opj_image_comp_t* alpha = FullComponent(image, 1, width, height)) {
            FillChannel(pixels, count, 3, *alpha);
            hasAlpha = true;
        }
        return;
    }
    // Bytes blue, green, red, alpha come from components 2, 1, 0 and 3.
    constexpr OPJ_UINT32 kSource[4] = {2, 1, 0, 3};
    for (int channel = 0; channel < 4; ++channel) {
        const opj_image_comp_t* comp = FullComponent(image, kSource[channel], width, height);
        if (comp != nullptr) {
            FillChannel(pixels, count, channel, *comp);
            if (channel == 3) hasAlpha = true;
        } else if (channel == 3) {
            FillChannel(pixels, count, channel, 0xFF);
            hasAlpha = false;
        } else {
            FillChannel(pixels, count, channel, 0);
        }
    }
}

bool Decode(TJp2Job& job, OPJ_CODEC_FORMAT format, opj_image_t*& image) {
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    if (stream == nullptr) {
        std::snprintf(job.message, sizeof(job.message), "cannot create the stream");
        return false;
    }
    opj_stream_set_user_data(stream, &job, nullptr);
    opj_stream_set_user_data_length(stream, static_cast<OPJ_UINT64>(job.length));
    opj_stream_set_read_function(stream, StreamRead);
    opj_stream_set_skip_function(stream, StreamSkip);
    opj_stream_set_seek_function(stream, StreamSeek);

    opj_codec_t* codec = opj_create_decompress(format);
    bool ok = codec != nullptr;
    if (ok) {
        opj_set_error_handler(codec, DecoderError, &job);
        opj_set_warning_handler(codec, DecoderQuiet, nullptr);
        opj_set_info_handler(codec, DecoderQuiet, nullptr);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        // A file cut short is an error, not a partly decoded image.
        ok = opj_setup_decoder(codec, &parameters) &&
             opj_decoder_set_strict_mode(codec, OPJ_TRUE) &&
             opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
             opj_end_decompress(codec, stream);
    }
    if (!ok && job.message[0] == '\0') {
        std::snprintf(job.message, sizeof(job.message), "the image could not be decoded");
    }
    if (codec != nullptr) opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    return ok;
}

}  // namespace

bool LoadJp2Image(const char* path, uint8_t*& pixels, int& width, int& height, bool& hasAlpha) {
    image_codec::TakeOverBuffer(pixels);
    if (path == nullptr) {
        LogError(__func__, "no file name");
        return false;
    }

    TJp2Job job;
    job.file = FileOpen(path, kFileRead);
    if (job.file == nullptr) {
        LogError(__func__, "cannot open %s", path);
        return false;
    }
    job.length = job.file->Length();

    uint8_t head[12] = {};
    const int headBytes = FileRead(job.file, head, sizeof(head));
    FileSeek(job.file, 0, kSeekStart);
    OPJ_CODEC_FORMAT format = OPJ_CODEC_UNKNOWN;
    if (headBytes == 12 && std::memcmp(head, kJp2Signature, 12) == 0) {
        format = OPJ_CODEC_JP2;
    } else if (headBytes >= 4 && std::memcmp(head, kJ2kSignature, 4) == 0) {
        format = OPJ_CODEC_J2K;
    }
    if (format == OPJ_CODEC_UNKNOWN) {
        FileClose(job.file);
        LogError(__func__, "%s is neither a JP2 file nor a JPEG-2000 code stream", path);
        return false;
    }

    opj_image_t* image = nullptr;
    bool ok = Decode(job, format, image);
    FileClose(job.file);

    int w = 0;
    int h = 0;
    uint8_t* result = nullptr;
    if (ok) {
        const long long areaW = static_cast<long long>(image->x1) - image->x0;
        const long long areaH = static_cast<long long>(image->y1) - image->y0;
        if (areaW <= 0 || areaH <= 0 || areaW * areaH > INT32_MAX / 4) {
            std::snprintf(job.message, sizeof(job.message), "unusable image size");
            ok = false;
        } else {
            w = static_cast<int>(areaW);
            h = static_cast<int>(areaH);
            result = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(w) * h * 4));
            if (result == nullptr) {
                std::snprintf(job.message, sizeof(job.message), "out of memory");
                ok = false;
            }
        }
    }
    if (ok) ConvertImage(image, w, h, result, hasAlpha);
    if (image != nullptr) opj_image_destroy(image);
    if (!ok) {
        LogError(__func__, "%s: %s", path, job.message);
        return false;
    }
    width = w;
    height = h;
    pixels = result;
    return true;
}

}  // namespace VR50
