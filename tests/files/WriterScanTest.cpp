// Every file the engine and the game write goes through the engine's writer (FileWriter.h). This
// reads the sources themselves and fails on any other way of opening a file for writing, renaming
// one, or writing through a stream, so a new writer cannot skip the writer's steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = fs::path(VR50_TEST_DIR) / ".." / "..";

// The sources that run in the game: the engine, its score-server module and the game. tools/
// (build-time converters whose outputs are the developer's), tests/, bench/, fuzz/ and samples/
// write scratch or build files, never a player's, and are not read.
const char* const kScanned[] = {"ldlib/src", "ldlib/modules", "game"};

// The code without its comments, every character in its place (a comment becomes spaces). With
// blankLiterals the insides of string and character literals become spaces too: calls are
// looked for there, and their arguments (a mode is a literal) read from the other.
std::string WithoutComments(const std::string& text, bool blankLiterals) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            for (; i < text.size() && text[i] != '\n'; ++i) out += ' ';
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? text.size() : end + 2;
            for (; i < stop; ++i) out += text[i] == '\n' ? '\n' : ' ';
        } else if (c == 'R' && i + 2 < text.size() && text[i + 1] == '"') {
            // A raw string: R"delim( ... )delim"
            const std::size_t open = text.find('(', i + 2);
            const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
            const std::size_t end = text.find(close, open);
            const std::size_t stop = end == std::string::npos ? text.size() : end + close.size();
            for (; i < stop; ++i) out += text[i] == '\n' ? '\n' : ' ';
        } else if (c == '"' || c == '\'') {
            out += c;
            for (++i; i < text.size() && text[i] != c && text[i] != '\n'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    out += blankLiterals ? ' ' : text[i];
                    ++i;
                }
                out += blankLiterals ? ' ' : text[i];
            }
            if (i < text.size()) out += text[i++];
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// The text of the call's arguments, from the parenthesis at open to its match.
std::string Arguments(const std::string& code, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < code.size(); ++i) {
        if (code[i] == '(') ++depth;
        if (code[i] == ')' && --depth == 0) return code.substr(open + 1, i - open - 1);
        if (code[i] == ';') break;
    }
    return code.substr(open + 1, std::min<std::size_t>(200, code.size() - open - 1));
}

std::string LastArgument(const std::string& arguments) {
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == '(') ++depth;
        if (arguments[i] == ')') --depth;
        if (arguments[i] == ',' && depth == 0) start = i + 1;
    }
    std::string last = arguments.substr(start);
    last.erase(0, last.find_first_not_of(" \t\n"));
    last.erase(last.find_last_not_of(" \t\n") + 1);
    return last;
}

struct Found {
    std::string file;  // relative to the root
    int line;
    std::string kind;
};

// Each kind of write: a name, the names of its calls (or types), and what about the call makes it
// a write (null when the call always is one).
struct Kind {
    const char* name;
    std::set<std::string> names;
    bool (*writes)(const std::string& arguments);
    bool member = false;              // called on an object (doc.SaveFile): a member call counts
    bool isType = false;              // a type: any use counts, no call needed
    const char* qualified = nullptr;  // counts only after this qualifier ("fs::copy")
};

bool ModeWrites(const std::string& arguments) {
    // Only a literal mode of "r" and "b" reads.
    static const std::regex readMode("^\"[rbe]+\"$");
    return !std::regex_match(LastArgument(arguments), readMode);
}

bool FlagsWrite(const std::string& arguments) {
    static const std::regex flags("\\bO_(WRONLY|RDWR|CREAT|TRUNC|APPEND)\\b");
    return std::regex_search(arguments, flags);
}

bool NotTheConsole(const std::string& arguments) {
    const std::string stream = LastArgument(arguments);
    return stream != "stdout" && stream != "stderr";
}

