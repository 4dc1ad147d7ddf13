/*
 * Turns spreadsheet XML into a table of label to text, and expands a label's text with its percent
 * escapes filled in. Loading reads the file under a byte limit, unpacks it if it begins with the
 * ZXML magic, then stores the first two cells of each row as label and value. Files from the
 * player's folders also draw on one shared budget, and the first file to exceed it shuts out those
 * after it. Lookups run through Expand, which gives the fixed missing text when a label or escape
 * cannot be resolved. The last part loads a collation function from a shared library beside the
 * program and owns that library's handle.
 */
#include "core/files/StringTable.h"

#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "core/files/XmlParse.h"

#include <zlib.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace VR50 {

namespace {

constexpr char kZxmlMagic[] = "ZXML";
// Four bytes of magic, then two little-endian 32-bit lengths: the packed data at offset 4 and the
// unpacked document at offset 8. The zlib stream starts right after, at offset 12.
constexpr size_t kZxmlHeaderSize = 12;
// zlib cannot expand data by more than about 1032 times; a larger announced length is a lie.
constexpr std::uint64_t kMaxInflateRatio = 1032;
// Far above any real strings file; keeps a forged header from asking for gigabytes.
constexpr std::uint32_t kMaxDocumentLength = 64u << 20;

// Put together byte by byte, so neither the alignment of p nor the machine's byte order matters:
// the bytes 00 01 00 00 give 256.
std::uint32_t ReadLe32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The user's and the shared folders hold files a player may have been handed (the language
// files the game adds, the options' "flashvolume.xml"): they get the outside budget's bytes.
bool IsOutsideFile(const str& path) {
    for (const std::string_view prefix : {"user:", "common:", "desktop:"}) {
        if (path.View().substr(0, prefix.size()) == prefix) return true;
    }
    return false;
}

// The two failures are kept apart because LoadWithin treats them differently: a mismatch drops
// this one file, while past budget also refuses the files that follow.
enum class TInflate { kDone, kMismatch, kPastBudget };

// Inflates a "ZXML" file in place. A header that does not match its data, or announces more
// than ownMax, is a mismatch; a document within ownMax but longer than maxBytes (what a budget
// has left) is past the budget.
TInflate InflateZxml(std::string& bytes, size_t maxBytes, size_t ownMax) {
    if (bytes.size() < kZxmlHeaderSize) return TInflate::kMismatch;
    const auto* header = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::uint32_t packedLength = ReadLe32(header + 4);
    const std::uint32_t documentLength = ReadLe32(header + 8);
    // The size check above keeps this subtraction from wrapping. Bytes left over after the packed
    // data are tolerated.
    if (packedLength > bytes.size() - kZxmlHeaderSize) return TInflate::kMismatch;
    // All limits are checked before the document is allocated. The product is taken in 64 bits so
    // that it cannot wrap: 100 packed bytes may announce at most 100 * 1032 + 64 = 103264.
    if (documentLength > kMaxDocumentLength || documentLength > ownMax ||
        documentLength > std::uint64_t(packedLength) * kMaxInflateRatio + 64) {
        return TInflate::kMismatch;
    }
    // Reached only with documentLength within ownMax, so this result implies maxBytes < ownMax,
    // which happens only when a budget was given. LoadWithin relies on that when it dereferences
    // the budget.
    if (documentLength > maxBytes) return TInflate::kPastBudget;
    std::string document(documentLength, '\0');
    // In and out value for zlib: the room in the buffer going in, the bytes written coming out. A
    // stream that ends early returns Z_OK with a smaller count, hence the second test below.
    uLongf inflated = documentLength;
    const int rc = uncompress(reinterpret_cast<Bytef*>(document.data()), &inflated,
                              header + kZxmlHeaderSize, packedLength);
    if (rc != Z_OK || inflated != documentLength) return TInflate::kMismatch;
    bytes.swap(document);
    return TInflate::kDone;
}

// Uses the same "<Row" search as AddRows, so the count is an upper bound on the labels that
// AddRows can store from the same text.
size_t CountRows(std::string_view doc) {
    size_t rows = 0;
    for (size_t at = doc.find("<Row"); at != std::string_view::npos; at = doc.find("<Row", at + 4))
        ++rows;
    return rows;
}

// Spends the budget on its first refusal: every file from this one on is refused.
bool Refuse(TStringsBudget& budget, const str& file, const str& spentOn) {
    // The reason is recorded once and stays. A non-empty spentOn is also the mark that makes
    // LoadWithin refuse later files before reading them.
    if (budget.spentOn.IsEmpty()) budget.spentOn = spentOn;
    if (budget.refused++ == 0) budget.firstRefused = file;
    return false;
}

// For example 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC. A value of 0x200000 or more appends
// nothing.
void AppendUtf8(std::string& out, unsigned long ucs) {
    // As the XML reader writes character references: up to 4 bytes, nothing beyond.
    if (ucs < 0x80) {
        out += char(ucs);
    } else if (ucs < 0x800) {
        out += char(0xC0 | (ucs >> 6));
        out += char(0x80 | (ucs & 0x3F));
    } else if (ucs < 0x10000) {
        out += char(0xE0 | (ucs >> 12));
        out += char(0x80 | ((ucs >> 6) & 0x3F));
        out += char(0x80 | (ucs & 0x3F));
    } else if (ucs < 0x200000) {
        out += char(0xF0 | (ucs >> 18));
        out += char(0x80 | ((ucs >> 12) & 0x3F));
        out += char(0x80 | ((ucs >> 6) & 0x3F));
        out += char(0x80 | (ucs & 0x3F));
    }
}

// Decodes the five named entities and numeric references; anything else after "&" stays as
// written.
std::string DecodeEntities(std::string_view text) {
    // Each name includes its semicolon, so "&amp" without one stays as written. Decoded output is
    // not scanned again: "&amp;lt;" becomes "&lt;", not "<".
    static const struct {
        std::string_view name;
        char value;
    } kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
    };
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const std::string_view rest = text.substr(i);
        // The size test makes rest[2] readable. Both "&#65;" and "&#x41;" give "A"; only a
        // lower-case x marks hexadecimal.
        if (rest.size() > 2 && rest[1] == '#') {
            const size_t semi = rest.find(';');
            const bool hex = rest[2] == 'x';
            const size_t first = hex ? 3 : 2;
            // At least one digit must stand before the semicolon, so "&#;" is left as text.
            bool valid = semi != std::string_view::npos && semi > first;
            unsigned long ucs = 0;
            for (size_t k = first; valid && k < semi; ++k) {
                const char c = rest[k];
                int digit = -1;
                if (c >= '0' && c <= '9') {
                    digit = c - '0';
                } else if (hex && c >= 'a' && c <= 'f') {
                    digit = c - 'a' + 10;
                } else if (hex && c >= 'A' && c <= 'F') {
                    digit = c - 'A' + 10;
                }
                if (digit < 0) valid = false;
                ucs = ucs * (hex ? 16 : 10) + unsigned(digit);
                // Clearing valid ends the loop, so a long run of digits stops here instead of
                // overflowing ucs.
                if (ucs > 0x10FFFF) valid = false;
            }
            if (valid && ucs != 0) {
                AppendUtf8(out, ucs);
                i += semi + 1;
                continue;
            }
        } else {
            bool matched = false;
            for (const auto& entity : kEntities) {
                if (rest.substr(0, entity.name.size()) == entity.name) {
                    out += entity.value;
                    i += entity.name.size();
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
        }
        // No entity was recognised. Only the "&" is consumed, and the characters after it go
        // through the loop as ordinary text.
        out += '&';
        ++i;
    }
    return out;
}

// Reads the cell that begins at the first "<Data" at or after pos, which must begin, and close
// its tag with ">", before rowEnd. Its text runs from that ">" to the next "<"; pos moves there.
// Nothing is looked for past the row: a file of rows without cells is read in one pass, not
// once more for each row.
bool ReadCell(std::string_view doc, size_t& pos, size_t rowEnd, str& text) {
    const std::string_view row = doc.substr(0, rowEnd);
    const size_t data = row.find("<Data", pos);
    if (data == std::string_view::npos) return false;
    const size_t open = row.find('>', data);
    if (open == std::string_view::npos) return false;
    // Searching the whole document cannot run into the next row's text, because rowEnd is either
    // the document's end or the "<" of the next "<Row". Markup inside a cell ends its text at that
    // point.
    size_t close = doc.find('<', open + 1);
    if (close == std::string_view::npos) close = doc.size();
    text = str(DecodeEntities(doc.substr(open + 1, close - open - 1)));
    pos = close;
    return true;
}

// False for empty text, so a caller may take true to mean that there is at least one digit.
bool AllDigits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return !text.empty();
}

