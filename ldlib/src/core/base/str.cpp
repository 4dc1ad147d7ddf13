/*
 * Implements a reference-counted, copy-on-write UTF-8 text that callers index by code point.
 * Copies share one heap record holding the bytes, lazily measured byte and character counts, and a
 * cursor pairing a code-point index with its byte offset. Reads turn an index into an offset by
 * walking from that cursor, and searches leave it at their match. Edits first obtain a record no
 * other text shares, then change the bytes, and finally bring the counts, the irregular flag and
 * the cursor back into agreement with them. A null record stands for an empty text.
 */
#include "core/base/str.h"

#include "core/base/Thread.h"
#include "core/files/StringTable.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace VR50 {

namespace {

// Enough for the cached counts, the flag and the cursor, which need only be read and written
// whole. Dropping a reference and testing for a sole owner use stronger orders, because a free or
// a write in place depends on them.
constexpr std::memory_order kRelaxed = std::memory_order_relaxed;
constexpr std::uint32_t kMinCapacity = 16;
// A capacity includes the terminating NUL, hence one more than the longest text.
constexpr std::uint64_t kMaxCapacity = std::uint64_t(str::kMaxBytes) + 1;

// Stands in for the bytes of a null record, so c_str() has a terminated text to return without
// allocating one.
const char kEmptyText[1] = {0};

// Index and offset share one 64-bit word so that a single atomic load or store moves them
// together; held apart, a reader could pair the index of one walk with the offset of another.
// Index 3 at offset 5 packs to 0x0000000300000005.
inline std::uint64_t PackCursor(int index, int offset) {
    return (std::uint64_t(std::uint32_t(index)) << 32) | std::uint32_t(offset);
}
inline int CursorIndex(std::uint64_t c) {
    return int(std::uint32_t(c >> 32));
}
inline int CursorOffset(std::uint64_t c) {
    return int(std::uint32_t(c));
}

// Sequence length by lead byte: NUL 0, below 0xC0 one byte (stray continuation bytes included),
// then two, three, and four for every lead from 0xF0 up.
inline int SequenceLength(unsigned char b) {
    if (b == 0) return 0;
    if (b < 0xC0) return 1;
    if (b < 0xE0) return 2;
    if (b < 0xF0) return 3;
    return 4;
}

inline bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Steps over one code point by the lead-byte rule, never past the NUL. Notes sequences that a
// backward walk by continuation bytes would split differently.
inline const char* NextUnit(const char* p, bool* irregular) {
    const unsigned char b = static_cast<unsigned char>(*p);
    // The NUL is not stepped over, so repeated calls at the end of a text stay there.
    if (b < 0x80) return b ? p + 1 : p;
    if (b < 0xC0) {
        *irregular = true;
        return p + 1;
    }
    const int len = SequenceLength(b);
    ++p;
    // The lead byte alone decides the length: 0xE2 followed by 'A' and 'B' is one unit of three
    // bytes, though a backward walk would stop at 'B'. A NUL inside the sequence ends it early,
    // which keeps the walk within the text.
    for (int k = 1; k < len; ++k, ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == 0) {
            *irregular = true;
            return p;
        }
        if (!IsContinuation(c)) *irregular = true;
    }
    return p;
}

// Walks forward over n code points; *walked receives how many were passed before the NUL.
inline const char* WalkForward(const char* p, int n, int* walked, bool* irregular) {
    int i = 0;
    // The inner loop subtracts in unsigned arithmetic: the NUL wraps to the largest value, so one
    // comparison stops at both the NUL and bytes from 0x80 up. Those bytes then take the slower
    // step below.
    while (i < n && *p) {
        // ASCII runs are the common case.
        while (i < n && static_cast<unsigned char>(*p) - 1u < 0x7Fu) {
            ++p;
            ++i;
        }
        if (i < n && *p) {
            p = NextUnit(p, irregular);
            ++i;
        }
    }
    *walked = i;
    return p;
}

// Sets the flag when a sequence is irregular but does not clear it, so the caller has to start it
// at false.
int CountChars(const char* p, bool* irregular) {
    int n = 0;
    while (*p) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
        } else {
            p = NextUnit(p, irregular);
        }
        ++n;
    }
    return n;
}

// Touches only A to Z. Bytes of multi-byte sequences lie at 0x80 and above, so folding byte by
// byte cannot damage them or change a length.
inline unsigned char FoldAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// The one way a record's block is allocated or grown (old null: a new block), so that no text
// passes the limit: the counts are 32-bit, and past them a write would leave its block.
// Capacities are asked for in 64 bits, so a size that wrapped cannot slip under the limit.
TStringData* AllocateRecord(TStringData* old, std::uint64_t capacity) {
    if (capacity > kMaxCapacity) {
        throw TStrTooLong("a text of " + std::to_string(capacity - 1) +
                          " bytes refused: a text holds at most " + std::to_string(str::kMaxBytes) +
                          " bytes");
    }
    // Header and text live in one block, with the bytes directly behind the header, so one free
    // releases both.
    const size_t size = sizeof(TStringData) + size_t(std::max<std::uint64_t>(capacity, 1));
    void* mem = old ? std::realloc(static_cast<void*>(old), size) : std::malloc(size);
    // A failed realloc leaves the old block as it was. Since callers replace their pointer only
    // after a return, the text survives the exception unchanged.
    if (!mem) throw std::bad_alloc();
    auto* d = static_cast<TStringData*>(mem);
    // The block may have moved, so the pointer into it is set again on growth too.
    d->bytes = reinterpret_cast<char*>(d + 1);
    d->capacity = std::uint32_t(std::max<std::uint64_t>(capacity, 1));
    return d;
}

// The capacity a record that had `had` bytes takes to hold `need`: at least half again as much
// (within the limit), so that appends one at a time cost amortised constant time each.
std::uint64_t GrownCapacity(std::uint64_t had, std::uint64_t need) {
    // A record of 100 bytes that needs 101 grows to 150; one of 16 that needs 400 gets 400. Only
    // the growth is capped here: a need above the limit passes through for AllocateRecord to
    // refuse.
    const std::uint64_t grown = std::min(had + had / 2, kMaxCapacity);
    return std::max({need, grown, std::uint64_t(kMinCapacity)});
}

