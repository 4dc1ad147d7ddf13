// Fades and paused starts judged by what is heard: the virtual device's mixed output is captured
// pass by pass (one refill pass per 30 ms of audio, the engine timer moved by as much) and every
// captured frame is compared with the source frame it should be, scaled by the attenuation the
// volume pass set for that stretch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "SoundTestSupport.h"
#include "core/assets/AssetManager.h"
#include "platform/sound/OggDataSource.h"
#include "platform/sound/Sound.h"
#include "platform/sound/SoundInstance.h"
#include "platform/sound/SoundInstanceData.h"
#include "platform/sound/SoundManager.h"

namespace VR50::soundtest {
namespace {

constexpr unsigned kPassMs = 30;

// Full-scale noise, a different value in every sample: a skipped or repeated stretch cannot
// line up with the expected frames by chance, whatever its length.
int16_t NoiseSample(uint32_t frame, int channel) {
    uint32_t x = frame * 2u + uint32_t(channel) + 0x9E3779B9u;
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return int16_t(uint16_t(x));
}

class TNoiseSource : public TSoundDataSource {
public:
    explicit TNoiseSource(uint32_t frames) : frames_(frames) {}
    uint32_t Read(void* buffer, uint32_t offset, uint32_t count) override {
        const uint32_t total = frames_ * 4;
        if (offset >= total) return 0;
        count = std::min(count, total - offset);
        auto* out = static_cast<uint8_t*>(buffer);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t at = offset + i;
            const auto s = uint16_t(NoiseSample(at / 4, int((at / 2) % 2)));
            out[i] = (at % 2) ? uint8_t(s >> 8) : uint8_t(s & 0xFF);
        }
        return count;
    }
    uint64_t GetByteLength() const override { return uint64_t(frames_) * 4; }
    int GetRate() const override { return 44100; }
    int GetChannels() const override { return 2; }
    double GetLength() const override { return double(frames_) / 44100.0; }

private:
    uint32_t frames_;
};

// The first captured frame (from `from` on) that is not the expected one, or -1. Pass p of the
// capture was mixed at attenuations[p]; `frameAt(i)` gives the unscaled frame i or 0 past the end.
template <class FrameAt>
long FirstMismatch(const std::vector<int16_t>& out, const std::vector<int32_t>& attenuations,
                   size_t from, FrameAt frameAt) {
    for (size_t i = from; i < out.size() / 2; ++i) {
        const int32_t att = attenuations[i / kFramesPerPass];
        for (int c = 0; c < 2; ++c) {
            const int16_t expected = dsound::ApplyVolume(frameAt(i, c), att);
            if (out[2 * i + size_t(c)] != expected) return long(i);
        }
    }
    return -1;
}

// Largest magnitude in each pass's stretch of the capture.
std::vector<int> PassPeaks(const std::vector<int16_t>& out) {
    std::vector<int> peaks(out.size() / 2 / kFramesPerPass, 0);
    for (size_t i = 0; i < peaks.size() * kFramesPerPass * 2; ++i) {
        int& peak = peaks[i / 2 / kFramesPerPass];
        peak = std::max(peak, std::abs(int(out[i])));
    }
    return peaks;
}

class FadeCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateDirectSound(device_);
        ASSERT_NE(GetDirectSound(), nullptr);
    }
    void TearDown() override { ReleaseDirectSound(device_); }

    TFakeTimer timer_;
    TBackend backend_{"virtual"};
    TSoundManagerData device_;
};

