// Writes the small image files the codec tests read: PNGs of every colour type the loader
// transforms, JPEGs, JP2 files and code streams, and damaged copies. The images are written
// straight with the libraries, not with the engine's savers, so the tests check the loaders
// against an independent writer.
//
//   makeimagefixtures <output folder>
//
// Pixel values follow Pattern() below; the tests compute the same values.
#include <cstdio>  // before jpeglib.h, which uses FILE and size_t

#include <jpeglib.h>
#include <openjpeg.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::string gFolder;

// Channel c (0 red, 1 green, 2 blue, 3 alpha) of pixel (x, y).
uint8_t Pattern(int x, int y, int c) {
    return static_cast<uint8_t>(x * 53 + y * 97 + c * 71 + 17);
}

bool WriteFile(const std::string& name, const Bytes& bytes) {
    std::ofstream out(gFolder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    const bool ok = static_cast<bool>(out);
    if (!ok) std::fprintf(stderr, "cannot write %s\n", name.c_str());
    return ok;
}

Bytes ReadFile(const std::string& name) {
    std::ifstream in(gFolder + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ------------------------------------------------------------------ PNG

struct TPngSpec {
    TPngSpec(int w, int h, int depth, int type)
        : width(w), height(h), bitDepth(depth), colorType(type) {}

    int width;
    int height;
    int bitDepth;
    int colorType;
    int interlace = PNG_INTERLACE_NONE;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;  // tRNS of a palette image
    int greyKey = -1;                    // tRNS of a grey image
    double gamma = 0.0;                  // gAMA when not 0
};

void PngToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void PngFlushNothing(png_structp) {}

// rows holds packed sample bytes as the file stores them (big-endian 16-bit samples).
bool WritePng(const std::string& name, const TPngSpec& spec, std::vector<Bytes>& rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    std::vector<png_bytep> pointers;
    for (Bytes& row : rows) pointers.push_back(row.data());
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fprintf(stderr, "libpng failed on %s\n", name.c_str());
        return false;
    }
    png_set_write_fn(png, &out, PngToVector, PngFlushNothing);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType, spec.interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) {
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    }
    if (!spec.paletteAlpha.empty()) {
        png_set_tRNS(png, info, spec.paletteAlpha.data(),
                     static_cast<int>(spec.paletteAlpha.size()), nullptr);
    }
    if (spec.greyKey >= 0) {
        png_color_16 key = {};
        key.gray = static_cast<png_uint_16>(spec.greyKey);
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (spec.gamma > 0.0) png_set_gAMA(png, info, spec.gamma);
    png_write_info(png, info);
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return WriteFile(name, out);
}

// An 8-bit image whose channels are the pattern's channels listed in order.
bool WritePatternPng(const std::string& name, int width, int height, int colorType,
                     const std::vector<int>& channels, int interlace = PNG_INTERLACE_NONE,
                     double gamma = 0.0, int greyKey = -1) {
    std::vector<Bytes> rows(height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c : channels) rows[y].push_back(Pattern(x, y, c));
        }
    }
    TPngSpec spec(width, height, 8, colorType);
    spec.interlace = interlace;
    spec.greyKey = greyKey;
    spec.gamma = gamma;
    return WritePng(name, spec, rows);
}

