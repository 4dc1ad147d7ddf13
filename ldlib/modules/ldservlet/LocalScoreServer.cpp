// The local score server ("ldservlet_stub"): a score service that runs inside the game, loaded
// by the high-score client from the program's folder when the setting "hiscoreservice" is
// "local" (its default). It keeps one table of best scores per game mode and the medals each
// player has sent, answers with the service's XML replies, and keeps its tables in
// $XDG_DATA_HOME/ldservlet/<game>.txt (~/.local/share when XDG_DATA_HOME is unset), rewritten
// through a temporary file after every change. A change the disk does not take (full, failing)
// is undone and answered with a message; the old file stays. A file that is there but cannot be
// read to its end, or is larger than any this module writes (looked at before it is read), is
// never written over: every request is answered with a message saying so until it reads again.
// A file read is read line by line; the rows of game modes past the cap are kept as they were and
// written back, and a file holding more than is kept so is shown but never written over. A file
// kept through a symbolic link is replaced where the link points, and the link stays. A name sent
// with a password belongs to that password while the server lives (one client, one run of the
// game); passwords are never written. Requests are answered at once: the status is "finished" as
// soon as a call returns.
//
// Everything stored is kept as the client's reader can take it back: fields are valid UTF-8
// without control characters and of bounded length, whether they come from a submission or from
// the data file (a row that cannot be repaired is left out), so a table's reply always parses and
// stays under the client's size limit. A line of the file it does not understand (a newer module's
// row) is never shown and is written back as it was.
//
// Plain C exports; texts are NUL-terminated UTF-8. Of the engine it includes only the limits it
// shares with the client and the engine's writer (built into the module).
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/files/FileWriter.h"
#include "platform/online/HiscoreLimits.h"

