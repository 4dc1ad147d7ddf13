#pragma once

// The game's localisable texts: label -> text, loaded from spreadsheet XML files (plain or behind a
// "ZXML" zlib header), with "%" escapes that insert call arguments or other labels' texts.
// A missing label reads as "#####" and leaves a line in the debug log.
//
// An expansion holds at most kMaxExpandedBytes: an escape inserts a whole text, so a file a
// player was handed could otherwise make one label of many escapes naming a long label expand to
// gigabytes. A label whose expansion would pass the bound reads as "#####" too, with one log line
// for that label in the run; the expansion stops where it passed, so refusing costs no more than
// the bound.
//
// Threads: one table is filled and read on the main thread; it carries no lock.

#include "core/base/str.h"

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace VR50 {

// What the strings files of the user's and the shared folder bring into one start, together: a
// folder of many files, each within its own bound, could otherwise hold gigabytes. A file that
// does not fit whole in what is left is not read, and neither is any file after it; the refusal
// is told once. The game's own strings are one file of 48 KB and 298 labels, and a translation
// is of that order: these leave room for many.
struct TStringsBudget {
    static constexpr int kMostFiles = 16;
    static constexpr std::size_t kMostBytes = 8u << 20;  // the documents, a packed one inflated
    static constexpr std::size_t kMostLabels = 20000;    // rows, each a label
    int files = 0;
    std::size_t bytes = 0;
    std::size_t labels = 0;
    // What was spent first (empty while the budget lasts), the first file refused, and how many.
    str spentOn;
    str firstRefused;
    int refused = 0;
};

class TStringTable {
public:
    // The text every missing or failed label expands to.
    static constexpr const char* kMissingText = "#####";
    // The most bytes one expansion makes: far above any text a screen shows (the game's longest
    // label is under 200 bytes), far below what would trouble the layout or the memory.
    static constexpr int kMaxExpandedBytes = 64 * 1024;

    TStringTable() = default;

    // Empties the table, then LoadSpreadsheetXml.
    [[nodiscard]] bool Load(const str& file);
    // Empties the table and forgets the "stringtest" setting it read and the labels it logged as
    // expanding past the bound.
    void Clear();
    // Adds the file's rows; an existing label is replaced. False when the file cannot be opened
    // or its "ZXML" header does not match its data (logged; nothing is added then).
    [[nodiscard]] bool LoadSpreadsheetXml(const str& file);
    // The same within what the budget has left; false, with nothing added, when the file does
    // not fit whole or the budget is spent.
    [[nodiscard]] bool LoadSpreadsheetXml(const str& file, TStringsBudget& budget);
    // Adds the rows of a document already in memory (the text of a strings file).
    void AddRows(const char* text, size_t length);

    bool HasString(const str& label) const;
    // Expand with the five texts as arguments 1 to 5.
    str GetString(const str& label, const str& a1 = str(), const str& a2 = str(),
                  const str& a3 = str(), const str& a4 = str(), const str& a5 = str());
    // The label's text with its escapes filled, or "#####" (a missing label, a failed escape, an
    // expansion past kMaxExpandedBytes).
    str Expand(const str& label, int count, const str* args);
    // Appends the labels beginning with "FLASH_"; when there are none, the labels of the form
    // "flash%2d_%2d" instead (in table order).
    void GetFlashLabels(std::vector<str>& labels) const;

    size_t Size() const { return table_.size(); }

private:
    enum class TInsert { kDone, kFailed, kTooLong };
    bool LoadWithin(const str& file, TStringsBudget* budget);
    TInsert InsertLabelText(const str& name, str& out) const;
    TInsert InsertEscape(const str& name, int count, const str* args, str& out) const;
    bool IsStringTestOn();

    std::map<str, str> table_;
    int stringTest_ = -1;  // "stringtest", read at the first successful expansion; -1 not yet
    // Labels already logged as expanding past the bound (labels of the table, so bounded by it).
    std::set<str> tooLongLogged_;
};

// The game's table, one per process: the platform loads it at start-up and empties it when it
// goes; every label lookup reads it. A test of game code without the platform loads it itself.
TStringTable& GameStringTable();

// Start-up loading: Load(mainFile), then every file listed directly in the user folder and then
// directly in the common folder whose name begins with "string" and contains ".xml", so that
// their labels replace the main file's, all within one TStringsBudget. Answers the main file's
// Load result.
bool LoadGameStrings(TStringTable& table, const str& mainFile = str("strings.xml"));

// An optional locale library's collation ("ldCollate" of "ldlocale.so" in the program folder, or
// in its "assets" folder). The engine string's comparison creates one at its first comparison.
class TDllCollateHandler {
public:
    using TCollateFn = int (*)(const char*, const char*);

    // Takes ownership of a dlopen handle (may be null) and its collation function.
    TDllCollateHandler(void* module, TCollateFn collate) : module_(module), collate_(collate) {}
    TDllCollateHandler(TDllCollateHandler&& other) noexcept;
    TDllCollateHandler& operator=(TDllCollateHandler&& other) noexcept;
    TDllCollateHandler(const TDllCollateHandler&) = delete;
    TDllCollateHandler& operator=(const TDllCollateHandler&) = delete;
    virtual ~TDllCollateHandler();

    // A handler over the program folder's library, or null when the library or its export is
    // missing. Makes no text comparison itself, so the string type may call it on its first one.
    static std::unique_ptr<TDllCollateHandler> Create();
    // The same search in one given folder (a file-system path).
    static std::unique_ptr<TDllCollateHandler> CreateFromFolder(const char* folder);

    // Negative, zero or positive; 0 when the handler holds no function.
    int Compare(const char* a, const char* b) const;

private:
    void* module_ = nullptr;
    TCollateFn collate_ = nullptr;
};

}  // namespace VR50
