// The DirectSound-shaped layer on its virtual device: cursors move only when the test mixes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "SoundTestSupport.h"
#include "oslayer/dsound/dsound.h"
#include "oslayer/dsound/dsound_control.h"

namespace VR50::soundtest {
namespace {

using namespace dsound;

// Each control has to be requested when the buffer is created; a buffer made without the volume
// flag refuses SetVolume with DSERR_CONTROLUNAVAIL.
constexpr DWORD kAllControls = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                               DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2;

// Derives the dependent fields so that they agree: 2 channels of 16 bits give a block of 4 bytes
// and, at 44100 Hz, 176400 bytes per second. A block size that doesn't fit the other fields is
// refused with DSERR_BADFORMAT.
WAVEFORMATEX Pcm(int channels, int rate, int bits = 16) {
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = WORD(channels);
    f.nSamplesPerSec = DWORD(rate);
    f.wBitsPerSample = WORD(bits);
    f.nBlockAlign = WORD(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    return f;
}

// Owns one virtual device and the buffers made on it. A typical test goes through Make, Fill and
// Play, then calls Mix, which both produces output and moves the cursors, so positions are exact
// to the frame.
class DsoundLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DirectSoundCreate8(nullptr, &ds_, nullptr), DS_OK);
        ASSERT_STREQ(GetDeviceBackendName(ds_), "virtual");
    }
    void TearDown() override {
        // Buffers go before the device that created them.
        for (IDirectSoundBuffer* b : buffers_) b->Release();
        if (ds_) ds_->Release();
    }

    // Creates a buffer and hands its reference to buffers_ for release in TearDown. A test that
    // releases one itself must take it out of the list first.
    IDirectSoundBuffer* Make(const WAVEFORMATEX& format, DWORD bytes, DWORD flags = kAllControls) {
        WAVEFORMATEX f = format;
        DSBUFFERDESC desc;
        desc.dwSize = sizeof desc;
        desc.dwFlags = flags;
        desc.dwBufferBytes = bytes;
        desc.lpwfxFormat = &f;
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
        if (b) buffers_.push_back(b);
        return b;
    }

    // Writes 16-bit samples at the start of the buffer.
    static void Fill(IDirectSoundBuffer* b, const std::vector<int16_t>& samples) {
        void* p1 = nullptr;
        DWORD n1 = 0;
        // Starting at 0, samples that fit the buffer never wrap, so no second part is asked for.
        ASSERT_EQ(b->Lock(0, DWORD(samples.size() * 2), &p1, &n1, nullptr, nullptr, 0), DS_OK);
        std::memcpy(p1, samples.data(), n1);
        ASSERT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);
    }

    // Output is interleaved stereo: frame i sits at out[2 * i] for the left and out[2 * i + 1] for
    // the right side.
    std::vector<int16_t> Mix(int frames) {
        std::vector<int16_t> out(size_t(frames) * 2);
        EXPECT_EQ(MixFrames(ds_, out.data(), frames), frames);
        return out;
    }

    // As a member it is set up before SetUp runs, so DirectSoundCreate8 already finds the virtual
    // backend chosen, and it stays until TearDown has released the device.
    TBackend backend_{"virtual"};
    IDirectSound8* ds_ = nullptr;
    std::vector<IDirectSoundBuffer*> buffers_;
};

TEST(DsoundVolume, HundredthsOfDecibel) {
    struct Case {
        LONG vol;
        int16_t in, out;
    };
    const Case cases[] = {
        {0, 16000, 16000},      // full volume leaves samples untouched
        {-600, 16000, 8019},    // -6 dB: 16000 * 10^(-600/2000), rounded
        {-600, -16000, -8019},  // negatives round away from zero too
        {-2000, 32767, 3277},   // -20 dB is a tenth
        {-10000, 32767, 0},     // the minimum is silence, not -100 dB
        {-10000, -32768, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vol);
        EXPECT_EQ(ApplyVolume(c.in, c.vol), c.out);
    }
}

