// Ogg Vorbis decoding through the engine's data sources, and the sound layer's mixer. The
// counter x_realtime is seconds of audio handled per second of wall time.
//
// Inputs are generated at start-up (60 s stereo 44.1 kHz at Vorbis quality 5: a 440 Hz tone and
// a chord with noise, the peers' two signals). VR50_BENCH_OGG=<file> adds one more file, e.g. the
// peers' own tone_60s.ogg, decoded by the same benchmarks.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../tools/makesoundfixtures/OggEncode.h"
#include "core/base/str.h"
#include "oslayer/dsound/dsound.h"
#include "oslayer/dsound/dsound_control.h"
#include "platform/sound/OggDataSource.h"
#include "platform/sound/SoundDataSource.h"
#include "platform/sound/SoundInstanceData.h"

namespace {

// The rate is shared: the generators sample at it, the encoder is told it, and the mixer's counter
// divides output frames by it, so changing it alters the inputs and that figure together.
constexpr int kRate = 44100;
constexpr int kSeconds = 60;

// Each signal is interleaved 16-bit stereo: 44100 * 60 * 2 = 5,292,000 samples, so 2,646,000
// frames.
std::vector<int16_t> Tone() {
    std::vector<int16_t> s(size_t(kRate) * kSeconds * 2);
    for (size_t i = 0; i < s.size() / 2; ++i) {
        const auto v = int16_t(
            std::lround(std::sin(2.0 * M_PI * 440.0 * double(i) / kRate) * 16384.0));  // -6 dB
        s[2 * i] = s[2 * i + 1] = v;
    }
    return s;
}

// The fixed seed gives the same samples on every run, which keeps timings comparable. The chord is
// equal in both channels while the noise is inverted in the right one, so the two channels differ.
std::vector<int16_t> Dense() {
    std::vector<int16_t> s(size_t(kRate) * kSeconds * 2);
    std::mt19937 random(1);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    double pink = 0.0;
    for (size_t i = 0; i < s.size() / 2; ++i) {
        const double t = double(i) / kRate;
        double v = 0.0;
        for (double hz : {220.0, 277.0, 330.0}) v += std::sin(2.0 * M_PI * hz * t);
        pink = 0.97 * pink + 0.03 * noise(random);  // a low-passed noise stands in for pink
        for (int c = 0; c < 2; ++c) {
            const double n = c == 0 ? pink : -pink;
            // This cannot overflow: the three sines divided by 3 stay within 1, the chord within
            // 0.25 and the filtered noise within 1, so the peak is at most 1.25 * 8000 = 10000.
            s[2 * i + size_t(c)] = int16_t(std::lround((v / 3.0 * 0.25 + n) * 8000.0));
        }
    }
    return s;
}

// Owns the temporary folder and deletes it with its contents. Copying is forbidden because two
// owners would each remove it; an empty folder name means none was made.
struct TInputs {
    TInputs() = default;
    TInputs(const TInputs&) = delete;
    TInputs& operator=(const TInputs&) = delete;
    TInputs(TInputs&&) = default;
    ~TInputs() {
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
    std::vector<std::pair<std::string, std::string>> files;  // label, engine path
};

// Built on the first call and kept until the program exits, so the files outlast the benchmarks
// that read them.
const TInputs& Inputs() {
    static TInputs inputs = [] {
        TInputs in;
        std::string pattern = std::filesystem::temp_directory_path().string() + "/benchoggXXXXXX";
        // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated
        // buffer.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) return in;
        in.folder = buf.data();
        const std::pair<const char*, std::vector<int16_t> (*)()> signals[] = {{"tone", Tone},
                                                                              {"dense", Dense}};
        for (const auto& [label, make] : signals) {
            std::vector<uint8_t> bytes;
            // A signal that fails to encode is left out, and the others are still offered.
            if (!soundfixtures::EncodeOgg(make(), 2, kRate, 0.5f, bytes)) continue;
            const std::string path = in.folder + "/" + label + ".ogg";
            if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::fclose(f);
                in.files.emplace_back(label, "::" + path);
            }
        }
        // The given file is only listed, never copied into the folder, so the clean-up does not
        // touch it.
        if (const char* extra = std::getenv("VR50_BENCH_OGG")) {
            in.files.emplace_back("given", std::string("::") + extra);
        }
        return in;
    }();
    return inputs;
}

// Decodes the whole stream in reads of `chunk` bytes, again from the start on every iteration.
void DecodeWhole(benchmark::State& state, const std::string& path, bool streaming) {
    // Opened once, outside the timed loop: opening is not measured, but going back to offset 0 is.
    VR50::TOggDataSource source;
    if (!source.Open(VR50::str(path.c_str()), streaming)) {
        state.SkipWithError("cannot open the input");
        return;
    }
    const auto chunk = uint32_t(state.range(0));
    std::vector<uint8_t> buffer(chunk);
    uint64_t bytes = 0;
    for (auto _ : state) {
        uint32_t offset = 0;
        for (;;) {
            const uint32_t got = source.Read(buffer.data(), offset, chunk);
            offset += got;
            // A short read marks the end. With chunks of 4096, a 10,000-byte stream gives 4096,
            // 4096 and 1808; one that is an exact multiple takes a further read that returns 0.
            if (got < chunk) break;
        }
        bytes += offset;
    }
    // Two bytes per sample: 44100 Hz stereo makes 176,400 bytes a second, so 10,584,000 decoded
    // bytes count as 60 s of audio.
    const double bytesPerSecondOfAudio = double(source.GetRate()) * source.GetChannels() * 2;
    state.counters["x_realtime"] =
        benchmark::Counter(double(bytes) / bytesPerSecondOfAudio, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(bytes));
}

// Mixes N looping 22050 Hz mono buffers (resampled and spread to stereo) into the output.
void BM_MixBuffers(benchmark::State& state) {
    dsound::SetOutputBackend("virtual");
    dsound::IDirectSound8* ds = nullptr;
    if (dsound::DirectSoundCreate8(nullptr, &ds, nullptr) != dsound::DS_OK) {
        state.SkipWithError("no device");
        return;
    }
    dsound::WAVEFORMATEX format;
    format.wFormatTag = dsound::WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 22050;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    // Bytes per second, 22050 * 2, which equals the output rate only by coincidence.
    format.nAvgBytesPerSec = 44100;
    dsound::DSBUFFERDESC desc;
    desc.dwSize = sizeof desc;
    desc.dwFlags = 0x181E0;
    desc.dwBufferBytes = VR50::kSoundBufferBytes;
    desc.lpwfxFormat = &format;
    std::vector<dsound::IDirectSoundBuffer*> buffers;
    for (int i = 0; i < state.range(0); ++i) {
        dsound::IDirectSoundBuffer* b = nullptr;
        if (ds->CreateSoundBuffer(&desc, &b, nullptr) != dsound::DS_OK) break;
        (void)b->SetVolume(-600);
        (void)b->Play(0, 0, dsound::DSBPLAY_LOOPING);
        buffers.push_back(b);
    }
    constexpr int kFrames = 1024;
    std::vector<int16_t> out(kFrames * 2);
    uint64_t frames = 0;
    for (auto _ : state) {
        dsound::MixFrames(ds, out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
        frames += kFrames;
    }
    // Counts output time once, however many buffers are mixed, so the figure falls as their number
    // grows. One pass of 1024 frames is about 23 ms of audio.
    state.counters["x_realtime"] =
        benchmark::Counter(double(frames) / kRate, benchmark::Counter::kIsRate);
    // The buffers go before the device that created them.
    for (auto* b : buffers) b->Release();
    ds->Release();
    dsound::SetOutputBackend("");
}
BENCHMARK(BM_MixBuffers)->Arg(1)->Arg(8)->Arg(32);

// Registered at start-up, once the inputs exist.
int RegisterDecodeBenchmarks() {
    for (const auto& [label, path] : Inputs().files) {
        // The benchmark runs long after this loop has ended, so the lambda captures its own copy
        // of the path.
        const std::string p = path;
        benchmark::RegisterBenchmark(("BM_OggDecodeInMemory/" + label).c_str(),
                                     [p](benchmark::State& s) { DecodeWhole(s, p, false); })
            ->Arg(4096)
            ->Arg(int(VR50::kSoundHalfBytes));
        benchmark::RegisterBenchmark(("BM_OggDecodeFromFile/" + label).c_str(),
                                     [p](benchmark::State& s) { DecodeWhole(s, p, true); })
            ->Arg(int(VR50::kSoundHalfBytes));
    }
    return 0;
}
// Initialising this constant performs the registration before main starts; its value carries
// nothing.
const int kRegistered = RegisterDecodeBenchmarks();

}  // namespace