// Gives a record with one reference, which belongs to the caller, and an empty terminated text.
// Counts of -1 mean not measured yet; they are filled in by the caller or on first use. The
// members are built with placement new because malloc returns raw memory.
TStringData* NewRecord(std::uint64_t capacity) {
    auto* d = AllocateRecord(nullptr, capacity);
    new (&d->references) std::atomic<std::int32_t>(1);
    new (&d->charCount) std::atomic<std::int32_t>(-1);
    new (&d->byteCount) std::atomic<std::int32_t>(-1);
    new (&d->cursor) std::atomic<std::uint64_t>(0);
    d->ownerThread = GetThreadNumber();
    new (&d->irregular) std::atomic<bool>(false);
    d->bytes[0] = 0;
    return d;
}

inline void ReleaseRecord(TStringData* d) {
    // The last owner must see what the others did before it frees the block, which acquire-release
    // order on the count ensures. The memory came from malloc, so it is destroyed and freed by
    // hand instead of deleted.
    if (d && d->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        d->~TStringData();
        std::free(d);
    }
}

// Growth of a record no other text shares, through realloc, which often extends the block in
// place instead of copying the text. The record's members are lock-free words, so moving them
// with the block is sound here.
TStringData* GrowRecord(TStringData* d, std::uint64_t capacity) {
    static_assert(std::atomic<std::int32_t>::is_always_lock_free &&
                  std::atomic<std::uint64_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free);
    // The old pointer is dead once this succeeds, so the caller has to store the returned one.
    // Counts, flag and reference count travel with the block.
    d = AllocateRecord(d, capacity);
    d->cursor.store(0, kRelaxed);  // a grown record starts with a fresh cursor
    d->ownerThread = GetThreadNumber();
    return d;
}

// A record holding count bytes (stopping at an embedded NUL, so that the counts match).
TStringData* RecordFromBytes(const char* bytes, size_t length, std::uint32_t minCapacity) {
    // Everything behind a NUL is dropped, because later measuring uses strlen and would disagree
    // with a longer stored count.
    const char* nul = static_cast<const char*>(std::memchr(bytes, 0, length));
    if (nul) length = size_t(nul - bytes);
    TStringData* d = NewRecord(std::max(std::uint64_t(length) + 1, std::uint64_t(minCapacity)));
    const int count = int(length);  // within the limit once the record is made
    std::memcpy(d->bytes, bytes, size_t(count));
    d->bytes[count] = 0;
    d->byteCount.store(count, kRelaxed);
    // With at most one byte the character count equals the byte count and needs no walk. Longer
    // texts keep -1 until someone asks for their length.
    if (count <= 1) {
        // A lone byte from 0x80 up is a stray or cut sequence.
        d->charCount.store(count, kRelaxed);
        d->irregular.store(count == 1 && static_cast<unsigned char>(bytes[0]) >= 0x80, kRelaxed);
    }
    return d;
}

int RecordByteCount(TStringData* d) {
    int n = d->byteCount.load(kRelaxed);
    // A record filled through its bytes alone, as FormatV does, arrives here unmeasured; the
    // result is cached for the next call.
    if (n < 0) {
        n = int(std::strlen(d->bytes));
        d->byteCount.store(n, kRelaxed);
    }
    return n;
}

int RecordCharCount(TStringData* d) {
    int n = d->charCount.load(kRelaxed);
    if (n < 0) {
        bool irregular = false;
        n = CountChars(d->bytes, &irregular);
        // The flag is exact whenever the character count is set (see TStringData).
        d->irregular.store(irregular, kRelaxed);
        d->charCount.store(n, kRelaxed);
    }
    return n;
}

// Equal counts mean that each code point takes one byte, so index and offset are the same number.
// The test for c >= 0 is needed because two unmeasured counts are both -1 and would look equal.
inline bool IsUniformRecord(TStringData* d) {
    const int c = d->charCount.load(kRelaxed);
    return c >= 0 && c == d->byteCount.load(kRelaxed);
}

// Byte offset of a code-point index (0..length), walking from the record's cursor.
int RecordOffset(TStringData* d, int index) {
    // Takes the shortest walk it can. With the cursor at 100, index 120 goes 20 forward and index
    // 60 goes 40 back, while index 30 restarts and goes 30 from the beginning. Going back also
    // requires a measured record without irregular sequences, since otherwise it could land on
    // other boundaries. An index past the end yields the offset of the NUL.
    if (index <= 0) return 0;
    if (IsUniformRecord(d)) return std::min(index, d->byteCount.load(kRelaxed));
    const std::uint64_t cur = d->cursor.load(kRelaxed);
    const int ci = CursorIndex(cur);
    const int cb = CursorOffset(cur);
    const char* base = d->bytes;
    bool irregular = false;
    int walked = 0;
    int offset;
    int reached;
    if (index >= ci) {
        offset = int(WalkForward(base + cb, index - ci, &walked, &irregular) - base);
        reached = ci + walked;
    } else if (index > ci / 2 && d->charCount.load(kRelaxed) >= 0 && !d->irregular.load(kRelaxed)) {
        const char* p = base + cb;
        for (int i = ci; i > index; --i) {
            do {
                --p;
            } while (p > base && IsContinuation(static_cast<unsigned char>(*p)));
        }
        offset = int(p - base);
        reached = index;
    } else {
        offset = int(WalkForward(base, index, &walked, &irregular) - base);
        reached = walked;
    }
    if (irregular) d->irregular.store(true, kRelaxed);
    // Stores the index actually reached, not the one asked for, so a request past the end cannot
    // leave a cursor whose two halves disagree.
    d->cursor.store(PackCursor(reached, offset), kRelaxed);
    return offset;
}

// Collation by the optional locale library, looked up on the first comparison of the run.
// A comparison made while the lookup runs (on its own thread or another) uses byte order.
std::atomic<int> gCollationState{0};  // 0 not looked up, 1 looking up, 2 done
// Written once, before the state becomes 2, and read by others only after they have seen that 2.
TDllCollateHandler* gCollation = nullptr;

