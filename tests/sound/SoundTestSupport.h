// Shared helpers of the sound tests: temporary folders with generated Ogg files, a hand-moved
// engine timer, a device backend choice for one test, a PCM source with a unique value in
// every frame (so a repeated or lost stretch shows up in a comparison), polling and counting.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/makesoundfixtures/OggEncode.h"
#include "core/anim/Clock.h"
#include "core/base/str.h"
#include "oslayer/dsound/dsound_control.h"
#include "platform/sound/SoundDataSource.h"
#include "support/Waiting.h"

namespace VR50::soundtest {

// Frames of one refill pass of the sound thread: 30 ms at 44100 Hz.
inline constexpr int kFramesPerPass = 1323;

// Polls until the condition holds; false only when it never does.
template <class F>
bool WaitFor(F condition) {
    return test_support::WaitUntil(condition);
}

// How often what occurs in text.
inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class TTempFolder {
public:
    TTempFolder() {
        std::string pattern = ::testing::TempDir() + "vr50soundXXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        path_ = mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
    }
    ~TTempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // The engine path of a file in the folder (a raw path).
    str EnginePath(const std::string& name) const { return str(("::" + File(name)).c_str()); }

    bool Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::FILE* f = std::fopen(File(name).c_str(), "wb");
        if (!f) return false;
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        return std::fclose(f) == 0 && ok;
    }

private:
    std::string path_;
};

// Writes a tone of `frames` frames as Ogg Vorbis; false when no encoder is installed.
inline bool WriteOgg(const TTempFolder& folder, const std::string& name, int frames,
                     int channels = 2, int rate = 44100) {
    std::vector<uint8_t> bytes;
    return soundfixtures::EncodeOgg(soundfixtures::MakeTone(frames, channels, rate), channels, rate,
                                    0.0f, bytes) &&
           folder.Write(name, bytes);
}

#define VR50_REQUIRE_OGG_ENCODER()                                                 \
    do {                                                                           \
        if (!soundfixtures::LoadEncoder()) GTEST_SKIP() << "libvorbisenc missing"; \
    } while (0)

// The engine timer moved by hand for the life of the object, from 1000 or, held, from its
// present reading (clocks already running then go on from where they are).
class TFakeTimer {
public:
    enum TStart { kFrom1000, kHeldNow };
    explicit TFakeTimer(TStart start = kFrom1000) {
        Now().store(start == kHeldNow ? GetPlatformTimer() : 1000);
        SetPlatformTimerSource(&TFakeTimer::Read);
    }
    ~TFakeTimer() { SetPlatformTimerSource(nullptr); }
    TFakeTimer(const TFakeTimer&) = delete;
    TFakeTimer& operator=(const TFakeTimer&) = delete;
    void Advance(unsigned ms) { Now().fetch_add(ms); }

private:
    static std::atomic<unsigned>& Now() {
        static std::atomic<unsigned> now{1000};
        return now;
    }
    static unsigned Read() { return Now().load(); }
};

// Devices opened during the life of the object use this backend.
class TBackend {
public:
    explicit TBackend(const char* name) { dsound::SetOutputBackend(name); }
    ~TBackend() { dsound::SetOutputBackend(""); }
    TBackend(const TBackend&) = delete;
    TBackend& operator=(const TBackend&) = delete;
};

// Stereo 16-bit frames whose left sample is the frame number modulo 32768 and whose right
// sample is the frame number divided by 32768: every frame differs from every other.
inline int16_t RampSample(uint32_t frame, int channel) {
    return channel == 0 ? int16_t(frame % 32768u) : int16_t(frame / 32768u + 1);
}

class TRampSource : public TSoundDataSource {
public:
    TRampSource(uint32_t frames, int rate = 44100) : frames_(frames), rate_(rate) {}
    uint32_t Read(void* buffer, uint32_t offset, uint32_t count) override {
        const uint32_t total = frames_ * 4;
        if (offset >= total) return 0;
        if (count > total - offset) count = total - offset;
        // Delivers short when told to, as a damaged file would.
        if (shortBy_ && offset + count > total - shortBy_) {
            count = offset < total - shortBy_ ? total - shortBy_ - offset : 0;
        }
        auto* out = static_cast<uint8_t*>(buffer);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t at = offset + i;
            const uint16_t s = uint16_t(RampSample(at / 4, int((at / 2) % 2)));
            out[i] = (at % 2) ? uint8_t(s >> 8) : uint8_t(s & 0xFF);
        }
        ++reads_;
        return count;
    }
    uint64_t GetByteLength() const override { return uint64_t(frames_) * 4; }
    int GetRate() const override { return rate_; }
    int GetChannels() const override { return 2; }
    double GetLength() const override { return double(frames_) / rate_; }

    void SetShortBy(uint32_t bytes) { shortBy_ = bytes; }
    int Reads() const { return reads_; }

private:
    uint32_t frames_;
    int rate_;
    uint32_t shortBy_ = 0;
    int reads_ = 0;
};

}  // namespace VR50::soundtest
