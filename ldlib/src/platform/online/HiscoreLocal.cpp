// Local score tables, medals, remembered accounts and the saved file "user:hiscore.dat".
#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/XmlParse.h"
#include "platform/online/LdHiscoresData.h"

namespace VR50 {
namespace {

constexpr const char* kSavedFile = "user:hiscore.dat";
constexpr const char* kDeclaration = "<?xml version=\"1.0\"?>\n";

// The largest saved file its reader takes: the outside budget, which also bounds the text in it.
constexpr std::size_t kMaxSavedFileBytes = kOutsideXmlBudget.maxBytes;

// The file that holds the text: the text and its NUL enciphered in whole 8-byte blocks, then the
// checksum block.
constexpr std::size_t SavedFileBytes(std::size_t textBytes) {
    return (textBytes + 1 + 7) / 8 * 8 + 8;
}

// The saved text that holds the most of everything the file keeps, each text at its length as
// written, as TinyXML prints it. Whatever the reader keeps and a run adds is at most this.
constexpr std::size_t LongestSaved(const char* markup) {
    std::size_t n = 0;
    while (markup[n] != '\0') ++n;
    return n;
}
constexpr std::size_t kLongestRow =
    LongestSaved(
        "    <row rank=\"-2147483648\" score=\"-2147483648\" submit=\"1\" guid=\"\" "
        "name=\"\" gameData=\"\" version=\"\" />\n") +
    kSavedGuidBytes + kSavedNameBytes + kSavedDataBytes + kSavedVersionBytes;
constexpr std::size_t kLongestTable = LongestSaved("<score name=\"\">\n</score>\n") +
                                      kSavedModeBytes +
                                      std::size_t(kHiscoreTableRows) * kLongestRow;
constexpr std::size_t kLongestAccount =
    LongestSaved("<user player=\"\" name=\"\" pass=\"\" />\n") + 2 * kSavedNameBytes;
constexpr std::size_t kLongestMedal =
    LongestSaved("    <medal medalname=\"\" type=\"\" mode=\"\" gameData=\"\" submit=\"1\" />\n") +
    2 * kSavedMedalBytes + kSavedModeBytes + kSavedDataBytes;
constexpr std::size_t kLongestMedalList = LongestSaved("<medals user=\"\">\n</medals>\n") +
                                          kSavedNameBytes + kSavedMedalsPerPlayer * kLongestMedal;
constexpr std::size_t kLongestSavedText =
    LongestSaved(kDeclaration) + std::size_t(kHiscoreServerModes) * kLongestTable +
    kSavedAccounts * kLongestAccount + kSavedMedalPlayers * kLongestMedalList;
static_assert(SavedFileBytes(kLongestSavedText) <= kMaxSavedFileBytes,
              "the fullest saved scores must make a file their reader takes");

// 32 lower-case hexadecimal digits: 16 random bytes read as four little-endian words.
str CreateGuidText() {
    static std::random_device device;
    std::uint8_t bytes[16];
    for (std::uint8_t& b : bytes) b = std::uint8_t(device());
    str text;
    for (int word = 0; word < 4; ++word) {
        const std::uint32_t v =
            std::uint32_t(bytes[word * 4]) | std::uint32_t(bytes[word * 4 + 1]) << 8 |
            std::uint32_t(bytes[word * 4 + 2]) << 16 | std::uint32_t(bytes[word * 4 + 3]) << 24;
        text += str::Format("%08x", v);
    }
    return text;
}

// Competition ranking over rows in descending order. The first row always opens a new rank,
// whatever its score.
void Rerank(std::vector<THiscoreRow>& rows) {
    int rank = 0;
    int run = 0;
    int previous = 0;
    bool first = true;
    for (THiscoreRow& row : rows) {
        if (first || row.score != previous) {
            rank += run + 1;
            run = 0;
            previous = row.score;
            first = false;
        } else {
            ++run;
        }
        row.rank = rank;
    }
}

// The table's best kHiscoreMaxLocalRows rows, best first; equal scores keep their order.
void KeepBestRows(std::vector<THiscoreRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const THiscoreRow& a, const THiscoreRow& b) { return a.score > b.score; });
    if (rows.size() > std::size_t(kHiscoreMaxLocalRows)) rows.resize(kHiscoreMaxLocalRows);
}