bool WritePngs() {
    bool ok = WritePatternPng("rgb.png", 5, 4, PNG_COLOR_TYPE_RGB, {0, 1, 2});
    ok &= WritePatternPng("rgba.png", 5, 4, PNG_COLOR_TYPE_RGB_ALPHA, {0, 1, 2, 3});
    ok &= WritePatternPng("grey.png", 5, 4, PNG_COLOR_TYPE_GRAY, {0});
    ok &= WritePatternPng("greyalpha.png", 5, 4, PNG_COLOR_TYPE_GRAY_ALPHA, {0, 3});
    ok &= WritePatternPng("interlaced.png", 8, 8, PNG_COLOR_TYPE_RGB_ALPHA, {0, 1, 2, 3},
                          PNG_INTERLACE_ADAM7);
    // A linear file: the loader corrects it for a screen gamma of 2.2.
    ok &=
        WritePatternPng("gamma.png", 5, 4, PNG_COLOR_TYPE_RGB, {0, 1, 2}, PNG_INTERLACE_NONE, 1.0);
    // Pixel (0, 0) has the grey value 17, the transparent key.
    ok &= WritePatternPng("greykey.png", 5, 4, PNG_COLOR_TYPE_GRAY, {0}, PNG_INTERLACE_NONE, 0.0,
                          Pattern(0, 0, 0));

    {  // 16 bits per sample: the high byte is the pattern, the low byte noise.
        std::vector<Bytes> rows(4);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 5; ++x) {
                for (int c = 0; c < 3; ++c) {
                    rows[y].push_back(Pattern(x, y, c));
                    rows[y].push_back(static_cast<uint8_t>(Pattern(x, y, c) ^ 0xA5));
                }
            }
        }
        ok &= WritePng("rgb16.png", TPngSpec(5, 4, 16, PNG_COLOR_TYPE_RGB), rows);
    }
    {  // 1-bit grey checkerboard.
        std::vector<Bytes> rows(2, Bytes(1, 0));
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 8; ++x) {
                if ((x + y) & 1) rows[y][0] |= static_cast<uint8_t>(0x80 >> x);
            }
        }
        ok &= WritePng("grey1.png", TPngSpec(8, 2, 1, PNG_COLOR_TYPE_GRAY), rows);
    }
    {  // 2-bit palette of four colours; entries 0 and 1 carry transparency.
        TPngSpec spec(4, 3, 2, PNG_COLOR_TYPE_PALETTE);
        spec.palette = {{200, 10, 20}, {30, 220, 40}, {50, 60, 230}, {250, 240, 5}};
        spec.paletteAlpha = {0, 128};
        std::vector<Bytes> rows(3, Bytes(1, 0));
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                const int index = (x + y * 2) % 4;
                rows[y][0] |= static_cast<uint8_t>(index << (6 - 2 * x));
            }
        }
        ok &= WritePng("palette.png", spec, rows);
    }

    const Bytes rgb = ReadFile("rgb.png");
    ok &= WriteFile("truncated.png", Bytes(rgb.begin(), rgb.begin() + rgb.size() / 2));
    Bytes badCrc = rgb;
    // The IDAT chunk's CRC sits just before the IEND chunk (12 bytes at the end).
    badCrc[badCrc.size() - 13] ^= 0xFF;
    ok &= WriteFile("badcrc.png", badCrc);
    const char text[] = "plain text, not an image\n";
    ok &= WriteFile("notpng.png", Bytes(text, text + sizeof(text) - 1));
    return ok;
}

// ------------------------------------------------------------------ JPEG

void JpegToVector(const std::string& name, int width, int height, int components,
                  const Bytes& samples, Bytes& out) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    // No chroma subsampling, so solid 8 x 8 blocks come back almost exactly.
    for (int i = 0; i < cinfo.num_components; ++i) {
        cinfo.comp_info[i].h_samp_factor = 1;
        cinfo.comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data()) +
                       static_cast<std::size_t>(cinfo.next_scanline) * width * components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    out.assign(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    (void)name;
}

bool WriteJpegs() {
    // 16 x 16 in four solid 8 x 8 quarters: red, green, blue, yellow.
    const uint8_t quarters[4][3] = {{200, 30, 40}, {20, 180, 60}, {50, 70, 220}, {240, 240, 20}};
    Bytes rgb;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const uint8_t* q = quarters[(y / 8) * 2 + x / 8];
            rgb.insert(rgb.end(), q, q + 3);
        }
    }
    Bytes file;
    JpegToVector("rgb.jpg", 16, 16, 3, rgb, file);
    bool ok = WriteFile("rgb.jpg", file);

    // Cut in the middle of the scan data: the start-of-scan marker is FF DA.
    std::size_t scan = 0;
    for (std::size_t i = 0; i + 1 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == 0xDA) scan = i;
    }
    ok &= WriteFile("truncated.jpg",
                    Bytes(file.begin(), file.begin() + scan + (file.size() - scan) / 2));

    Bytes grey;  // 16 x 8: two solid blocks, 40 and 210
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) grey.push_back(x < 8 ? 40 : 210);
    }
    JpegToVector("grey.jpg", 16, 8, 1, grey, file);
    ok &= WriteFile("grey.jpg", file);

    ok &= WriteFile("empty.jpg", Bytes());
    const char text[] = "not a JPEG at all\n";
    ok &= WriteFile("corrupt.jpg", Bytes(text, text + sizeof(text) - 1));
    return ok;
}

// ------------------------------------------------------------------ JPEG-2000

struct TJ2kComponent {
    int precision;
    bool alpha;
    int channel;  // pattern channel; its value is reduced to the precision
};

// An in-memory output stream; the JP2 writer seeks back to fill in box lengths.
struct TOpjOutput {
    Bytes data;
    std::size_t position = 0;
};

OPJ_SIZE_T OpjWrite(void* buffer, OPJ_SIZE_T count, void* user) {
    auto* out = static_cast<TOpjOutput*>(user);
    if (out->data.size() < out->position + count) out->data.resize(out->position + count);
    std::memcpy(out->data.data() + out->position, buffer, count);
    out->position += count;
    return count;
}

OPJ_OFF_T OpjSkip(OPJ_OFF_T count, void* user) {
    auto* out = static_cast<TOpjOutput*>(user);
    out->position += static_cast<std::size_t>(count);
    if (out->data.size() < out->position) out->data.resize(out->position);
    return count;
}