namespace {

constexpr std::size_t kMaxRows = VR50::kHiscoreTableRows;  // per game mode
// Game modes kept, each a table: a game has a handful. Only a submission makes a table, and one
// for a mode past these is refused, so the tables a change copies and rewrites stay bounded. The
// game's own modes always have room (VR50::HiscoreModeHasRoom); the cap falls on the others.
constexpr std::size_t kMaxModes = VR50::kHiscoreServerModes;
// Lines of the data file this module does not read (a newer module's rows, with a field more) are
// written back as they were; they are kept up to as many lines as the tables hold and 4 MB. A
// file holding more of them is not written over, as one that cannot be read.
constexpr std::size_t kMaxUnreadLines = kMaxModes * VR50::kHiscoreTableRows;
constexpr std::size_t kMaxUnreadBytes = std::size_t(4) << 20;
// Longest field kept, in bytes; a longer one is cut at the start of a character.
constexpr std::size_t kMaxName = 64;
constexpr std::size_t kMaxGuid = 64;  // the client's are 32 hexadecimal digits
constexpr std::size_t kMaxVersion = 32;
constexpr std::size_t kMaxData = 128;
constexpr std::size_t kMaxMode = 64;
constexpr std::size_t kMaxMedalText = 64;  // a medal's name, per text and mode
constexpr std::size_t kMaxMedalsPerPlayer = 256;
// Players with medals kept: as many as the names a full table shows.
constexpr std::size_t kMaxMedalPlayers = kMaxRows;

// The largest data file this module writes: every table full, every player's medals, the lines
// it keeps unread, each field at its limit and made of "%", which is written in three bytes. A
// larger file is none it wrote: it is refused by its size, before a byte of it is read.
constexpr std::size_t kFieldBytes = 3;  // a byte of a field as written, at most
constexpr std::size_t kLongestScoreLine =
    sizeof("score\t\t\t-2147483648\t\t\t\t1\n") - 1 +
    kFieldBytes * (kMaxMode + kMaxName + kMaxGuid + kMaxVersion + kMaxData);
constexpr std::size_t kLongestMedalLine =
    sizeof("medal\t\t\t\t\n") - 1 + kFieldBytes * (kMaxName + 3 * kMaxMedalText);
constexpr std::size_t kMaxDataFileBytes =
    kMaxModes * kMaxRows * kLongestScoreLine +
    kMaxMedalPlayers * kMaxMedalsPerPlayer * kLongestMedalLine + kMaxUnreadBytes;

// A full table whose every field is at its limit and made of characters escaped six-fold
// ("&quot;") still fits in a reply the client reads.
constexpr std::size_t kRowMarkup =
    sizeof(
        "<score name=\"\" score=\"-2147483648\" rank=\"500\" data=\"\" ver=\"\" guid=\"\" "
        "anonymous=\"false\" account=\"false\"/>") -
    1;
constexpr std::size_t kTableMarkup = sizeof("<hiscore><scores></scores></hiscore>") - 1;
static_assert(kTableMarkup + kMaxRows * (kRowMarkup +
                                         6 * (kMaxName + kMaxData + kMaxVersion + kMaxGuid)) <=
                  VR50::kMaxHiscoreReplyBytes,
              "a full table of the longest fields must fit in one reply");
constexpr const char* kTableId = "alltime";
constexpr const char* kTableName = "All time";
constexpr const char* kWrongPassword = "hiscore.error.invalidUsernameOrPassword";

struct Row {
    std::string name;
    int score = 0;
    std::string guid;
    std::string version;
    std::string data;
    bool anonymous = true;  // sent without a password
};

struct Medal {
    std::string name;
    std::string per;
    std::string type;
    bool operator<(const Medal& o) const {
        return std::tie(name, per, type) < std::tie(o.name, o.per, o.type);
    }
};

// What the data file keeps.
struct Stored {
    std::map<std::string, std::vector<Row>> modes;  // rows best first
    std::map<std::string, std::set<Medal>> medals;  // by player name
    // Lines not understood, and the rows of game modes past the cap, in the file's order, as
    // they were.
    std::vector<std::string> unread;
};

struct Server {
    std::string gameId;
    std::string file;  // empty: nothing is kept between runs
    // Why the data file, which is there, could not be read; empty when it was read or is absent.
    // While it is set nothing is written: the file may hold every table.
    std::string readError;
    // Why the data file, which was read, holds more than the tables keep (lines past the
    // unread bound); empty when everything it holds is kept. While it is set the tables are
    // shown but nothing is written: writing would lose the rest.
    std::string keepError;
    // What the last load found that the game's log should hold (a file refused or not kept
    // whole), and the last text told, so that each is told once.
    std::string note;
    std::string told;
    // The game's own game modes, as it named them at set-up (cleaned, at most kMaxModes).
    std::set<std::string> ownModes;
    Stored stored;
    std::map<std::string, std::string> passwords;  // this run only
    std::string reply;
};

std::string Text(const char* s) {
    return s != nullptr ? s : "";
}

// The text as the service keeps it: valid UTF-8 (no overlong forms, surrogates, code points past
// U+10FFFF or the non-characters U+FFFE and U+FFFF) without control characters, at most limit
// bytes, cut at the start of a character. Whatever breaks those rules is left out, so the text
// escaped is always well-formed XML for any reader. A lone lead byte would otherwise take the
// closing quote with it, a NUL end the reply.
std::string Clean(const std::string& text, std::size_t limit) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        unsigned code = lead;
        unsigned least = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1Fu;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0Fu;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07u;
            least = 0x10000;
        } else if (lead >= 0x80) {
            ++i;  // a continuation byte without its lead, or a byte UTF-8 never uses
            continue;
        }
        bool whole = i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xC0u) == 0x80u;
            code = code << 6 | (next & 0x3Fu);
        }
        if (!whole || code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            ++i;  // the lead alone goes; what follows is read again as a character of its own
            continue;
        }
        const bool control = code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0) ||
                             code == 0xFFFE || code == 0xFFFF;
        if (!control) {
            if (out.size() + length > limit) break;
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

std::string Escape(const std::string& raw) {
    const std::string text = Clean(raw, raw.size());
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Fields of the data file are separated by tabs; tabs, line breaks and "%" inside a field are
// written as %09, %0A, %0D and %25.
std::string Field(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\t') {
            out += "%09";
        } else if (c == '\n') {
            out += "%0A";
        } else if (c == '\r') {
            out += "%0D";
        } else if (c == '%') {
            out += "%25";
        } else {
            out += c;
        }
    }
    return out;
}

