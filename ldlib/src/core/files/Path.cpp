/*
 * Converts text between UTF-8 and UTF-16, normalises paths, lists folders and finds the user's
 * desktop and data folders. Path functions come in two kinds: GetFullPath and LowerEnginePath work
 * on the text, while MatchPathCase looks at the disk to repair letter case. A folder scan reads
 * the whole listing when it is reset and then hands out the stored entries one by one. The
 * data-folder functions share helpers that pick a base from the environment, create it and report
 * the result through a caller's buffer, where 0 means success.
 */
#include "core/files/Path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/files/FileWriter.h"
#include "core/files/Settings.h"

namespace VR50 {

// ---------------------------------------------------------------- UTF-16 holder

TWideString::~TWideString() {
    std::free(buffer_);
}

// The source is left null so that the buffer is freed once.
TWideString::TWideString(TWideString&& other) noexcept : buffer_(other.buffer_) {
    other.buffer_ = nullptr;
}

TWideString& TWideString::operator=(TWideString&& other) noexcept {
    // Without this test, a self-assignment would free the buffer it is about to keep.
    if (this != &other) {
        std::free(buffer_);
        buffer_ = other.buffer_;
        other.buffer_ = nullptr;
    }
    return *this;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence strictly (no overlongs, no surrogates, nothing past
// U+10FFFF); a bad sequence consumes one byte and yields U+FFFD, as the
// platform converters do.
char32_t DecodeUtf8Strict(const unsigned char*& p) {
    const unsigned char lead = *p++;
    if (lead < 0x80) return lead;
    int extra;
    char32_t value;
    char32_t minimum;
    // C0 and C1 could only start overlong forms, and F5 and above only values past U+10FFFF. These
    // leads, like a stray continuation byte, fall through to the replacement character.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        return kReplacement;
    }
    // Scans ahead with a copy, so a bad sequence leaves the caller's pointer just past the lead
    // byte. The terminating zero is no continuation byte, so a sequence cut off by the end of the
    // text stops there.
    const unsigned char* q = p;
    for (int i = 0; i < extra; ++i, ++q) {
        if ((*q & 0xC0) != 0x80) return kReplacement;
        value = (value << 6) | (*q & 0x3F);
    }
    // Examples of what is caught here: E0 80 80 decodes to 0, below the minimum of 0x800 for three
    // bytes, and ED A0 80 decodes to the surrogate D800.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return kReplacement;
    }
    p = q;
    return value;
}

// The size of the value selects the number of bytes: U+20AC lies below 0x10000 and becomes E2 82
// AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat, so a link whose target is gone still counts as existing; IsFolder follows links.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Copies text into a caller buffer the way the folder functions report it.
int CopyOut(const std::string& text, char* buffer, int size) {
    // The result is 0 when the text and its terminator fit, otherwise the text's length without
    // the terminator. "/home/" has 6 bytes: a size of 7 returns 0, while a size of 6 stores
    // "/home" and returns 6. A size of zero or less writes nothing.
    if (size <= 0) return static_cast<int>(text.size());
    std::strncpy(buffer, text.c_str(), static_cast<std::size_t>(size));
    buffer[size - 1] = '\0';
    return static_cast<int>(text.size()) + 1 <= size ? 0 : static_cast<int>(text.size());
}

void AddTrailingSeparator(std::string& text) {
    // Mirrors the 260-unit path buffer: a text of 259 bytes has no room for one.
    if (text.size() <= 258 && (text.empty() || text.back() != '/')) text += '/';
}

// A relative value in the variable is ignored in favour of the fallback below HOME. An empty
// result means that neither could be used.
std::string HomeSubfolder(const char* envName, const char* fallback) {
    const char* value = std::getenv(envName);
    if (value != nullptr && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return std::string();
    return std::string(home) + "/" + fallback;
}

// Creates a folder and its missing parents; an existing folder is no failure.
void CreateFolders(const std::string& path) {
    // Tries each prefix that ends before a slash, then the whole path, so parents come before
    // children: "/a/b" gives "/a" and "/a/b". Errors from mkdir are not reported.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            const std::string part = path.substr(0, i);
            if (!part.empty() && !IsFolder(part)) ::mkdir(part.c_str(), 0755);
        }
    }
}

}  // namespace