const TDllCollateHandler* Collation() {
    // Acquire pairs with the release store below, so a thread that sees state 2 also sees the
    // finished pointer.
    int state = gCollationState.load(std::memory_order_acquire);
    if (state == 2) return gCollation;
    // The exchange lets one thread through to do the lookup. Others, and a comparison nested in
    // the lookup itself, fall out with null instead of waiting, which avoids a deadlock.
    if (state == 0 && gCollationState.compare_exchange_strong(state, 1)) {
        // Lives until the process ends; comparisons may still run during static destruction.
        gCollation = TDllCollateHandler::Create().release();
        gCollationState.store(2, std::memory_order_release);
        return gCollation;
    }
    return nullptr;
}

// Results are reduced to -1, 0 or 1 on each path, because str::Compare narrows them to eight bits,
// where a raw 256 would turn into 0. The bytes are compared as unsigned, so ASCII sorts before
// multi-byte sequences.
int CompareBytes(const char* a, const char* b, bool ignoreCase) {
    if (const TDllCollateHandler* c = Collation()) {
        const int r = c->Compare(a, b);
        return (r > 0) - (r < 0);
    }
    if (ignoreCase) {
        const auto* x = reinterpret_cast<const unsigned char*>(a);
        const auto* y = reinterpret_cast<const unsigned char*>(b);
        for (;; ++x, ++y) {
            const int d = int(FoldAscii(*x)) - int(FoldAscii(*y));
            if (d) return d < 0 ? -1 : 1;
            if (!*x) return 0;
        }
    }
    const int r = std::strcmp(a, b);
    return (r > 0) - (r < 0);
}

// Resolves a search start against a text of length len.
int ResolveStart(int start, int len, bool backward) {
    // For a length of 5, a start of -2 becomes 3 and -9 becomes 0. A start of 5 or more finds
    // nothing going forward (-1) but begins at 4 going backward. The default is tested first,
    // before negative values are counted from the end. An empty text gives -1 in both directions.
    if (start == str::kDefaultStart) {
        start = backward ? len - 1 : 0;
    } else {
        if (start < 0) start = std::max(start + len, 0);
        start = std::min(start, len);
    }
    if (start >= len) return backward ? len - 1 : -1;
    return start;
}

// Steps a (index, offset) position one code point back.
inline void StepBack(TStringData* d, bool canWalkBack, int* index, int* offset) {
    // The index must be above 0. The quick way steps over continuation bytes to the previous lead
    // byte; an irregular record looks the offset up again, which may mean walking from the
    // beginning for each step.
    if (canWalkBack) {
        const char* base = d->bytes;
        const char* p = base + *offset;
        do {
            --p;
        } while (p > base && IsContinuation(static_cast<unsigned char>(*p)));
        *offset = int(p - base);
    } else {
        *offset = RecordOffset(d, *index - 1);
    }
    --*index;
}

// The irregular flag says something only once the characters have been counted, so an unmeasured
// record does not qualify.
inline bool CanWalkBack(TStringData* d) {
    return d->charCount.load(kRelaxed) >= 0 && !d->irregular.load(kRelaxed);
}

// Text search on a record. needle is already lower-cased when ignoring case. Answers the match's
// index (without the after-match offset) and its byte offset, or -1.
int SearchRecord(TStringData* d, const char* needle, int needleBytes, int needleChars,
                 std::uint32_t flags, int start, int* matchOffset) {
    // Counting first also settles the irregular flag, on which the backward branch relies. An
    // empty needle matches right at the resolved start.
    const int len = RecordCharCount(d);
    const bool backward = (flags & str::kBackward) != 0;
    const bool anchored = (flags & str::kAnchored) != 0;
    const bool ignoreCase = (flags & str::kIgnoreCase) != 0;
    int i = ResolveStart(start, len, backward);
    if (i < 0) return -1;
    const int byteCount = RecordByteCount(d);
    const char* base = d->bytes;
    auto matches = [&](int off) {
        // Keeps the comparison from reading past the end of the text. Below, only the text is
        // folded, since the needle arrives in lower case.
        if (byteCount - off < needleBytes) return false;
        if (!ignoreCase) return std::memcmp(base + off, needle, size_t(needleBytes)) == 0;
        for (int k = 0; k < needleBytes; ++k) {
            if (FoldAscii(static_cast<unsigned char>(base[off + k])) !=
                static_cast<unsigned char>(needle[k]))
                return false;
        }
        return true;
    };
    int off = RecordOffset(d, i);
    if (!backward) {
        // Beyond this index fewer characters remain than the needle has. A needle longer than the
        // text makes it negative, and the loop does not run.
        const int last = len - needleChars;
        bool irregular = false;
        const bool uniform = IsUniformRecord(d);
        for (; i <= last; ++i) {
            if (matches(off)) {
                *matchOffset = off;
                // Leaves the cursor on the match, so an edit or a further search there needs no
                // new walk.
                d->cursor.store(PackCursor(i, off), kRelaxed);
                return i;
            }
            if (anchored) return -1;
            off = uniform ? off + 1 : int(NextUnit(base + off, &irregular) - base);
        }
        return -1;
    }
    const bool canWalkBack = CanWalkBack(d);
    for (;;) {
        if (matches(off)) {
            *matchOffset = off;
            d->cursor.store(PackCursor(i, off), kRelaxed);
            return i;
        }
        if (anchored || i == 0) return -1;
        StepBack(d, canWalkBack, &i, &off);
    }
}

