// Writes short Ogg Vorbis test tones of the lengths the sound code treats differently (a click,
// sounds shorter and longer than half a device buffer, one decoded whole when held in memory, a
// streamed loop), for trying the decoder and the sound layer by hand. The tests make their own
// files at run time with the same encoder.
//   makesoundfixtures <output folder>
#include <cstdio>
#include <string>
#include <vector>

#include "OggEncode.h"

namespace {

struct TFixture {
    const char* name;
    double seconds;
    int channels;
    int rate;
};

constexpr TFixture kFixtures[] = {
    {"click.ogg", 0.08, 1, 22050},  // button press
    {"blip.ogg", 0.3, 2, 44100},    // short effect
    {"chime.ogg", 1.5, 2, 44100},   // decoded whole when asked for in memory
    {"loop.ogg", 4.0, 2, 44100},    // streamed music loop
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    if (!soundfixtures::LoadEncoder()) {
        std::fprintf(stderr, "libvorbisenc.so.2 is not installed\n");
        return 1;
    }
    for (const TFixture& f : kFixtures) {
        const int frames = int(f.seconds * f.rate);
        std::vector<uint8_t> bytes;
        if (!soundfixtures::EncodeOgg(soundfixtures::MakeTone(frames, f.channels, f.rate),
                                      f.channels, f.rate, 0.0f, bytes)) {
            std::fprintf(stderr, "cannot encode %s\n", f.name);
            return 1;
        }
        const std::string path = std::string(argv[1]) + "/" + f.name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            if (file) std::fclose(file);
            return 1;
        }
        std::fclose(file);
        std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
    }
    return 0;
}