void LogMissing(const str& label) {
    WriteLogLine(str(" ##### : Missing string for label '") + label + "'");
}

// Appends a piece of an expansion unless the expansion would pass the bound; the check comes
// before the bytes, so a refused expansion never makes more than the bound.
bool AppendWithinBound(str& out, const char* bytes, size_t count) {
    // Once this passes, count is no larger than the bound, which is why the cast to int below
    // keeps its value.
    if (size_t(out.ByteLength()) + count > size_t(TStringTable::kMaxExpandedBytes)) return false;
    out.Append(bytes, int(count));
    return true;
}

bool AppendWithinBound(str& out, const str& text) {
    return AppendWithinBound(out, text.c_str(), size_t(text.ByteLength()));
}

}  // namespace

// Replaces the table's content, whereas LoadSpreadsheetXml adds to it. The old rows go first, so a
// failed load leaves the table empty. The cached string-test flag and the record of logged labels
// survive; Clear resets those too.
bool TStringTable::Load(const str& file) {
    table_.clear();
    return LoadSpreadsheetXml(file);
}

void TStringTable::Clear() {
    table_.clear();
    stringTest_ = -1;
    tooLongLogged_.clear();
}

bool TStringTable::LoadSpreadsheetXml(const str& file) {
    return LoadWithin(file, nullptr);
}

