// The engine's pseudo-random generator: MT19937 (32-bit) with its standard single-word and
// array initialisations, so that a given seed repeats the reference sequence exactly (replays
// depend on it). A plain value: copying one generator over another resets it. Not locked; each
// instance belongs to one thread.
#pragma once

#include <cstdint>

#include "core/base/str.h"

namespace VR50 {

class TRandom {
public:
    static constexpr int kStateSize = 624;

    // Seeds by array with the engine's fixed default key.
    TRandom();

    // init_genrand; the next Next() regenerates the state.
    void Seed(uint32_t seed);
    // init_by_array. A null key or a count below 1 is read as the single word 0.
    void SeedArray(const uint32_t* key, int count);

    // genrand_int32.
    uint32_t Next();
    // genrand_res53: a double in [0, 1) with 53-bit resolution (two draws).
    double NextDouble();
    // A float in [0, 1) from one draw.
    float NextFloat();
    // min + trunc(NextDouble() * (max - min + 1)): min to max inclusive. The bounds are not
    // reordered: with max below min the result lies in (max + 1 .. min].
    int RandomRange(int min, int max);

    // The float NextFloat makes of a 32-bit draw. The factor sits just below 2^-32 so that
    // 0xFFFFFFFF still rounds to the largest float below 1.
    static float UnitFloat(uint32_t value);

private:
    void Regenerate();

    uint32_t state_[kStateSize];
    int32_t index_ = kStateSize + 1;
};

// Fills four words with a new random (version 4) GUID in the Windows memory order: Data1;
// Data2 and Data3 as one word; Data4 bytes 0-3; Data4 bytes 4-7.
void CreateGuid(uint32_t words[4]);

// A new GUID as 32 lower-case hexadecimal digits, its four words in order; it identifies
// locally saved records.
str GuidToText();

}  // namespace VR50
