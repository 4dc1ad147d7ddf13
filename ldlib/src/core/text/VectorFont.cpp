#include "core/text/VectorFont.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/base/Log.h"
#include "core/files/File.h"

namespace VR50 {

// Generated at build time from a free TrueType font by the font converter.
extern const unsigned char kBuiltinFontBytes[];
extern const size_t kBuiltinFontByteCount;

const uint8_t* GetBuiltinFontData() {
    return kBuiltinFontBytes;
}
size_t GetBuiltinFontSize() {
    return kBuiltinFontByteCount;
}

namespace {

uint16_t ReadU16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
int16_t ReadI16(const uint8_t* p) {
    return int16_t(ReadU16(p));
}
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t NextFontSerial() {
    static uint32_t serial = 0;
    return ++serial;
}

// Operand bytes of each opcode 0..8; -1 marks an opcode outside the format.
constexpr int kOperandBytes[9] = {-1, 0, 1, 1, 4, 4, 8, 3, 0};

}  // namespace

bool TOutlineReader::Next(TOutlineCommand& cmd) {
    cmd = TOutlineCommand();
    if (done_) return false;
    if (pos_ >= size_) {
        done_ = true;
        return false;
    }
    const uint8_t op = data_[pos_];
    const int operands = op <= 8 ? kOperandBytes[op] : -1;
    if (operands < 0 || pos_ + 1 + size_t(operands) > size_) {
        done_ = true;
        return false;
    }
    const uint8_t* p = data_ + pos_ + 1;
    pos_ += 1 + size_t(operands);
    cmd.op = op;
    switch (op) {
        case kOutlineFillA:
        case kOutlineFillB:
            cmd.c[0] = p[0];
            break;
        case kOutlineMove:
        case kOutlineLine:
            cmd.v[0] = ReadI16(p);
            cmd.v[1] = ReadI16(p + 2);
            break;
        case kOutlineQuad:
            for (int i = 0; i < 4; ++i) cmd.v[i] = ReadI16(p + 2 * i);
            break;
        case kOutlineDefColour:
            for (int i = 0; i < 3; ++i) cmd.c[i] = p[i];
            break;
        case kOutlineEnd:
            done_ = true;
            clean_ = true;
            return false;
        default:
            break;
    }
    return true;
}

void PutOutlineCommand(std::vector<uint8_t>& out, const TOutlineCommand& cmd) {
    auto put16 = [&out](int16_t v) {
        out.push_back(uint8_t(uint16_t(v) & 0xFF));
        out.push_back(uint8_t(uint16_t(v) >> 8));
    };
    out.push_back(cmd.op);
    switch (cmd.op) {
        case kOutlineFillA:
        case kOutlineFillB:
            out.push_back(cmd.c[0]);
            break;
        case kOutlineMove:
        case kOutlineLine:
            put16(cmd.v[0]);
            put16(cmd.v[1]);
            break;
        case kOutlineQuad:
            for (int16_t v : cmd.v) put16(v);
            break;
        case kOutlineDefColour:
            for (uint8_t c : cmd.c) out.push_back(c);
            break;
        default:
            break;
    }
}

TVecFont::TVecFont(std::vector<uint8_t> bytes, const str& name)
    : bytes_(std::move(bytes)), serial_(NextFontSerial()) {
    if (bytes_.size() < 4 || std::memcmp(bytes_.data(), kVecFontMagic, 4) != 0) return;
    if (!Validate(name)) return;
    count_ = bytes_.size() >= 6 ? ReadU16(bytes_.data() + 4) : 0;
    codePoints_.resize(size_t(count_));
    for (int i = 0; i < count_; ++i) codePoints_[size_t(i)] = ReadU32(Record(i));
    latin1_.fill(-1);
    for (int i = 0; i < count_ && codePoints_[size_t(i)] < latin1_.size(); ++i)
        latin1_[codePoints_[size_t(i)]] = i;
    DeriveMetrics();
}

TVecFont::~TVecFont() = default;

bool TVecFont::Validate(const str& name) const {
    const char* what = nullptr;
    const size_t size = bytes_.size();
    if (size < size_t(kVecFontHeaderSize)) {
        what = "header cut short";
    } else {
        const int count = ReadU16(bytes_.data() + 4);
        const size_t tableEnd = size_t(kVecFontHeaderSize) + size_t(count) * kVecFontRecordSize;
        if (tableEnd > size) {
            what = "glyph table runs past the end";
        } else {
            uint32_t previous = 0;
            for (int i = 0; i < count && !what; ++i) {
                const uint8_t* rec = bytes_.data() + kVecFontHeaderSize + i * kVecFontRecordSize;
                const uint32_t code = ReadU32(rec);
                const uint32_t offset = ReadU32(rec + 14);
                if (i > 0 && code <= previous) {
                    what = "code points out of order";
                } else if (offset < tableEnd || offset >= size) {
                    what = "outline offset outside the file";
                } else {
                    TOutlineReader reader(bytes_.data() + offset, size - offset);
                    TOutlineCommand cmd;
                    while (reader.Next(cmd)) {
                    }
                    if (!reader.EndedCleanly()) what = "outline stream broken or not ended";
                }
                previous = code;
            }
        }
    }
    if (!what) return true;
    WriteLogLine("Font file %s is malformed (%s); its glyphs are not used", name, str(what));
    return false;
}

const uint8_t* TVecFont::Record(int index) const {
    return bytes_.data() + kVecFontHeaderSize + size_t(index) * kVecFontRecordSize;
}

int16_t TVecFont::RecordInt16(int index, int offset) const {
    return ReadI16(Record(index) + offset);
}

int TVecFont::FindGlyph(uint32_t codePoint) const {
    if (codePoint < latin1_.size()) return count_ > 0 ? latin1_[codePoint] : -1;
    auto it = std::lower_bound(codePoints_.begin(), codePoints_.end(), codePoint);
    if (it == codePoints_.end() || *it != codePoint) return -1;
    return int(it - codePoints_.begin());
}

uint32_t TVecFont::GetCodePoint(int index) const {
    return index >= 0 && index < count_ ? codePoints_[size_t(index)] : 0;
}

float TVecFont::GetLeft(int index) const {
    return index >= 0 && index < count_ ? RecordInt16(index, 4) * kVecFontUnit : 0.0f;
}
float TVecFont::GetRight(int index) const {
    return index >= 0 && index < count_ ? RecordInt16(index, 6) * kVecFontUnit : 0.0f;
}
float TVecFont::GetTop(int index) const {
    return index >= 0 && index < count_ ? RecordInt16(index, 8) * kVecFontUnit : 0.0f;
}
float TVecFont::GetBottom(int index) const {
    return index >= 0 && index < count_ ? RecordInt16(index, 10) * kVecFontUnit : 0.0f;
}
float TVecFont::GetAdvance(int index) const {
    return index >= 0 && index < count_ ? RecordInt16(index, 12) * kVecFontUnit : 0.0f;
}

const uint8_t* TVecFont::GetOutline(int index) const {
    if (index < 0 || index >= count_) return nullptr;
    return bytes_.data() + ReadU32(Record(index) + 14);
}

size_t TVecFont::GetOutlineSize(int index) const {
    if (index < 0 || index >= count_) return 0;
    return bytes_.size() - ReadU32(Record(index) + 14);
}

float TVecFont::GetGlyphScale(int index) const {
    return index >= 0 && index < count_ ? shrink_[size_t(index)] : 1.0f;
}

float TVecFont::GetMargin(bool top) const {
    const float fraction = top ? kTopFraction : kBottomFraction;
    return (ascent_ + descent_) * fraction / GetBodyFraction();
}

void TVecFont::DeriveMetrics() {
    const int w = FindGlyph(0x57);
    if (w >= 0) {
        ascent_ = -GetTop(w);
    } else {
        // No "W": the tallest ASCII ink stands in for the capital height.
        for (int i = 0; i < count_ && codePoints_[size_t(i)] < 128; ++i)
            ascent_ = std::max(ascent_, -GetTop(i));
    }
    descent_ = 0.0f;
    for (int i = 0; i < count_ && codePoints_[size_t(i)] < 128; ++i) {
        if (codePoints_[size_t(i)] == 0x5F) continue;  // the underscore hangs below the body
        descent_ = std::max(descent_, GetBottom(i));
    }
    const float topRoom = ascent_ + GetMargin(true);
    const float bottomRoom = descent_ + GetMargin(false);
    shrink_.assign(size_t(count_), 1.0f);
    for (int i = 0; i < count_; ++i) {
        const float r1 = topRoom > 0.0f ? -GetTop(i) / topRoom : 0.0f;
        const float r2 = bottomRoom > 0.0f ? GetBottom(i) / bottomRoom : 0.0f;
        if (r1 > 1.0f || r2 > 1.0f) shrink_[size_t(i)] = 1.0f / std::max(r1, r2);
    }
}

namespace {

// Past this many face names the name cache starts over (the fonts stay): names come from text,
// and a text may name any number of faces, most of them no font at all.
constexpr size_t kMaxFaceNames = 1024;

// The fonts, each made once for what its file holds: every face name that reads the same bytes
// (a file under another spelling, a copy) shares one font, every face that is no font shares
// the fallback or the one font without glyphs. So the fonts are bounded by the distinct font
// files, not by the names a text uses.
struct TFontCache {
    std::map<str, TVecFont*> byName;
    std::vector<std::unique_ptr<TVecFont>> fonts;
    std::unordered_multimap<size_t, TVecFont*> byBytes;
    TVecFont* builtin = nullptr;
    TVecFont* noGlyphs = nullptr;  // a file that is no font: the same state as its own font
    TVecFont* fallback = nullptr;  // "fonts/default.mvec", once it has been read

