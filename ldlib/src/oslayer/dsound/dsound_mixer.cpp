/*
 * Keeps the state of each sound buffer and mixes the playing ones down to 16-bit stereo.
 * Mixer::Mix copies the list of attached buffers, lets each add its resampled, attenuated frames
 * to one float accumulator through MixInto, then rounds and clamps the sums into the output.
 * Callers write samples between Lock and Unlock, and a mix that reaches that buffer waits
 * meanwhile. Where a buffer's two locks are both needed, data_ is taken before state_. Sample
 * memory comes from a small pool and is offered back to it when the buffer is destroyed.
 */
#include "oslayer/dsound/dsound_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace dsound::detail {

float GainOf(LONG hundredthsDb) {
    if (hundredthsDb <= DSBVOLUME_MIN) return 0.0f;
    if (hundredthsDb >= 0) return 1.0f;  // exact unity keeps full-volume output bit-identical
    // An amplitude ratio is 10^(dB/20), and hundredths add a factor of 100, hence 2000: -600 gives
    // 10^-0.3, about 0.501, and -2000 gives 0.1.
    return std::pow(10.0f, float(hundredthsDb) / 2000.0f);
}

int16_t ApplyVolume(int16_t sample, LONG hundredthsDb) {
    long v = std::lround(float(sample) * GainOf(hundredthsDb));
    return int16_t(std::clamp(v, -32768L, 32767L));
}

namespace {

// A buffer is made for every sound played, most of them the streaming size: reusing the bytes of
// buffers let go spares mapping, zero-faulting and unmapping half a megabyte on each play.
class StoragePool {
public:
    SampleBytes Take(size_t bytes, uint8_t silence) {
        SampleBytes storage;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Only an exact size match is reused, so the returned vector has the requested length
            // without being resized.
            const auto it = std::find_if(free_.begin(), free_.end(), [bytes](const auto& kept) {
                return kept.size() == bytes;
            });
            if (it != free_.end()) {
                storage = std::move(*it);
                free_.erase(it);
            }
        }
        // Recycled bytes still hold an old sound and must be overwritten in full. The fill runs
        // after the pool lock is dropped, so a long one does not hold up other threads.
        if (storage.size() == bytes) {
            std::fill(storage.begin(), storage.end(), silence);
        } else {
            storage.resize(bytes);  // zero: 16-bit silence
            if (silence != 0) std::fill(storage.begin(), storage.end(), silence);
        }
        return storage;
    }

    void Give(SampleBytes&& storage) {
        std::lock_guard<std::mutex> lock(mutex_);
        // When the pool is full nothing is moved out, and the memory is freed along with the
        // caller's own vector.
        if (free_.size() < kKept && !storage.empty()) free_.push_back(std::move(storage));
    }

private:
    static constexpr size_t kKept = 8;  // as many as sounds usually overlap
    std::mutex mutex_;
    std::vector<SampleBytes> free_;
};

StoragePool& Storage() {
    // Never destroyed: a buffer may be let go while statics are torn down.
    static StoragePool* const pool = new StoragePool;
    return *pool;
}

}  // namespace

// Bytes after the last whole frame are not counted: 10 bytes of 4-byte frames give 2 frames. A
// block align of zero gives no frames, which makes MixInto return before it reads anything. 8-bit
// samples are unsigned, so their silence is 0x80, not 0.
BufferCore::BufferCore(const WAVEFORMATEX& format, DWORD flags, DWORD bytes)
    : format_(format),
      flags_(flags),
      frameCount_(format.nBlockAlign ? bytes / format.nBlockAlign : 0),
      bytes_(Storage().Take(bytes, uint8_t(format.wBitsPerSample == 8 ? 0x80 : 0))) {}

BufferCore::~BufferCore() {
    Storage().Give(std::move(bytes_));
}

// Brings both widths to the signed 16-bit range. For 8-bit data 0x80 gives 0, 0xFF gives 127 * 256
// = 32512 and 0 gives -32768; 16-bit data is joined low byte first. The frame index is not checked
// here, so the caller keeps it below frameCount_.
int32_t BufferCore::FrameSample(uint32_t frame, int channel) const {
    const size_t at = size_t(frame) * format_.nBlockAlign;
    if (format_.wBitsPerSample == 8) return (int32_t(bytes_[at + channel]) - 128) * 256;
    const size_t i = at + size_t(channel) * 2;
    return int16_t(uint16_t(bytes_[i] | (uint16_t(bytes_[i + 1]) << 8)));
}