// The score of a line that holds one "row" element as the client writes it (its attribute values
// escaped, so its only markup is its own "<" and "/>"); false for any other line, or a score that
// is not a plain decimal int.
bool RowLineScore(std::string_view line, int* score) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    const std::size_t open = line.find_first_not_of(" \t");
    if (open == std::string_view::npos || line.substr(open, 5) != "<row " || line.size() < 2 ||
        line.substr(line.size() - 2) != "/>" ||
        line.find('<', open + 1) != std::string_view::npos || line.find('>') != line.size() - 1) {
        return false;
    }
    const std::size_t key = line.find(" score=\"");
    if (key == std::string_view::npos) return false;
    std::size_t at = key + 8;
    const bool negative = at < line.size() && line[at] == '-';
    if (negative) ++at;
    long long value = 0;
    const std::size_t digits = at;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9' && value <= INT32_MAX; ++at) {
        value = value * 10 + (line[at] - '0');
    }
    if (at == digits || at >= line.size() || line[at] != '"') return false;
    value = negative ? -value : value;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    *score = static_cast<int>(value);
    return true;
}

// Reading a table is mostly the XML parse building its rows. Where the text lays a table out as
// the client writes it (a top-level "score" element with one "row" line after another) in
// descending score order and with more rows than a table holds, the rows past the limit (the
// ones the reading would drop) are taken out before the parse. Any other layout is left whole,
// for the cut after parsing.
std::string WithoutRowsPastTheLimit(const std::string& text) {
    std::vector<std::pair<std::size_t, std::size_t>> surplus;  // [begin, end) of row lines
    bool inTable = false;
    bool inOrder = true;
    std::size_t rows = 0;
    int previous = 0;
    std::size_t cutFrom = 0;
    std::size_t cutTo = 0;
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find('\n', begin);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + begin, end - begin);
        int score = 0;
        if (!inTable) {
            const std::size_t last = line.find_last_not_of("\r\n");
            inTable = line.substr(0, 7) == "<score " && last != std::string_view::npos &&
                      line[last] == '>' && line[last - 1] != '/';
            inOrder = true;
            rows = 0;
        } else if (line.substr(0, 8) == "</score>") {
            if (inOrder && rows > std::size_t(kHiscoreMaxLocalRows)) {
                surplus.emplace_back(cutFrom, cutTo);
            }
            inTable = false;
        } else if (RowLineScore(line, &score)) {
            if (rows > 0 && score > previous) inOrder = false;
            previous = score;
            if (++rows == std::size_t(kHiscoreMaxLocalRows) + 1) cutFrom = begin;
            cutTo = end;
        } else {
            inOrder = false;  // anything else in the table: the parse reads it whole
        }
        begin = end;
    }
    if (surplus.empty()) return text;
    std::string kept;
    std::size_t from = 0;
    for (const auto& [begin, end] : surplus) {
        kept.append(text, from, begin - from);
        from = end;
    }
    kept.append(text, from, std::string::npos);
    return kept;
}

str AttributeOf(const TiXmlElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value != nullptr ? str(value) : str();
}

std::string PrintTopLevel(const TiXmlElement& element) {
    TiXmlPrinter printer;
    element.Accept(&printer);
    return printer.CStr();
}

}  // namespace

str TLdHiscoresData::FitSaved(const str& text, std::size_t limit) {
    const std::string_view bytes = text.View();
    std::size_t written = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        std::size_t length = 1;
        std::size_t cost = 1;
        if (lead >= 0xC0) {
            length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            for (std::size_t k = 1; k < length; ++k) {
                if (at + k >= bytes.size() || (bytes[at + k] & 0xC0) != 0x80) length = k;
            }
            cost = length;
        } else if (lead == '"' || lead == '\'' || lead < 0x20) {
            cost = 6;  // "&quot;", "&apos;", "&#x0A;"
        } else if (lead == '&') {
            cost = 5;
        } else if (lead == '<' || lead == '>') {
            cost = 4;
        }
        if (written + cost > limit) break;
        written += cost;
        at += length;
    }
    return at == bytes.size() ? text : str(std::string(bytes.substr(0, at)).c_str());
}

bool TLdHiscoresData::ModeHasRoom(const str& mode) const {
    if (localTables.count(mode) != 0) return true;
    int others = 0;
    for (const auto& entry : localTables) others += ownModes.count(entry.first) == 0 ? 1 : 0;
    return HiscoreModeHasRoom(ownModes.count(mode) != 0, int(ownModes.size()), others);
}