// Reads a field back. False when it holds a "%" that Field never writes (a file edited or damaged
// by hand, "%00" among them): the line is then left out.
bool Unfield(const std::string& text, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        std::string code = text.substr(i + 1, 2);
        for (char& c : code) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (code == "09") {
            *out += '\t';
        } else if (code == "0A") {
            *out += '\n';
        } else if (code == "0D") {
            *out += '\r';
        } else if (code == "25") {
            *out += '%';
        } else {
            return false;
        }
        i += 2;
    }
    return true;
}

// The tab-separated fields of a line; false when one of them does not read back.
bool Split(const std::string& line, std::vector<std::string>* fields) {
    fields->clear();
    std::string field;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t');; start = tab + 1, tab = line.find('\t', start)) {
        const std::size_t end = tab == std::string::npos ? line.size() : tab;
        if (!Unfield(line.substr(start, end - start), &field)) return false;
        fields->push_back(field);
        if (tab == std::string::npos) return true;
    }
}

// A decimal int, sign allowed, nothing else around it.
bool ReadScore(const std::string& text, int* score) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return false;
    *score = int(value);
    return true;
}

// Rows best first; equal scores keep the order in which they came.
void SortAndCap(std::vector<Row>& rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.score > b.score; });
    if (rows.size() > kMaxRows) rows.resize(kMaxRows);
}

// The data file of a game: its id with every character but letters, digits, "-", "_" and "."
// replaced, so an id can never leave the folder.
std::string DataFile(const std::string& gameId) {
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        base = std::string(home) + "/.local/share";
    } else {
        return std::string();
    }
    std::string name = gameId.empty() ? "default" : gameId;
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!plain) c = '_';
    }
    return base + "/ldservlet/" + name + ".txt";
}

// A row as the service keeps it, its texts cleaned; false when nothing is left of its name.
bool MakeRow(const std::string& name, int score, const std::string& guid,
             const std::string& version, const std::string& data, bool anonymous, Row* row) {
    *row = Row{Clean(name, kMaxName), score,    Clean(guid, kMaxGuid), Clean(version, kMaxVersion),
               Clean(data, kMaxData), anonymous};
    return !row->name.empty();
}

// Whether the stored tables take one for the mode: it has one, or there is room for it.
bool HasRoomFor(const Server& s, const std::string& mode) {
    if (s.stored.modes.count(mode) != 0) return true;
    int others = 0;
    for (const auto& entry : s.stored.modes) others += s.ownModes.count(entry.first) == 0 ? 1 : 0;
    return VR50::HiscoreModeHasRoom(s.ownModes.count(mode) != 0, int(s.ownModes.size()), others);
}

// The number of tab-separated fields of a line as written, before any is read back.
std::size_t FieldCount(const std::string& line) {
    return std::size_t(std::count(line.begin(), line.end(), '\t')) + 1;
}

// Adds a medal, its texts cleaned, to the player's set while the set has room; a player without
// a set gets one while there is room for another.
void KeepMedal(Server& s, const std::string& player, const Medal& sent) {
    const std::string who = Clean(player, kMaxName);
    const Medal medal{Clean(sent.name, kMaxMedalText), Clean(sent.per, kMaxMedalText),
                      Clean(sent.type, kMaxMedalText)};
    if (who.empty() || medal.name.empty()) return;
    auto set = s.stored.medals.find(who);
    if (set == s.stored.medals.end()) {
        if (s.stored.medals.size() >= kMaxMedalPlayers) return;
        set = s.stored.medals.emplace(who, std::set<Medal>()).first;
    }
    if (set->second.size() < kMaxMedalsPerPlayer) set->second.insert(medal);
}