// Stop with a fade from every place the refill can be in: the sound goes on without a jump and
// falls to silence over the fade time, or, when its data ends first, plays that end out.
TEST_F(FadeCaptureTest, FadeOutContinuesTheSoundAndFallsOverTheFadeTime) {
    struct Case {
        const char* what;
        uint32_t frames;
        bool loop;
        int stopPass;
    };
    const Case cases[] = {
        // 65536 frames a half; pass p has played up to frame 1323 x p.
        {"cursor in the second half", 1000000, false, 60},
        {"cursor in the first half, second half filled", 1000000, false, 10},
        {"cursor back in the first half after a wrap", 1000000, false, 105},
        {"looping, cursor in the first half", 50000, true, 20},
        {"data ended, cursor in the first half", 30000, false, 10},
        {"data ends under the fade, cursor in the first half", 150000, false, 102},
        {"data ends under the fade, cursor in the second half", 100000, false, 60},
    };
    constexpr float kFadeSeconds = 0.6f;
    constexpr int kFadePasses = 20;  // 600 ms
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSoundInstanceData data(TClock::Create(), std::make_shared<TNoiseSource>(c.frames), nullptr,
                                c.loop);
        ASSERT_TRUE(data.HasBuffer());
        data.SetVolume(1.0f);
        data.Play(0.0f);
        std::vector<int16_t> out;
        std::vector<int32_t> attenuations;
        std::vector<int16_t> chunk(kFramesPerPass * 2);
        int donePass = -1;
        for (int pass = 0; pass < c.stopPass + 400; ++pass) {
            if (pass == c.stopPass) data.Stop(kFadeSeconds);
            data.SetVolume(1.0f);  // the volume pass advances the fade
            data.Update();
            if (data.IsDone()) {
                donePass = pass;
                break;
            }
            attenuations.push_back(data.GetAttenuation());
            ASSERT_EQ(dsound::MixFrames(GetDirectSound(), chunk.data(), kFramesPerPass),
                      kFramesPerPass);
            out.insert(out.end(), chunk.begin(), chunk.end());
            timer_.Advance(kPassMs);
        }
        ASSERT_NE(donePass, -1) << "never stopped";
        ASSERT_GT(donePass, c.stopPass) << "cut off when the fade began";

        // Continuous: every frame heard is the next frame of the sound, at the pass's volume.
        EXPECT_EQ(FirstMismatch(out, attenuations, 0,
                                [&](size_t i, int ch) -> int16_t {
                                    if (c.loop) return NoiseSample(uint32_t(i % c.frames), ch);
                                    return i < c.frames ? NoiseSample(uint32_t(i), ch) : 0;
                                }),
                  -1);

        // The fade starts at full volume and only falls.
        EXPECT_EQ(attenuations[size_t(c.stopPass)], 0);
        for (size_t p = size_t(c.stopPass) + 1; p < attenuations.size(); ++p) {
            ASSERT_LE(attenuations[p], attenuations[p - 1]) << "pass " << p;
        }
        const uint64_t heardFrames = uint64_t(donePass) * kFramesPerPass;
        const uint64_t stopFrame = uint64_t(c.stopPass) * kFramesPerPass;
        const bool endsFirst = !c.loop && c.frames < stopFrame + kFadePasses * kFramesPerPass;
        if (endsFirst) {
            // Everything left of the data was heard, within a half of silence after it.
            EXPECT_GE(heardFrames, uint64_t(c.frames));
            EXPECT_LE(heardFrames, uint64_t(c.frames) + 2 * 65536 + kFramesPerPass);
        } else {
            // Stopped by the first volume pass after the fade time, at silence.
            EXPECT_EQ(donePass, c.stopPass + kFadePasses + 1);
            // The captured level itself falls: each 30 ms no louder than the one before.
            const std::vector<int> peaks = PassPeaks(out);
            for (size_t p = size_t(c.stopPass) + 1; p < peaks.size(); ++p) {
                EXPECT_LE(peaks[p], peaks[p - 1] + 1) << "pass " << p;
            }
            EXPECT_GT(peaks[size_t(c.stopPass)], 30000);
            EXPECT_LT(peaks.back(), 32768 / 5);
        }
    }
}

// A sound started during the global pause starts from its first frame when the pause ends,
// with the fade-in it was started with.
class PausedStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        VR50_REQUIRE_OGG_ENCODER();
        RegisterOggSupport();
        ASSERT_TRUE(WriteOgg(folder_, "tone.ogg", 44100 * 2));
        assets_ = std::make_unique<TAssetManager>();
        manager_ = std::make_unique<TSoundManager>();
    }
    void TearDown() override {
        manager_.reset();
        assets_.reset();
    }
    // What the device plays in the 30 ms up to the sound thread's next pass.
    void Mix(std::vector<int16_t>& out) {
        std::vector<int16_t> chunk(kFramesPerPass * 2);
        ASSERT_EQ(dsound::MixFrames(GetDirectSound(), chunk.data(), kFramesPerPass),
                  kFramesPerPass);
        out.insert(out.end(), chunk.begin(), chunk.end());
        timer_.Advance(kPassMs);
    }

    TFakeTimer timer_;
    TBackend backend_{"virtual"};
    TTempFolder folder_;
    std::unique_ptr<TAssetManager> assets_;
    std::unique_ptr<TSoundManager> manager_;
};

TEST_F(PausedStartTest, ResumeStartsFromTheFirstFrameWithTheFadeIn) {
    TSoundHandle sound = TSound::Get(folder_.EnginePath("tone.ogg") + "?group=1,inmemory", true);
    ASSERT_TRUE(sound);
    TSoundDataSourceHandle source = sound->GetDataSource();
    std::vector<int16_t> reference(size_t(source->GetByteLength() / 2));
    ASSERT_EQ(source->Read(reference.data(), 0, uint32_t(source->GetByteLength())),
              source->GetByteLength());

    manager_->SetPaused(true);
    TSoundInstanceHandle instance = sound->Play(false, 0.3f);
    ASSERT_TRUE(instance);
    std::vector<int16_t> out;
    for (int pass = 0; pass < 3; ++pass) {
        manager_->Service();
        Mix(out);
    }
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }))
        << "heard during the pause";

    // The pause ends between two passes of the sound thread.
    manager_->SetPaused(false);
    out.clear();
    Mix(out);
    std::vector<int32_t> attenuations{dsound::DSBVOLUME_MIN};
    for (int pass = 0; pass < 20; ++pass) {
        manager_->Service();
        attenuations.push_back(instance->GetData()->GetAttenuation());
        Mix(out);
    }

    // Whatever the device played before the first refill was silence; from the refill on, the
    // sound from its first frame.
    const size_t first = kFramesPerPass;
    for (size_t i = 0; i < first * 2; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(FirstMismatch(out, attenuations, first,
                            [&](size_t i, int ch) -> int16_t {
                                const size_t at = (i - first) * 2 + size_t(ch);
                                return at < reference.size() ? reference[at] : 0;
                            }),
              -1);
    // The fade-in: far below full on the first pass, rising, full after 0.3 s.
    EXPECT_LT(attenuations[1], -4000);
    EXPECT_GT(attenuations[5], attenuations[2]);
    EXPECT_LT(attenuations[5], -100);
    EXPECT_EQ(attenuations.back(), 0);
    const std::vector<int> peaks = PassPeaks(out);
    EXPECT_LT(peaks[2], peaks[8]);
    EXPECT_GT(peaks[15], 10000);
}

}  // namespace
}  // namespace VR50::soundtest