void BufferCore::MixInto(float* accum, int frames, float master) {
    // Blocks while a caller is between Lock and Unlock, and the rest of the mix waits with it, so
    // locks should be held briefly.
    BusyGuard dataGuard(data_);
    std::lock_guard<std::mutex> lock(state_);
    if (!playing_ || lost_ || frameCount_ == 0) return;

    const uint32_t rate = frequency_ ? frequency_ : format_.nSamplesPerSec;
    // Source frames per output frame in 32.32 fixed point: a 22050 Hz buffer gets 0x80000000, half
    // a frame per step.
    const uint64_t step = (uint64_t(rate) << 32) / uint64_t(kOutputRate);
    // Pan only attenuates the far side. With volume 0 and pan +600 the left gain is about 0.501
    // and the right stays 1; a negative pan lowers the right instead.
    const float gainLeft = GainOf(volume_ - std::max<LONG>(0, pan_)) * master;
    const float gainRight = GainOf(volume_ + std::min<LONG>(0, pan_)) * master;
    const bool stereo = format_.nChannels == 2;
    const uint64_t end = uint64_t(frameCount_) << 32;

    const uint64_t startFrame = position_ >> 32;
    uint64_t pos = position_;
    uint64_t travelled = 0;
    bool ended = false;
    for (int f = 0; f < frames; ++f) {
        const uint32_t i = uint32_t(pos >> 32);
        const uint32_t frac = uint32_t(pos);
        float left = float(FrameSample(i, 0));
        float right = stereo ? float(FrameSample(i, 1)) : left;
        // A cursor exactly on a frame needs no interpolation, so a buffer at the output rate
        // passes its samples through unblended.
        if (frac != 0) {
            uint32_t next = i + 1;
            // After the last frame a looping buffer blends towards its first frame, which keeps
            // the seam smooth; a one-shot buffer holds its last value.
            if (next >= frameCount_) next = looping_ ? 0 : i;
            const float t = float(frac) * (1.0f / 4294967296.0f);
            const float nl = float(FrameSample(next, 0));
            const float nr = stereo ? float(FrameSample(next, 1)) : nl;
            left += (nl - left) * t;
            right += (nr - right) * t;
        }
        accum[2 * f] += left * gainLeft;
        accum[2 * f + 1] += right * gainRight;
        pos += step;
        travelled += step;
        if (pos >= end) {
            if (looping_) {
                // The remainder keeps the fractional part, so loops do not drift in pitch. A
                // modulo also copes with a step longer than the whole buffer.
                pos %= end;
            } else {
                ended = true;
                break;
            }
        }
    }
    const uint64_t align = format_.nBlockAlign;
    const uint64_t fromByte = startFrame * align;
    // Uses the unwrapped distance, so the range can run past the buffer end after a loop. The
    // starting fraction is included: from frame 1.5, two half-frame steps reach 2.5, so the range
    // ends at frame 2, where the next mix's range begins.
    const uint64_t toByte = ((startFrame << 32) + (position_ & 0xFFFFFFFFu) + travelled) >> 32;
    FireNotifications(fromByte, toByte * align);
    if (ended) {
        // A buffer played without DSBPLAY_LOOPING stops at its end and rewinds.
        playing_ = false;
        position_ = 0;
        FireStopNotification();
    } else {
        position_ = pos;
    }
}

// Signals the positions in the half-open range from fromByte to toByte, wrapping at the buffer
// size. With size 100 and range 90 to 110, offset 5 lies (5 + 100 - 90) % 100 = 15 ahead, below
// the span of 20, so it fires; offset 50 lies 60 ahead and does not. A span of a full buffer or
// more fires each position once.
void BufferCore::FireNotifications(uint64_t fromByte, uint64_t toByte) {
    if (notify_.empty() || toByte <= fromByte) return;
    const uint64_t size = bytes_.size();
    const uint64_t span = toByte - fromByte;
    const uint64_t base = fromByte % size;
    for (const DSBPOSITIONNOTIFY& n : notify_) {
        if (n.dwOffset == DSBPN_OFFSETSTOP) continue;
        const uint64_t ahead = (uint64_t(n.dwOffset) + size - base) % size;
        if (span >= size || ahead < span) SetEvent(n.hEventNotify);
    }
}

void BufferCore::FireStopNotification() {
    for (const DSBPOSITIONNOTIFY& n : notify_) {
        if (n.dwOffset == DSBPN_OFFSETSTOP) SetEvent(n.hEventNotify);
    }
}