TEST_F(DsoundLayerTest, RefusesBadBuffersAndValues) {
    WAVEFORMATEX f = Pcm(2, 44100);
    DSBUFFERDESC desc;
    desc.dwSize = sizeof desc;
    desc.dwFlags = kAllControls;
    desc.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    desc.dwBufferBytes = 0;
    EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), DSERR_INVALIDPARAM);
    desc.dwBufferBytes = 4096;
    // The descriptor points at f, so this change reaches the next call. Two channels of 16 bits
    // need a block of 4 bytes, not 3.
    f.nBlockAlign = 3;
    EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), DSERR_BADFORMAT);
    EXPECT_EQ(b, nullptr);

    IDirectSoundBuffer* ok = Make(Pcm(2, 44100), 4096);
    ASSERT_NE(ok, nullptr);
    // The refused values lie one step outside the ranges: volume runs from -10000 to 0, pan ends
    // at 10000 and frequency starts at 100.
    EXPECT_EQ(ok->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(ok->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(ok->SetPan(10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(ok->SetFrequency(99), DSERR_INVALIDPARAM);
    // A secondary buffer keeps the format it was created with; only the primary buffer takes
    // SetFormat.
    EXPECT_EQ(ok->SetFormat(&f), DSERR_INVALIDCALL);

    IDirectSoundBuffer* plain = Make(Pcm(2, 44100), 4096, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    void* notify = nullptr;
    EXPECT_EQ(plain->QueryInterface(IID_IDirectSoundNotify, &notify), DSERR_NOINTERFACE);
}

TEST_F(DsoundLayerTest, LockWrapsAroundTheEndAndIsExclusive) {
    IDirectSoundBuffer* b = Make(Pcm(2, 44100), 1024);
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // From 1000 only 24 bytes are left before the end at 1024; the other 76 continue at the
    // buffer's start. That is why p1 lies 1000 bytes above p2.
    ASSERT_EQ(b->Lock(1000, 100, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 24u);
    EXPECT_EQ(n2, 76u);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(p1) - static_cast<uint8_t*>(p2), 1000);
    void* again = nullptr;
    DWORD againBytes = 0;
    // A second lock is refused while the first is held, and below, an Unlock without a lock is
    // refused as well.
    EXPECT_EQ(b->Lock(0, 4, &again, &againBytes, nullptr, nullptr, 0), DSERR_INVALIDCALL);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DSERR_INVALIDCALL);
    // A wrapping lock needs somewhere to put the second part.
    EXPECT_EQ(b->Lock(1000, 100, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    // The last valid offset is 1023, so one equal to the size is already out of range.
    EXPECT_EQ(b->Lock(1024, 4, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    // With DSBLOCK_ENTIREBUFFER the byte count of 0 is ignored and the whole buffer comes back as
    // one part.
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n1, 1024u);
    EXPECT_EQ(n2, 0u);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
}

TEST_F(DsoundLayerTest, CursorsFollowTheMixAndLoopingWraps) {
    IDirectSoundBuffer* b = Make(Pcm(2, 44100), 400);  // 100 frames
    std::vector<int16_t> samples(200);
    // Steps by 100 from -9000 to 10900, so each sample is unique and a cursor that is off by one
    // can't go unnoticed.
    for (int i = 0; i < 200; ++i) samples[size_t(i)] = int16_t(i * 100 - 9000);
    Fill(b, samples);

    Mix(10);  // not playing: the cursor stays
    // Starts at non-zero values, so a call that succeeds without writing them is noticed.
    DWORD play = 1, write = 1;
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 0u);

    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // 130 frames over a buffer of 100 make one full pass and 30 frames of the next, which leaves
    // the play cursor at byte 120.
    std::vector<int16_t> out = Mix(130);
    for (int i = 0; i < 260; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(out[size_t(i)], samples[size_t(i % 200)]);
    }
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 30u * 4);
    EXPECT_EQ(write, play);  // the mixer has not read past the play cursor
    DWORD status = 0;
    ASSERT_EQ(b->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
}

TEST_F(DsoundLayerTest, OneShotStopsAtItsEndAndRewinds) {
    IDirectSoundBuffer* b = Make(Pcm(2, 44100), 400);
    std::vector<int16_t> samples(200, 1234);
    Fill(b, samples);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    // Only 100 of the 150 frames have sound: out[199] is the right sample of the last one,
    // out[200] the left sample of the first silent frame.
    std::vector<int16_t> out = Mix(150);
    EXPECT_EQ(out[199], 1234);
    EXPECT_EQ(out[200], 0);
    EXPECT_EQ(out[299], 0);
    DWORD status = 7, play = 1;
    ASSERT_EQ(b->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_EQ(play, 0u);
}

TEST_F(DsoundLayerTest, MonoIsSpreadAndLowRatesAreInterpolated) {
    IDirectSoundBuffer* b = Make(Pcm(1, 22050), 8);  // 4 mono frames at half the output rate
    Fill(b, {1000, 3000, -1000, 0});
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::vector<int16_t> out = Mix(8);
    // Each output frame advances half a source frame, so every second value is the mean of its
    // neighbours: (1000 + 3000) / 2 = 2000. The final 500 lies between the last frame, 0, and the
    // first, 1000, because a looping buffer interpolates across its seam.
    const int16_t expected[] = {1000, 2000, 3000, 1000, -1000, -500, 0, 500};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[size_t(2 * i)], expected[i]);
        EXPECT_EQ(out[size_t(2 * i + 1)], expected[i]);
    }
    DWORD play = 0;
    ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_EQ(play, 0u);  // 8 output frames are exactly one pass over 4 source frames

    // Doubling the frequency plays the source frames one to one.
    ASSERT_EQ(b->SetFrequency(44100), DS_OK);
    // The pass above ended exactly at frame 0, so the new rate starts there with no fraction left
    // over.
    out = Mix(4);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[2], 3000);
    EXPECT_EQ(out[4], -1000);
}

TEST_F(DsoundLayerTest, PanAndVolumeAttenuateEachSide) {
    IDirectSoundBuffer* b = Make(Pcm(2, 44100), 400);
    // A constant level makes the results independent of where the cursor stands.
    Fill(b, std::vector<int16_t>(200, 16000));
    ASSERT_EQ(b->SetPan(600), DS_OK);  // right: the left side loses 6 dB
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::vector<int16_t> out = Mix(2);
    EXPECT_EQ(out[0], 8019);
    EXPECT_EQ(out[1], 16000);
    // Applies to a buffer that is already playing, from the next mix on.
    ASSERT_EQ(b->SetVolume(-600), DS_OK);
    out = Mix(2);
    // Pan and volume add up in hundredths of a decibel: the left side gets -600 - 600 = -1200, the
    // right side only the volume's -600.
    EXPECT_EQ(out[0], ApplyVolume(16000, -1200));
    EXPECT_EQ(out[1], 8019);
}

TEST_F(DsoundLayerTest, NotificationsFireAtTheirOffsetsAndOnStop) {
    IDirectSoundBuffer* b = Make(Pcm(2, 44100), 400);
    void* object = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, &object), DS_OK);
    auto* notify = static_cast<IDirectSoundNotify*>(object);
    // Neither manual-reset nor signalled at first: a successful wait consumes the signal, which is
    // why the second wait on half times out.
    HANDLE half = CreateEvent(nullptr, false, false, nullptr);
    HANDLE stop = CreateEvent(nullptr, false, false, nullptr);
    // Offsets are in bytes: 200 is the start of frame 50. 49 frames end at byte 196, and 2 more
    // reach 204 and pass it.
    const DSBPOSITIONNOTIFY positions[] = {{200, half}, {DSBPN_OFFSETSTOP, stop}};
    ASSERT_EQ(notify->SetNotificationPositions(2, positions), DS_OK);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(notify->SetNotificationPositions(2, positions), DSERR_INVALIDCALL);  // playing
    Mix(49);                                                                       // up to byte 196
    EXPECT_EQ(WaitForSingleObject(half, 0), WAIT_TIMEOUT);
    Mix(2);
    EXPECT_EQ(WaitForSingleObject(half, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(half, 0), WAIT_TIMEOUT);  // auto-reset
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_TIMEOUT);
    ASSERT_EQ(b->Stop(), DS_OK);
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_OBJECT_0);
    // QueryInterface gave out a reference of its own, apart from the buffer's, which TearDown
    // releases.
    notify->Release();
    CloseHandle(half);
    CloseHandle(stop);
}