// Reads the file line by line (without the line break) into take, in bounded memory (a line
// longer than longestLine is passed cut to one byte more): true, with
// no line, when there is none yet; false, with the cause in *error, when a file is there but is
// no plain file, is larger than any this module writes (refused before a byte is read), or cannot
// be read to its end (no permission, a read error part way).
template <class Take>
bool ReadLines(const std::string& path, std::size_t longestLine, Take take, std::string* error) {
    // Not blocking: a FIFO in the file's place must not hold the game up.
    const int fd = VR50::OpenFileToRead(path.c_str());
    if (fd < 0) {
        if (errno == ENOENT) return true;
        *error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        *error = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        *error = "it is no plain file";
    } else if (std::uintmax_t(info.st_size) > kMaxDataFileBytes) {
        *error = "it is larger (" + std::to_string(info.st_size) +
                 " bytes) than any this version writes (" + std::to_string(kMaxDataFileBytes) +
                 " bytes)";
    }
    char buffer[1 << 16];
    std::string line;
    while (error->empty()) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            for (const char* at = buffer; at < buffer + n;) {
                const char* end = static_cast<const char*>(std::memchr(at, '\n', buffer + n - at));
                const char* stop = end != nullptr ? end : buffer + n;
                line.append(at, std::min(std::size_t(stop - at),
                                         longestLine + 1 - std::min(line.size(), longestLine + 1)));
                if (end == nullptr) break;
                take(line);
                line.clear();
                at = end + 1;
            }
        } else if (n == 0) {
            if (!line.empty()) take(line);
            break;
        } else if (errno != EINTR) {
            *error = std::strerror(errno);
        }
    }
    ::close(fd);
    return error->empty();
}

void Load(Server& s) {
    s.stored = Stored();
    s.readError.clear();
    s.keepError.clear();
    s.note.clear();
    if (s.file.empty()) return;
    std::vector<std::string> f;
    std::size_t unreadBytes = 0;
    // A line kept as it was, to be written back: while they stay within their bound.
    const auto keepUnread = [&](const std::string& line) {
        if (!s.keepError.empty()) return;
        unreadBytes += line.size() + 1;
        if (s.stored.unread.size() >= kMaxUnreadLines || unreadBytes > kMaxUnreadBytes) {
            s.keepError = "it holds more lines than this version keeps (" +
                          std::to_string(kMaxUnreadLines) + " lines, " +
                          std::to_string(kMaxUnreadBytes) + " bytes, of modes past " +
                          std::to_string(kMaxModes) + " or of a newer version)";
            return;
        }
        s.stored.unread.push_back(line);
    };
    const auto take = [&](const std::string& line) {
        // Longer than the lines kept unread may be together: none this module writes.
        if (line.size() > kMaxUnreadBytes) {
            keepUnread(line);
            return;
        }
        // A line of another kind or with another count of fields than this module writes (a
        // newer module's row) is not understood: it is kept as it was, to be written back.
        const std::size_t fields = FieldCount(line);
        const bool ours = (line.compare(0, 6, "score\t") == 0 && fields == 8) ||
                          (line.compare(0, 6, "medal\t") == 0 && fields == 5);
        if (!ours) {
            if (!line.empty()) keepUnread(line);
            return;
        }
        // One of this module's own lines that is damaged is repaired, or left out when it cannot
        // be.
        if (!Split(line, &f)) return;
        int score = 0;
        Row row;
        if (f[0] == "score" && ReadScore(f[3], &score) &&
            MakeRow(f[2], score, f[4], f[5], f[6], f[7] == "1", &row)) {
            const std::string mode = Clean(f[1], kMaxMode);
            auto table = s.stored.modes.find(mode);
            if (table == s.stored.modes.end()) {
                // A file of more modes, written by hand or by an older module, shows its first;
                // the rows of the others are kept as they were and written back.
                if (!HasRoomFor(s, mode)) {
                    keepUnread(line);
                    return;
                }
                table = s.stored.modes.emplace(mode, std::vector<Row>()).first;
            }
            std::vector<Row>& rows = table->second;
            rows.push_back(std::move(row));
            // A file of far more rows than a table holds is read in bounded memory, and its best
            // rows stay whatever order it lists them in.
            if (rows.size() >= 2 * kMaxRows) SortAndCap(rows);
        } else if (f[0] == "medal") {
            KeepMedal(s, f[1], Medal{f[2], f[3], f[4]});
        }
    };
    if (!ReadLines(s.file, kMaxUnreadBytes, take, &s.readError)) {
        s.stored = Stored();
        s.note = "the high scores " + s.file + " are not read: " + s.readError +
                 "; the file is kept as it is and nothing is saved over it";
    } else if (!s.keepError.empty()) {
        s.stored.unread.clear();  // what is not written needs no copy
        s.note = "the high scores " + s.file + " are shown, but not all kept: " + s.keepError +
                 "; the file is kept as it is and nothing is saved over it";
    }
    for (auto& entry : s.stored.modes) SortAndCap(entry.second);
}

