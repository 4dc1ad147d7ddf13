// The spooler and the half-buffer refill on the virtual device: the test plays the part of the
// sound thread (one refill pass per 30 ms of mixed audio) and checks what reaches the output.
#include <gtest/gtest.h>

#include "SoundTestSupport.h"
#include "platform/sound/SoundInstanceData.h"
#include "platform/sound/SoundSpooler.h"

namespace VR50::soundtest {
namespace {

// Plays ramp samples through a TSoundInstanceData on the virtual device and checks that the output
// holds the source frames in order, none lost or doubled, followed by silence. Play alternates
// Update with one mixed chunk until the instance is done, and FirstMismatch rebuilds the expected
// stream from the same ramp function. One test steps a very short sound by hand to pin where the
// buffer stops. The last works on the spooler alone, without the device fixture.
class RefillTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateDirectSound(device_);
        ASSERT_NE(GetDirectSound(), nullptr);
    }
    void TearDown() override { ReleaseDirectSound(device_); }

    struct TRun {
        std::vector<int16_t> out;
        int donePass = -1;
        dsound::DWORD finalStatus = 0;
    };

    TRun Play(const TSoundDataSourceHandle& source, bool loop, int passes) {
        TRun run;
        TSoundInstanceData data(TClock::Create(), source, nullptr, loop);
        EXPECT_TRUE(data.HasBuffer());
        data.SetVolume(1.0f);
        data.Play(0.0f);
        std::vector<int16_t> chunk(kFramesPerPass * 2);
        for (int pass = 0; pass < passes; ++pass) {
            // Update comes before the mix, so the first chunk can already hold sound. When IsDone
            // is seen, exactly donePass chunks have been mixed, which makes donePass *
            // kFramesPerPass the number of frames heard.
            data.Update();
            if (data.IsDone()) {
                run.donePass = pass;
                break;
            }
            dsound::MixFrames(GetDirectSound(), chunk.data(), kFramesPerPass);
            run.out.insert(run.out.end(), chunk.begin(), chunk.end());
        }
        data.GetBuffer()->GetStatus(&run.finalStatus);
        return run;
    }

    TBackend backend_{"virtual"};
    TSoundManagerData device_;
};

// Index of the first output frame that differs from the expected one, or -1.
long FirstMismatch(const std::vector<int16_t>& out, uint32_t frames, bool loop) {
    for (size_t i = 0; i < out.size() / 2; ++i) {
        int16_t left = 0, right = 0;
        // With 7 frames looped, output frame 9 must equal source frame 2; unlooped, every frame
        // from the seventh on must be zero.
        if (loop || i < frames) {
            left = RampSample(uint32_t(i % frames), 0);
            right = RampSample(uint32_t(i % frames), 1);
        }
        if (out[2 * i] != left || out[2 * i + 1] != right) return long(i);
    }
    return -1;
}

