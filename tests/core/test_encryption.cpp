/*
 * Tests the Blowfish cipher, the Base64 coding and the class that joins them into encryption of
 * buffers and texts. The order goes from the bottom up: single blocks against published vectors,
 * then padded buffers, then Base64, and last the keyed class, whose output is compared with the
 * same steps done by hand. The keyed class reads its fallback key and its key length rule from
 * global settings, so its tests share a fixture that sets these before each test and clears them
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/Encryption.h"
#include "core/base/str.h"
#include "core/files/Settings.h"

namespace {

using VR50::str;
using VR50::TBlowfish;
using VR50::TEncryption;

// Reads two digits at a time, so "F0E1" gives the bytes F0 and E1. The loop condition leaves out a
// single digit at the end, and std::stoul throws if a pair does not start with a hex digit.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Reads four bytes with the most significant first, so 01 23 45 67 becomes 0x01234567. Each byte
// is widened to 32 unsigned bits before the shift, as it would otherwise be promoted to int and a
// high byte shifted by 24 could reach the sign bit. The caller must make sure that at + 3 lies
// inside the vector.
uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 |
           uint32_t(b[at + 3]);
}

// Enciphers one block given as 16 hex digits and returns the result as upper-case hex, the form
// used in the tables. It also deciphers the result again, so every vector passed through here
// checks both directions.
std::string EncipherHex(const std::vector<uint8_t>& key, const std::string& plainHex) {
    TBlowfish bf;
    bf.SetKey(key.data(), int(key.size()));
    const std::vector<uint8_t> plain = FromHex(plainHex);
    uint32_t l = Word(plain, 0), r = Word(plain, 4);
    bf.EncipherBlock(l, r);
    // Sixteen digits and the terminating NUL. The width of eight keeps leading zeros, which a
    // cipher text such as 014933E0CDAFF6E4 needs to match.
    char out[17];
    std::snprintf(out, sizeof out, "%08X%08X", l, r);
    // DecipherBlock changes its arguments in place, so it works on copies of the two cipher words.
    uint32_t dl = l, dr = r;
    bf.DecipherBlock(dl, dr);
    EXPECT_EQ(dl, Word(plain, 0));
    EXPECT_EQ(dr, Word(plain, 4));
    return out;
}

// Published ECB vectors for Blowfish (8-byte keys).
TEST(Blowfish, PublishedVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
        {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
        {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
        {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
        {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
        {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
        {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
        {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
        {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(EncipherHex(FromHex(c.key), c.plain), c.cipher);
    }
}

// Published variable-key vectors: the first n bytes of one key, one plain block. They exercise
// the cyclic use of the key bytes in the key schedule.
TEST(Blowfish, PublishedVariableKeyVectors) {
    const std::vector<uint8_t> key = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    const char* expected[] = {
        "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
        "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
        "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
        "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
        "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
        "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
    };
    // The count starts at 1 because the table has no row for an empty key: expected[0] belongs to
    // the one-byte key F0, and expected[23] to all 24 bytes.
    for (size_t n = 1; n <= key.size(); ++n) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> prefix(key.begin(), key.begin() + long(n));
        EXPECT_EQ(EncipherHex(prefix, "FEDCBA9876543210"), expected[n - 1]);
    }
}

// One cipher object serves all the lengths, so the test also shows that EncodeBuffer and
// DecodeBuffer leave the key schedule usable for the next call.
TEST(Blowfish, BuffersArePaddedToWholeBlocksAndComeBack) {
    TBlowfish bf;
    const std::vector<uint8_t> key = FromHex("0123456789ABCDEF01");
    bf.SetKey(key.data(), int(key.size()));
    std::vector<uint8_t> data(40);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 1);

    // Lengths 0 to 17 include both sides of the block boundaries at 8 and 16.
    for (int length = 0; length <= 17; ++length) {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> enc = bf.EncodeBuffer(data.data(), length);
        // The pad is 1 to 8 bytes and never 0. Data that already fills its blocks gets a whole
        // extra block, since the decoder takes the pad count from the last byte and would
        // otherwise read it from the data.
        const int pad = 8 - length % 8;
        ASSERT_EQ(int(enc.size()), length + pad);  // 0 -> 8, 8 -> 16, 13 -> 16
        // The last block deciphers to the data's tail and pad bytes holding the pad count.
        uint32_t l = Word(enc, enc.size() - 8), r = Word(enc, enc.size() - 4);
        bf.DecipherBlock(l, r);
        // Words are read with the high byte first, so the low byte of r is the last byte of the
        // buffer.
        EXPECT_EQ(r & 0xFF, uint32_t(pad));
        const std::vector<uint8_t> dec = bf.DecodeBuffer(enc.data(), int(enc.size()));
        EXPECT_EQ(dec, std::vector<uint8_t>(data.begin(), data.begin() + length));
    }
}

// Each block is enciphered on its own, without chaining, so the repeated eight bytes give the same
// cipher block twice. The 16 bytes fill two blocks exactly and the padding adds a third, which
// makes 24.
TEST(Blowfish, EcbEnciphersEqualBlocksEqually) {
    TBlowfish bf;
    const uint8_t key[] = {1, 2, 3};
    bf.SetKey(key, 3);
    const std::vector<uint8_t> twice = {9, 8, 7, 6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    const std::vector<uint8_t> enc = bf.EncodeBuffer(twice.data(), int(twice.size()));
    ASSERT_EQ(enc.size(), 24u);
    EXPECT_TRUE(std::equal(enc.begin(), enc.begin() + 8, enc.begin() + 8));
}

// The pad count of foreign data can be any byte value, so the decoder has to limit it before it
// works out the plain length.
TEST(Blowfish, DecodingForeignDataNeverOverruns) {
    TBlowfish bf;
    const uint8_t key[] = {42};
    bf.SetKey(key, 1);
    EXPECT_TRUE(bf.DecodeBuffer(nullptr, 0).empty());
    // Whatever the last deciphered byte says, the plain length stays within 0..length.
    for (int seed = 0; seed < 64; ++seed) {
        // Eleven bytes are one whole block and three left over, a length that EncodeBuffer does
        // not produce. The seed changes the contents, and with them the last deciphered byte.
        std::vector<uint8_t> junk(11);
        for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(seed * 31 + i * 7);
        const std::vector<uint8_t> dec = bf.DecodeBuffer(junk.data(), int(junk.size()));
        EXPECT_LE(dec.size(), junk.size());
    }
}

TEST(Base64, StandardVectorsBothWays) {
    struct Case {
        const char* plain;
        const char* text;
    };
    const Case cases[] = {{"", ""},
                          {"f", "Zg=="},
                          {"fo", "Zm8="},
                          {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="},
                          {"fooba", "Zm9vYmE="},
                          {"foobar", "Zm9vYmFy"},
                          {"\xff\xfe\xfd", "//79"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        // strlen is enough here because none of the plain texts contains a zero byte.
        const int n = int(std::strlen(c.plain));
        const int len = VR50::Base64EncodedLength(n);
        ASSERT_EQ(len, int(std::strlen(c.text)));
        // The question mark is not in the Base64 alphabet, so a position the encoder skipped shows
        // up in the comparison. The string has exactly len characters, and the returned count
        // includes no terminator.
        std::string text(size_t(len), '?');
        EXPECT_EQ(VR50::Base64Encode(text.data(), reinterpret_cast<const uint8_t*>(c.plain), n),
                  len);
        EXPECT_EQ(text, c.text);

        // The decoded length is a buffer size and can exceed the number of plain bytes. For "Zg=="
        // the group has room for three bytes while the decoder returns 1.
        std::vector<uint8_t> back(size_t(VR50::Base64DecodedLength(len)));
        const int count = VR50::Base64Decode(back.data(), c.text, len);
        ASSERT_EQ(count, n);
        EXPECT_EQ(std::string(back.begin(), back.begin() + n), c.plain);
    }
}

// Six characters are completed with two '=' to make two groups of four. Two groups fill six bytes,
// of which only four are plain data, and that is the count returned.
TEST(Base64, ShortTextIsPaddedBeforeDecoding) {
    EXPECT_EQ(VR50::Base64DecodedLength(6), 6);
    // The fill value 0xEE tells bytes written as zero from bytes that were never touched.
    std::vector<uint8_t> out(6, 0xEE);
    EXPECT_EQ(VR50::Base64Decode(out.data(), "Zm9vYg", 6), 4);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "foob");
    EXPECT_EQ(out[4], 0);  // all six bytes are written
    EXPECT_EQ(out[5], 0);
    // Characters outside the alphabet are read, not rejected.
    std::vector<uint8_t> junk(3);
    EXPECT_EQ(VR50::Base64Decode(junk.data(), "!!!!", 4), 3);
}

// Key texts depend on two settings; each test sets both and leaves them cleared.
class EncryptionTest : public ::testing::Test {
protected:
    // Characters 4-6 equal characters 9-11, so "completed from the fallback key" and "suffix
    // replaced" describe the same result for short keys.
    static constexpr const char* kFallback = "ABCDxyzFGxyz";

    // Runs before each test body, so the settings are in place before a key text is fitted or a
    // TEncryption is built.
    void SetUp() override {
        VR50::SetSetting(TEncryption::kFallbackKeySetting, kFallback);
        VR50::SetSetting("encryption", "");
    }
    // The settings outlive the fixture object, so a value left here would reach whichever test
    // runs next. GoogleTest calls this after a failed assertion as well.
    void TearDown() override {
        VR50::SetSetting(TEncryption::kFallbackKeySetting, "");
        VR50::SetSetting("encryption", "");
    }
};

// A fitted key is twelve characters long and ends in the last three of the fallback key. "abcde"
// takes the first seven characters of the fallback, ABCDxyz, to reach twelve. A long key keeps its
// first nine characters and gets xyz after them, and so does a key of the right length with
// another ending.
TEST_F(EncryptionTest, KeyTextsAreFittedToTwelveCharacters) {
    struct Case {
        const char* key;
        const char* fitted;
    };
    const Case cases[] = {
        {"", "ABCDxyzFGxyz"},                    // empty: the fallback key
        {"abcde", "abcdeABCDxyz"},               // short: completed from the fallback key
        {"0123456789ABCDE", "012345678xyz"},     // long: cut, suffix replaced
        {"0123456789AB", "012345678xyz"},        // right length, wrong suffix
        {"Key123456xyz", "Key123456xyz"},        // already fitted
        {"caf\xc3\xa9Key1234", "ABCDxyzFGxyz"},  // not ASCII: the fallback key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_STREQ(TEncryption::FitKeyText(c.key).c_str(), c.fitted);
    }
}

TEST_F(EncryptionTest, TheCipherIsKeyedWithTheDecodedKeyText) {
    // Repeats by hand what TEncryption should do with a key text: fit it, decode it as Base64, key
    // a Blowfish with the bytes and encode a buffer. It returns whether TEncryption gives the same
    // cipher bytes, and checks the number of key bytes on the way.
    auto keyedLike = [](const char* keyText, int keyBytes) {
        const str fitted = TEncryption::FitKeyText(keyText);
        std::vector<uint8_t> key(size_t(VR50::Base64DecodedLength(fitted.ByteLength())));
        (void)VR50::Base64Decode(key.data(), fitted.c_str(), fitted.ByteLength());
        EXPECT_EQ(int(key.size()), keyBytes);
        TBlowfish bf;
        bf.SetKey(key.data(), int(key.size()));
        // The array also holds a NUL, but only the ten digits are passed on, and padding makes
        // them 16 bytes.
        const uint8_t data[] = "0123456789";
        const std::vector<uint8_t> expected = bf.EncodeBuffer(data, 10);

        TEncryption enc(keyText);
        std::vector<uint8_t> out(expected.size());
        EXPECT_EQ(enc.Encrypt(data, 10, out.data(), int(out.size()), false), 0);
        return out == expected;
    };
    // Twelve Base64 characters are three groups of four, which decode to nine key bytes.
    EXPECT_TRUE(keyedLike("Key123456xyz", 9));

    const char* kLong = "0123456789abcdef";
    // With this value a key text of more than twelve characters is kept whole, so the 16
    // characters give 12 key bytes. An empty key text still becomes the fallback key.
    VR50::SetSetting("encryption", "morethan12");
    EXPECT_STREQ(TEncryption::FitKeyText(kLong).c_str(), kLong);
    EXPECT_TRUE(keyedLike(kLong, 12));
    EXPECT_STREQ(TEncryption::FitKeyText("").c_str(), kFallback) << "no key bytes: fitted";
    // FitKeyText is static and follows the setting at each call, so the same long text is cut
    // again once the value is cleared.
    VR50::SetSetting("encryption", "");
    EXPECT_STREQ(TEncryption::FitKeyText(kLong).c_str(), "012345678xyz");
}

// Encrypt and Decrypt return 0 once the result has been copied, and otherwise the size the buffer
// must have. A caller can ask with a null buffer and size 0, allocate that much and call again.
TEST_F(EncryptionTest, SizeQueryThenCopy) {
    TEncryption enc("Key123456xyz");
    const char plain[] = "thirteen byte";  // 13 bytes: one pad block short of 16
    const int length = 13;

    EXPECT_EQ(enc.Encrypt(plain, length, nullptr, 0, false), 16);
    // One byte less than needed. The fill value 0xAA shows that not even part of the result is
    // copied.
    std::vector<uint8_t> small(15, 0xAA);
    EXPECT_EQ(enc.Encrypt(plain, length, small.data(), int(small.size()), false), 16);
    EXPECT_EQ(small, std::vector<uint8_t>(15, 0xAA)) << "nothing written when it does not fit";

    std::vector<uint8_t> bytes(16);
    ASSERT_EQ(enc.Encrypt(plain, length, bytes.data(), 16, false), 0);
    // Success is reported as 0, so the number of bytes written has to be read from GetLastLength.
    EXPECT_EQ(enc.GetLastLength(), 16);

    // Sixteen bytes need six Base64 groups, the last one padded, which makes 24 characters. In
    // text form the NUL counts towards both the required size and the last length.
    std::vector<char> text(size_t(enc.Encrypt(plain, length, nullptr, 0, true)));
    ASSERT_EQ(text.size(), 25u);  // Base64 of 16 bytes plus the NUL
    ASSERT_EQ(enc.Encrypt(plain, length, text.data(), int(text.size()), true), 0);
    EXPECT_EQ(text.back(), '\0');
    EXPECT_EQ(enc.GetLastLength(), 25);

    // The answer is the plain length with the padding already removed, 13 and not 16.
    EXPECT_EQ(enc.Decrypt(bytes.data(), 16, nullptr, 0, false), length);
    std::vector<char> back(static_cast<size_t>(length));
    ASSERT_EQ(enc.Decrypt(bytes.data(), 16, back.data(), length, false), 0);
    EXPECT_EQ(std::string(back.begin(), back.end()), "thirteen byte");
    // The length passed is 24, so the NUL that Encrypt added is not handed to the decoder.
    ASSERT_EQ(enc.Decrypt(text.data(), 24, back.data(), length, true), 0);
    EXPECT_EQ(std::string(back.begin(), back.end()), "thirteen byte");
}

// EncryptText enciphers the terminating NUL with the text. An empty text thus fills one block of
// eight bytes, which is 12 Base64 characters, and the 16-character text needs three blocks.
TEST_F(EncryptionTest, TextsRoundTripDeterministically) {
    TEncryption enc("Key123456xyz");
    const str empty = enc.EncryptText("");
    EXPECT_EQ(empty.ByteLength(), 12);  // one block: the NUL and seven pad bytes
    EXPECT_TRUE(enc.DecryptText(empty).IsEmpty());

    for (const char* text : {"a", "hello, world", "sixteen chars!!!", "caf\xc3\xa9 \xe2\x82\xac"}) {
        SCOPED_TRACE(text);
        const str cipher = enc.EncryptText(text);
        EXPECT_STREQ(enc.DecryptText(cipher).c_str(), text);
        EXPECT_EQ(enc.EncryptText(text), cipher) << "no initial vector: same input, same output";
        // This key has twelve characters and the expected ending, so fitting leaves it alone and
        // the two keys really differ.
        EXPECT_NE(TEncryption("Other0000xyz").EncryptText(text), cipher);
    }
}

TEST_F(EncryptionTest, ForeignInputDecodesWithoutOverrun) {
    TEncryption enc("Key123456xyz");
    EXPECT_TRUE(enc.DecryptText("").IsEmpty());
    // Empty input needs no bytes, so the required size and the success value are both 0 here.
    EXPECT_EQ(enc.Decrypt("", 0, nullptr, 0, true), 0);
    // Not made by EncryptText: no NUL need be there, and the result stays within the input.
    for (const char* junk : {"AAAAAAAAAAA=", "////////////", "not base64 at all!!"}) {
        SCOPED_TRACE(junk);
        EXPECT_LE(enc.DecryptText(junk).ByteLength(), int(std::strlen(junk)));
    }
}

}  // namespace