TWideString Utf8ToWide(const str& text) {
    // Two units per code point, but never fewer than the bytes: every malformed
    // byte becomes a unit of its own.
    const std::size_t units = std::max(2 * static_cast<std::size_t>(text.Length()),
                                       static_cast<std::size_t>(text.ByteLength())) +
                              1;
    // Must come from malloc, as TWideString releases it with free. When the allocation fails, the
    // result holds a null buffer.
    auto* buffer = static_cast<char16_t*>(std::malloc(units * sizeof(char16_t)));
    if (buffer == nullptr) return TWideString();
    std::size_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
    while (*p != 0 && n + 1 < units) {
        const char32_t c = DecodeUtf8Strict(p);
        if (c >= 0x10000) {
            // A pair needs two units and the terminator one more, so the loop stops rather than
            // store half a pair.
            if (n + 2 >= units) break;
            // U+1F600 less 0x10000 is 0xF600; its upper ten bits give D83D and its lower ten DE00.
            buffer[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            buffer[n++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            buffer[n++] = static_cast<char16_t>(c);
        }
    }
    buffer[n] = 0;
    return TWideString(buffer);
}

str WideToUtf8(const char16_t* text) {
    if (text == nullptr) return str();
    std::string out;
    for (const char16_t* p = text; *p != 0; ++p) {
        char32_t c = *p;
        // Reading p[1] is within bounds because p is not at the terminator. D83D followed by DE00
        // joins to U+1F600. A half without its partner becomes U+FFFD, so the output stays valid
        // UTF-8.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return str(out.c_str(), static_cast<int>(out.size()));
}

// --------------------------------------------------------------- full paths

str GetFullPath(const char* path) {
    // Works on the text alone: the path need not exist and links are not resolved. In the folder
    // "/home/u", the input "..\data/./x/" becomes "/home/data/x/". An empty result means empty
    // input or no readable current folder.
    if (path == nullptr || path[0] == '\0') return str();
    std::string input(path);
    std::replace(input.begin(), input.end(), '\\', '/');
    std::string base;
    if (input[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return str();
        base = cwd;
    }
    std::vector<std::string> parts;
    auto addParts = [&parts](const std::string& text) {
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('/', start);
            if (end == std::string::npos) end = text.size();
            const std::string part = text.substr(start, end - start);
            if (part == "..") {
                // A ".." above the root is dropped, so the result cannot climb past "/".
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            start = end + 1;
        }
    };
    addParts(base);
    addParts(input);
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    // Reached when every part has cancelled out, as in "/a/..".
    if (out.empty()) out = "/";
    // A path that ended in a separator names a folder; keep the separator.
    if (input.back() == '/' && out.back() != '/') out += '/';
    return str(out.c_str(), static_cast<int>(out.size()));
}

str GetFullPath(const str& path) {
    return GetFullPath(path.c_str());
}

str GetFullPath(const char16_t* path) {
    const str utf8 = WideToUtf8(path);
    return GetFullPath(utf8.c_str());
}

str LowerEnginePath(const str& path) {
    // Changes only ASCII letters and backslashes, one byte for one byte. UTF-8 sequences pass
    // through untouched, the length stays the same and the locale plays no part. "Art\Tree.PNG"
    // becomes "art/tree.png".
    std::string text(path.c_str(), static_cast<std::size_t>(path.ByteLength()));
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        } else if (c == '\\') {
            c = '/';
        }
    }
    return str(text.c_str(), static_cast<int>(text.size()));
}

str MatchPathCase(const str& path) {
    std::string input(path.c_str());
    // A path that exists as spelled is returned unchanged, without any folder being listed.
    if (input.empty() || Exists(input)) return path;
    std::string out;
    std::size_t start = 0;
    if (input[0] == '/' || input[0] == '\\') {
        out = "/";
        start = 1;
    }
    // Walks the path component by component, building the result from names found on disk. If the
    // disk holds "/data/Tex", then "/Data/tex/new.png" becomes "/data/Tex/new.png": the last part
    // matches nothing and stays as written, which suits a file about to be created.
    bool matching = true;  // false once a component matches nothing on disk
    while (start <= input.size()) {
        std::size_t end = start;
        while (end < input.size() && !IsSeparator(input[end])) ++end;
        const std::string part = input.substr(start, end - start);
        const bool last = end >= input.size();
        if (!part.empty()) {
            std::string real = part;
            const std::string folder = out.empty() ? "." : out;
            const std::string exact = out + part;
            if (matching && part != "." && part != ".." && !Exists(exact)) {
                // Assumes a miss until a name matches, so a folder that cannot be opened also ends
                // the matching. The remaining parts are then copied without touching the disk.
                matching = false;
                if (DIR* dir = ::opendir(folder.c_str())) {
                    std::vector<std::string> hits;
                    while (const dirent* entry = ::readdir(dir)) {
                        if (::strcasecmp(entry->d_name, part.c_str()) == 0)
                            hits.push_back(entry->d_name);
                    }
                    ::closedir(dir);
                    if (!hits.empty()) {
                        // Several names that differ only in case: the first in byte order.
                        std::sort(hits.begin(), hits.end());
                        real = hits.front();
                        matching = true;
                    }
                }
            }
            out += real;
            if (!last) out += '/';
        } else if (!last && !out.empty() && out.back() != '/') {
            out += '/';
        }
        start = end + 1;
    }
    return str(out.c_str(), static_cast<int>(out.size()));
}

// ---------------------------------------------------------- folder listings

TDirectoryScan::TDirectoryScan(const str& folder, std::size_t most) {
    Reset(folder, most);
}

TDirectoryScan::~TDirectoryScan() {
    Reset(str());
}

// Reads the complete listing and closes the folder before returning, so later changes on disk do
// not show up in the scan. An empty folder name only clears the state, which is how Next and the
// destructor use it.
void TDirectoryScan::Reset(const str& folder, std::size_t most) {
    entries_.clear();
    next_ = 0;
    count_ = 0;
    open_ = false;
    pastBound_ = false;
    if (folder.IsEmpty()) return;
    std::string path(folder.c_str());
    std::replace(path.begin(), path.end(), '\\', '/');
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return;
    if (path.back() != '/') path += '/';
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems do not report a type, and a link has to be judged by its target, so
        // both need a stat. If that stat fails, as for a link without a target, the entry is
        // listed as a file.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st;
            if (::stat((path + name).c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
                isFolder = S_ISDIR(st.st_mode);
            }
        } else if (entry->d_type != DT_DIR && entry->d_type != DT_REG) {
            continue;
        }
        // Exactly the bound is still allowed. One entry more empties the list, because a partial
        // one would depend on the order readdir happened to use.
        if (entries_.size() >= most) {
            entries_.clear();
            pastBound_ = true;
            break;
        }
        entries_.push_back({str(name), isFolder});
    }
    ::closedir(dir);
    // readdir's order depends on the file system; a fixed order keeps scans repeatable.
    std::sort(entries_.begin(), entries_.end(), [](const TEntry& a, const TEntry& b) {
        return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    count_ = entries_.size();
    open_ = !entries_.empty();
}

bool TDirectoryScan::Next(str& name, bool* isFolder) {
    if (!open_) return false;
    // A caller that passes no flag could not tell folders from files, so it gets files only.
    if (isFolder == nullptr) {
        while (next_ < entries_.size() && entries_[next_].isFolder) ++next_;
    }
    if (next_ >= entries_.size()) {
        Reset(str());
        return false;
    }
    const TEntry& entry = entries_[next_++];
    name = entry.name;
    if (isFolder != nullptr) *isFolder = entry.isFolder;
    // The last entry ends the scan at once, and the next call returns false. If only skipped
    // folders remain in a files-only scan, the next call finds that out above and resets.
    if (next_ >= entries_.size()) open_ = false;
    return true;
}

int OpenRegularFile(const char* fsPath) {
    if (fsPath == nullptr || fsPath[0] == '\0') {
        // Sets errno as a failed open would, so a caller can report an empty path like a missing
        // file.
        errno = ENOENT;
        return -1;
    }
    return OpenFileToRead(fsPath);
}

// --------------------------------------------------------------- data folders

namespace {
// The desktop as the user's folders file names it (`XDG_DESKTOP_DIR="$HOME/Desktop"` in
// user-dirs.dirs, which the desktop's own tools write); empty when the file or the line is missing.
std::string DesktopFromUserDirs() {
    const std::string config = HomeSubfolder("XDG_CONFIG_HOME", ".config");
    if (config.empty()) return std::string();
    const int fd = OpenRegularFile((config + "/user-dirs.dirs").c_str());
    if (fd < 0) return std::string();
    // The desktop's tools write a few hundred bytes; a longer file is read as far as this.
    std::string content(65536, '\0');
    std::size_t got = 0;
    for (ssize_t n = 0; got < content.size(); got += std::size_t(n)) {
        n = ::read(fd, content.data() + got, content.size() - got);
        // read may deliver less than asked, hence the loop. The break skips the loop's increment,
        // so a result of -1 is never added to the count.
        if (n <= 0) break;
    }
    ::close(fd);
    content.resize(got);
    std::string folder;
    // There is no stop at the first match, so the last usable line wins.
    for (std::size_t start = 0; start < content.size();) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string_view text(content.data() + start, end - start);
        // Moves on before the tests below, as each continue would otherwise meet the same line
        // again.
        start = end + 1;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        constexpr std::string_view kKey = "XDG_DESKTOP_DIR=\"";
        // The key includes the opening quote and is 17 bytes long. At least 18 are required so
        // that this quote cannot also pass for the closing one, which would make the length
        // computed below wrap.
        if (text.substr(0, kKey.size()) != kKey || text.size() < kKey.size() + 1 ||
            text.back() != '"') {
            continue;
        }
        text = text.substr(kKey.size(), text.size() - kKey.size() - 1);
        // The file's two forms: "$HOME/..." and an absolute path.
        constexpr std::string_view kHome = "$HOME";
        // The character after the name is checked so that a longer variable such as "$HOMEDIR" is
        // not taken for "$HOME".
        if (text.substr(0, kHome.size()) == kHome &&
            (text.size() == kHome.size() || text[kHome.size()] == '/')) {
            const char* home = std::getenv("HOME");
            if (home == nullptr || home[0] == '\0') continue;
            folder = std::string(home) + std::string(text.substr(kHome.size()));
        } else if (!text.empty() && text[0] == '/') {
            folder = std::string(text);
        }
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}
}  // namespace

// Returns 0 on success, -1 when no folder can be determined, or the path's length when the buffer
// is too small. The folder is created if it is missing, and the result ends in a separator.
int GetDesktopFolder(char* buffer, int size) {
    if (buffer == nullptr) return -1;
    // An explicit XDG_DESKTOP_DIR first, then the user's folders file, then ~/Desktop.
    std::string folder;
    if (const char* value = std::getenv("XDG_DESKTOP_DIR"); value != nullptr && value[0] == '/') {
        folder = value;
    } else {
        folder = DesktopFromUserDirs();
        // The variable was already found unset or not absolute, so this call comes down to
        // "Desktop" below HOME.
        if (folder.empty()) folder = HomeSubfolder("XDG_DESKTOP_DIR", "Desktop");
    }
    if (folder.empty()) return -1;
    CreateFolders(folder);
    folder = GetFullPath(folder.c_str()).c_str();
    if (folder.empty()) return -1;
    AddTrailingSeparator(folder);
    return CopyOut(folder, buffer, size);
}

int GetAppDataFolder(bool common, const char* gameName, char* buffer, int size) {
    // A setting stored empty must not read as absent, so look for a marker default.
    static const char kAbsent[] = "\x01";
    // Three cases follow: no setting gives the built-in maker folder, a setting stored empty gives
    // no maker level at all, and other text becomes the folder name.
    const str publisher = GetSetting(str("publisher"), str(kAbsent));
    std::string maker;
    if (std::strcmp(publisher.c_str(), kAbsent) == 0) {
        maker = "Ludara/";
    } else if (!publisher.IsEmpty()) {
        maker = std::string(publisher.c_str()) + "/";
    }
    if (gameName == nullptr || buffer == nullptr) return -1;

    std::string base = HomeSubfolder("XDG_DATA_HOME", ".local/share");
    // The shared folder comes from its own variable when that holds an absolute path; otherwise it
    // is a "common" folder below the user's data folder.
    if (common) {
        const char* shared = std::getenv("VR50_COMMON_DATA_HOME");
        if (shared != nullptr && shared[0] == '/') {
            base = shared;
        } else if (!base.empty()) {
            base += "/common";
        }
    }
    if (base.empty()) return -1;
    CreateFolders(base);
    base = GetFullPath(base.c_str()).c_str();
    if (base.empty()) return -1;
    AddTrailingSeparator(base);

    const std::string full = base + maker + gameName + "/";
    // Checked before the maker and game folders are made, so a short buffer leaves only the base
    // folder created and the buffer untouched. The result leaves out the terminator: a path of 30
    // bytes needs a size of 31, and a size of 30 returns 30.
    if (static_cast<int>(full.size()) + 1 > size) return static_cast<int>(full.size());
    // mkdir makes one level at a time, so the maker folder has to come before the game folder
    // inside it.
    if (!maker.empty()) ::mkdir((base + maker).c_str(), 0755);
    ::mkdir(full.c_str(), 0755);
    return CopyOut(full, buffer, size);
}

}  // namespace VR50
