#pragma once

// The engine's text type: UTF-8 behind one pointer to a shared, reference-counted record.
//
// - A copy shares the record and costs one interlocked increment; every editing operation first
//   gives its text a private record when the record is shared (copy-on-write).
// - Lengths, indexes and search results count code points; a negative index counts from the end.
//   Searches answer -1 when nothing is found. c_str() gives the bytes for C interfaces.
// - The default text is a null record pointer; a record may also hold an empty text. Every test
//   for emptiness accepts both.
// - A text holds at most kMaxBytes bytes. Every way a text is made or grows (construction,
//   append, insert, replace, concatenation, formatting) gets its record through one check,
//   which throws TStrTooLong past the limit: the counts are 32-bit, and no real text comes near
//   the limit, so a text that would pass it is a fault of what made it (input multiplied
//   without a bound).
// - A record that grows takes at least half again its capacity, so a text built a character at
//   a time costs linear time, not one copy per character.
//
// Threads: texts sharing a record may be copied and destroyed on any thread. One str object is
// not safe to use from two threads at once, even for reading: a read that walks by index may
// swap in a private copy of a record that another thread made.

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace VR50 {

// The shared buffer. The byte block follows the record in the same allocation.
struct TStringData {
    char* bytes;                           // NUL-terminated UTF-8, capacity bytes
    std::atomic<std::int32_t> references;  // texts sharing this record
    std::atomic<std::int32_t> charCount;   // code points, -1 = not counted yet
    std::atomic<std::int32_t> byteCount;   // bytes before the NUL, -1 = not counted yet
    std::uint32_t capacity;
    // Walk cursor: a code-point index whose byte offset is known, packed as
    // (index << 32 | offset) so that a reader never sees one half of another thread's update.
    std::atomic<std::uint64_t> cursor;
    std::int32_t ownerThread;  // engine thread number of the thread that made the record
    // Whether some sequence's lead byte does not match the continuation bytes after it (a stray
    // continuation byte, a cut sequence). Exact whenever charCount is set, possibly true
    // otherwise. A backward walk by continuation bytes would split such text differently from
    // the forward count, so it is then walked forward only.
    std::atomic<bool> irregular;
};

// Thrown by a text operation whose result would hold more than str::kMaxBytes bytes; the text
// it was asked of keeps what it held before that step (a Replace of every occurrence keeps the
// replacements made before the one that would pass).
class TStrTooLong : public std::length_error {
public:
    using std::length_error::length_error;
};

class str {
public:
    // The most bytes a text holds (its record's block is one more, for the NUL): 256 MiB.
    static constexpr std::uint32_t kMaxBytes = (std::uint32_t(1) << 28) - 1;

    // Option word of searches: 1 ignore case (code points below 128), 2 all occurrences
    // (Replace), 4 backward, 8 answer the index after the match, 16 try the start only.
    struct TFindFlags {
        std::uint32_t value;
        TFindFlags(int a = 0, int b = 0, int c = 0, int d = 0, int e = 0)  // NOLINT: implicit
            : value(std::uint32_t(a | b | c | d | e)) {}
        bool Has(std::uint32_t bit) const { return (value & bit) != 0; }
    };
    static constexpr int kIgnoreCase = 1;
    static constexpr int kAll = 2;
    static constexpr int kBackward = 4;
    static constexpr int kAfterMatch = 8;
    static constexpr int kAnchored = 16;
    // Start position meaning "the default": 0 forward, the last character backward.
    static constexpr int kDefaultStart = -100000000;

    str() noexcept : data_(nullptr) {}
    str(const char* text);  // NOLINT: implicit, texts are written as literals everywhere
    str(const char* bytes, int count);
    // One code point, UTF-8 encoded; a code point that cannot be encoded gives the empty text.
    explicit str(unsigned int codepoint);
    explicit str(std::string_view bytes);
    str(const str& other) noexcept;
    str(str&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
    ~str();

    str& operator=(const str& other) noexcept;
    str& operator=(str&& other) noexcept;
    str& operator=(const char* text);
    void Assign(const char* bytes, int count);

    // Never null; the empty text gives a static empty C string.
    const char* c_str() const;
    std::string_view View() const { return std::string_view(c_str(), size_t(ByteLength())); }
    int ByteLength() const;
    int Length() const;
    // The code point at an index, 0 at or past the end; a negative index counts from the end.
    unsigned int CharAt(int index) const;
    bool IsEmpty() const { return data_ == nullptr || data_->bytes == nullptr || !data_->bytes[0]; }
    bool IsNotEmpty() const { return !IsEmpty(); }
    bool IsAscii() const;
    // The shared record, null for the default text (for diagnostics and tests).
    const TStringData* GetData() const { return data_; }

    // -1, 0 or 1. Only kIgnoreCase counts. A locale library's collation decides when present.
    std::int8_t Compare(const str& other, TFindFlags flags = 0) const;
    friend bool operator==(const str& a, const str& b);
    friend bool operator==(const str& a, const char* b);
    friend bool operator==(const char* a, const str& b) { return b == a; }
    friend bool operator!=(const str& a, const str& b) { return !(a == b); }
    friend bool operator!=(const str& a, const char* b) { return !(a == b); }
    friend bool operator!=(const char* a, const str& b) { return !(b == a); }
    // The ordering of every map keyed by text.
    friend bool operator<(const str& a, const str& b) { return a.Compare(b) < 0; }

    // Editing, in place (copy-on-write first).
    str& operator+=(const str& other);
    str& operator+=(const char* text);
    str& operator+=(unsigned int codepoint);  // code point 0 appends nothing
    void Append(const char* bytes, int count);
    // The checked append for text made from outside (files, saves, scripts): appends the bytes
    // (up to an embedded NUL) only when the text then holds at most `most` bytes, never more
    // than kMaxBytes; false, with the text as it was, otherwise. It never throws TStrTooLong, so
    // a join of handed pieces refuses and tells instead of ending the program.
    [[nodiscard]] bool AppendWithin(std::string_view bytes, std::uint32_t most = kMaxBytes);
    str operator+(const str& other) const;
    str operator+(const char* text) const;
    str operator+(unsigned int codepoint) const;
    friend str operator+(const char* a, const str& b);
    // Inserts before the code point at the (normalised) index; at or past the end appends.
    void Insert(int index, const str& text);
    // Removes count code points from start (negative start: length added once, then clamped
    // at 0; negative count: to the end).
    void Erase(int start, int count = -1);
    // Lower-cases bytes below 128.
    void ToLower();
    // Replaces occurrences of from by to, searching as Find does; kAll replaces every one.
    // An empty from with kAll replaces nothing (it would match again at every next start).
    void Replace(const str& from, const str& to, TFindFlags flags = 0, int start = kDefaultStart);

    // Searches answer a code-point index or -1.
    int FindChar(unsigned int codepoint, TFindFlags flags = 0, int start = kDefaultStart) const;
    int Find(const str& needle, TFindFlags flags = 0, int start = kDefaultStart) const;
    int FindFirstOf(const str& set, int start = kDefaultStart) const;
    int FindFirstNotOf(const str& set, int start = kDefaultStart) const;

    // count -1 means up to the end; the range is clipped to the text.
    str Substr(int start, int count = -1) const;
    int ToInt(int index = 0) const;
    // strtoul, so that 32-bit colours written in base 16 keep their top bit.
    unsigned long ToLong(int index = 0, int base = 10) const;
    float ToFloat(int index = 0) const;

    static str Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static str FormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
    // Sets the text to TypedFormat(format, args...); defined in "core/base/TypedFormat.h", which
    // callers include.
    template <class... A>
    void SetTypedFormat(const str& format, const A&... args);

private:
    explicit str(TStringData* data) noexcept : data_(data) {}
    // Gives this text a private record of at least minCapacity bytes (copy-on-write / growth).
    void MakePrivate(std::uint64_t minCapacity);
    // Before a walk that moves the cursor: a record shared with a text of another thread is
    // replaced by a private copy, so only the owner thread walks a shared record.
    void PrepareWalk() const;
    int ByteOffsetOf(int index) const;  // index in [0, Length()]
    int NormaliseIndex(int index) const;
    // reserve: the bytes a growth makes room for, when more than count + 1.
    void AppendBytes(const char* bytes, int count, int chars, int reserve = 0);

    // mutable: reading operations may swap in a private copy and move the cursor.
    mutable TStringData* data_;
};

// A copy of text with every "%%" turned into "%".
str UnescapePercent(const str& text);

// Code-point classification (ASCII rules; U+FEFF also counts as space).
bool IsSpaceChar(unsigned int codepoint);
bool IsDigitChar(unsigned int codepoint);
// tolower below 128; 0 from 128 up.
unsigned int ToLowerChar(unsigned int codepoint);

// UTF-8 helpers used by the text type. DecodeUtf8 answers the code point at p (0 for NUL and
// malformed sequences) and stores the sequence's byte length in *length (0 at the NUL).
unsigned int DecodeUtf8(const char* p, int* length);
// Writes at most 4 bytes; returns how many (0 for U+FFFE, U+FEFF, U+FFFF and >= 0x110000).
int EncodeUtf8(unsigned int codepoint, char* out);

}  // namespace VR50

namespace std {
template <>
struct hash<VR50::str> {
    size_t operator()(const VR50::str& s) const noexcept {
        return std::hash<std::string_view>()(s.View());
    }
};
}  // namespace std