bool TStringTable::LoadSpreadsheetXml(const str& file, TStringsBudget& budget) {
    return LoadWithin(file, &budget);
}

// Common path of both loads; budget is null for a file that is not counted. Every refusal happens
// before AddRows, so a refused file leaves the table unchanged. Only a file that passes all checks
// is charged to the budget.
bool TStringTable::LoadWithin(const str& file, TStringsBudget* budget) {
    const size_t ownMax = IsOutsideFile(file) ? kOutsideXmlBudget.maxBytes : kOwnXmlBudget.maxBytes;
    size_t maxBytes = ownMax;
    if (budget != nullptr) {
        const str files = str::Format("%d files", TStringsBudget::kMostFiles);
        if (budget->spentOn.IsNotEmpty()) return Refuse(*budget, file, budget->spentOn);
        if (budget->files >= TStringsBudget::kMostFiles) return Refuse(*budget, file, files);
        // Cannot wrap: each accepted file was held to what remained, so the bytes spent never
        // exceed kMostBytes.
        maxBytes = std::min(maxBytes, TStringsBudget::kMostBytes - budget->bytes);
    }
    const str pastBytes = str::Format("%d bytes", int(TStringsBudget::kMostBytes));
    std::string bytes;
    const TFileRead read = ReadFileUpTo(file, maxBytes, bytes);
    if (read == TFileRead::kTooLarge) {
        // A limit below ownMax means that the budget had shrunk it, so the budget is spent.
        // Otherwise the file is too long by its own limit; that is logged, and the return below
        // skips it without closing the budget to later files.
        if (maxBytes < ownMax) return Refuse(*budget, file, pastBytes);
        WriteLogLine(str("Strings file '") + file +
                     str::Format("' refused: longer than %d bytes", int(maxBytes)));
    }
    if (read != TFileRead::kRead) return false;
    // A file shorter than four bytes compares unequal and is taken as plain text.
    if (bytes.compare(0, 4, kZxmlMagic) == 0) {
        const TInflate inflated = InflateZxml(bytes, maxBytes, ownMax);
        if (inflated == TInflate::kPastBudget) return Refuse(*budget, file, pastBytes);
        if (inflated != TInflate::kDone) {
            WriteLogLine(str("Strings file '") + file +
                         "' refused: its ZXML header does not match its data");
            return false;
        }
    }
    // The text ends at its first zero byte, as a C string would.
    const size_t length = std::strlen(bytes.c_str());
    if (budget != nullptr) {
        const size_t rows = CountRows(std::string_view(bytes.data(), length));
        // Compared with what is left rather than by adding, so labels never passes kMostLabels and
        // the subtraction cannot wrap.
        if (rows > TStringsBudget::kMostLabels - budget->labels) {
            return Refuse(*budget, file,
                          str::Format("%d labels", int(TStringsBudget::kMostLabels)));
        }
        budget->files += 1;
        budget->bytes += length;
        budget->labels += rows;
    }
    AddRows(bytes.c_str(), length);
    return true;
}

