// Writes 16-bit PCM as an Ogg Vorbis file, for test fixtures and benchmarks. The engine links
// only the decoding libraries, so the one encoder entry point that lives in libvorbisenc is
// looked up at run time; everything else comes from libvorbis and libogg.
#pragma once

#include <dlfcn.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace soundfixtures {

using TEncodeInitVbr = decltype(&vorbis_encode_init_vbr);

// Null when libvorbisenc is not installed.
inline TEncodeInitVbr LoadEncoder() {
    static TEncodeInitVbr init = [] {
        void* lib = dlopen("libvorbisenc.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib) lib = dlopen("libvorbisenc.so", RTLD_NOW | RTLD_LOCAL);
        return lib ? reinterpret_cast<TEncodeInitVbr>(dlsym(lib, "vorbis_encode_init_vbr"))
                   : nullptr;
    }();
    return init;
}

// Encodes interleaved samples; false when the encoder is missing or refuses the format.
inline bool EncodeOgg(const std::vector<int16_t>& samples, int channels, int rate, float quality,
                      std::vector<uint8_t>& out) {
    TEncodeInitVbr initVbr = LoadEncoder();
    if (!initVbr || channels <= 0) return false;
    out.clear();
    vorbis_info info;
    vorbis_info_init(&info);
    if (initVbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x5eed);

    ogg_page page;
    auto writePage = [&out](const ogg_page& p) {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    while (ogg_stream_flush(&stream, &page)) writePage(page);

    auto drain = [&] {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page)) writePage(page);
            }
        }
    };
    const size_t frames = samples.size() / size_t(channels);
    constexpr size_t kChunk = 1024;
    for (size_t at = 0; at < frames; at += kChunk) {
        const size_t n = std::min(kChunk, frames - at);
        float** buffer = vorbis_analysis_buffer(&dsp, int(n));
        for (size_t i = 0; i < n; ++i) {
            for (int c = 0; c < channels; ++c) {
                buffer[c][i] = float(samples[(at + i) * size_t(channels) + size_t(c)]) / 32768.0f;
            }
        }
        vorbis_analysis_wrote(&dsp, int(n));
        drain();
    }
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page)) writePage(page);

    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return true;
}

// A tone of the given length: a sine sweep, so that no two short stretches look alike.
inline std::vector<int16_t> MakeTone(int frames, int channels, int rate) {
    std::vector<int16_t> samples(size_t(frames) * size_t(channels));
    double phase = 0.0;
    for (int i = 0; i < frames; ++i) {
        const double hz = 220.0 + 660.0 * double(i) / double(frames > 1 ? frames : 1);
        phase += 2.0 * 3.14159265358979 * hz / double(rate);
        for (int c = 0; c < channels; ++c) {
            samples[size_t(i) * size_t(channels) + size_t(c)] =
                int16_t(std::lround(std::sin(phase + c) * 12000.0));
        }
    }
    return samples;
}

}  // namespace soundfixtures