TEST_F(RefillTest, DecodedFramesReachTheOutputInOrderOnce) {
    struct Case {
        const char* what;
        uint32_t frames;
        bool loop;
    };
    const Case cases[] = {
        {"shorter than half a buffer", 22050, false},
        {"exactly half a buffer", 65536, false},
        {"exactly one buffer", 131072, false},
        {"ends inside the second half", 100000, false},
        {"ends inside the first half after wrapping", 200000, false},
        {"ends on a half edge after wrapping", 65536 * 3, false},
        {"one frame past a half", 65537, false},
        {"loops, length not a multiple of the half", 50000, true},
        {"loops, exactly half a buffer", 65536, true},
        {"loops, longer than the buffer", 150001, true},
        {"loops, a few frames", 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto source = std::make_shared<TRampSource>(c.frames);
        // 250 passes of 1323 frames are 330750 frames against 131072 in the buffer, so an unlooped
        // sound has time to run out and a looped one goes round the buffer at least twice.
        const int passes = int(c.frames / kFramesPerPass) + 250;
        TRun run = Play(source, c.loop, passes);
        ASSERT_GE(run.out.size() / 2, size_t(c.frames));
        EXPECT_EQ(FirstMismatch(run.out, c.frames, c.loop), -1);
        if (c.loop) {
            EXPECT_EQ(run.donePass, -1);
            EXPECT_EQ(run.finalStatus, dsound::DSBSTATUS_PLAYING | dsound::DSBSTATUS_LOOPING);
        } else {
            ASSERT_NE(run.donePass, -1);
            // Done only after everything was heard, and within one half of silence after that.
            EXPECT_GE(uint64_t(run.donePass) * kFramesPerPass, c.frames);
            // For 22050 frames the latest stop allowed is 22050 + 131072 + 1323 = 154445; the last
            // term is there because the end is noticed only between chunks.
            EXPECT_LE(uint64_t(run.donePass) * kFramesPerPass,
                      uint64_t(c.frames) + 2 * 65536 + kFramesPerPass);
            EXPECT_EQ(run.finalStatus, 0u);
        }
    }
}

TEST_F(RefillTest, ShortSoundFillsFirstHalfThenSilenceThenStops) {
    auto source = std::make_shared<TRampSource>(1000);
    TSoundInstanceData data(TClock::Create(), source, nullptr, false);
    data.SetVolume(1.0f);
    data.Play(0.0f);
    EXPECT_TRUE(data.Update());  // fills region 1 and starts
    dsound::DWORD status = 0;
    data.GetBuffer()->GetStatus(&status);
    // The device buffer loops even for an unlooped sound, because its halves are refilled in turn;
    // it is Update that stops it.
    EXPECT_EQ(status, dsound::DSBSTATUS_PLAYING | dsound::DSBSTATUS_LOOPING);
    dsound::MixFrames(GetDirectSound(), nullptr, 10);
    EXPECT_TRUE(data.Update());  // region 2 gets silence
    int passes = 0;
    // 100 passes go just past one whole buffer (132300 frames), so a sound that never ends fails
    // below and does not hang the test.
    while (!data.IsDone() && passes < 100) {
        dsound::MixFrames(GetDirectSound(), nullptr, kFramesPerPass);
        data.Update();
        ++passes;
    }
    EXPECT_TRUE(data.IsDone());
    dsound::DWORD play = 0;
    data.GetBuffer()->GetCurrentPosition(&play, nullptr);
    // The cursor counts bytes, 4 to a frame. After the 10 frames and 50 passes it is at frame
    // 66160, the first stop past 65536.
    EXPECT_GT(play, kSoundHalfBytes);  // stopped on the first pass past the first half
    EXPECT_LT(play, kSoundHalfBytes + kFramesPerPass * 4);
    EXPECT_FALSE(data.Update());
}

TEST(SoundSpooler, FillLoopsWithoutGapsAndEndsCleanly) {
    // Preset to a non-zero byte, so a zero found later was written by Fill.
    std::vector<uint8_t> dst(1000, 0xEE);
    uint32_t written = 99;

    TSoundSpooler empty(nullptr, nullptr);
    EXPECT_FALSE(empty.Fill(16, dst.data(), written, false));  // a segment without data...
    TSoundSpooler none(std::make_shared<TRampSource>(0), nullptr);
    EXPECT_FALSE(none.Fill(16, dst.data(), written, true));  // ...or with none ends, even looped
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(none.Fill(16, dst.data(), written, true));  // queue empty: zeros, false
    EXPECT_EQ(dst[0], 0);

    TSoundSpooler spooler(std::make_shared<TRampSource>(10), nullptr);  // 40 bytes
    // 100 bytes take two rounds of 40 and 20 bytes of a third, so the next Fill goes on at byte 20
    // of the segment.
    ASSERT_TRUE(spooler.Fill(100, dst.data(), written, true));
    EXPECT_EQ(written, 100u);
    for (uint32_t i = 0; i < 25; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(int16_t(dst[i * 4] | dst[i * 4 + 1] << 8), RampSample(i % 10, 0));
    }
    ASSERT_FALSE(spooler.Fill(100, dst.data(), written, false));  // finishes the segment
    EXPECT_EQ(written, 20u);
    EXPECT_EQ(dst[20], 0);

    auto damaged = std::make_shared<TRampSource>(10);
    // The source delivers 32 of its 40 bytes, and Fill has to end the segment there, not wait for
    // the missing 8.
    damaged->SetShortBy(8);
    TSoundSpooler cut(damaged, nullptr);
    ASSERT_FALSE(cut.Fill(100, dst.data(), written, false));
    EXPECT_EQ(written, 32u);
    EXPECT_EQ(cut.GetLength(), 0.0f);  // the ended segment left the queue
}

}  // namespace
}  // namespace VR50::soundtest