// The file the data file's links lead to, as the engine's writer follows them.
std::string Resolved(const std::string& path) {
    char target[VR50::kWriterPathBytes];
    return VR50::ResolveWriteTarget(path.c_str(), target, sizeof target) ? std::string(target)
                                                                         : path;
}

// Writes the text over the file through the engine's writer: beside it, flushed to the disk and
// checked, then renamed. On failure the old file is kept and *error names the cause.
bool ReplaceFile(const std::string& path, const std::string& text, std::string* error) {
    int failure = 0;
    if (VR50::ReplaceFileBytes(path.c_str(), text.data(), text.size(), &failure)) return true;
    *error = std::strerror(failure);
    return false;
}

// Writes the tables and medals to the data file; false, with the cause in *error, when the file
// could not be replaced (the old one is then kept as it was).
bool Save(const Server& s, std::string* error) {
    if (s.file.empty()) return true;
    const std::string folder = s.file.substr(0, s.file.rfind('/'));
    const std::string parent = folder.substr(0, folder.rfind('/'));
    (void)::mkdir(parent.c_str(), 0700);
    (void)::mkdir(folder.c_str(), 0700);
    std::ostringstream out;
    for (const auto& [mode, rows] : s.stored.modes) {
        for (const Row& r : rows) {
            out << "score\t" << Field(mode) << '\t' << Field(r.name) << '\t' << r.score << '\t'
                << Field(r.guid) << '\t' << Field(r.version) << '\t' << Field(r.data) << '\t'
                << (r.anonymous ? 1 : 0) << '\n';
        }
    }
    for (const auto& [player, list] : s.stored.medals) {
        for (const Medal& m : list) {
            out << "medal\t" << Field(player) << '\t' << Field(m.name) << '\t' << Field(m.per)
                << '\t' << Field(m.type) << '\n';
        }
    }
    for (const std::string& line : s.stored.unread) out << line << '\n';
    return ReplaceFile(Resolved(s.file), out.str(), error);
}

std::string Message(const std::string& text, const char* code = nullptr) {
    std::string reply = "<hiscore><message";
    if (code != nullptr) reply += std::string(" code=\"") + code + "\"";
    return reply + ">" + Escape(text) + "</message></hiscore>";
}