HRESULT BufferCore::GetCurrentPosition(DWORD* play, DWORD* write) {
    std::lock_guard<std::mutex> lock(state_);
    const DWORD at = DWORD((position_ >> 32) * format_.nBlockAlign);
    if (play) *play = at;
    // The mixer reads buffer bytes only while it mixes, so every byte from the play cursor on
    // is still unread: the safe write position is the play cursor itself.
    if (write) *write = at;
    return DS_OK;
}

HRESULT BufferCore::GetStatus(DWORD* status) {
    if (!status) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(state_);
    DWORD s = 0;
    if (playing_) s |= DSBSTATUS_PLAYING;
    if (playing_ && looping_) s |= DSBSTATUS_LOOPING;
    if (lost_) s |= DSBSTATUS_BUFFERLOST;
    *status = s;
    return DS_OK;
}

HRESULT BufferCore::Lock(DWORD offset, DWORD bytes, void** ptr1, DWORD* bytes1, void** ptr2,
                         DWORD* bytes2, DWORD flags) {
    if (!ptr1 || !bytes1) return DSERR_INVALIDPARAM;
    // Refusing a second Lock before waiting on data_ matters: a thread that already holds the
    // buffer would otherwise wait for itself forever.
    if (locked_.exchange(true)) return DSERR_INVALIDCALL;  // one Lock at a time
    data_.Acquire();
    HRESULT hr = DS_OK;
    {
        std::lock_guard<std::mutex> lock(state_);
        const DWORD size = DWORD(bytes_.size());
        if (flags & DSBLOCK_FROMWRITECURSOR)
            offset = DWORD((position_ >> 32) * format_.nBlockAlign);
        if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
        if (lost_) {
            hr = DSERR_BUFFERLOST;
        } else if (offset >= size || bytes == 0 || bytes > size) {
            hr = DSERR_INVALIDPARAM;
        } else {
            // A region crossing the end is split in two: size 100, offset 80 and 50 bytes give 20
            // bytes at offset 80 and 30 from the start. Without ptr2 the second part could not be
            // handed over, so such a request is refused.
            const DWORD first = std::min(bytes, size - offset);
            *ptr1 = bytes_.data() + offset;
            *bytes1 = first;
            const DWORD rest = bytes - first;
            if (rest && !ptr2) {
                hr = DSERR_INVALIDPARAM;
            } else {
                if (ptr2) *ptr2 = rest ? bytes_.data() : nullptr;
                if (bytes2) *bytes2 = rest;
            }
        }
    }
    // On success data_ stays held until Unlock; on failure there will be no Unlock, so both marks
    // are undone here.
    if (hr != DS_OK) {
        data_.Release();
        locked_.store(false);
    }
    return hr;
}

HRESULT BufferCore::Unlock(void* ptr1, DWORD bytes1, void* ptr2, DWORD bytes2) {
    if (!locked_.load()) return DSERR_INVALIDCALL;
    uint8_t* begin = bytes_.data();
    uint8_t* endp = begin + bytes_.size();
    auto inside = [&](void* p, DWORD n) {
        auto* b = static_cast<uint8_t*>(p);
        // A null pointer passes only with a zero length, as for the unused second part of a region
        // that did not wrap.
        return !p ? n == 0 : (b >= begin && b + n <= endp);
    };
    // A rejected call leaves the buffer locked, and the mixer waiting, until a valid Unlock
    // follows.
    if (!ptr1 || !inside(ptr1, bytes1) || !inside(ptr2, bytes2)) return DSERR_INVALIDPARAM;
    data_.Release();
    locked_.store(false);
    return DS_OK;
}

HRESULT BufferCore::Play(DWORD flags) {
    std::lock_guard<std::mutex> lock(state_);
    if (lost_) return DSERR_BUFFERLOST;
    // The cursor is not touched, so playback resumes where Stop left it. Calling this on a playing
    // buffer changes only the looping flag.
    playing_ = true;
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
}

HRESULT BufferCore::Stop() {
    std::lock_guard<std::mutex> lock(state_);
    // Signalled only on the change from playing to stopped, so a repeated Stop, or one after the
    // sound ended by itself, does not fire again.
    if (playing_) FireStopNotification();
    playing_ = false;
    return DS_OK;
}

HRESULT BufferCore::SetCurrentPosition(DWORD position) {
    std::lock_guard<std::mutex> lock(state_);
    if (position >= bytes_.size()) return DSERR_INVALIDPARAM;
    // Rounds down to a whole frame and clears the fraction: byte 7 with 4-byte frames becomes
    // frame 1.
    position_ = uint64_t(position / format_.nBlockAlign) << 32;
    return DS_OK;
}

