// Image decoding through the engine's loaders beside the raw libraries, on the peers' decode
// workloads: the 1024x1024 RGBA PNGs (photo-like, sprite sheet) and the q90 JPEG, plus a
// JPEG-2000 file made from the photo by opj_compress. Both sides decode from memory into 32-bit
// pixels, one thread; the counter MBps_out is decoded pixel bytes (w*h*4) per second / 1e6, as
// the peers' png_bench and jpeg_bench print it.
//
// VR50_BENCH_DECODE_DIR=<folder> names the folder holding photo_1024.png, sheet_1024.png and
// photo_1024.jpg (the peers' assets folder after make_assets.sh). photo_1024.jp2 is made there
// (or in a temporary folder when it is read-only) unless it exists.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>  // before jpeglib.h, which uses FILE and size_t

#include <jpeglib.h>
#include <openjpeg.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/File.h"
#include "core/image/ImageCodec.h"

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path InputDir() {
    const char* dir = std::getenv("VR50_BENCH_DECODE_DIR");
    return dir != nullptr ? fs::path(dir) : fs::path("/tmp/peers/assets");
}

// The JPEG-2000 input: the photo, lossy at 1:20 (5 resolutions, 64x64 blocks: the encoder's
// defaults).
fs::path Jp2Input() {
    static const fs::path made = [] {
        fs::path target = InputDir() / "photo_1024.jp2";
        if (fs::exists(target)) return target;
        const fs::path source = InputDir() / "photo_1024.png";
        std::error_code ec;
        fs::path scratch = fs::temp_directory_path(ec) / "vr50_bench_decode.jp2";
        for (const fs::path& out : {target, scratch}) {
            const std::string command = "opj_compress -r 20 -i '" + source.string() + "' -o '" +
                                        out.string() + "' > /dev/null 2>&1";
            if (std::system(command.c_str()) == 0) return out;
        }
        return fs::path();
    }();
    return made;
}

// ------------------------------------------------------------------ engine loaders

enum TCodec { kPng, kJpeg, kJp2 };