bool RwModeWrites(const std::string& arguments) {
    static const std::regex readMode("^\"[rb]+\"$");
    return !std::regex_match(LastArgument(arguments), readMode);
}

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"fopen for writing", {"fopen", "fopen64"}, ModeWrites},
        {"open for writing", {"open", "open64", "openat"}, FlagsWrite},
        {"fwrite", {"fwrite"}, NotTheConsole},
        {"output stream",
         {"ofstream", "wofstream", "basic_ofstream", "fstream", "wfstream", "basic_fstream",
          "filebuf", "basic_filebuf"},
         nullptr,
         false,
         true},
        {"rename", {"rename", "renameat", "renameat2"}, nullptr},
        {"descriptor stream or temporary",
         {"fdopen", "freopen", "mkstemp", "mkstemps", "mkostemp", "mkostemps", "creat", "tmpfile"},
         nullptr},
        {"truncate", {"truncate", "ftruncate", "resize_file"}, nullptr},
        {"copy or link", {"link", "symlink", "linkat", "symlinkat"}, nullptr},
        {"copy or link",
         {"copy", "copy_file", "create_symlink", "create_hard_link", "create_directory_symlink"},
         nullptr,
         false,
         false,
         "filesystem::"},
        {"copy or link",
         {"copy", "copy_file", "create_symlink", "create_hard_link", "create_directory_symlink"},
         nullptr,
         false,
         false,
         "fs::"},
        {"library file writer",
         {"SaveFile", "SDL_SaveBMP", "SDL_SaveBMP_RW", "png_init_io", "sqlite3_open",
          "sqlite3_open_v2", "sqlite3_open16", "stbi_write_png", "stbi_write_bmp", "stbi_write_tga",
          "stbi_write_jpg"},
         nullptr,
         true},
        {"SDL file for writing", {"SDL_RWFromFile"}, RwModeWrites},
    };
    return kinds;
}