bool TLdHiscoresData::SavedTextReadable(const std::string& text) {
    if (SavedFileBytes(text.size()) > kMaxSavedFileBytes) return false;
    TiXmlDocument doc;
    return ParseXml(doc, text, "hiscore.dat", TIXML_ENCODING_UTF8, kOutsideXmlBudget);
}

void TLdHiscoresData::InsertLocalScore(int score, bool bestOnly, const str& gameData) {
    str guid = CreateGuidText();
    THiscoreRow fresh;
    fresh.score = score;
    fresh.name = playerName;
    fresh.gameData = FitSaved(gameData, kSavedDataBytes);
    fresh.version = version;
    fresh.anonymous = true;
    fresh.submitted = false;
    auto found = localTables.find(gameMode);
    if (found == localTables.end()) {
        if (!ModeHasRoom(gameMode)) {
            LogWarning(
                "HiScores: the saved scores keep no more game modes; the score in mode %s "
                "is not kept",
                gameMode.c_str());
            return;
        }
        THiscoreTable table;
        table.name = gameMode;
        fresh.rank = 1;
        fresh.guid = guid;
        table.rows.push_back(fresh);
        localTables.emplace(gameMode, std::move(table));
        Save();
        return;
    }
    std::vector<THiscoreRow>& rows = found->second.rows;
    if (bestOnly) {
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            if (it->name != playerName) continue;
            if (score <= it->score) {
                Save();
                return;
            }
            guid = it->guid;  // a better score keeps the identity of the one it replaces
            rows.erase(it);
            break;
        }
    }
    fresh.guid = guid;
    std::vector<THiscoreRow> next;
    next.reserve(std::min<std::size_t>(rows.size() + 1, kHiscoreMaxLocalRows));
    bool placed = false;
    for (const THiscoreRow& row : rows) {
        if (!placed && row.score < score) {
            next.push_back(fresh);
            placed = true;
        }
        next.push_back(row);
    }
    if (!placed) next.push_back(fresh);
    if (next.size() > std::size_t(kHiscoreMaxLocalRows)) next.resize(kHiscoreMaxLocalRows);
    Rerank(next);
    rows = std::move(next);
    Save();
}

void TLdHiscoresData::RemovePlayer(const str& named) {
    const str player = FitSaved(named, kSavedNameBytes);
    for (auto& entry : localTables) {
        std::vector<THiscoreRow>& rows = entry.second.rows;
        const std::size_t before = rows.size();
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [&](const THiscoreRow& r) { return r.name == player; }),
                   rows.end());
        if (rows.size() != before) Rerank(rows);
    }
    medals.erase(player);
    Save();
}

void TLdHiscoresData::AddMedal(const str& named, int per, const str& gameData) {
    const str name = FitSaved(named, kSavedMedalBytes);
    auto found = medals.find(playerName);
    if (found == medals.end() && medals.size() >= kSavedMedalPlayers) {
        LogWarning("HiScores: the saved scores keep medals of no more players; %s's are not kept",
                   playerName.c_str());
        return;
    }
    THiscoreMedalList& list = found != medals.end() ? found->second : medals[playerName];
    const str perText = per == 0 ? "game" : "type";
    for (const THiscoreMedal& m : list) {
        if (m.name == name && m.per == perText && (per == 0 || m.mode == gameMode)) return;
    }
    if (list.size() >= kSavedMedalsPerPlayer) {
        LogWarning("HiScores: the saved scores keep no more medals of %s", playerName.c_str());
        return;
    }
    list.push_back(
        THiscoreMedal{name, perText, gameMode, FitSaved(gameData, kSavedDataBytes), false});
    Save();
}

const THiscoreMedalList* TLdHiscoresData::MedalsOf(const str& player) const {
    auto it = medals.find(player);
    return it == medals.end() ? nullptr : &it->second;
}