TEST_F(DsoundLayerTest, LostBufferReportsABitAndRestoresEmpty) {
    IDirectSoundBuffer* b = Make(Pcm(2, 44100), 400);
    Fill(b, std::vector<int16_t>(200, 500));
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Losing the memory doesn't stop the buffer: the lost bit joins the playing and looping bits.
    LoseBuffers(ds_);
    DWORD status = 0;
    ASSERT_EQ(b->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING | DSBSTATUS_BUFFERLOST);
    void* p = nullptr;
    DWORD n = 0;
    EXPECT_EQ(b->Lock(0, 4, &p, &n, nullptr, nullptr, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(Mix(4)[0], 0);  // nothing plays while lost
    ASSERT_EQ(b->Restore(), DS_OK);
    ASSERT_EQ(b->GetStatus(&status), DS_OK);
    EXPECT_EQ(status & DSBSTATUS_BUFFERLOST, 0u);
    EXPECT_EQ(Mix(4)[0], 0);  // restored memory is empty until refilled
}

// Buffers let go are reused for later ones of the same size: a new buffer must still start as
// silence, never with the sound its memory last held.
TEST_F(DsoundLayerTest, ANewBufferStartsSilentAfterAnotherWasLetGo) {
    // Silence differs by width: 8-bit PCM is unsigned with its middle at 0x80, while 16-bit
    // silence is all zero bytes.
    for (const int bits : {16, 8}) {
        SCOPED_TRACE(bits);
        const uint8_t silence = bits == 8 ? 0x80 : 0;
        IDirectSoundBuffer* old = Make(Pcm(2, 44100, bits), 4096);
        void* p = nullptr;
        DWORD n = 0;
        ASSERT_EQ(old->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
        std::memset(p, 0x5a, n);
        ASSERT_EQ(old->Unlock(p, n, nullptr, 0), DS_OK);
        // Make put this buffer last in the list; left there, TearDown would release it a second
        // time.
        buffers_.pop_back();
        old->Release();

        // The size has to match the released buffer's, or its memory would not come up for reuse.
        IDirectSoundBuffer* b = Make(Pcm(2, 44100, bits), 4096);
        ASSERT_EQ(b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
        // Copied before Unlock, since the pointer may only be used while the lock is held.
        const std::vector<uint8_t> bytes(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n);
        ASSERT_EQ(b->Unlock(p, n, nullptr, 0), DS_OK);
        EXPECT_EQ(bytes, std::vector<uint8_t>(4096, silence));
    }
}

TEST_F(DsoundLayerTest, PrimaryBufferCarriesFormatAndMasterVolume) {
    DSBUFFERDESC desc;
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(ds_->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
    buffers_.push_back(primary);
    WAVEFORMATEX f = Pcm(2, 44100);
    EXPECT_EQ(primary->SetFormat(&f), DS_OK);
    void* p = nullptr;
    DWORD n = 0;
    // Writing to the primary buffer directly takes a higher cooperative level than the device has
    // at this point.
    EXPECT_EQ(primary->Lock(0, 4, &p, &n, nullptr, nullptr, 0), DSERR_PRIOLEVELNEEDED);

    IDirectSoundBuffer* b = Make(Pcm(2, 44100), 400);
    Fill(b, std::vector<int16_t>(200, 16000));
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Accepted although the primary was created without DSBCAPS_CTRLVOLUME, unlike a secondary
    // buffer. It scales the finished mix, so 16000 at the secondary's full volume comes out as
    // 8019.
    ASSERT_EQ(primary->SetVolume(-600), DS_OK);
    EXPECT_EQ(Mix(1)[0], 8019);
    EXPECT_EQ(ds_->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
}

TEST(DsoundBackends, NoneFailsAndVirtualRefusesForeignPulls) {
    {
        // The inner scope ends this choice of backend before the next one is made.
        TBackend none("none");
        IDirectSound8* ds = nullptr;
        EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DSERR_NODRIVER);
        EXPECT_EQ(ds, nullptr);
    }
    TBackend null("null");
    IDirectSound8* ds = nullptr;
    // The "null" backend does create a device, in contrast to "none", which has no driver at all.
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    EXPECT_STREQ(GetDeviceBackendName(ds), "null");
    // A pull from outside is refused with -1, not 0, so a caller can tell it from a mix that
    // produced no frames.
    EXPECT_EQ(MixFrames(ds, nullptr, 10), -1);  // its own thread moves the cursors
    ds->Release();
}

}  // namespace
}  // namespace VR50::soundtest