void EngineDecode(benchmark::State& state, const fs::path& file, TCodec codec) {
    const std::string bytes = ReadBytes(file);
    if (bytes.empty()) {
        state.SkipWithError(("missing input " + file.string()).c_str());
        return;
    }
    // A memory file: the loaders read through the file layer, as from a pack, with no disk.
    const char* name = codec == kPng ? "bench.png" : codec == kJpeg ? "bench.jpg" : "bench.jp2";
    VR50::AddMemoryFile(VR50::str(name), bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    int width = 0;
    int height = 0;
    for (auto _ : state) {
        uint8_t* pixels = nullptr;
        bool alpha = false;
        bool ok = false;
        if (codec == kPng) ok = VR50::LoadPngImage(name, pixels, width, height, alpha);
        if (codec == kJpeg) ok = VR50::LoadJpegImage(name, pixels, width, height);
        if (codec == kJp2) ok = VR50::LoadJp2Image(name, pixels, width, height, alpha);
        if (!ok) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(pixels[(state.iterations() * 4099) % (width * 4)]);
        if (codec == kPng) VR50::FreePngImage(pixels);
        if (codec == kJpeg) VR50::FreeJpegImage(pixels);
        if (codec == kJp2) VR50::FreeJp2Image(pixels);
    }
    VR50::AddMemoryFile(VR50::str(name), nullptr, 0);
    state.counters["MBps_out"] = benchmark::Counter(double(width) * height * 4 / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// ------------------------------------------------------------------ raw libraries

// The peers' png_bench: libpng's simplified reader, RGBA out.
void RawPng(benchmark::State& state, const fs::path& file) {
    const std::string bytes = ReadBytes(file);
    std::vector<uint8_t> out;
    png_uint_32 w = 0;
    png_uint_32 h = 0;
    for (auto _ : state) {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
            state.SkipWithError("png read failed");
            break;
        }
        image.format = PNG_FORMAT_RGBA;
        w = image.width;
        h = image.height;
        out.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) {
            state.SkipWithError("png decode failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MBps_out"] =
        benchmark::Counter(double(w) * h * 4 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The peers' jpeg_bench: memory source, RGBA out, the default (islow) transform.
void RawJpeg(benchmark::State& state, const fs::path& file) {
    const std::string bytes = ReadBytes(file);
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                     static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_EXT_RGBA;
        jpeg_start_decompress(&cinfo);
        out.resize(std::size_t(cinfo.output_width) * cinfo.output_height * 4);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = out.data() + std::size_t(cinfo.output_scanline) * cinfo.output_width * 4;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MBps_out"] =
        benchmark::Counter(double(cinfo.output_width) * cinfo.output_height * 4 / 1e6,
                           benchmark::Counter::kIsIterationInvariantRate);
    jpeg_destroy_decompress(&cinfo);
}

struct TMemoryStream {
    const std::string* bytes;
    std::size_t at;
};

OPJ_SIZE_T MemoryRead(void* buffer, OPJ_SIZE_T count, void* user) {
    auto* s = static_cast<TMemoryStream*>(user);
    const std::size_t left = s->bytes->size() - s->at;
    if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t n = std::min<std::size_t>(count, left);
    std::memcpy(buffer, s->bytes->data() + s->at, n);
    s->at += n;
    return n;
}
OPJ_OFF_T MemorySkip(OPJ_OFF_T count, void* user) {
    auto* s = static_cast<TMemoryStream*>(user);
    const auto target =
        std::clamp<OPJ_OFF_T>(OPJ_OFF_T(s->at) + count, 0, OPJ_OFF_T(s->bytes->size()));
    const OPJ_OFF_T moved = target - OPJ_OFF_T(s->at);
    s->at = std::size_t(target);
    return moved;
}
OPJ_BOOL MemorySeek(OPJ_OFF_T offset, void* user) {
    auto* s = static_cast<TMemoryStream*>(user);
    if (offset < 0 || std::size_t(offset) > s->bytes->size()) return OPJ_FALSE;
    s->at = std::size_t(offset);
    return OPJ_TRUE;
}

// OpenJPEG from memory, its components interleaved into RGBA bytes (8-bit, full size).
void RawJp2(benchmark::State& state, const fs::path& file) {
    const std::string bytes = ReadBytes(file);
    if (bytes.empty()) {
        state.SkipWithError("missing JPEG-2000 input (opj_compress)");
        return;
    }
    std::vector<uint8_t> out;
    double outBytes = 0;
    for (auto _ : state) {
        TMemoryStream memory{&bytes, 0};
        opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
        opj_stream_set_user_data(stream, &memory, nullptr);
        opj_stream_set_user_data_length(stream, bytes.size());
        opj_stream_set_read_function(stream, MemoryRead);
        opj_stream_set_skip_function(stream, MemorySkip);
        opj_stream_set_seek_function(stream, MemorySeek);
        opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        opj_image_t* image = nullptr;
        const bool ok = opj_setup_decoder(codec, &parameters) &&
                        opj_read_header(stream, codec, &image) &&
                        opj_decode(codec, stream, image) && opj_end_decompress(codec, stream);
        if (ok) {
            const std::size_t count = std::size_t(image->comps[0].w) * image->comps[0].h;
            out.resize(count * 4);
            for (OPJ_UINT32 c = 0; c < 4; ++c) {
                if (c >= image->numcomps) {
                    for (std::size_t i = 0; i < count; ++i) out[i * 4 + c] = 255;
                    continue;
                }
                const OPJ_INT32* data = image->comps[c].data;
                for (std::size_t i = 0; i < count; ++i) out[i * 4 + c] = uint8_t(data[i]);
            }
            outBytes = double(count) * 4;
            benchmark::DoNotOptimize(out.data());
        }
        if (image != nullptr) opj_image_destroy(image);
        opj_destroy_codec(codec);
        opj_stream_destroy(stream);
        if (!ok) {
            state.SkipWithError("jp2 decode failed");
            break;
        }
    }
    state.counters["MBps_out"] =
        benchmark::Counter(outBytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void Register() {
    const fs::path dir = InputDir();
    const struct {
        const char* label;
        fs::path file;
        TCodec codec;
    } inputs[] = {
        {"png_photo", dir / "photo_1024.png", kPng},
        {"png_sheet", dir / "sheet_1024.png", kPng},
        {"jpeg_photo", dir / "photo_1024.jpg", kJpeg},
        {"jp2_photo", Jp2Input(), kJp2},
    };
    for (const auto& input : inputs) {
        const fs::path file = input.file;
        const TCodec codec = input.codec;
        benchmark::RegisterBenchmark(
            (std::string("BM_Engine/") + input.label).c_str(),
            [file, codec](benchmark::State& s) { EngineDecode(s, file, codec); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_Raw/") + input.label).c_str(),
                                     [file, codec](benchmark::State& s) {
                                         if (codec == kPng) RawPng(s, file);
                                         if (codec == kJpeg) RawJpeg(s, file);
                                         if (codec == kJp2) RawJp2(s, file);
                                     })
            ->Unit(benchmark::kMillisecond);
    }
}

const bool gRegistered = [] {
    // The heap as a running game has it: the engine's device layer keeps blocks of a few MiB on
    // the heap when it opens, so a decoded image does not fault in fresh pages every time.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    Register();
    return true;
}();

}  // namespace