// A row runs from its "<Row" to the next one or to the document's end. The first cell is the label
// and the second the value; further cells are ignored. A row without a cell is skipped, and one
// with a single cell stores an empty value. A repeated label takes the later value, so files
// loaded later override earlier ones.
void TStringTable::AddRows(const char* text, size_t length) {
    const std::string_view doc(text, length);
    size_t row = doc.find("<Row");
    while (row != std::string_view::npos) {
        const size_t next = doc.find("<Row", row + 4);
        const size_t rowEnd = next == std::string_view::npos ? doc.size() : next;
        size_t pos = row + 4;
        str label;
        if (ReadCell(doc, pos, rowEnd, label)) {
            str value;
            if (!ReadCell(doc, pos, rowEnd, value)) value = str("");
            table_[label] = value;
        }
        row = next;
    }
}

bool TStringTable::HasString(const str& label) const {
    return table_.count(label) != 0;
}

str TStringTable::GetString(const str& label, const str& a1, const str& a2, const str& a3,
                            const str& a4, const str& a5) {
    const str args[5] = {a1, a2, a3, a4, a5};
    return Expand(label, 5, args);
}

// Inserts the stored text as it stands, without expanding escapes inside it. Labels that name each
// other therefore cannot recurse.
TStringTable::TInsert TStringTable::InsertLabelText(const str& name, str& out) const {
    auto it = table_.find(name);
    if (it == table_.end()) return TInsert::kFailed;
    return AppendWithinBound(out, it->second) ? TInsert::kDone : TInsert::kTooLong;
}

// Resolves what stood between two percent signs. Nothing gives a literal "%", digits pick an
// argument counted from 1, and other text names a label. With five arguments, "%2%" inserts
// args[1], while "%0%" and "%6%" fail.
TStringTable::TInsert TStringTable::InsertEscape(const str& name, int count, const str* args,
                                                 str& out) const {
    const auto inserted = [&out](const char* bytes, size_t length) {
        return AppendWithinBound(out, bytes, length) ? TInsert::kDone : TInsert::kTooLong;
    };
    const std::string_view view = name.View();
    if (view.empty()) return inserted("%", 1);
    if (!AllDigits(view)) return InsertLabelText(name, out);

    long number = 0;
    for (char c : view) {
        number = number * 10 + (c - '0');
        // Tested after each digit, so a long run of digits fails early instead of growing until
        // number overflows.
        if (number > INT_MAX) return TInsert::kFailed;
    }
    if (number < 1 || number > count) return TInsert::kFailed;
    const str& arg = args[number - 1];
    const std::string_view argView = arg.View();
    // An argument may itself be an escape: "%%" gives "%", and "%NAME%" inserts the text of label
    // NAME. One that starts with "%" but fits neither form, such as "%" or "%5", fails. An empty
    // argument inserts nothing and counts as done.
    if (argView.empty() || argView.front() != '%') return inserted(argView.data(), argView.size());
    if (argView == "%%") return inserted("%", 1);
    if (argView.size() >= 2 && argView.back() == '%') {
        return InsertLabelText(str(argView.substr(1, argView.size() - 2)), out);
    }
    return TInsert::kFailed;
}

