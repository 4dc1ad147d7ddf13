// 64-bit FNV-1a: a short, stable hash of bytes for names and check codes; not a cryptographic hash.
#pragma once

#include <cstdint>
#include <string_view>

namespace VR50 {

constexpr std::uint64_t kFnv1aBasis = 0xcbf29ce484222325ull;

// Continues a hash over more bytes; start from kFnv1aBasis.
inline std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t hash = kFnv1aBasis) {
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

}  // namespace VR50