HRESULT BufferCore::SetVolume(LONG volume) {
    // flags_ is const, so it can be read before state_ is taken.
    if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(state_);
    volume_ = volume;
    return DS_OK;
}

HRESULT BufferCore::GetVolume(LONG* volume) {
    if (!volume) return DSERR_INVALIDPARAM;
    if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> lock(state_);
    *volume = volume_;
    return DS_OK;
}

HRESULT BufferCore::SetPan(LONG pan) {
    if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(state_);
    pan_ = pan;
    return DS_OK;
}

HRESULT BufferCore::GetPan(LONG* pan) {
    if (!pan) return DSERR_INVALIDPARAM;
    if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> lock(state_);
    *pan = pan_;
    return DS_OK;
}

HRESULT BufferCore::SetFrequency(DWORD frequency) {
    if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    if (frequency != DSBFREQUENCY_ORIGINAL &&
        (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX)) {
        return DSERR_INVALIDPARAM;
    }
    std::lock_guard<std::mutex> lock(state_);
    // Zero is stored as it is; MixInto and GetFrequency replace it with the format's own rate.
    frequency_ = frequency;
    return DS_OK;
}

HRESULT BufferCore::GetFrequency(DWORD* frequency) {
    if (!frequency) return DSERR_INVALIDPARAM;
    if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> lock(state_);
    *frequency = frequency_ ? frequency_ : format_.nSamplesPerSec;
    return DS_OK;
}

HRESULT BufferCore::SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) {
    if (count && !positions) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(state_);
    if (playing_) return DSERR_INVALIDCALL;  // positions change only while stopped
    // The whole list is checked before any is stored, so a bad entry leaves the old list in place.
    // A count of zero clears it.
    for (DWORD i = 0; i < count; ++i) {
        const DWORD at = positions[i].dwOffset;
        if (at != DSBPN_OFFSETSTOP && at >= bytes_.size()) return DSERR_INVALIDPARAM;
    }
    notify_.assign(positions, positions + count);
    return DS_OK;
}

HRESULT BufferCore::Restore() {
    BusyGuard dataGuard(data_);
    std::lock_guard<std::mutex> lock(state_);
    if (lost_) {
        // The memory came back empty; its owner refills it.
        std::fill(bytes_.begin(), bytes_.end(), uint8_t(format_.wBitsPerSample == 8 ? 0x80 : 0));
        lost_ = false;
    }
    return DS_OK;
}

void BufferCore::MarkLost() {
    BusyGuard dataGuard(data_);
    std::lock_guard<std::mutex> lock(state_);
    lost_ = true;
}

void Mixer::Attach(const std::shared_ptr<BufferCore>& buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    buffers_.push_back(buffer);
}

void Mixer::Detach(const BufferCore* buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    buffers_.erase(std::remove_if(buffers_.begin(), buffers_.end(),
                                  [buffer](const auto& b) { return b.get() == buffer; }),
                   buffers_.end());
}

void Mixer::LoseAll() {
    // MarkLost can wait for an Unlock, so it runs on a copy of the list; holding mutex_ here would
    // stall Attach and Detach.
    std::vector<std::shared_ptr<BufferCore>> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        all = buffers_;
    }
    for (const auto& b : all) b->MarkLost();
}

void Mixer::Mix(int16_t* out, int frames) {
    if (frames <= 0) return;
    std::lock_guard<std::mutex> mixLock(mixMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The copied pointers keep a buffer alive if it is detached during the mix, and mutex_ is
        // free again before MixInto can block.
        snapshot_ = buffers_;
    }
    accum_.assign(size_t(frames) * kOutputChannels, 0.0f);
    const float master = GainOf(master_.load());
    for (const auto& b : snapshot_) b->MixInto(accum_.data(), frames, master);
    // Drops the references at once, so a detached buffer does not linger until the next mix.
    snapshot_.clear();
    // With no output pointer the buffers have still advanced and the frames are still counted.
    if (out) {
        for (size_t i = 0; i < accum_.size(); ++i) {
            // Clamping waits until everything is summed: 30000 + 30000 - 40000 comes out as 20000,
            // where clamping on the way would have cut it.
            out[i] = int16_t(std::clamp(std::lround(accum_[i]), -32768L, 32767L));
        }
    }
    mixed_.fetch_add(uint64_t(frames));
}

}  // namespace dsound::detail
