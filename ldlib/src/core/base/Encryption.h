// Blowfish (64-bit blocks, 16 rounds) in ECB mode with whole-block padding, Base64, and the
// engine's cipher wrapper that keys Blowfish from a 12-character Base64 key text.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/str.h"

namespace VR50 {

class TBlowfish {
public:
    TBlowfish();

    // The published key schedule; key bytes are taken cyclically. An empty key is keyed as one
    // zero byte (the schedule needs at least one).
    void SetKey(const uint8_t* key, int length);
    void EncipherBlock(uint32_t& left, uint32_t& right) const;
    void DecipherBlock(uint32_t& left, uint32_t& right) const;

    // Appends n = 8 - length % 8 bytes of value n (1 to 8) and enciphers each 8-byte block on
    // its own; words are big-endian. The result's size is the out length.
    std::vector<uint8_t> EncodeBuffer(const uint8_t* data, int length) const;
    // Deciphers length rounded up to whole blocks (zero-filled) and strips the pad count held
    // in the last byte; a count that does not fit gives an empty result.
    std::vector<uint8_t> DecodeBuffer(const uint8_t* data, int length) const;

    uint32_t GetLastLength() const { return lastLength_; }
    void SetLastLength(uint32_t length) { lastLength_ = length; }

private:
    uint32_t F(uint32_t x) const;

    std::array<uint32_t, 18> p_;
    std::array<std::array<uint32_t, 256>, 4> s_;
    uint32_t lastLength_ = 0;
};

// Standard alphabet with '=' padding.
int Base64EncodedLength(int n);
// Writes Base64EncodedLength(n) characters (no NUL) and returns that count.
int Base64Encode(char* out, const uint8_t* data, int n);
int Base64DecodedLength(int n);
// Writes Base64DecodedLength(n) bytes: a text whose length is not a multiple of 4 is read as if
// padded with '='. Returns the count of real bytes (3 per group, less one per trailing '=', at
// most two). Characters outside the alphabet read as 0, without an error.
int Base64Decode(uint8_t* out, const char* text, int n);

// The engine's cipher. Buffers are padded to whole 8-byte blocks; the text form is Base64.
// Key text: 12 Base64 characters (9 key bytes), fitted with the fallback key from the setting
// "encryptionfallbackkey" unless the setting "encryption" is "morethan12".
class TEncryption {
public:
    explicit TEncryption(const str& keyText);
    TEncryption(const TEncryption&) = delete;
    TEncryption& operator=(const TEncryption&) = delete;
    ~TEncryption();

    // Enciphers; with asText the result is Base64 plus a NUL. When output is given and capacity
    // holds the result, copies it and returns 0; otherwise copies nothing and returns the size
    // needed.
    int Encrypt(const void* input, int length, void* output, int capacity, bool asText);
    // The inverse; with asText the input is Base64. Same size convention (a plain result of 0
    // bytes also answers 0).
    int Decrypt(const void* input, int length, void* output, int capacity, bool asText);
    // Size of the last result copied out.
    int GetLastLength() const { return static_cast<int>(cipher_->GetLastLength()); }

    // The text with its NUL, enciphered, as Base64; empty on failure.
    str EncryptText(const str& text);
    // Base64 text back to the plain text (up to its first NUL); empty on failure.
    str DecryptText(const str& text);

    // The key text the constructor keys with: keyText fitted to 12 characters, or unchanged
    // under "morethan12" when it holds key bytes.
    static str FitKeyText(const str& keyText);

    static constexpr const char* kFallbackKeySetting = "encryptionfallbackkey";

private:
    int HandOver(const std::vector<uint8_t>& result, void* output, int capacity);

    std::unique_ptr<TBlowfish> cipher_;
};

}  // namespace VR50
