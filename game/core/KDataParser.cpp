#include "game/core/KDataParser.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "game/core/FileBytes.h"

namespace {

using VR50::str;

// Splits text into rows. A record ends at a LF outside quotes; a CR outside quotes is dropped
// (the line end's and a stray one alike); inside quotes every byte belongs to the field.
class RowReader {
public:
    // fieldsLeft: the most fields it makes in all; past it no row is made (overflowed()).
    RowReader(std::string_view text, size_t fieldsLeft) : text_(text), fieldsLeft_(fieldsLeft) {}

    bool atEnd() const { return pos_ >= text_.size(); }
    // The line (from 1) of a quote that the text never closes; 0 when every quote was closed.
    int unclosedQuoteLine() const { return unclosedQuoteLine_; }
    bool overflowed() const { return overflowed_; }

    // The next record's fields; empty for an empty line and, when comments are read, for a line
    // beginning with "*".
    KDataParser::Row next(bool comments) {
        KDataParser::Row fields;
        if (comments && text_[pos_] == '*') {
            skipLine();
            return fields;
        }
        if (text_[pos_] == '\n' || (text_[pos_] == '\r' && isLineEndAfterCrs())) {
            skipLine();
            return fields;
        }
        std::string field;
        for (;;) {
            if (atEnd()) break;
            const char c = text_[pos_];
            if (c == '"' && field.empty() && !fieldHadQuote_) {
                readQuoted(field);
                continue;
            }
            ++pos_;
            if (c == '\n') break;
            if (c == '\r') continue;
            if (c == ',') {
                if (!takeField()) {
                    pos_ = text_.size();
                    return {};
                }
                fields.emplace_back(std::string_view(field));
                field.clear();
                fieldHadQuote_ = false;
                continue;
            }
            field.push_back(c);
        }
        if (!takeField()) return {};
        fields.emplace_back(std::string_view(field));
        fieldHadQuote_ = false;
        return fields;
    }

private:
    bool takeField() {
        if (fieldsLeft_ == 0) {
            overflowed_ = true;
            pos_ = text_.size();
            return false;
        }
        --fieldsLeft_;
        return true;
    }

    bool isLineEndAfterCrs() const {
        size_t p = pos_;
        while (p < text_.size() && text_[p] == '\r') ++p;
        return p >= text_.size() || text_[p] == '\n';
    }

    void skipLine() {
        const size_t end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    }

    // From an opening quote to its closing quote; text after the closing quote up to the next
    // separator stays in the field as plain text.
    void readQuoted(std::string& field) {
        fieldHadQuote_ = true;
        const size_t opening = pos_;
        ++pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c != '"') {
                field.push_back(c);
            } else if (pos_ < text_.size() && text_[pos_] == '"') {
                field.push_back('"');
                ++pos_;
            } else {
                return;
            }
        }
        // Without this a stray quote would swallow the rest of the file into one field.
        if (unclosedQuoteLine_ == 0) {
            unclosedQuoteLine_ = 1 + int(std::count(text_.begin(), text_.begin() + opening, '\n'));
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
    size_t fieldsLeft_;
    bool fieldHadQuote_ = false;
    bool overflowed_ = false;
    int unclosedQuoteLine_ = 0;
};

bool NeedsQuotes(const str& field, bool firstOfRow) {
    const std::string_view text = field.View();
    if (text.find_first_of(",\"\r\n") != std::string_view::npos) return true;
    return firstOfRow && !text.empty() && text[0] == '*';
}

void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

}  // namespace

KDataParser::KDataParser() : rows_(std::make_shared<Rows>()) {}

KDataParser::~KDataParser() = default;

bool KDataParser::load(const str& fileName) {
    const std::optional<std::string> text = ReadFileBytes(fileName);
    VR50_FAIL_IF(!text, false, "cannot read the table '%s'", fileName.c_str());
    RowReader reader(*text, kMaxFields);
    Rows read;
    while (!reader.atEnd()) {
        Row row = reader.next(true);
        if (row.empty()) continue;
        VR50_FAIL_IF(read.size() >= kMaxRows, false,
                     "the table '%s' holds more than %zu rows; not read", fileName.c_str(),
                     kMaxRows);
        read.push_back(std::move(row));
    }
    VR50_FAIL_IF(reader.overflowed(), false, "the table '%s' holds more than %zu fields; not read",
                 fileName.c_str(), kMaxFields);
    VR50_FAIL_IF(reader.unclosedQuoteLine() != 0, false,
                 "the table '%s' has a quote that is not closed on line %d", fileName.c_str(),
                 reader.unclosedQuoteLine());
    for (Row& row : read) rows_->push_back(std::move(row));
    return true;
}

bool KDataParser::save(const std::shared_ptr<Rows>& rows, const str& fileName) {
    // A failure is logged by the file layer, once.
    VR50::TFile file;
    if (!file.Open(fileName, VR50::kFileWrite)) return false;
    bool written = true;
    if (rows) {
        for (const Row& row : *rows) {
            const str line = formatRow(row) + "\n";
            written = written && file.Write(line.c_str(), line.ByteLength()) == line.ByteLength();
        }
    }
    return file.Close() && written;
}

str KDataParser::formatRow(Row row) {
    std::string out;
    for (size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out.push_back(',');
        if (NeedsQuotes(row[i], i == 0)) {
            AppendQuoted(out, row[i].View());
        } else {
            out.append(row[i].View());
        }
    }
    // A lone empty field would write an empty line, which reads as no row at all.
    if (row.size() == 1 && row[0].IsEmpty()) out = "\"\"";
    return str(std::string_view(out));
}

KDataParser::Row KDataParser::parseLine(const str& line) {
    if (line.IsEmpty()) return Row();
    RowReader reader(line.View(), kMaxFields);
    return reader.next(false);
}