// Answers false (and sets the reply) when the name or its password is refused. The first
// submission with a password claims the name for the run.
bool CheckAccount(Server& s, const std::string& name, const std::string& password) {
    if (name.empty()) {
        s.reply = Message("Please enter a name.");
        return false;
    }
    if (password.empty()) return true;
    const auto it = s.passwords.find(name);
    if (it == s.passwords.end()) {
        s.passwords[name] = password;
    } else if (it->second != password) {
        s.reply = Message(
            "This name is taken, or the password is wrong (" + std::string(kWrongPassword) + ").",
            kWrongPassword);
        return false;
    }
    return true;
}

// True while the tables are what the data file holds. When the file is there but could not be read,
// it is read again (the cause may have passed: a disk back, a permission mended); when it still
// cannot be, the reply says so and false is answered, and nothing is written over the file.
bool TablesRead(Server& s) {
    if (s.readError.empty()) return true;
    Load(s);
    if (s.readError.empty()) return true;
    s.reply = Message("The high scores could not be read: " + s.readError +
                      ". They are kept as they are, and nothing is saved until they read again.");
    return false;
}

// True while a change may be written: the tables are read and the file holds nothing more than
// they keep. Otherwise the reply says why nothing is saved, and false is answered.
bool TablesWritable(Server& s) {
    if (!TablesRead(s)) return false;
    if (s.keepError.empty()) return true;
    s.reply = Message("The high scores could not be saved: the file " + s.keepError +
                      ". It is kept as it is, and nothing is saved over it.");
    return false;
}

// Saves what a request changed and answers true. When the data file cannot take it, the tables go
// back to what the file still holds (before), and the reply tells the player that nothing was
// kept.
bool SaveOrUndo(Server& s, Stored before) {
    std::string error;
    if (Save(s, &error)) return true;
    s.stored = std::move(before);
    s.reply = Message("The high scores could not be saved: " + error + ".");
    return false;
}

