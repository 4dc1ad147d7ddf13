/*
 * Turns a 624-word state into pseudo-random numbers, and separately builds GUIDs whose bytes do
 * not come from that state, so making a GUID never shifts a seeded sequence. Seeding fills the
 * state and sets index_ to its end, which makes the first Next() rebuild the whole block before
 * handing out a word. The instance draws all go through Next(): NextDouble and RandomRange use up
 * two words, NextFloat one. Swapping one kind of draw for another therefore changes what later
 * calls return for the same seed.
 */
#include "core/base/Random.h"

#include "core/base/TypedFormat.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace VR50 {

namespace {

constexpr int kN = TRandom::kStateSize;
constexpr int kM = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;

// Changing a word here changes the sequence of each default-constructed generator that is not
// seeded again.
constexpr uint32_t kDefaultKey[4] = {0xD4C4CF4Bu, 0x3E2019A7u, 0xE6489797u, 0x5746FCB5u};

// Fills the buffer from the kernel's generator; on a kernel without getrandom falls back to a
// clock and counter mix, which is still unique enough for identifiers.
void FillRandomBytes(unsigned char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        // A call may deliver fewer bytes than asked, so the loop requests the rest. Bytes already
        // received are kept; the fallback below fills only the tail.
        const ssize_t got = getrandom(out + done, size - done, 0);
        if (got > 0) {
            done += size_t(got);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        break;
    }
    if (done == size) return;
    // Separates calls that read the same clock value, including calls from different threads.
    static std::atomic<uint64_t> counter{0};
    uint64_t x = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    for (size_t i = done; i < size; ++i) {
        // splitmix64 step
        x += 0x9E3779B97F4A7C15ull;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        out[i] = static_cast<unsigned char>(z ^ (z >> 31));
    }
}

}  // namespace

TRandom::TRandom() {
    SeedArray(kDefaultKey, 4);
}

void TRandom::Seed(uint32_t seed) {
    state_[0] = seed;
    for (int i = 1; i < kN; ++i) {
        state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + uint32_t(i);
    }
    index_ = kN;
}

void TRandom::SeedArray(const uint32_t* key, int count) {
    static constexpr uint32_t kZeroKey[1] = {0};
    if (key == nullptr || count < 1) {
        key = kZeroKey;
        count = 1;
    }
    Seed(19650218u);
    int i = 1;
    int j = 0;
    // With the 4-word default key this runs 624 times: i goes from 1 to 623, wraps to 1 and ends
    // at 2, where the next loop picks it up. A key longer than the state gets one step for each
    // word.
    for (int k = kN > count ? kN : count; k > 0; --k) {
        state_[i] = (state_[i] ^ ((state_[i - 1] ^ (state_[i - 1] >> 30)) * 1664525u)) + key[j] +
                    uint32_t(j);
        ++i;
        ++j;
        if (i >= kN) {
            state_[0] = state_[kN - 1];
            i = 1;
        }
        if (j >= count) j = 0;
    }
    for (int k = kN - 1; k > 0; --k) {
        state_[i] =
            (state_[i] ^ ((state_[i - 1] ^ (state_[i - 1] >> 30)) * 1566083941u)) - uint32_t(i);
        ++i;
        if (i >= kN) {
            state_[0] = state_[kN - 1];
            i = 1;
        }
    }
    state_[0] = 0x80000000u;  // makes sure the initial state is not all zero
    index_ = kN;
}

void TRandom::Regenerate() {
    static constexpr uint32_t kMag01[2] = {0u, kMatrixA};
    int kk = 0;
    for (; kk < kN - kM; ++kk) {
        const uint32_t y = (state_[kk] & kUpperMask) | (state_[kk + 1] & kLowerMask);
        state_[kk] = state_[kk + kM] ^ (y >> 1) ^ kMag01[y & 1u];
    }
    // From word 227 on, the partner lies 227 words back and was already rewritten in this pass.
    // The words must therefore be updated in place and in ascending order.
    for (; kk < kN - 1; ++kk) {
        const uint32_t y = (state_[kk] & kUpperMask) | (state_[kk + 1] & kLowerMask);
        state_[kk] = state_[kk + (kM - kN)] ^ (y >> 1) ^ kMag01[y & 1u];
    }
    const uint32_t y = (state_[kN - 1] & kUpperMask) | (state_[0] & kLowerMask);
    state_[kN - 1] = state_[kM - 1] ^ (y >> 1) ^ kMag01[y & 1u];
    index_ = 0;
}

uint32_t TRandom::Next() {
    if (index_ >= kN) Regenerate();
    uint32_t y = state_[index_++];
    // Tempering changes only the returned copy; Regenerate needs the raw state word.
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

double TRandom::NextDouble() {
    // 27 high bits from the first draw and 26 from the second make a 53-bit integer, which is
    // divided by 2^53.
    const uint32_t a = Next() >> 5;
    const uint32_t b = Next() >> 6;
    return (a * 67108864.0 + b) / 9007199254740992.0;
}

float TRandom::UnitFloat(uint32_t value) {
    return static_cast<float>(double(value) * 2.3283063671497593e-10);
}

float TRandom::NextFloat() {
    return UnitFloat(Next());
}

int TRandom::RandomRange(int min, int max) {
    // The span in double and the sum in 64 bits: the full int range must not overflow.
    const double span = double(max) - double(min) + 1.0;
    // For 1 to 6 the span is 6, so a draw of 0.5 gives 1 + 3 = 4.
    return int(int64_t(min) + int64_t(NextDouble() * span));
}

void CreateGuid(uint32_t words[4]) {
    unsigned char bytes[16];
    FillRandomBytes(bytes, sizeof bytes);
    bytes[7] = static_cast<unsigned char>((bytes[7] & 0x0F) | 0x40);  // Data3 high byte: version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // Data4[0]: RFC variant
    for (int w = 0; w < 4; ++w) {
        // The first byte is the lowest, so bytes[7] tops words[1] and the ninth digit of
        // GuidToText is 4.
        words[w] = uint32_t(bytes[w * 4]) | uint32_t(bytes[w * 4 + 1]) << 8 |
                   uint32_t(bytes[w * 4 + 2]) << 16 | uint32_t(bytes[w * 4 + 3]) << 24;
    }
}

str GuidToText() {
    uint32_t words[4];
    CreateGuid(words);
    return TypedFormat(str("%08x%08x%08x%08x"), words[0], words[1], words[2], words[3]);
}

}  // namespace VR50