OPJ_BOOL OpjSeek(OPJ_OFF_T offset, void* user) {
    auto* out = static_cast<TOpjOutput*>(user);
    out->position = static_cast<std::size_t>(offset);
    if (out->data.size() < out->position) out->data.resize(out->position);
    return OPJ_TRUE;
}

// Sample value of a component: the pattern reduced to its precision; 12-bit samples keep the
// pattern in their top 8 bits.
int J2kSample(const TJ2kComponent& comp, int x, int y) {
    const int v = Pattern(x, y, comp.channel);
    if (comp.precision <= 8) return v >> (8 - comp.precision);
    return (v << (comp.precision - 8)) | (x & ((1 << (comp.precision - 8)) - 1));
}

bool WriteJ2k(const std::string& name, OPJ_CODEC_FORMAT format, OPJ_COLOR_SPACE space,
              const std::vector<TJ2kComponent>& comps) {
    const int width = 6;
    const int height = 5;
    std::vector<opj_image_cmptparm_t> params(comps.size());
    for (std::size_t i = 0; i < comps.size(); ++i) {
        std::memset(&params[i], 0, sizeof(params[i]));
        params[i].dx = 1;
        params[i].dy = 1;
        params[i].w = width;
        params[i].h = height;
        params[i].prec = static_cast<OPJ_UINT32>(comps[i].precision);
        params[i].sgnd = 0;
    }
    opj_image_t* image =
        opj_image_create(static_cast<OPJ_UINT32>(comps.size()), params.data(), space);
    image->x0 = 0;
    image->y0 = 0;
    image->x1 = width;
    image->y1 = height;
    for (std::size_t i = 0; i < comps.size(); ++i) {
        image->comps[i].alpha = comps[i].alpha ? 1 : 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                image->comps[i].data[y * width + x] = J2kSample(comps[i], x, y);
            }
        }
    }

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.numresolution = 2;  // the image is far too small for the default 6
    parameters.irreversible = 0;   // lossless, so the tests can compare exact pixels
    parameters.tcp_mct = 0;
    opj_codec_t* codec = opj_create_compress(format);
    TOpjOutput out;
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
    opj_stream_set_user_data(stream, &out, nullptr);
    opj_stream_set_write_function(stream, OpjWrite);
    opj_stream_set_skip_function(stream, OpjSkip);
    opj_stream_set_seek_function(stream, OpjSeek);
    const bool ok = opj_setup_encoder(codec, &parameters, image) &&
                    opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                    opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    if (!ok) {
        std::fprintf(stderr, "OpenJPEG failed on %s\n", name.c_str());
        return false;
    }
    return WriteFile(name, out.data);
}

bool WriteJpeg2000s() {
    bool ok = WriteJ2k("rgb.jp2", OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB,
                       {{8, false, 0}, {8, false, 1}, {8, false, 2}});
    ok &= WriteJ2k("rgba.jp2", OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB,
                   {{8, false, 0}, {8, false, 1}, {8, false, 2}, {8, true, 3}});
    ok &= WriteJ2k("rgb.j2k", OPJ_CODEC_J2K, OPJ_CLRSPC_UNSPECIFIED,
                   {{8, false, 0}, {8, false, 1}, {8, false, 2}});
    ok &= WriteJ2k("greyalpha.j2k", OPJ_CODEC_J2K, OPJ_CLRSPC_UNSPECIFIED,
                   {{8, false, 0}, {8, false, 3}});
    ok &= WriteJ2k("greyalpha.jp2", OPJ_CODEC_JP2, OPJ_CLRSPC_GRAY, {{8, false, 0}, {8, true, 3}});
    ok &= WriteJ2k("grey4.j2k", OPJ_CODEC_J2K, OPJ_CLRSPC_UNSPECIFIED, {{4, false, 0}});
    ok &= WriteJ2k("grey12.j2k", OPJ_CODEC_J2K, OPJ_CLRSPC_UNSPECIFIED, {{12, false, 0}});

    if (!ok) return false;
    const Bytes jp2 = ReadFile("rgb.jp2");
    ok &= WriteFile("truncated.jp2", Bytes(jp2.begin(), jp2.begin() + 40));
    const Bytes j2k = ReadFile("rgb.j2k");
    ok &= WriteFile("header.j2k", Bytes(j2k.begin(), j2k.begin() + 20));
    ok &= WriteFile("truncated.j2k", Bytes(j2k.begin(), j2k.begin() + j2k.size() * 3 / 4));
    const char text[] = "neither a JP2 file nor a code stream\n";
    ok &= WriteFile("notimage.jp2", Bytes(text, text + sizeof(text) - 1));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeimagefixtures <output folder>\n");
        return 2;
    }
    gFolder = argv[1];
    const bool ok = WritePngs() && WriteJpegs() && WriteJpeg2000s();
    return ok ? 0 : 1;
}