// An attribute value with its character references read back: the five entities XML names, and
// numeric ones as UTF-8. Anything else stays as written.
std::string Unescape(const std::string& value) {
    static const std::pair<const char*, char> kNamed[] = {
        {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '&') {
            out += value[i];
            continue;
        }
        bool named = false;
        for (const auto& [entity, c] : kNamed) {
            if (value.compare(i, std::strlen(entity), entity) == 0) {
                out += c;
                i += std::strlen(entity) - 1;
                named = true;
                break;
            }
        }
        if (named) continue;
        // A numeric reference is short: the search for its end stops soon, so a value of many
        // "&" costs time in proportion to it.
        std::size_t semicolon = i + 2;
        while (semicolon < value.size() && semicolon < i + 12 && value[semicolon] != ';') {
            ++semicolon;
        }
        if (value.compare(i, 2, "&#") != 0 || semicolon >= value.size() ||
            value[semicolon] != ';') {
            out += '&';
            continue;
        }
        const bool hex = i + 2 < value.size() && (value[i + 2] == 'x' || value[i + 2] == 'X');
        const std::string digits = value.substr(i + (hex ? 3 : 2), semicolon - i - (hex ? 3 : 2));
        char* end = nullptr;
        const unsigned long code = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
        if (digits.empty() || *end != '\0' || code == 0 || code > 0x10FFFF) {
            out += '&';
            continue;
        }
        // Written as UTF-8; Clean drops what no text may hold (surrogates, controls).
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | code >> 6);
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | code >> 12);
            out += char(0x80 | (code >> 6 & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | code >> 18);
            out += char(0x80 | (code >> 12 & 0x3F));
            out += char(0x80 | (code >> 6 & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
        i = semicolon;
    }
    return out;
}

// The value of name="..." or name='...' inside one medal element, read back. The client writes
// the values as XML does: escaped, and one holding a double quote between single quotes.
std::string AttributeIn(const std::string& element, const char* name) {
    const std::string key = std::string(" ") + name + "=";
    for (std::size_t at = element.find(key); at != std::string::npos;
         at = element.find(key, at + 1)) {
        const std::size_t open = at + key.size();
        if (open >= element.size() || (element[open] != '"' && element[open] != '\'')) continue;
        const std::size_t end = element.find(element[open], open + 1);
        if (end == std::string::npos) return std::string();
        return Unescape(element.substr(open + 1, end - open - 1));
    }
    return std::string();
}

// Keeps each medal element of the text: "<medal" up to the next "/>". An element that another
// "<medal" follows before any "/>" was left open and is no medal. One pass: neither search goes
// back, so a text of any length costs time in proportion to it.
void AddMedals(Server& s, const std::string& player, const std::string& elements) {
    std::size_t close = elements.find("/>");
    for (std::size_t at = elements.find("<medal"); at != std::string::npos;) {
        if (close == std::string::npos) break;
        if (close < at) {
            close = elements.find("/>", at);
            continue;
        }
        const std::size_t next = elements.find("<medal", at + 1);
        if (next == std::string::npos || next > close) {
            const std::string element = elements.substr(at, close - at);
            KeepMedal(s, player,
                      Medal{AttributeIn(element, "name"), AttributeIn(element, "per"),
                            AttributeIn(element, "type")});
        }
        at = next;
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* HiscoreServer_CreateLocalServer() {
    return new Server;
}

// Without a game id the server keeps its tables under "default".
__attribute__((visibility("default"))) void HiscoreServer_LoadServerDefFile(void* server) {
    auto* s = static_cast<Server*>(server);
    s->file = DataFile(std::string());
    Load(*s);
}

__attribute__((visibility("default"))) void HiscoreServer_SetServerInfo(
    void* server, const char* gameId, const char*, const char** modeNames, int modeCount,
    const char**, int) {
    auto* s = static_cast<Server*>(server);
    s->gameId = Text(gameId);
    s->ownModes.clear();
    for (int i = 0; modeNames != nullptr && i < modeCount && s->ownModes.size() < kMaxModes; ++i) {
        const std::string mode = Clean(Text(modeNames[i]), kMaxMode);
        if (!mode.empty()) s->ownModes.insert(mode);
    }
    s->file = DataFile(s->gameId);
    Load(*s);
}

__attribute__((visibility("default"))) void HiscoreServer_RequestCategoryInformation(void* server,
                                                                                     const char*) {
    static_cast<Server*>(server)->reply = std::string("<hiscore><tables><table table=\"") +
                                          kTableId + "\" name=\"" + kTableName +
                                          "\"/></tables></hiscore>";
}

__attribute__((visibility("default"))) void HiscoreServer_RequestScores(void* server, const char*,
                                                                        const char* gameMode,
                                                                        const char*,
                                                                        const char* username) {
    auto* s = static_cast<Server*>(server);
    const std::string mode = Clean(Text(gameMode), kMaxMode);
    if (mode.empty()) {
        s->reply =
            "<hiscore><protocolError>Missing required parameter: type</protocolError>"
            "</hiscore>";
        return;
    }
    if (!TablesRead(*s)) return;
    const std::string account = Clean(Text(username), kMaxName);
    const std::string closing = "</scores></hiscore>";
    std::string reply = "<hiscore><scores>";
    // Asking makes no table: a mode without one answers an empty table.
    static const std::vector<Row> kNoRows;
    const auto table = s->stored.modes.find(mode);
    const std::vector<Row>& rows = table != s->stored.modes.end() ? table->second : kNoRows;
    int rank = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Competition ranking: a tie shares a rank, the next row counts every row above it.
        if (i == 0 || rows[i].score != rows[i - 1].score) rank = int(i) + 1;
        const Row& r = rows[i];
        const bool own = username != nullptr && !r.anonymous && r.name == account;
        const std::string row =
            "<score name=\"" + Escape(r.name) + "\" score=\"" + std::to_string(r.score) +
            "\" rank=\"" + std::to_string(rank) + "\" data=\"" + Escape(r.data) + "\" ver=\"" +
            Escape(r.version) + "\" guid=\"" + Escape(r.guid) + "\" anonymous=\"" +
            (r.anonymous ? "true" : "false") + "\" account=\"" + (own ? "true" : "false") + "\"/>";
        // The field limits keep a full table under the client's limit; should a row ever pass
        // it, the lowest rows are left out rather than the whole reply refused.
        if (reply.size() + row.size() + closing.size() > VR50::kMaxHiscoreReplyBytes) break;
        reply += row;
    }
    s->reply = reply + closing;
}

__attribute__((visibility("default"))) void HiscoreServer_SubmitScore(
    void* server, const char*, const char* gameMode, const char* name, const char* password,
    const char* guid, const char* version, const char* gameData, int score, const char*,
    const char* medalElements) {
    auto* s = static_cast<Server*>(server);
    const std::string player = Clean(Text(name), kMaxName);
    if (!TablesWritable(*s) || !CheckAccount(*s, player, Text(password))) return;
    const std::string mode = Clean(Text(gameMode), kMaxMode);
    if (!HasRoomFor(*s, mode)) {
        s->reply = Message("The high scores keep no more game modes.");
        return;
    }
    Stored before = s->stored;
    Row row;
    (void)MakeRow(player, score, Text(guid), Text(version), Text(gameData), Text(password).empty(),
                  &row);
    std::vector<Row>& rows = s->stored.modes[mode];
    // The same score sent again (same guid) replaces its row only when it is better.
    const auto same = std::find_if(rows.begin(), rows.end(), [&](const Row& r) {
        return !row.guid.empty() && r.guid == row.guid;
    });
    // In the table: already there, or placed now.
    bool inTable = same != rows.end();
    if (same == rows.end() || same->score < score) {
        if (same != rows.end()) rows.erase(same);
        const auto at =
            std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.score < score; });
        inTable = at != rows.end() || rows.size() < kMaxRows;
        if (inTable) {
            rows.insert(at, row);
            if (rows.size() > kMaxRows) rows.pop_back();
        }
    }
    AddMedals(*s, player, Text(medalElements));
    if (!SaveOrUndo(*s, std::move(before))) return;
    s->reply = inTable ? "<hiscore><score/></hiscore>" : "<hiscore/>";
}

