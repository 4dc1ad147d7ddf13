// The local score server ("ldservlet_stub"): a score service that runs inside the game, loaded
// by the high-score client from the program's folder when the setting "hiscoreservice" is
// "local" (its default). It keeps one table of best scores per game mode and the medals each
// player has sent, answers with the service's XML replies, and keeps its tables in
// $XDG_DATA_HOME/ldservlet/<game>.txt (~/.local/share when XDG_DATA_HOME is unset), rewritten
// through a temporary file after every change. A name sent with a password belongs to that
// password while the server lives (one client, one run of the game); passwords are never
// written. Requests are answered at once: the status is "finished" as soon as a call
// returns.
//
// Plain C exports; texts are NUL-terminated UTF-8. Includes nothing of the engine.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr std::size_t kMaxRows = 500;  // per game mode, as the client's own tables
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

struct Server {
    std::string gameId;
    std::string file;                               // empty: nothing is kept between runs
    std::map<std::string, std::vector<Row>> modes;  // rows best first
    std::map<std::string, std::set<Medal>> medals;  // by player name
    std::map<std::string, std::string> passwords;   // this run only
    std::string reply;
};

std::string Text(const char* s) {
    return s != nullptr ? s : "";
}

std::string Escape(const std::string& text) {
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

std::string Unfield(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos;
         start = tab + 1, tab = line.find('\t', start)) {
        fields.push_back(Unfield(line.substr(start, tab - start)));
    }
    fields.push_back(Unfield(line.substr(start)));
    return fields;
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

void Load(Server& s) {
    std::ifstream in(s.file);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = Split(line);
        if (f[0] == "score" && f.size() == 8) {
            Row row{f[2], std::atoi(f[3].c_str()), f[4], f[5], f[6], f[7] == "1"};
            std::vector<Row>& rows = s.modes[f[1]];
            if (rows.size() < kMaxRows) rows.push_back(row);
        } else if (f[0] == "medal" && f.size() == 5) {
            s.medals[f[1]].insert(Medal{f[2], f[3], f[4]});
        }
    }
    for (auto& [mode, rows] : s.modes) {
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row& a, const Row& b) { return a.score > b.score; });
    }
}

// Written whole to a temporary file and renamed over the old one: a crash never leaves half a
// table.
void Save(const Server& s) {
    if (s.file.empty()) return;
    const std::string folder = s.file.substr(0, s.file.rfind('/'));
    const std::string parent = folder.substr(0, folder.rfind('/'));
    (void)::mkdir(parent.c_str(), 0700);
    (void)::mkdir(folder.c_str(), 0700);
    const std::string temporary = s.file + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const auto& [mode, rows] : s.modes) {
            for (const Row& r : rows) {
                out << "score\t" << Field(mode) << '\t' << Field(r.name) << '\t' << r.score << '\t'
                    << Field(r.guid) << '\t' << Field(r.version) << '\t' << Field(r.data) << '\t'
                    << (r.anonymous ? 1 : 0) << '\n';
            }
        }
        for (const auto& [player, list] : s.medals) {
            for (const Medal& m : list) {
                out << "medal\t" << Field(player) << '\t' << Field(m.name) << '\t' << Field(m.per)
                    << '\t' << Field(m.type) << '\n';
            }
        }
        if (!out) return;
    }
    if (std::rename(temporary.c_str(), s.file.c_str()) != 0) std::remove(temporary.c_str());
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

// The value of name="..." inside one medal element (values are written without escaping).
std::string AttributeIn(const std::string& element, const char* name) {
    const std::string key = std::string(" ") + name + "=\"";
    const std::size_t at = element.find(key);
    if (at == std::string::npos) return std::string();
    const std::size_t start = at + key.size();
    const std::size_t end = element.find('"', start);
    return end == std::string::npos ? std::string() : element.substr(start, end - start);
}

void AddMedals(Server& s, const std::string& player, const std::string& elements) {
    for (std::size_t at = elements.find("<medal"); at != std::string::npos;
         at = elements.find("<medal", at + 1)) {
        const std::size_t end = elements.find("/>", at);
        if (end == std::string::npos) break;
        const std::string element = elements.substr(at, end - at);
        Medal medal{AttributeIn(element, "name"), AttributeIn(element, "per"),
                    AttributeIn(element, "type")};
        if (!medal.name.empty()) s.medals[player].insert(medal);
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

__attribute__((visibility("default"))) void HiscoreServer_SetServerInfo(void* server,
                                                                        const char* gameId,
                                                                        const char*, const char**,
                                                                        int, const char**, int) {
    auto* s = static_cast<Server*>(server);
    s->gameId = Text(gameId);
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
    const std::string mode = Text(gameMode);
    if (mode.empty()) {
        s->reply =
            "<hiscore><protocolError>Missing required parameter: type</protocolError>"
            "</hiscore>";
        return;
    }
    std::ostringstream reply;
    reply << "<hiscore><scores>";
    const std::vector<Row>& rows = s->modes[mode];
    int rank = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Competition ranking: a tie shares a rank, the next row counts every row above it.
        if (i == 0 || rows[i].score != rows[i - 1].score) rank = int(i) + 1;
        const Row& r = rows[i];
        const bool own = username != nullptr && !r.anonymous && r.name == username;
        reply << "<score name=\"" << Escape(r.name) << "\" score=\"" << r.score << "\" rank=\""
              << rank << "\" data=\"" << Escape(r.data) << "\" ver=\"" << Escape(r.version)
              << "\" guid=\"" << Escape(r.guid) << "\" anonymous=\""
              << (r.anonymous ? "true" : "false") << "\" account=\"" << (own ? "true" : "false")
              << "\"/>";
    }
    reply << "</scores></hiscore>";
    s->reply = reply.str();
}

__attribute__((visibility("default"))) void HiscoreServer_SubmitScore(
    void* server, const char*, const char* gameMode, const char* name, const char* password,
    const char* guid, const char* version, const char* gameData, int score, const char*,
    const char* medalElements) {
    auto* s = static_cast<Server*>(server);
    const std::string player = Text(name);
    if (!CheckAccount(*s, player, Text(password))) return;
    std::vector<Row>& rows = s->modes[Text(gameMode)];
    Row row{player, score, Text(guid), Text(version), Text(gameData), Text(password).empty()};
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
    Save(*s);
    s->reply = inTable ? "<hiscore><score/></hiscore>" : "<hiscore/>";
}

__attribute__((visibility("default"))) void HiscoreServer_SubmitMedals(
    void* server, const char*, const char*, const char* name, const char* password,
    const char* medalElements, const char*) {
    auto* s = static_cast<Server*>(server);
    const std::string player = Text(name);
    if (!CheckAccount(*s, player, Text(password))) return;
    AddMedals(*s, player, Text(medalElements));
    Save(*s);
    s->reply = "<hiscore><medals/></hiscore>";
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
