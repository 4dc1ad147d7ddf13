// Encodes float PCM as an Ogg Vorbis file with libvorbisenc, for the content tools. The file is
// written under a temporary name and renamed, so an interrupted build leaves no half sound.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace content {

// channels: one vector of samples (-1 to 1) per channel, all of the same length.
inline bool WriteOgg(const std::string& path, const std::vector<std::vector<float>>& channels,
                     int rate, float quality) {
    // An empty list has no first channel to take the frame count from, so it fails here, before
    // any file is opened.
    if (channels.empty()) return false;
    const int count = static_cast<int>(channels.size());
    // The copy loop takes its range from this count alone, so no other channel may be shorter.
    const size_t frames = channels[0].size();
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, count, rate, quality) != 0) {
        vorbis_info_clear(&info);
        std::fprintf(stderr, "%s: the encoder refuses %d channels at %d Hz\n", path.c_str(), count,
                     rate);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "Bloom Rally content build");
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x0b100f);  // a fixed serial keeps rebuilt files identical

    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    // From here ok carries the outcome: once false, writePage does nothing, so a null file is
    // never written to, while encoding runs on to the one cleanup path at the end.
    bool ok = file != nullptr;
    auto writePage = [&](const ogg_page& page) {
        if (!ok) return;
        ok = std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), file) ==
                 static_cast<size_t>(page.header_len) &&
             std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), file) ==
                 static_cast<size_t>(page.body_len);
    };
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    // Flushing ends a page even when it is not full, so the first audio packet starts on a fresh
    // page, as Vorbis in Ogg requires.
    ogg_page page;
    while (ogg_stream_flush(&stream, &page)) writePage(page);

    // Moves every block the encoder has ready through to the file. blockout stops returning 1 when
    // it needs more samples, so this runs after each vorbis_analysis_wrote.
    auto drain = [&] {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // The packet is null because packets come from the bitrate calls below instead.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page)) writePage(page);
            }
        }
    };
    constexpr size_t kChunk = 1024;
    // 2500 frames go in as 1024, 1024 and 452; with none, only the end of stream follows the
    // headers.
    for (size_t at = 0; at < frames; at += kChunk) {
        const size_t n = std::min(kChunk, frames - at);
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
        for (int c = 0; c < count; ++c)
            std::copy(channels[static_cast<size_t>(c)].begin() + static_cast<long>(at),
                      channels[static_cast<size_t>(c)].begin() + static_cast<long>(at + n),
                      buffer[c]);
        vorbis_analysis_wrote(&dsp, static_cast<int>(n));
        drain();
    }
    // Zero samples marks the end of the stream, so the next drain yields the last blocks; the
    // flush then writes the part-filled page.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page)) writePage(page);

    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    // Closing writes out what stdio still buffers, so a full disk may show only here, before the
    // rename.
    if (file != nullptr && std::fclose(file) != 0) ok = false;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "%s: cannot be written\n", path.c_str());
    }
    return ok;
}

}  // namespace content