__attribute__((visibility("default"))) void HiscoreServer_SubmitMedals(
    void* server, const char*, const char*, const char* name, const char* password,
    const char* medalElements, const char*) {
    auto* s = static_cast<Server*>(server);
    const std::string player = Clean(Text(name), kMaxName);
    if (!TablesWritable(*s) || !CheckAccount(*s, player, Text(password))) return;
    Stored before = s->stored;
    AddMedals(*s, player, Text(medalElements));
    if (!SaveOrUndo(*s, std::move(before))) return;
    s->reply = "<hiscore><medals/></hiscore>";
}

// What the last load of the data file found that the game's log should hold (a file refused, or
// shown but not kept whole), once each; empty when there is nothing new.
__attribute__((visibility("default"))) const char* HiscoreServer_TakeLogNote(void* server) {
    auto* s = static_cast<Server*>(server);
    static const char kNothing[] = "";
    if (s->note.empty() || s->note == s->told) return kNothing;
    s->told = s->note;
    return s->told.c_str();
}

// Every request is answered before its call returns: 1 (finished) once there is a reply.
__attribute__((visibility("default"))) int HiscoreServer_GetStatus(void* server) {
    return static_cast<Server*>(server)->reply.empty() ? 2 : 1;
}

__attribute__((visibility("default"))) const char* HiscoreServer_GetContents(void* server) {
    return static_cast<Server*>(server)->reply.c_str();
}

__attribute__((visibility("default"))) void HiscoreServer_FreeLocalServer(void* server) {
    delete static_cast<Server*>(server);
}
}