bool TLdHiscoresData::FindEligible(int kind, const THiscoreRow** row) const {
    auto table = localTables.find(gameMode);
    if (kind == 0 || kind == 2) {
        if (table == localTables.end()) return false;
        for (const THiscoreRow& r : table->second.rows) {
            if (r.name == playerName && (kind == 2 || !r.submitted)) {
                *row = &r;
                return true;
            }
        }
        return false;
    }
    if (kind != 1 || serverScores.rows.empty()) return false;
    if (ownServerRow >= 0 && ownServerRow < int(serverScores.rows.size())) {
        *row = &serverScores.rows[std::size_t(ownServerRow)];
        return true;
    }
    str wanted = playerName;
    auto account = accounts.find(playerName);
    if (account != accounts.end()) {
        wanted = account->second.name;
    } else if (accountName.IsNotEmpty()) {
        wanted = accountName;
    }
    if (table == localTables.end()) return false;
    for (const THiscoreRow& server : serverScores.rows) {
        if (server.name != wanted) continue;
        for (const THiscoreRow& local : table->second.rows) {
            if (local.score < server.score) break;
            if (local.guid == server.guid) {
                *row = &server;
                return true;
            }
        }
    }
    return false;
}

std::string TLdHiscoresData::BuildSavedText() const {
    std::string text = kDeclaration;
    for (const auto& entry : accounts) {
        TiXmlElement user("user");
        user.SetAttribute("player", entry.second.player.c_str());
        user.SetAttribute("name", entry.second.name.c_str());
        user.SetAttribute("pass", "");  // passwords are never kept
        text += PrintTopLevel(user);
    }
    for (const auto& entry : localTables) {
        TiXmlElement score("score");
        score.SetAttribute("name", entry.first.c_str());
        for (const THiscoreRow& r : entry.second.rows) {
            TiXmlElement row("row");
            row.SetAttribute("rank", r.rank);
            row.SetAttribute("score", r.score);
            row.SetAttribute("submit", r.submitted ? 1 : 0);
            if (r.guid.IsNotEmpty()) row.SetAttribute("guid", r.guid.c_str());
            if (r.name.IsNotEmpty()) row.SetAttribute("name", r.name.c_str());
            if (r.gameData.IsNotEmpty()) row.SetAttribute("gameData", r.gameData.c_str());
            if (r.version.IsNotEmpty()) row.SetAttribute("version", r.version.c_str());
            score.InsertEndChild(row);
        }
        text += PrintTopLevel(score);
    }
    text += tablesLeft;
    for (const auto& entry : medals) {
        TiXmlElement list("medals");
        list.SetAttribute("user", entry.first.c_str());
        for (const THiscoreMedal& m : entry.second) {
            TiXmlElement medal("medal");
            medal.SetAttribute("medalname", m.name.c_str());
            medal.SetAttribute("type", m.per.c_str());
            medal.SetAttribute("mode", m.mode.c_str());
            medal.SetAttribute("gameData", m.gameData.c_str());
            medal.SetAttribute("submit", m.sent ? 1 : 0);
            list.InsertEndChild(medal);
        }
        text += PrintTopLevel(list);
    }
    return text;
}