// The places allowed: each file and kind with the reason. A row that finds nothing fails too,
// so the list stays what the code is.
const std::map<std::pair<std::string, std::string>, const char*>& Allowed() {
    static const std::map<std::pair<std::string, std::string>, const char*> allowed = {
        {{"ldlib/src/core/files/FileWriter.cpp", "open for writing"}, "the writer itself"},
        {{"ldlib/src/core/files/FileWriter.cpp", "rename"}, "the writer itself"},
        {{"ldlib/src/core/files/File.cpp", "descriptor stream or temporary"},
         "stdio over the writer's descriptor (a copy of it) or over a file it opened in place"},
        {{"ldlib/src/core/files/File.cpp", "fwrite"},
         "TDiskFileData::Write, into the stream over the writer's descriptor"},
        {{"ldlib/src/core/files/PrefsDB.cpp", "library file writer"},
         "SQLite's own file: it writes its journal and commits itself"},
        {{"ldlib/src/oslayer/win32/win32.cpp", "open for writing"},
         "the named mutex's lock file: created to be locked (flock), never written"},
    };
    return allowed;
}

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Where the text writes a file: each call's offset and kind. Names are read as tokens (a regular
// expression over every source took half a minute); preprocessor lines are passed over.
std::vector<std::pair<std::size_t, const Kind*>> WritesIn(const std::string& text) {
    const std::string code = WithoutComments(text, false);
    const std::string calls = WithoutComments(text, true);
    std::vector<std::pair<std::size_t, const Kind*>> writes;
    bool lineStart = true;
    bool directive = false;
    for (std::size_t i = 0; i < calls.size();) {
        const char c = calls[i];
        if (c == '\n') {
            lineStart = true;
            directive = false;
            ++i;
            continue;
        }
        if (lineStart && c == '#') directive = true;
        if (c != ' ' && c != '\t') lineStart = false;
        if (!IsNameChar(c) || (i > 0 && IsNameChar(calls[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < calls.size() && IsNameChar(calls[end])) ++end;
        const std::string name = calls.substr(i, end - i);
        const std::size_t at = i;
        i = end;
        if (directive || std::isdigit(static_cast<unsigned char>(name[0])) != 0) continue;
        std::size_t next = end;
        while (next < calls.size() &&
               (calls[next] == ' ' || calls[next] == '\t' || calls[next] == '\n')) {
            ++next;
        }
        const bool called = next < calls.size() && calls[next] == '(';
        const bool member = at > 0 && (calls[at - 1] == '.' ||
                                       (at > 1 && calls[at - 1] == '>' && calls[at - 2] == '-'));
        // "std::string link(url)" declares a variable: a name after a type is no call.
        std::size_t before = at;
        while (before > 0 && (calls[before - 1] == ' ' || calls[before - 1] == '\t' ||
                              calls[before - 1] == '\n')) {
            --before;
        }
        std::size_t wordStart = before;
        while (wordStart > 0 && IsNameChar(calls[wordStart - 1])) --wordStart;
        const std::string previous = calls.substr(wordStart, before - wordStart);
        const bool declared =
            before < at &&
            ((!previous.empty() && previous != "return" && previous != "else" &&
              previous != "throw") ||
             (before > 0 && calls[before - 1] == '>' && (before < 2 || calls[before - 2] != '-')));
        for (const Kind& kind : Kinds()) {
            if (kind.names.count(name) == 0) continue;
            if (!kind.isType && (!called || declared)) continue;
            if (member && !kind.member) continue;
            if (kind.qualified != nullptr) {
                const std::string q = kind.qualified;
                if (at < q.size() || calls.compare(at - q.size(), q.size(), q) != 0) continue;
            }
            const std::string arguments = called ? Arguments(code, next) : std::string();
            if (kind.writes != nullptr && !kind.writes(arguments)) continue;
            writes.emplace_back(at, &kind);
        }
    }
    return writes;
}

std::vector<Found> FindWrites() {
    std::vector<Found> found;
    for (const char* folder : kScanned) {
        for (const auto& entry : fs::recursive_directory_iterator(kRoot / folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h" && ext != ".c" && ext != ".hpp" && ext != ".cc") {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            const std::string file =
                fs::relative(entry.path(), fs::canonical(kRoot)).generic_string();
            for (const auto& [at, kind] : WritesIn(text)) {
                const int line = int(std::count(text.begin(), text.begin() + long(at), '\n')) + 1;
                found.push_back({file, line, kind->name});
            }
        }
    }
    return found;
}

TEST(WriterScan, EveryFileWriteGoesThroughTheEnginesWriter) {
    ASSERT_TRUE(fs::exists(kRoot / "ldlib/src/core/files/FileWriter.cpp"));
    std::set<std::pair<std::string, std::string>> used;
    std::ostringstream outside;
    const std::vector<Found> found = FindWrites();
    for (const Found& f : found) {
        const auto key = std::make_pair(f.file, f.kind);
        if (Allowed().count(key) != 0) {
            used.insert(key);
        } else {
            outside << "  " << f.file << ":" << f.line << ": " << f.kind << "\n";
        }
    }
    EXPECT_TRUE(outside.str().empty())
        << "files written outside the engine's writer (core/files/FileWriter.h: ReplaceFileBytes, "
           "TFileReplacement, OpenFileInPlace, MoveFileAside):\n"
        << outside.str();
    for (const auto& [key, why] : Allowed()) {
        EXPECT_EQ(used.count(key), 1u) << "nothing of " << key.second << " is left in " << key.first
                                       << " (" << why << "): take the row out";
    }
}

// The scan itself finds each kind of write, in the shapes code writes them.
TEST(WriterScan, TheScanFindsEachKindOfWrite) {
    struct Case {
        const char* code;
        bool write;
    };
    const Case cases[] = {
        {"FILE* f = std::fopen(path.c_str(), \"wb\");", true},
        {"FILE* f = fopen(path, mode);", true},
        {"FILE* f = std::fopen(path.c_str(), \"rb\");", false},
        {"int fd = ::open(p,\n    O_WRONLY | O_CREAT | O_TRUNC, 0600);", true},
        {"int fd = ::open(p, O_RDONLY | O_CLOEXEC);", false},
        {"std::ofstream out(path);", true},
        {"std::ifstream in(path);", false},
        {"std::fstream both(path);", true},
        {"std::rename(a, b);", true},
        {"fs::rename(a, b, ec);", true},
        {"fwrite(p, 1, n, file);", true},
        {"std::fwrite(p, 1, n, stderr);", false},
        {"int fd = mkstemp(name);", true},
        {"fs::copy_file(a, b);", true},
        {"doc.SaveFile(\"x.xml\");", true},
        {"SDL_RWFromFile(name, \"wb\");", true},
        {"SDL_RWFromFile(name, \"rb\");", false},
        {"// std::ofstream in a comment", false},
        {"/* fopen(p, \"w\") */", false},
        {"const char* text = \"rename(a, b)\";", false},
        {"list.copy(a);", false},
        {"std::copy(a, b, out);", false},
        {"std::string link(url.View());", false},
        {"if (::link(a, b) != 0) return;", true},
        {"return rename(a, b) == 0;", true},
        {"#include <fstream>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const bool write = !WritesIn(c.code).empty();
        EXPECT_EQ(write, c.write);
    }
}

}  // namespace
