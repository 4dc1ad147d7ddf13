#include <openjpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/image/ImageCodec.h"
#include "core/image/ImageCodecInternal.h"

namespace VR50 {

namespace {

constexpr uint8_t kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                       0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
constexpr uint8_t kJ2kSignature[4] = {0xFF, 0x4F, 0xFF, 0x51};  // start of code stream, SIZ
// Beyond this the decoder spends its time and memory on tile bookkeeping, not on pixels.
constexpr long long kJp2MaxTiles = 4096;
// Only grey, alpha and three colour components are shown; further ones are not decoded.
constexpr OPJ_UINT32 kJp2UsedComponents = 4;
// Samples the decoder may hold at once (each a 32-bit integer): the decoded image, and every
// tile's buffers. A file of a few hundred bytes can claim any size and tiling; past this budget
// (a 4096 x 4096 image of one component, 2048 x 2048 of four) it is refused before decoding.
constexpr long long kJp2MaxDecodedSamples = 1LL << 24;
// The decoder keeps bookkeeping per tile, component and quality layer even where a file holds no
// data: a 4 KB file of 257 components and 30,977 layers took 10 s. Past this product it is refused.
constexpr long long kJp2MaxLayerWork = 1LL << 20;
// The decoder keeps a record of some hundred bytes per code block, and a file may declare blocks
// as small as 4 x 4 samples: a 100-byte code stream of one 4096 x 4096 tile of such blocks held
// 465 MB. Code blocks over all tiles and components are refused past this count (a 4096 x 4096
// grey image of 16 x 16 blocks; encoders take 64 x 64).
constexpr long long kJp2MaxCodeBlocks = 1LL << 16;
// Tile-part headers looked at for their coding styles, at most.
constexpr int kJp2MaxTileParts = 1 << 16;
// The decoder undoes a file's colour transform only when it decodes every component; that many
// samples are decoded at most for it.
constexpr long long kJp2MaxTransformSamples = 1LL << 25;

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

// ------------------------------------------------------------------ header check

uint32_t Big32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint16_t Big16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Moves the file to the start of the code stream: at once for a bare code stream, after the
// "jp2c" box of a JP2 file. False when there is none.
bool FindCodestream(TJp2Job& job, OPJ_CODEC_FORMAT format) {
    FileSeek(job.file, 0, kSeekStart);
    if (format == OPJ_CODEC_J2K) return true;
    long long at = 0;
    while (at + 8 <= job.length) {
        uint8_t box[16];
        FileSeek(job.file, static_cast<int>(at), kSeekStart);
        if (FileRead(job.file, box, 8) != 8) return false;
        long long length = Big32(box);
        long long header = 8;
        if (length == 1) {
            if (FileRead(job.file, box + 8, 8) != 8) return false;
            length = (static_cast<long long>(Big32(box + 8)) << 32) | Big32(box + 12);
            header = 16;
        } else if (length == 0) {
            length = job.length - at;  // the last box runs to the end of the file
        }
        if (std::memcmp(box + 4, "jp2c", 4) == 0) {
            FileSeek(job.file, static_cast<int>(at + header), kSeekStart);
            return true;
        }
        if (length < header) return false;
        at += length;
    }
    return false;
}

// The quality layers of the main header's coding style (COD marker), which follows SIZ; 1 when
// it is not found within the first markers (the decoder then fails on its own).
long long CodLayers(TJp2Job& job, long long at) {
    for (int marker = 0; marker < 64 && at + 8 <= job.length; ++marker) {
        uint8_t head[8];
        FileSeek(job.file, static_cast<int>(at), kSeekStart);
        if (FileRead(job.file, head, 8) != 8) break;
        const uint16_t code = Big16(head);
        if (code == 0xFF52) return Big16(head + 6);
        if (code == 0xFF90 || code == 0xFFD9 || (code & 0xFF00) != 0xFF00) break;
        at += 2 + Big16(head + 2);
    }
    return 1;
}

// The smallest code block, as log2 of its samples, that a coding style (COD or COC marker)
// declares: the block's exponents, each cut to the precinct's where the style sets precincts
// (half the precinct's in every resolution but the first). 0 when a style cannot be read.
int StyleBlockLog2(const uint8_t* style, long long bytes, bool precincts) {
    if (bytes < 5) return 0;
    const int levels = style[0];
    int x = style[1] + 2;
    int y = style[2] + 2;
    if (precincts) {
        if (bytes < 5 + levels + 1) return 0;
        for (int r = 0; r <= levels; ++r) {
            const int cut = r == 0 ? 0 : 1;
            x = std::min(x, std::max((style[5 + r] & 0x0F) - cut, 0));
            y = std::min(y, std::max((style[5 + r] >> 4) - cut, 0));
        }
    }
    return x + y;
}

// The same for the COD or COC marker whose segment (of `length` bytes, its length field included)
// the file is at: after COD's style byte and its progression, layers and transform fields, after
// COC's component number (two bytes past 256 components) and its style byte.
int MarkerBlockLog2(TJp2Job& job, uint16_t code, long long length, OPJ_UINT32 components) {
    uint8_t segment[64];
    const long long n = std::min<long long>(length - 2, sizeof(segment));
    if (FileRead(job.file, segment, static_cast<int>(n)) != n) return 0;
    const bool cod = code == 0xFF52;
    const int styleAt = cod ? 0 : (components < 257 ? 1 : 2);
    const int from = cod ? 5 : styleAt + 1;
    if (n <= from) return 0;
    return StyleBlockLog2(segment + from, n - from, (segment[styleAt] & 1) != 0);
}

// The smallest code block (log2 of its samples) of every coding style in the main header and in
// the tile-part headers, from the marker after SIZ at `at`; 0 (the smallest there is) when the
// markers cannot be walked.
int SmallestBlockLog2(TJp2Job& job, long long at, OPJ_UINT32 components) {
    int smallest = 30;
    int tileParts = 0;
    while (at + 4 <= job.length) {
        uint8_t head[4];
        FileSeek(job.file, static_cast<int>(at), kSeekStart);
        if (FileRead(job.file, head, 4) != 4) return 0;
        const uint16_t code = Big16(head);
        const long long length = Big16(head + 2);
        if (code == 0xFFD9) break;  // end of the code stream
        if ((code & 0xFF00) != 0xFF00 || length < 2) return 0;
        if (code == 0xFF90) {  // a tile-part: its header's markers follow, up to SOD
            uint8_t sot[8];
            if (++tileParts > kJp2MaxTileParts || FileRead(job.file, sot, 8) != 8) return 0;
            const long long partBytes = Big32(sot + 2);
            long long marker = at + 2 + length;
            while (marker + 4 <= job.length) {
                FileSeek(job.file, static_cast<int>(marker), kSeekStart);
                if (FileRead(job.file, head, 4) != 4) return 0;
                const uint16_t inner = Big16(head);
                if (inner == 0xFF93) break;  // start of data
                const long long innerLength = Big16(head + 2);
                if ((inner & 0xFF00) != 0xFF00 || innerLength < 2) return 0;
                if (inner == 0xFF52 || inner == 0xFF53) {
                    smallest =
                        std::min(smallest, MarkerBlockLog2(job, inner, innerLength, components));
                }
                marker += 2 + innerLength;
            }
            if (partBytes == 0) break;  // the last tile-part runs to the end
            at += partBytes;
            continue;
        }
        if (code == 0xFF52 || code == 0xFF53) {
            smallest = std::min(smallest, MarkerBlockLog2(job, code, length, components));
        }
        at += 2 + length;
    }
    return smallest;
}

// Reads the code stream's image and tile size (SIZ marker) and refuses, before the decoder
// allocates anything, images past the engine's pixel budget and absurd tile or component
// counts. The file is left at its start.
bool CheckCodestreamHeader(TJp2Job& job, OPJ_CODEC_FORMAT format, OPJ_UINT32& components) {
    uint8_t siz[42];
    const bool atStream = FindCodestream(job, format);
    const long long start = FileTell(job.file);
    const bool found = atStream && FileRead(job.file, siz, 42) == 42;
    FileSeek(job.file, 0, kSeekStart);
    if (!found || Big16(siz) != 0xFF4F || Big16(siz + 2) != 0xFF51) {
        std::snprintf(job.message, sizeof(job.message), "no image size in the code stream");
        return false;
    }
    const uint8_t* p = siz + 8;  // past SOC, SIZ, Lsiz and Rsiz
    const long long x1 = Big32(p), y1 = Big32(p + 4), x0 = Big32(p + 8), y0 = Big32(p + 12);
    const long long tileW = Big32(p + 16), tileH = Big32(p + 20);
    const long long tileX0 = Big32(p + 24), tileY0 = Big32(p + 28);
    components = Big16(p + 32);
    const long long width = x1 - x0;
    const long long height = y1 - y0;
    if (!image_codec::IsImageSizeAllowed(width, height)) {
        std::snprintf(job.message, sizeof(job.message), "image too large (%lld x %lld)", width,
                      height);
        return false;
    }
    if (tileW == 0 || tileH == 0 || tileX0 > x0 || tileY0 > y0 || components == 0) {
        std::snprintf(job.message, sizeof(job.message), "unusable image header");
        return false;
    }
    const long long tiles =
        ((x1 - tileX0 + tileW - 1) / tileW) * ((y1 - tileY0 + tileH - 1) / tileH);
    if (tiles > kJp2MaxTiles || tiles * components > kJp2MaxTiles * 16) {
        std::snprintf(job.message, sizeof(job.message), "too many tiles (%lld)", tiles);
        return false;
    }
    const long long used = std::min<long long>(components, kJp2UsedComponents);
    const long long decoded = width * height * used;
    // A tile is cut to the image; the sizes are within the pixel budget, so nothing overflows.
    const long long tiled = tiles * std::min(tileW, width) * std::min(tileH, height) * used;
    if (std::max(decoded, tiled) > kJp2MaxDecodedSamples) {
        std::snprintf(job.message, sizeof(job.message),
                      "image too costly to decode (%lld samples, %lld in tiles; budget %lld)",
                      decoded, tiled, kJp2MaxDecodedSamples);
        return false;
    }
    const long long layers = CodLayers(job, start + 4 + Big16(siz + 4));
    // Every component's blocks, decoded or not: the decoder keeps the records of them all.
    const long long samples = tiles * std::min(tileW, width) * std::min(tileH, height) * components;
    const long long blocks =
        samples >> SmallestBlockLog2(job, start + 4 + Big16(siz + 4), components);
    FileSeek(job.file, 0, kSeekStart);
    if (blocks > kJp2MaxCodeBlocks) {
        std::snprintf(job.message, sizeof(job.message),
                      "too many code blocks to decode (%lld; at most %lld)", blocks,
                      kJp2MaxCodeBlocks);
        return false;
    }
    if (tiles * components * layers > kJp2MaxLayerWork) {
        std::snprintf(job.message, sizeof(job.message),
                      "too many tiles, components and layers (%lld x %u x %lld)", tiles,
                      unsigned(components), layers);
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ samples to pixels

// One component read at every pixel of the image: subsampled components are widened the way
// OpenJPEG's own decompressor does it (each sample repeated over its area, the first one over
// any offset), signed samples are moved up by half their range.
struct TPlane {
    const opj_image_comp_t* comp = nullptr;
    std::vector<uint32_t> column;  // sample index per pixel column
    std::vector<uint32_t> row;     // row start per pixel row
    OPJ_INT32 shift = 0;           // added to signed samples
    OPJ_INT32 top = 255;           // largest sample value

    OPJ_INT32 At(int x, int y) const {
        const OPJ_INT32 v = comp->data[row[static_cast<std::size_t>(y)] + column[x]] + shift;
        return std::clamp<OPJ_INT32>(v, 0, top);
    }
};

void MapAxis(std::vector<uint32_t>& map, int count, OPJ_UINT32 step, OPJ_UINT32 compStart,
             OPJ_UINT32 imageStart, OPJ_UINT32 samples, OPJ_UINT32 scale) {
    map.resize(static_cast<std::size_t>(count));
    const long long offset = static_cast<long long>(step) * compStart - imageStart;
    for (int i = 0; i < count; ++i) {
        long long index = i < offset ? 0 : (i - offset) / step;
        if (index >= samples) index = samples - 1;
        map[static_cast<std::size_t>(i)] = static_cast<uint32_t>(index * scale);
    }
}

bool MakePlane(const opj_image_t* image, OPJ_UINT32 index, int width, int height, TPlane& plane) {
    if (index >= image->numcomps) return false;
    const opj_image_comp_t* comp = &image->comps[index];
    if (comp->data == nullptr || comp->w == 0 || comp->h == 0 || comp->dx == 0 || comp->dy == 0 ||
        comp->prec == 0 || comp->prec > 31) {
        return false;
    }
    plane.comp = comp;
    MapAxis(plane.column, width, comp->dx, comp->x0, image->x0, comp->w, 1);
    MapAxis(plane.row, height, comp->dy, comp->y0, image->y0, comp->h, comp->w);
    plane.shift = comp->sgnd ? (OPJ_INT32(1) << (comp->prec - 1)) : 0;
    plane.top = static_cast<OPJ_INT32>((1LL << comp->prec) - 1);
    return true;
}

// Up to 8 bits of precision the low byte is moved to the top of the byte; deeper samples keep
// their 8 most significant bits.
uint8_t SampleTo8Bits(OPJ_INT32 sample, OPJ_UINT32 precision) {
    if (precision <= 8) return static_cast<uint8_t>((sample & 0xFF) << (8 - precision));
    return static_cast<uint8_t>(std::clamp<OPJ_INT32>(sample >> (precision - 8), 0, 255));
}

void FillChannel(uint8_t* pixels, int width, int height, int channel, const TPlane& plane) {
    const OPJ_UINT32 prec = plane.comp->prec;
    for (int y = 0; y < height; ++y) {
        uint8_t* out = pixels + static_cast<std::size_t>(y) * width * 4 + channel;
        for (int x = 0; x < width; ++x)
            out[static_cast<std::size_t>(x) * 4] = SampleTo8Bits(plane.At(x, y), prec);
    }
}

void FillChannel(uint8_t* pixels, std::size_t count, int channel, uint8_t value) {
    for (std::size_t i = 0; i < count; ++i) pixels[i * 4 + channel] = value;
}

// sYCC to RGB with the coefficients of OpenJPEG's decompressor, so both show the same colours.
void FillFromYcc(uint8_t* pixels, int width, int height, const TPlane& y, const TPlane& cb,
                 const TPlane& cr) {
    const OPJ_UINT32 prec = y.comp->prec;
    const int offset = 1 << (prec - 1);
    const int top = y.top;
    for (int row = 0; row < height; ++row) {
        uint8_t* out = pixels + static_cast<std::size_t>(row) * width * 4;
        for (int x = 0; x < width; ++x, out += 4) {
            const int luma = y.At(x, row);
            const int b = cb.At(x, row) - offset;
            const int r = cr.At(x, row) - offset;
            const int red = luma + static_cast<int>(1.402 * static_cast<float>(r));
            const int green = luma - static_cast<int>(0.344 * static_cast<float>(b) +
                                                      0.714 * static_cast<float>(r));
            const int blue = luma + static_cast<int>(1.772 * static_cast<float>(b));
            out[0] = SampleTo8Bits(std::clamp(blue, 0, top), prec);
            out[1] = SampleTo8Bits(std::clamp(green, 0, top), prec);
            out[2] = SampleTo8Bits(std::clamp(red, 0, top), prec);
        }
    }
}

// One or two components are grey (and alpha), whatever colour space the file names.
bool IsGrey(const opj_image_t* image) {
    return image->color_space == OPJ_CLRSPC_GRAY || image->numcomps <= 2;
}

// The colour space the file declares decides. Without a declaration (bare code streams, or a
// space the engine does not convert) three components read as luma and chroma only when the
// second is subsampled more than the first, which only a chroma component is; components that
// share one subsampling are red, green and blue.
bool IsYcc(const opj_image_t* image) {
    if (image->numcomps < 3) return false;
    switch (image->color_space) {
        case OPJ_CLRSPC_SYCC:
            return true;
        case OPJ_CLRSPC_SRGB:
            return false;
        default:
            return image->numcomps == 3 && (image->comps[1].dx > image->comps[0].dx ||
                                            image->comps[1].dy > image->comps[0].dy);
    }
}

void ConvertImage(const opj_image_t* image, int width, int height, uint8_t* pixels,
                  bool& hasAlpha) {
    const std::size_t count = static_cast<std::size_t>(width) * height;
    if (IsGrey(image)) {
        TPlane grey;
        if (MakePlane(image, 0, width, height, grey)) {
            FillChannel(pixels, width, height, 0, grey);
            for (std::size_t i = 0; i < count; ++i) {
                pixels[i * 4 + 1] = pixels[i * 4];
                pixels[i * 4 + 2] = pixels[i * 4];
            }
        } else {
            std::memset(pixels, 0, count * 4);
        }
        TPlane alpha;
        if (MakePlane(image, 1, width, height, alpha)) {
            FillChannel(pixels, width, height, 3, alpha);
            hasAlpha = true;
        } else {
            FillChannel(pixels, count, 3, 0xFF);
        }
        return;
    }
    TPlane planes[4];
    bool present[4];
    for (OPJ_UINT32 i = 0; i < 4; ++i) present[i] = MakePlane(image, i, width, height, planes[i]);
    if (IsYcc(image) && present[0] && present[1] && present[2]) {
        FillFromYcc(pixels, width, height, planes[0], planes[1], planes[2]);
    } else {
        // Bytes blue, green, red come from components 2, 1, 0.
        for (int channel = 0; channel < 3; ++channel) {
            const int source = 2 - channel;
            if (present[source]) {
                FillChannel(pixels, width, height, channel, planes[source]);
            } else {
                FillChannel(pixels, count, channel, 0);
            }
        }
    }
    if (present[3]) {
        FillChannel(pixels, width, height, 3, planes[3]);
        hasAlpha = true;
    } else {
        FillChannel(pixels, count, 3, 0xFF);
        hasAlpha = false;
    }
}

// Whether the code stream's default coding style declares a multiple component transform.
bool UsesColourTransform(opj_codec_t* codec) {
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
    const bool mct = info != nullptr && info->m_default_tile_info.mct != 0;
    opj_destroy_cstr_info(&info);
    return mct;
}

bool Decode(TJp2Job& job, OPJ_CODEC_FORMAT format, OPJ_UINT32 components, opj_image_t*& image) {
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
             opj_decoder_set_strict_mode(codec, OPJ_TRUE) && opj_read_header(stream, codec, &image);
        if (ok && components > kJp2UsedComponents) {
            if (UsesColourTransform(codec)) {
                // Decoding a subset skips the transform and shows false colours: decode all.
                const long long samples = static_cast<long long>(image->x1 - image->x0) *
                                          (image->y1 - image->y0) * components;
                if (samples > kJp2MaxTransformSamples) {
                    std::snprintf(job.message, sizeof(job.message),
                                  "%u components under a colour transform are too many to decode",
                                  static_cast<unsigned>(components));
                    ok = false;
                }
            } else {
                const OPJ_UINT32 used[kJp2UsedComponents] = {0, 1, 2, 3};
                ok = opj_set_decoded_components(codec, kJp2UsedComponents, used, OPJ_FALSE);
            }
        }
        ok = ok && opj_decode(codec, stream, image) && opj_end_decompress(codec, stream);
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
    OPJ_UINT32 components = 0;
    bool ok =
        CheckCodestreamHeader(job, format, components) && Decode(job, format, components, image);
    FileClose(job.file);

    int w = 0;
    int h = 0;
    uint8_t* result = nullptr;
    if (ok) {
        const long long areaW = static_cast<long long>(image->x1) - image->x0;
        const long long areaH = static_cast<long long>(image->y1) - image->y0;
        if (!image_codec::IsImageSizeAllowed(areaW, areaH)) {
            std::snprintf(job.message, sizeof(job.message), "unusable image size");
            ok = false;
        } else {
            w = static_cast<int>(areaW);
            h = static_cast<int>(areaH);
            result = image_codec::AllocatePixels(static_cast<std::size_t>(w) * h * 4);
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