bool TLdHiscoresData::ParseSavedText(const std::string& text) {
    TiXmlDocument doc;
    if (!ParseXml(doc, WithoutRowsPastTheLimit(text), "hiscore.dat", TIXML_ENCODING_UTF8,
                  kOutsideXmlBudget)) {
        WriteLogLine("HiScores: saved score data is not readable; ignoring it.\n");
        return false;
    }
    for (const TiXmlElement* e = doc.FirstChildElement("user"); e != nullptr;
         e = e->NextSiblingElement("user")) {
        // A password an older file kept is dropped here and gone at the next save.
        const str player = FitSaved(AttributeOf(e, "player"), kSavedNameBytes);
        if (accounts.count(player) == 0 && accounts.size() >= kSavedAccounts) continue;
        accounts[player] =
            THiscoreAccount{player, FitSaved(AttributeOf(e, "name"), kSavedNameBytes), str()};
    }
    int modesLeft = 0;
    tablesLeft.clear();
    for (const TiXmlElement* e = doc.FirstChildElement("score"); e != nullptr;
         e = e->NextSiblingElement("score")) {
        THiscoreTable table;
        table.name = FitSaved(AttributeOf(e, "name"), kSavedModeBytes);
        if (e->FirstChildElement("row") == nullptr) continue;
        // Tables are kept as the local score server keeps them: the game's own modes and the
        // first others in the file up to the cap. The others are kept as they were read, to be
        // written back after them: no save loses them.
        if (!ModeHasRoom(table.name)) {
            ++modesLeft;
            tablesLeft += PrintTopLevel(*e);
            continue;
        }
        // A table holds its best kHiscoreMaxLocalRows rows. A file that lists more (written by
        // hand or by another program) is not taken whole: past the first cut a row that cannot
        // make the table is passed over on its score alone, and memory stays bounded.
        std::vector<THiscoreRow>& rows = table.rows;
        bool bestFirst = true;  // stored in descending score order so far
        bool cut = false;
        int lowestKept = 0;
        int previous = 0;
        bool first = true;
        for (const TiXmlElement* r = e->FirstChildElement("row"); r != nullptr;
             r = r->NextSiblingElement("row")) {
            const int score = AttributeOf(r, "score").ToInt();
            if (!first && score > previous) bestFirst = false;
            previous = score;
            first = false;
            if (cut && score <= lowestKept) continue;
            THiscoreRow row;
            row.rank = AttributeOf(r, "rank").ToInt();
            row.score = score;
            row.submitted = AttributeOf(r, "submit").ToInt() > 0;
            row.guid = FitSaved(AttributeOf(r, "guid"), kSavedGuidBytes);
            row.name = FitSaved(AttributeOf(r, "name"), kSavedNameBytes);
            row.gameData = FitSaved(AttributeOf(r, "gameData"), kSavedDataBytes);
            row.version = FitSaved(AttributeOf(r, "version"), kSavedVersionBytes);
            row.anonymous = true;
            rows.push_back(row);
            if (rows.size() >= 2 * std::size_t(kHiscoreMaxLocalRows)) {
                KeepBestRows(rows);
                cut = true;
                lowestKept = rows.back().score;
            }
        }
        if (rows.size() > std::size_t(kHiscoreMaxLocalRows)) {
            KeepBestRows(rows);
            cut = true;
        }
        // Rows and ranks are taken as stored; only a cut table that was out of order is ranked
        // again, its stored ranks belonging to rows it no longer holds.
        if (cut && !bestFirst) Rerank(rows);
        if (!rows.empty()) localTables[table.name] = std::move(table);
    }
    if (modesLeft > 0) {
        LogWarning(
            "HiScores: the saved scores show %d game modes; %d more in the file are not shown "
            "and are written back as they are",
            kHiscoreServerModes, modesLeft);
    }
    for (const TiXmlElement* e = doc.FirstChildElement("medals"); e != nullptr;
         e = e->NextSiblingElement("medals")) {
        const str player = FitSaved(AttributeOf(e, "user"), kSavedNameBytes);
        if (medals.count(player) == 0 && medals.size() >= kSavedMedalPlayers) continue;
        THiscoreMedalList& list = medals[player];
        list.clear();
        for (const TiXmlElement* m = e->FirstChildElement("medal");
             m != nullptr && list.size() < kSavedMedalsPerPlayer;
             m = m->NextSiblingElement("medal")) {
            list.push_back(THiscoreMedal{FitSaved(AttributeOf(m, "medalname"), kSavedMedalBytes),
                                         FitSaved(AttributeOf(m, "type"), kSavedMedalBytes),
                                         FitSaved(AttributeOf(m, "mode"), kSavedModeBytes),
                                         FitSaved(AttributeOf(m, "gameData"), kSavedDataBytes),
                                         AttributeOf(m, "submit").ToInt() > 0});
        }
    }
    return true;
}

uint32_t TLdHiscoresData::Checksum(const uint8_t* data, std::size_t length) {
    uint8_t c[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < length; ++i) c[i % 4] ^= data[i];
    return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
}

void TLdHiscoresData::SetAsideSavedFile(const char* why) {
    const std::string file = ResolvePath(kSavedFile, false).c_str();
    // Beside the file a link names: the link stays, and the next save writes where it points.
    char aside[kWriterPathBytes];
    if (!MoveFileAside(file.c_str(), ".damaged", nullptr, aside, sizeof aside)) {
        LogError(__func__, "cannot set the damaged %s aside: %s", file.c_str(),
                 std::strerror(errno));
        return;
    }
    damagedCopy = str(aside);
    LogWarning("HiScores: %s; the saved scores were kept as %s", why, aside);
}

