// The game's small comma-separated tables (the asset catalogue, screen transitions, input
// records, button positions). A table is a shared list of rows, each a vector of text fields; the
// parser converts nothing. Files go through the engine's file layer, so "user:" names work.
//
// Format: one row per line, LF or CR LF; a line beginning with "*" is a comment and an empty line
// gives no row. Fields are separated by "," and kept as they stand (spaces included). A field that
// begins with a double quote is quoted: it runs to the closing quote, may hold ",", line ends and
// doubled quotes (one quote each). Lines may be of any length. The writer quotes every field that
// needs it (one holding ",", a quote or a line end, a leading "*" of a row, a row of one empty
// field), so what save writes load reads back as the same rows; a row without fields cannot be
// written and is dropped.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "core/base/str.h"

class KDataParser {
public:
    using Row = std::vector<VR50::str>;
    using Rows = std::vector<Row>;

    KDataParser();
    ~KDataParser();

    // The most rows and fields (over all rows) one table may hold: the installation's largest,
    // "assets.csv", has 911 rows of at most 9 fields. Each field is a text of its own, and each row
    // a vector of them, so a small file of short rows makes many records.
    static constexpr std::size_t kMaxRows = 16384;
    static constexpr std::size_t kMaxFields = 262144;

    // Appends one row per data line of the file. False (logged with the file, and the line of
    // the quote) when the file cannot be read, a quoted field is never closed or the table holds
    // more than kMaxRows rows or kMaxFields fields; nothing is appended then.
    [[nodiscard]] bool load(const VR50::str& fileName);
    // The table itself (shared: rows a caller changes are the parser's too).
    const std::shared_ptr<Rows>& getRows() const { return rows_; }
    // Writes the rows to the file, replacing it once the whole file is written. False (logged)
    // when it cannot be written.
    [[nodiscard]] static bool save(const std::shared_ptr<Rows>& rows, const VR50::str& fileName);
    // The row as one line without its line end.
    static VR50::str formatRow(Row row);
    // The fields of one line without its line end; the empty text gives no fields.
    static Row parseLine(const VR50::str& line);

private:
    std::shared_ptr<Rows> rows_;
};