// The setting is read once, at the first expansion that succeeds, and kept until Clear.
// "stringtest" must be stored before then to have an effect.
bool TStringTable::IsStringTestOn() {
    if (stringTest_ < 0) stringTest_ = IsSettingOn("stringtest") ? 1 : 0;
    return stringTest_ == 1;
}

// Copies plain stretches and hands each escape to InsertEscape. A failed escape does not stop the
// scan, but the whole result is then replaced by the missing text; passing the bound stops it at
// once.
str TStringTable::Expand(const str& label, int count, const str* args) {
    auto it = table_.find(label);
    if (it == table_.end()) {
        LogMissing(label);
        return str(kMissingText);
    }
    const str& text = it->second;
    const std::string_view view = text.View();
    str result("");
    bool failed = false;
    bool tooLong = false;
    const auto note = [&](TInsert inserted) {
        failed = failed || inserted == TInsert::kFailed;
        // Overwriting is fine here because the scan ends as soon as tooLong is set, so a true
        // value is not followed by another call.
        tooLong = inserted == TInsert::kTooLong;
    };
    const auto copy = [&](size_t from, size_t to) {
        if (!AppendWithinBound(result, view.data() + from, to - from)) tooLong = true;
    };
    size_t i = 0;
    while (i < view.size() && !tooLong) {
        const size_t percent = view.find('%', i);
        if (percent == std::string_view::npos) {
            copy(i, view.size());
            break;
        }
        copy(i, percent);
        if (tooLong) break;
        const size_t close = view.find('%', percent + 1);
        if (close != std::string_view::npos) {
            const str name(view.substr(percent + 1, close - percent - 1));
            note(InsertEscape(name, count, args, result));
            i = close + 1;
            continue;
        }
        WriteLogLine(str("Non-matched percent (%) escape found in string ") + label + ", '" + text +
                     "'");
        // A lone percent at the very end is kept as a literal: "50%" comes out as "50%", with the
        // log line above.
        if (percent + 1 == view.size()) {
            copy(percent, percent + 1);
        } else {
            const str name(view.substr(percent + 1));
            note(InsertEscape(name, count, args, result));
            if (!tooLong) copy(percent + 1, view.size());
        }
        break;
    }
    if (tooLong) {
        // insert reports true only for a label not yet in the set, so a text that is asked for
        // repeatedly logs this once until Clear.
        if (tooLongLogged_.insert(label).second) {
            WriteLogLine(str(" ##### : String for label '") + label +
                         str::Format("' refused: it expands past %d bytes", kMaxExpandedBytes));
        }
        return str(kMissingText);
    }
    if (failed) {
        LogMissing(label);
        return str(kMissingText);
    }
    // Masks the finished text and keeps only its spaces: "Hi é" becomes "xx x". The missing text
    // returned above is not masked.
    if (IsStringTestOn()) {
        std::string masked;
        for (char c : result.View()) {
            if (c == ' ') {
                masked += ' ';
            } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                masked += 'x';  // one "x" per code point: continuation bytes are dropped
            }
        }
        return str(masked);
    }
    return result;
}

// Appends to labels and keeps what the caller already had there. The second pass runs only when
// the first added nothing.
void TStringTable::GetFlashLabels(std::vector<str>& labels) const {
    const size_t before = labels.size();
    for (const auto& entry : table_) {
        if (entry.first.View().substr(0, 6) == "FLASH_") labels.push_back(entry.first);
    }
    if (labels.size() != before) return;
    for (const auto& entry : table_) {
        int a = 0;
        int b = 0;
        // One number read is enough: "flash03_12" matches with two and "flash3" with one, while
        // "flashy" does not match.
        if (std::sscanf(entry.first.c_str(), "flash%2d_%2d", &a, &b) > 0) {
            labels.push_back(entry.first);
        }
    }
}

// One table for the whole process, built on the first call.
TStringTable& GameStringTable() {
    static TStringTable table;
    return table;
}