std::vector<unsigned int> SortedCodePoints(const str& set) {
    std::vector<unsigned int> cps;
    const char* p = set.c_str();
    bool irregular = false;
    while (*p) {
        int len = 0;
        cps.push_back(DecodeUtf8(p, &len));
        // Steps by NextUnit, not by the decoded length, which is shorter for a broken sequence;
        // the set is thus split just as the searched text is.
        p = NextUnit(p, &irregular);
    }
    std::sort(cps.begin(), cps.end());
    return cps;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// UTF-8

unsigned int DecodeUtf8(const char* p, int* length) {
    // The marker bits of lead and continuation bytes are left in while adding up and subtracted
    // once at the end. For the two bytes C3 A9: 0xC3 * 64 + 0xA9 = 0x3169, less 0x3080 gives 0xE9.
    static constexpr unsigned int kOffsets[5] = {0, 0, 0x3080u, 0xE2080u, 0x3C82080u};
    const unsigned char b = static_cast<unsigned char>(p[0]);
    const int n = SequenceLength(b);
    if (length) *length = n;
    if (n == 0) return 0;
    // A stray continuation byte decodes to 0 but has length 1, so a caller can still move past it.
    if (n == 1) return b < 0x80 ? b : 0;
    unsigned int v = b;
    for (int k = 1; k < n; ++k) {
        const unsigned char c = static_cast<unsigned char>(p[k]);
        // A byte without its high bit, the NUL included, cuts the sequence short. The result is 0
        // and the length covers just the bytes before it, so nothing behind the terminator is
        // read.
        if (!(c & 0x80)) {
            if (length) *length = k;
            return 0;
        }
        v = v * 64 + c;
    }
    return v - kOffsets[n];
}

// Writes up to four bytes without a terminator and returns how many, or 0 for a refused value.
// U+20AC becomes E2 82 AC. Code point 0 would be written as one NUL byte, which is why the callers
// in this code test for it first.
int EncodeUtf8(unsigned int cp, char* out) {
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp == 0xFFFE || cp == 0xFEFF || cp == 0xFFFF || cp >= 0x110000) return 0;
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// ---------------------------------------------------------------------------------------------
// Construction

str::str(const char* text) {
    // A null pointer gives an empty text with a record of its own and some room to append. A given
    // text gets a record of exactly its size.
    if (!text) {
        data_ = NewRecord(kMinCapacity);
        data_->byteCount.store(0, kRelaxed);
        data_->charCount.store(0, kRelaxed);
        return;
    }
    data_ = RecordFromBytes(text, std::strlen(text), 0);
}

str::str(std::string_view bytes) : data_(nullptr) {
    // An empty view may carry a null pointer, which must not reach memchr or memcpy, so the static
    // empty text takes its place.
    data_ = RecordFromBytes(bytes.data() ? bytes.data() : kEmptyText, bytes.size(), kMinCapacity);
}

str::str(const char* bytes, int count) : data_(nullptr) {
    if (count < 0) count = 0;
    if (!bytes) count = 0;
    data_ = RecordFromBytes(bytes ? bytes : kEmptyText, size_t(count), kMinCapacity);
}

str::str(unsigned int codepoint) : data_(nullptr) {
    char buf[4];
    const int n = codepoint ? EncodeUtf8(codepoint, buf) : 0;
    if (n == 0) return;  // U+0000 cannot be held in a NUL-terminated text either
    data_ = NewRecord(kMinCapacity);
    std::memcpy(data_->bytes, buf, size_t(n));
    data_->bytes[n] = 0;
    data_->byteCount.store(n, kRelaxed);
    data_->charCount.store(1, kRelaxed);
}

// Shares the record instead of copying bytes. Relaxed order suffices, as the source's own
// reference keeps the record alive meanwhile.
str::str(const str& other) noexcept : data_(other.data_) {
    if (data_) data_->references.fetch_add(1, kRelaxed);
}

str::~str() {
    ReleaseRecord(data_);
}

str& str::operator=(const str& other) noexcept {
    if (this == &other) return *this;
    if (other.data_) other.data_->references.fetch_add(1, kRelaxed);
    ReleaseRecord(data_);
    data_ = other.data_;
    return *this;
}

str& str::operator=(str&& other) noexcept {
    // Without this test a self-move would release the record and then drop the pointer. The source
    // is left with a null record, which is a valid empty text.
    if (this != &other) {
        ReleaseRecord(data_);
        data_ = other.data_;
        other.data_ = nullptr;
    }
    return *this;
}

// The new record is complete before the old one is released, so the pointer may lead into this
// very text.
str& str::operator=(const char* text) {
    *this = str(text);
    return *this;
}

void str::Assign(const char* bytes, int count) {
    *this = str(bytes, count);
}

// ---------------------------------------------------------------------------------------------
// Record management

void str::MakePrivate(std::uint64_t minCapacity) {
    TStringData* old = data_;
    // Afterwards the record has no other owner and at least the requested capacity, which each
    // edit in place relies on. Acquire makes the work of former sharers visible before their
    // record is written to.
    const bool sole = old && old->references.load(std::memory_order_acquire) == 1;
    if (sole && old->capacity >= minCapacity) return;
    if (sole) {
        data_ = GrowRecord(old, GrownCapacity(old->capacity, minCapacity));
        return;
    }
    const int bc = old ? RecordByteCount(old) : 0;
    std::uint64_t cap = std::uint64_t(bc) + 1;
    // A minimum of 0 asks for privacy alone and gets an exact copy: 10 bytes take 11. Asking for
    // 12 would give 16, leaving room for edits.
    if (minCapacity > 0) cap = std::max({cap, minCapacity, std::uint64_t(kMinCapacity)});
    TStringData* d = NewRecord(cap);
    if (old) {
        std::memcpy(d->bytes, old->bytes, size_t(bc) + 1);
        const int cc = old->charCount.load(kRelaxed);
        d->irregular.store(old->irregular.load(kRelaxed), kRelaxed);
        d->charCount.store(cc, kRelaxed);
    } else {
        d->charCount.store(0, kRelaxed);
    }
    d->byteCount.store(bc, kRelaxed);
    data_ = d;
    // Dropped only after the bytes are copied, since another owner may let go at the same time and
    // this could be the last reference. The new record starts with its cursor at 0.
    ReleaseRecord(old);
}

void str::PrepareWalk() const {
    // A shared record made by another thread is swapped for a private copy, so the walk moves a
    // cursor of its own. This replaces data_ even in a const method: fetch the record and its byte
    // pointers after this call, not before.
    TStringData* d = data_;
    if (d && d->references.load(std::memory_order_acquire) > 1 &&
        d->ownerThread != GetThreadNumber())
        const_cast<str*>(this)->MakePrivate(0);
}

int str::ByteOffsetOf(int index) const {
    return data_ ? RecordOffset(data_, index) : 0;
}

int str::NormaliseIndex(int index) const {
    // Negative indices count from the end and stop at 0: with length 5, -2 is 3 and -9 is 0. An
    // index past the end comes back unchanged, so callers compare it with the length themselves.
    if (index >= 0) return index;
    return std::max(index + Length(), 0);
}

// ---------------------------------------------------------------------------------------------
// Access

const char* str::c_str() const {
    return data_ ? data_->bytes : kEmptyText;
}

int str::ByteLength() const {
    return data_ ? RecordByteCount(data_) : 0;
}

int str::Length() const {
    return data_ ? RecordCharCount(data_) : 0;
}

unsigned int str::CharAt(int index) const {
    if (!data_) return 0;
    // Index 0 is at offset 0 without touching the cursor, so it needs no private copy.
    if (index != 0) PrepareWalk();
    const int i = NormaliseIndex(index);
    if (i >= Length()) return 0;
    int len = 0;
    return DecodeUtf8(data_->bytes + ByteOffsetOf(i), &len);
}

bool str::IsAscii() const {
    for (const char* p = c_str(); *p; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Comparison

std::int8_t str::Compare(const str& other, TFindFlags flags) const {
    // Sharing a record settles equality without reading a byte. A null record ranks as an empty
    // text, equal to a record of no bytes and below anything longer.
    if (data_ == other.data_) return 0;
    if (!other.data_) return IsEmpty() ? 0 : 1;
    if (!data_) return other.IsEmpty() ? 0 : -1;
    return std::int8_t(CompareBytes(data_->bytes, other.data_->bytes, flags.Has(kIgnoreCase)));
}

bool operator==(const str& a, const str& b) {
    if (a.data_ == b.data_) return true;
    const int n = a.ByteLength();
    // Texts of different byte length are unequal whatever the collation would say; the library is
    // asked only about texts of the same length.
    if (n != b.ByteLength()) return false;
    if (!Collation()) return std::memcmp(a.c_str(), b.c_str(), size_t(n)) == 0;
    return a.Compare(b) == 0;
}

bool operator==(const str& a, const char* b) {
    if (!b) b = kEmptyText;
    const size_t n = std::strlen(b);
    if (size_t(a.ByteLength()) != n) return false;
    if (!Collation()) return std::memcmp(a.c_str(), b, n) == 0;
    if (!a.data_) return n == 0;
    return CompareBytes(a.c_str(), b, false) == 0;
}

// ---------------------------------------------------------------------------------------------
// Editing

void str::AppendBytes(const char* bytes, int count, int chars, int reserve) {
    // The other append methods end up here. chars is the number of code points added, or -1 when
    // unknown, which makes the total unknown until it is next counted.
    if (count <= 0) return;
    TStringData* old = data_;
    const int bc = old ? RecordByteCount(old) : 0;
    const int cc = old ? old->charCount.load(kRelaxed) : 0;
    const bool oldIrregular = old && old->irregular.load(kRelaxed);
    const std::uint64_t fits = std::uint64_t(bc) + std::uint64_t(count) + 1;
    // The reserve is room to spare, never a reason to refuse a text that fits.
    const std::uint64_t need =
        fits > kMaxCapacity
            ? fits
            : std::min(std::max(fits, std::uint64_t(bc) + std::uint64_t(reserve)), kMaxCapacity);
    const bool sole = old && old->references.load(std::memory_order_acquire) == 1;
    // Compared as integers, since ordering pointers into different blocks is not defined. Source
    // bytes lying in this record rule out realloc, which could free them before they are copied.
    const auto at = reinterpret_cast<std::uintptr_t>(bytes);
    const auto first = old ? reinterpret_cast<std::uintptr_t>(old->bytes) : 0;
    const bool fromOwnBytes = old && at >= first && at < first + old->capacity;
    if (sole && old->capacity < fits && !fromOwnBytes) {
        data_ = GrowRecord(old, GrownCapacity(old->capacity, need));
        std::memcpy(data_->bytes + bc, bytes, size_t(count));
        data_->bytes[bc + count] = 0;
    } else if (!sole || old->capacity < fits) {
        // A new record (bytes may point into the old one): a copy that is no longer shared gets
        // the needed size, a text that outgrows its own record grows as above.
        TStringData* d = NewRecord(sole ? GrownCapacity(old->capacity, need)
                                        : std::max(need, std::uint64_t(kMinCapacity)));
        if (old) std::memcpy(d->bytes, old->bytes, size_t(bc));
        std::memcpy(d->bytes + bc, bytes, size_t(count));
        d->bytes[bc + count] = 0;
        data_ = d;
        ReleaseRecord(old);
    } else {
        std::memmove(old->bytes + bc, bytes, size_t(count));
        old->bytes[bc + count] = 0;
    }
    // Read again, because two of the three branches have replaced the record. For example, 15
    // bytes in a capacity of 16 plus one ASCII code point with reserve 5 give fits 17 and need 20,
    // and the record grows to 24.
    TStringData* d = data_;
    d->byteCount.store(bc + count, kRelaxed);
    d->charCount.store((cc >= 0 && chars >= 0) ? cc + chars : -1, kRelaxed);
    // With both counts known the flag stays exact: the caller passes chars only for text whose
    // own flag it has folded in through irregular below.
    d->irregular.store(oldIrregular, kRelaxed);
}

str& str::operator+=(const str& other) {
    if (other.IsEmpty()) return *this;
    // Appending to an empty text just shares the other record.
    if (IsEmpty()) return *this = other;
    const str keep(other);  // other may be this text
    TStringData* o = keep.data_;
    const int chars = o->charCount.load(kRelaxed);
    const bool otherIrregular = chars >= 0 && o->irregular.load(kRelaxed);
    // The extra reference held by keep also makes a text appended to itself count as shared, so it
    // is built in a new record.
    AppendBytes(o->bytes, RecordByteCount(o), chars);
    if (otherIrregular) data_->irregular.store(true, kRelaxed);
    return *this;
}

str& str::operator+=(const char* text) {
    if (text && *text) AppendBytes(text, int(std::strlen(text)), -1);
    return *this;
}

str& str::operator+=(unsigned int codepoint) {
    char buf[4];
    const int n = codepoint ? EncodeUtf8(codepoint, buf) : 0;
    if (n > 0) AppendBytes(buf, n, 1, 5);  // room for any one code point and the NUL
    return *this;
}

void str::Append(const char* bytes, int count) {
    if (!bytes || count <= 0) return;
    const char* nul = static_cast<const char*>(std::memchr(bytes, 0, size_t(count)));
    if (nul) count = int(nul - bytes);
    AppendBytes(bytes, count, -1);
}

bool str::AppendWithin(std::string_view bytes, std::uint32_t most) {
    if (bytes.empty()) return true;
    const void* nul = std::memchr(bytes.data(), 0, bytes.size());
    if (nul) bytes = bytes.substr(0, size_t(static_cast<const char*>(nul) - bytes.data()));
    // Added in 64 bits and checked before anything is written, so a refusal leaves the text as it
    // was. With 10 bytes and a limit of 12, three more are refused. Passing the test also means
    // the size fits the int below.
    const std::uint64_t after = std::uint64_t(ByteLength()) + bytes.size();
    if (after > std::min(most, kMaxBytes)) return false;
    Append(bytes.data(), int(bytes.size()));
    return true;
}

str str::operator+(const str& other) const {
    if (other.IsEmpty()) return *this;
    if (IsEmpty()) return other;
    const int ab = ByteLength();
    const int bb = other.ByteLength();
    TStringData* d =
        NewRecord(std::max(std::uint64_t(ab) + std::uint64_t(bb) + 1, std::uint64_t(kMinCapacity)));
    std::memcpy(d->bytes, data_->bytes, size_t(ab));
    // One byte more than the length brings the terminator along.
    std::memcpy(d->bytes + ab, other.data_->bytes, size_t(bb) + 1);
    d->byteCount.store(ab + bb, kRelaxed);
    const int ac = data_->charCount.load(kRelaxed);
    const int bcc = other.data_->charCount.load(kRelaxed);
    // If either count is unknown, both count and flag are left for the first call that needs them.
    if (ac >= 0 && bcc >= 0) {
        d->charCount.store(ac + bcc, kRelaxed);
        d->irregular.store(data_->irregular.load(kRelaxed) || other.data_->irregular.load(kRelaxed),
                           kRelaxed);
    }
    return str(d);
}

str str::operator+(const char* text) const {
    str r(*this);
    r += text;
    return r;
}

str str::operator+(unsigned int codepoint) const {
    str r(*this);
    r += codepoint;
    return r;
}

str operator+(const char* a, const str& b) {
    str r(a);
    r += b;
    return r;
}

void str::Insert(int index, const str& textIn) {
    if (textIn.IsEmpty()) return;
    const int i = NormaliseIndex(index);
    if (IsEmpty() || i >= Length()) {
        *this += textIn;
        return;
    }
    const str text(textIn);  // may share this text's record; keeps the source bytes alive
    TStringData* t = text.data_;
    const int tb = RecordByteCount(t);
    const int tc = t->charCount.load(kRelaxed);
    const int bc = ByteLength();
    MakePrivate(std::uint64_t(bc) + std::uint64_t(tb) + 1);
    TStringData* d = data_;
    // Looked up after MakePrivate, which may have replaced the record.
    const int off = RecordOffset(d, i);
    // The tail moves first, terminator included, to open the gap. Inserting "cd" at 2 into "abef"
    // moves three bytes from 2 to 4 and then writes at 2.
    std::memmove(d->bytes + off + tb, d->bytes + off, size_t(bc - off) + 1);
    std::memcpy(d->bytes + off, t->bytes, size_t(tb));
    d->byteCount.store(bc + tb, kRelaxed);
    const int cc = d->charCount.load(kRelaxed);
    d->charCount.store((cc >= 0 && tc >= 0) ? cc + tc : -1, kRelaxed);
    if (tc >= 0 && t->irregular.load(kRelaxed)) d->irregular.store(true, kRelaxed);
    // Offsets behind the insertion have shifted, so a cursor beyond it would be wrong; one at or
    // before it still holds.
    if (CursorIndex(d->cursor.load(kRelaxed)) > i) d->cursor.store(0, kRelaxed);
}

void str::Erase(int start, int count) {
    if (IsEmpty() || count == 0) return;
    const int len = Length();
    // A start still negative after adding the length once is clamped at 0.
    if (start < 0) start = std::max(start + len, 0);
    if (start >= len) return;
    MakePrivate(0);
    TStringData* d = data_;
    const int so = RecordOffset(d, start);
    // A negative count means up to the end, and so does one that reaches it; writing a terminator
    // is then enough. Otherwise the tail closes the gap: erasing 3 at 2 from "abcdef" moves "f"
    // and the NUL from 5 to 2.
    if (count < 0 || count >= len - start) {
        d->bytes[so] = 0;
        d->byteCount.store(so, kRelaxed);
        d->charCount.store(start, kRelaxed);
    } else {
        const int bc = RecordByteCount(d);
        bool irregular = false;
        int walked = 0;
        const int eo = int(WalkForward(d->bytes + so, count, &walked, &irregular) - d->bytes);
        std::memmove(d->bytes + so, d->bytes + eo, size_t(bc - eo) + 1);
        d->byteCount.store(bc - (eo - so), kRelaxed);
        d->charCount.store(len - walked, kRelaxed);
    }
    if (CursorIndex(d->cursor.load(kRelaxed)) > start) d->cursor.store(0, kRelaxed);
}

void str::ToLower() {
    if (IsEmpty()) return;
    const char* p = data_->bytes;
    while (*p && !(*p >= 'A' && *p <= 'Z')) ++p;
    if (!*p) return;  // nothing to change: keep sharing
    const int first = int(p - data_->bytes);
    MakePrivate(0);
    // Starts from the saved offset, as the old pointer may belong to a record given up. Only
    // single-byte letters change, so counts, flag and cursor remain right.
    for (char* q = data_->bytes + first; *q; ++q) {
        if (*q >= 'A' && *q <= 'Z') *q = char(*q + 32);
    }
}

void str::Replace(const str& fromIn, const str& toIn, TFindFlags flags, int start) {
    if (IsEmpty()) return;
    // An empty searched text matches again at every next start: with kAll that never ends.
    if (fromIn.IsEmpty() && flags.Has(kAll)) return;
    const str from(fromIn);  // either may share this text's record
    const str to(toIn);
    str needle = from;
    if (flags.Has(kIgnoreCase)) needle.ToLower();
    const int fb = from.ByteLength();
    const int fc = from.Length();
    const int tb = to.ByteLength();
    const int tc = to.Length();
    const bool toIrregular = to.data_ && to.data_->irregular.load(kRelaxed);
    const std::uint32_t searchFlags = flags.value & ~std::uint32_t(kAll | kAfterMatch);
    PrepareWalk();
    int s = start;
    for (;;) {
        int off = 0;
        const int m = SearchRecord(data_, needle.c_str(), fb, fc, searchFlags, s, &off);
        if (m < 0) break;
        const int bc = ByteLength();
        const int cc = Length();
        // Worked out in signed 64 bits, as the replacement may be shorter than the match. Each
        // round asks again, but once the record is private and large enough the call returns at
        // once.
        MakePrivate(std::uint64_t(std::int64_t(bc) - fb + tb + 1));
        TStringData* d = data_;
        std::memmove(d->bytes + off + tb, d->bytes + off + fb, size_t(bc - off - fb) + 1);
        std::memcpy(d->bytes + off, to.c_str(), size_t(tb));
        d->byteCount.store(bc - fb + tb, kRelaxed);
        d->charCount.store(cc - fc + tc, kRelaxed);
        if (toIrregular) d->irregular.store(true, kRelaxed);
        if (CursorIndex(d->cursor.load(kRelaxed)) > m) d->cursor.store(0, kRelaxed);
        if (!flags.Has(kAll)) break;
        // Inserted text is never searched again.
        if (flags.Has(kBackward)) {
            // A start of -1 would not mean before the beginning but be counted from the end, so a
            // match at 0 has to stop the loop.
            if (m == 0) break;
            s = m - 1;
        } else {
            // Continues behind the inserted text: replacing "a" by "aa" in "aaa" searches from 0,
            // 2 and 4 and ends with six letters instead of growing for ever.
            s = m + tc;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Search

int str::FindChar(unsigned int codepoint, TFindFlags flags, int start) const {
    if (IsEmpty()) return -1;
    PrepareWalk();
    TStringData* d = data_;
    const int len = Length();
    const bool backward = flags.Has(kBackward);
    const bool anchored = flags.Has(kAnchored);
    const bool ignoreCase = flags.Has(kIgnoreCase);
    const int after = flags.Has(kAfterMatch) ? 1 : 0;
    int i = ResolveStart(start, len, backward);
    if (i < 0) return -1;
    if (ignoreCase && codepoint < 128) codepoint = FoldAscii(static_cast<unsigned char>(codepoint));
    const char* base = d->bytes;
    int off = RecordOffset(d, i);
    auto at = [&](int o) {
        int n = 0;
        unsigned int c = DecodeUtf8(base + o, &n);
        return (ignoreCase && c < 128) ? FoldAscii(static_cast<unsigned char>(c)) : c;
    };
    if (!backward) {
        // With one byte per code point memchr can do the search, and the hit's offset is its
        // index. Subtracting 1 in unsigned arithmetic excludes code point 0 along with those
        // outside ASCII.
        if (!ignoreCase && !anchored && codepoint - 1 < 0x7Fu && IsUniformRecord(d)) {
            const void* hit = std::memchr(base + off, int(codepoint), size_t(len - i));
            return hit ? int(static_cast<const char*>(hit) - base) + after : -1;
        }
        bool irregular = false;
        for (; i < len; ++i) {
            if (at(off) == codepoint) {
                d->cursor.store(PackCursor(i, off), kRelaxed);
                return i + after;
            }
            if (anchored) return -1;
            off = int(NextUnit(base + off, &irregular) - base);
        }
        return -1;
    }
    const bool canWalkBack = CanWalkBack(d);
    for (;;) {
        if (at(off) == codepoint) return i + after;
        if (anchored || i == 0) return -1;
        StepBack(d, canWalkBack, &i, &off);
    }
}

int str::Find(const str& needleIn, TFindFlags flags, int start) const {
    if (IsEmpty()) return -1;
    PrepareWalk();
    // The lowering works on a copy, which gets its own record if anything changes, so the caller's
    // needle keeps its case.
    str needle(needleIn);
    if (flags.Has(kIgnoreCase)) needle.ToLower();
    const int nc = needle.Length();
    int off = 0;
    const int m =
        SearchRecord(data_, needle.c_str(), needle.ByteLength(), nc, flags.value, start, &off);
    if (m < 0) return -1;
    // Finding "ll" in "hello" gives 2, or 4 with kAfterMatch.
    return flags.Has(kAfterMatch) ? m + nc : m;
}

namespace {

int FindInSet(const str& text, TStringData* d, const str& set, int start, bool wantIn) {
    const int len = text.Length();
    int i = ResolveStart(start, len, false);
    if (i < 0) return -1;
    // Nothing belongs to an empty set, so a search for members fails and a search for others
    // succeeds at the start.
    if (set.IsEmpty()) return wantIn ? -1 : i;
    const std::vector<unsigned int> cps = SortedCodePoints(set);
    // Sets of ASCII characters (the usual separators and white space) become a table.
    bool table[128] = {};
    // The list is sorted, so its last entry is the largest and answers for the whole set. It is
    // not empty here, as the empty set has already returned.
    const bool ascii = cps.back() < 128;
    if (ascii) {
        for (unsigned int c : cps) table[c] = true;
    }
    const char* base = d->bytes;
    const char* p = base + RecordOffset(d, i);
    bool irregular = false;
    for (; i < len; ++i) {
        int n = 0;
        const unsigned int c = DecodeUtf8(p, &n);
        const bool in =
            ascii ? (c < 128 && table[c]) : std::binary_search(cps.begin(), cps.end(), c);
        if (in == wantIn) {
            d->cursor.store(PackCursor(i, int(p - base)), kRelaxed);
            return i;
        }
        p = NextUnit(p, &irregular);
    }
    return -1;
}

}  // namespace

int str::FindFirstOf(const str& set, int start) const {
    if (IsEmpty() || set.IsEmpty()) return -1;
    PrepareWalk();
    return FindInSet(*this, data_, set, start, true);
}

int str::FindFirstNotOf(const str& set, int start) const {
    if (IsEmpty()) return -1;
    PrepareWalk();
    return FindInSet(*this, data_, set, start, false);
}

// ---------------------------------------------------------------------------------------------
// Extraction and conversion

str str::Substr(int start, int count) const {
    if (IsEmpty()) return str();
    PrepareWalk();
    const int len = Length();
    const int i = NormaliseIndex(start);
    if (i >= len) return str();
    // Only -1 means up to the end; 0 and other negative counts give an empty text. From "abcdef",
    // start -3 with count 2 takes "de".
    if (count == -1) {
        count = len - i;
    } else if (count <= 0) {
        return str();
    }
    count = std::min(count, len - i);
    // The whole text is returned by sharing the record, without a copy.
    if (i == 0 && count == len) return *this;
    TStringData* d = data_;
    const int so = RecordOffset(d, i);
    bool irregular = false;
    int walked = 0;
    const int eo = int(WalkForward(d->bytes + so, count, &walked, &irregular) - d->bytes);
    str r(d->bytes + so, eo - so);
    r.data_->charCount.store(walked, kRelaxed);
    // Taken from the whole text, so it may be set although this piece is regular. That only costs
    // the quick backward walk.
    r.data_->irregular.store(d->irregular.load(kRelaxed), kRelaxed);
    return r;
}

namespace {

// Bytes from the code point at a normalised index, or null when the conversions give 0.
const char* ConversionStart(const str& text, int normalised, int offset) {
    if (text.IsEmpty()) return nullptr;
    // Index 0 skips the length, so converting from the beginning does not count the characters.
    if (normalised != 0 && normalised >= text.Length()) return nullptr;
    return text.c_str() + offset;
}

}  // namespace

int str::ToInt(int index) const {
    if (IsEmpty()) return 0;
    if (index != 0) PrepareWalk();
    const int i = NormaliseIndex(index);
    if (i != 0 && i >= Length()) return 0;
    const char* p = ConversionStart(*this, i, ByteOffsetOf(i));
    // Leading white space is skipped and reading stops at the first character that does not fit:
    // "12px" gives 12, and a text without a leading number gives 0.
    return p ? std::atoi(p) : 0;
}

unsigned long str::ToLong(int index, int base) const {
    if (IsEmpty()) return 0;
    if (index != 0) PrepareWalk();
    const int i = NormaliseIndex(index);
    if (i != 0 && i >= Length()) return 0;
    const char* p = ConversionStart(*this, i, ByteOffsetOf(i));
    // Base 0 lets the prefix decide, 0x for hexadecimal and 0 for octal. A value too large comes
    // back as the greatest unsigned long.
    return p ? std::strtoul(p, nullptr, base) : 0;
}

float str::ToFloat(int index) const {
    if (IsEmpty()) return 0;
    if (index != 0) PrepareWalk();
    const int i = NormaliseIndex(index);
    if (i != 0 && i >= Length()) return 0;
    const char* p = ConversionStart(*this, i, ByteOffsetOf(i));
    // Parsed in double precision and then rounded to float.
    return p ? float(std::atof(p)) : 0.0f;
}

// ---------------------------------------------------------------------------------------------
// Formatting

str str::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    str r = FormatV(format, args);
    va_end(args);
    return r;
}

str str::FormatV(const char* format, va_list args) {
    if (!format) return str();
    char buffer[4096];
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs this copy.
    va_copy(again, args);
    int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    // The returned length leaves out the NUL, so 4095 is the longest result that fits the buffer;
    // from 4096 on the text is formatted again into a record of its own size.
    if (n >= 0 && n < int(sizeof(buffer))) {
        va_end(again);
        return str(buffer, n);
    }
    if (n < 0) {
        va_list count;
        // Measuring uses a further copy, which keeps again fresh for the final write.
        va_copy(count, again);
        n = std::vsnprintf(nullptr, 0, format, count);
        va_end(count);
        if (n < 0) {
            va_end(again);
            return str();
        }
    }
    TStringData* d = NewRecord(std::uint64_t(n) + 1);
    std::vsnprintf(d->bytes, size_t(n) + 1, format, again);
    va_end(again);
    // Takes over the record's single reference. Its byte count is still unknown, so strlen
    // measures it on first use, and a NUL produced by the format ends the text there.
    return str(d);
}

// ---------------------------------------------------------------------------------------------
// Free functions

str UnescapePercent(const str& text) {
    str r(text);
    // Each pair is replaced once and the result is not looked at again, so "%%%%" becomes "%%" and
    // not "%".
    r.Replace(str("%%"), str("%"), str::TFindFlags(str::kAll));
    return r;
}

bool IsSpaceChar(unsigned int codepoint) {
    if (codepoint == 0xFEFF) return true;
    // The range test comes first because isspace accepts only unsigned char values and EOF.
    return codepoint < 128 && std::isspace(int(codepoint));
}

bool IsDigitChar(unsigned int codepoint) {
    return codepoint < 128 && std::isdigit(int(codepoint));
}

unsigned int ToLowerChar(unsigned int codepoint) {
    // Outside ASCII the answer is 0, not the code point itself, so callers have to keep the
    // original for those.
    return codepoint < 128 ? unsigned(std::tolower(int(codepoint))) : 0u;
}

}  // namespace VR50