void TLdHiscoresData::Load() {
    if (key.IsEmpty()) {
        // Without the key (a settings file that did not read) a sound file cannot be told from
        // a damaged one, and what this run wrote no run with the key could read: the file, if
        // there is one, stays as it is, and this run writes none.
        LogWarning(
            "HiScores: no key to read or write the saved scores %s; the file is left as it is "
            "and this run's scores are not saved",
            ResolvePath(kSavedFile, false).c_str());
        keepLocalData = false;
        return;
    }
    // Anything that does not read back whole goes aside, before the next save writes over it.
    // The file's length is looked at first: one longer than the largest text the reader takes
    // (its NUL and padding to a whole block, and the enciphered sum after it) is never read.
    constexpr std::size_t kMostSavedBytes = kOutsideXmlBudget.maxBytes + 8 + 8;
    std::string whole;
    const TFileRead got = ReadFileUpTo(kSavedFile, kMostSavedBytes, whole);
    if (got == TFileRead::kNoFile || (got == TFileRead::kRead && whole.empty())) return;
    if (got == TFileRead::kTooLarge) {
        SetAsideSavedFile("the saved score data is larger than any the game writes");
        return;
    }
    if (got != TFileRead::kRead || whole.size() <= 8) {
        SetAsideSavedFile("the saved score data is cut short");
        return;
    }
    const std::vector<uint8_t> bytes(whole.begin(), whole.end());
    std::string().swap(whole);
    const int dataLength = int(bytes.size()) - 8;
    const uint32_t computed = Checksum(bytes.data(), std::size_t(dataLength));

    uint8_t stored[8] = {};
    const int storedLength = cipher->Decrypt(bytes.data() + dataLength, 8, stored, 8, false);
    const bool storedOk = storedLength == 0 && cipher->GetLastLength() >= 4;
    const uint32_t storedSum = uint32_t(stored[0]) | uint32_t(stored[1]) << 8 |
                               uint32_t(stored[2]) << 16 | uint32_t(stored[3]) << 24;
    if (!storedOk || storedSum != computed) {
        SetAsideSavedFile("Checksum did not match! Ignoring saved score data");
        return;
    }
    const int needed = cipher->Decrypt(bytes.data(), dataLength, nullptr, 0, false);
    std::vector<char> plain(std::size_t(needed > 0 ? needed : 0) + 1, '\0');
    if (needed > 0 && cipher->Decrypt(bytes.data(), dataLength, plain.data(), needed, false) != 0) {
        SetAsideSavedFile("the saved score data cannot be deciphered");
        return;
    }
    // The text is read by its deciphered length, up to the NUL written with it.
    std::string text(plain.data(), std::size_t(needed > 0 ? needed : 0));
    text.resize(std::strlen(text.c_str()));
    if (!ParseSavedText(text)) SetAsideSavedFile("the saved score data cannot be parsed");
}

void TLdHiscoresData::Save() {
    if (!keepLocalData) return;
    // Set until a save succeeds: the game tells the player once that scores are not kept.
    unsavedPath = ResolvePath(kSavedFile, false);
    const std::string text = BuildSavedText();
    // What the reader would refuse is never written: the file keeps the scores it holds. What the
    // file keeps is bounded so that this never happens; should it, it is told.
    if (!SavedTextReadable(text)) {
        LogError(__func__,
                 "the saved score data (%zu bytes) would not read back; %s is kept as it is",
                 text.size(), kSavedFile);
        return;
    }
    const int plainLength = int(text.size()) + 1;  // with its NUL
    const int needed = cipher->Encrypt(text.c_str(), plainLength, nullptr, 0, false);
    std::vector<uint8_t> block(std::size_t(needed > 0 ? needed : 0));
    if (needed <= 0 ||
        cipher->Encrypt(text.c_str(), plainLength, block.data(), needed, false) != 0) {
        LogError(__func__, "cannot encipher the saved score data");
        return;
    }
    const uint32_t sum = Checksum(block.data(), block.size());
    const uint8_t sumBytes[4] = {uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16),
                                 uint8_t(sum >> 24)};
    uint8_t sumBlock[8] = {};
    if (cipher->Encrypt(sumBytes, 4, sumBlock, 8, false) != 0) return;

    // The file layer writes a temporary file and renames it over the old one on Close, so an
    // interrupted save leaves the previous scores in place.
    // A failure is logged by the file layer, once.
    TFile file;
    if (!file.Open(kSavedFile, kFileWrite)) return;
    const bool dataWritten = file.Write(block.data(), int(block.size())) == int(block.size());
    const bool written = file.Write(sumBlock, 8) == 8 && dataWritten;
    if (file.Close() && written) unsavedPath = str();
}

}  // namespace VR50