// The main file is loaded first and without the budget, so it cannot be crowded out. Player files
// are added over it, "user:" before "common:", so for a repeated label "common:" wins. The result
// reports on the main file alone.
bool LoadGameStrings(TStringTable& table, const str& mainFile) {
    const bool loaded = table.Load(mainFile);
    TStringsBudget budget;
    for (const char* prefix : {"user:", "common:"}) {
        const size_t prefixLength = std::strlen(prefix);
        // Starts empty for each prefix and goes back into every call, so it carries the scan's
        // position as well as the path found.
        str cursor;
        while (LookupAssetPath(prefix, cursor, false)) {
            const std::string_view name = cursor.View().substr(prefixLength);
            if (name.substr(0, 6) == "string" && name.find(".xml") != std::string_view::npos) {
                // A file that vanished since the scan is simply skipped.
                (void)table.LoadSpreadsheetXml(cursor, budget);
            }
        }
    }
    if (budget.refused > 0) {
        WriteLogLine(
            str::Format("Strings files of the player's folders: %d refused from '%s' on: "
                        "together they would pass %s",
                        budget.refused, budget.firstRefused.c_str(), budget.spentOn.c_str()));
    }
    return loaded;
}

// The source must give up its handle, or both destructors would close the same library.
TDllCollateHandler::TDllCollateHandler(TDllCollateHandler&& other) noexcept
    : module_(other.module_), collate_(other.collate_) {
    other.module_ = nullptr;
    other.collate_ = nullptr;
}

TDllCollateHandler& TDllCollateHandler::operator=(TDllCollateHandler&& other) noexcept {
    if (this != &other) {
        // The library held so far is closed first, since its handle is about to be overwritten.
        // The self test above keeps an object from closing the library it is meant to keep.
        if (module_ != nullptr) dlclose(module_);
        module_ = other.module_;
        collate_ = other.collate_;
        other.module_ = nullptr;
        other.collate_ = nullptr;
    }
    return *this;
}

TDllCollateHandler::~TDllCollateHandler() {
    if (module_ != nullptr) dlclose(module_);
}

// Finds the folder through the link to the running executable. Null when the link cannot be read
// or no library there provides the function, so callers must be ready to do without a handler.
std::unique_ptr<TDllCollateHandler> TDllCollateHandler::Create() {
    // Only the program's own folder: a locale library elsewhere on the search path is never
    // picked up. No engine text is compared here (the caller is the text comparison itself).
    char path[4096];
    // readlink writes no terminator; the byte held back here leaves room for the one added below.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return nullptr;
    path[length] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return nullptr;
    // Cuts after the last slash and keeps it: "/opt/game/run" becomes "/opt/game/".
    slash[1] = '\0';
    return CreateFromFolder(path);
}

std::unique_ptr<TDllCollateHandler> TDllCollateHandler::CreateFromFolder(const char* folder) {
    if (folder == nullptr || folder[0] == '\0') return nullptr;
    std::string base(folder);
    // Besides joining the parts, this guarantees a slash in the path, and dlopen does not use its
    // search path for a name that contains one.
    if (base.back() != '/') base += '/';
    void* module = nullptr;
    for (const char* name : {"ldlocale.so", "assets/ldlocale.so"}) {
        const std::string candidate = base + name;
        // RTLD_NOW makes a library with unresolved functions fail here rather than at the first
        // comparison; RTLD_LOCAL keeps its symbols out of later lookups by other libraries.
        module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module != nullptr) break;
    }
    if (module == nullptr) return nullptr;
    void* symbol = dlsym(module, "ldCollate");
    // The first library that opens decides: if it lacks the function, the second name is not
    // tried.
    if (symbol == nullptr) {
        dlclose(module);
        return nullptr;
    }
    auto collate = reinterpret_cast<TCollateFn>(symbol);
    // From here the handler owns the module and closes it in its destructor. The function pointer
    // is valid only while the library stays open.
    return std::make_unique<TDllCollateHandler>(module, collate);
}

// A handler that was moved from has no function and reports any two texts as equal.
int TDllCollateHandler::Compare(const char* a, const char* b) const {
    return collate_ != nullptr ? collate_(a, b) : 0;
}

}  // namespace VR50