    void Clear() { *this = TFontCache(); }
};

TFontCache& Cache() {
    static TFontCache cache;
    return cache;
}

size_t HashBytes(const std::vector<uint8_t>& bytes) {
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TVecFont* Keep(TFontCache& cache, std::unique_ptr<TVecFont> font) {
    TVecFont* kept = font.get();
    cache.fonts.push_back(std::move(font));
    return kept;
}

// The font for a file's bytes: one already made from the same bytes, else a new one (which
// validates and logs a malformed file under the name); a file that gives no glyphs shares one.
TVecFont* FontOfBytes(TFontCache& cache, std::vector<uint8_t> bytes, const str& name) {
    const size_t hash = HashBytes(bytes);
    const auto same = cache.byBytes.equal_range(hash);
    for (auto it = same.first; it != same.second; ++it) {
        if (it->second->GetFileBytes() == bytes) return it->second;
    }
    auto font = std::make_unique<TVecFont>(std::move(bytes), name);
    if (font->GetGlyphCount() == 0) {
        if (!cache.noGlyphs)
            cache.noGlyphs = Keep(cache, std::make_unique<TVecFont>(std::vector<uint8_t>()));
        return cache.noGlyphs;
    }
    TVecFont* kept = Keep(cache, std::move(font));
    cache.byBytes.emplace(hash, kept);
    return kept;
}

void (*gFontReleaseHook)() = nullptr;

// A face is any path markup names, and markup may come from a handed strings file: a font is
// read only up to a hundred times the largest the game ships (106 KB).
constexpr std::size_t kMaxFontBytes = std::size_t(16) << 20;

bool ReadWholeFile(const str& path, std::vector<uint8_t>& out) {
    std::string bytes;
    const TFileRead read = ReadFileUpTo(path, kMaxFontBytes, bytes);
    if (read == TFileRead::kTooLarge) {
        WriteLogLine("Font %s: larger than %d bytes; not read", path, int(kMaxFontBytes));
    }
    if (read != TFileRead::kRead) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

TVecFont* BuiltinFont(TFontCache& cache) {
    if (!cache.builtin) {
        const uint8_t* data = GetBuiltinFontData();
        const size_t size = GetBuiltinFontSize();
        if (!data || size == 0) return nullptr;
        cache.builtin = Keep(cache, std::make_unique<TVecFont>(
                                        std::vector<uint8_t>(data, data + size), str("__DEFAULT")));
    }
    return cache.builtin;
}

// What an unreadable face falls back to: "fonts/default.mvec", read once it is there, else the
// built-in font (and "fonts/default.mvec" is tried again at the next unreadable face).
TVecFont* FallbackFont(TFontCache& cache) {
    if (cache.fallback) return cache.fallback;
    std::vector<uint8_t> bytes;
    if (ReadWholeFile("fonts/default.mvec", bytes)) {
        cache.fallback = FontOfBytes(cache, std::move(bytes), str("fonts/default.mvec"));
        return cache.fallback;
    }
    return BuiltinFont(cache);
}

}  // namespace

TVecFont* GetVecFont(const str& face) {
    TFontCache& cache = Cache();
    auto found = cache.byName.find(face);
    if (found != cache.byName.end()) return found->second;

    TVecFont* font = nullptr;
    if (face == "__DEFAULT") {
        font = BuiltinFont(cache);
    } else {
        std::vector<uint8_t> bytes;
        font = ReadWholeFile(face, bytes) ? FontOfBytes(cache, std::move(bytes), face)
                                          : FallbackFont(cache);
    }
    if (!font) WriteLogLine("Font not found: %s", face);
    if (cache.byName.size() >= kMaxFaceNames) cache.byName.clear();
    cache.byName[face] = font;
    return font;
}

void ReleaseFonts() {
    if (gFontReleaseHook) gFontReleaseHook();
    Cache().Clear();
}

void SetFontReleaseHook(void (*hook)()) {
    gFontReleaseHook = hook;
}

}  // namespace VR50
