// Module loading over dlopen, confined to the program's own folder.
#include "oslayer/dl/dl.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "oslayer/oslog/oslog.h"

namespace dl {
namespace {

namespace fs = std::filesystem;

// Turns a bare module name into a dlopen handle and keeps count of the handles it gives out.
// LoadLibrary maps the name with MapModuleName, looks for the file in the module folder and then
// in its assets subfolder, opens it and counts the handle in State::live. GetProcAddress and
// FreeLibrary accept a handle only while that map holds it, so a foreign pointer never reaches
// dlsym or dlclose. One recursive lock guards the folder, the counts and the record of failures
// already logged. Failures also set a win32 last-error code, except when dlclose itself fails.
constexpr win32::DWORD kErrorModNotFound = 126;
constexpr win32::DWORD kErrorProcNotFound = 127;
constexpr char kAssetsSubfolder[] = "assets";

struct Suffix {
    const char* asked;
    const char* onDisk;
};
// Tried in order against the end of the name. The leading dot is part of each entry, so a mapped
// name has a dot for FindInFolder to split at.
constexpr Suffix kSuffixes[] = {{".dll", ".so"}, {".so", ".so"}, {".ldmod", ".ldmod"}};

struct State {
    std::recursive_mutex mu;       // recursive: a module's constructors may load modules
    std::string folder;            // empty: the executable's folder
    // An entry exists only while its count is above zero, so being in the map is the whole test of
    // a valid handle.
    std::map<void*, int> live;     // dlopen handle -> our reference count
    // Keys carry the kind of failure as a prefix, such as "missing:" or "open:", so one module can
    // be logged once for each kind. The name is kept as asked, so two spellings of it count as
    // two.
    std::set<std::string> logged;  // failures already written to the log
};

// Built on first use, so a module loaded from another file's static initializer still finds it
// constructed.
State& TheState() {
    static State state;
    return state;
}

// Caller holds the state lock.
bool FirstTime(State& s, const std::string& key) {
    // insert reports true only when the key was not there yet, which makes the test and the
    // recording one step.
    return s.logged.insert(key).second;
}

std::string ExecutableFolder() {
    char path[4096];
    // readlink writes no terminator; asking for one byte less than the array leaves room to add
    // it.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return ".";
    // An executable directly under the root would otherwise be cut to an empty string. In the
    // usual case "/opt/game/ld" becomes "/opt/game".
    if (slash == path) return "/";
    *slash = '\0';
    return path;
}

// Folds A to Z only, whatever the locale; bytes outside ASCII must match exactly.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool IsRegularFile(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file counts, while a folder that happens
    // to bear a module's name does not.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file in folder whose name is mapped, the stem compared without case; "" when none.
std::string FindInFolder(const std::string& folder, const std::string& mapped) {
    const std::string exact = folder + "/" + mapped;
    // The exact spelling wins over any other casing in the folder, and a hit saves the directory
    // scan.
    if (IsRegularFile(exact)) return exact;
    const std::size_t dot = mapped.rfind('.');
    const std::string_view stem = std::string_view(mapped).substr(0, dot);
    const std::string_view suffix = std::string_view(mapped).substr(dot);
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::string();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        // Equal length is needed before the split: it keeps substr(dot) within the name. For
        // "ldHarness.so" dot is 9, so "ldharness.so" passes with equal suffixes and stems that
        // differ only in case.
        if (name.size() != mapped.size()) continue;
        const std::string_view view(name);
        if (view.substr(dot) != suffix || !SameIgnoringCase(view.substr(0, dot), stem)) continue;
        const std::string path = folder + "/" + name;
        if (IsRegularFile(path)) return path;
    }
    return std::string();
}

}  // namespace

std::string MapModuleName(std::string_view fileName) {
    if (fileName.empty() || fileName.find_first_of("/\\:") != std::string_view::npos) return {};
    if (fileName.find("..") != std::string_view::npos) return {};
    // An embedded NUL would end the path early once it is passed as a C string, so the file opened
    // would not be the one whose suffix was checked.
    if (fileName.find('\0') != std::string_view::npos) return {};
    for (const Suffix& s : kSuffixes) {
        const std::size_t n = std::strlen(s.asked);
        // The name must be longer than the suffix, which refuses a bare ".dll". "ldHarness.dll"
        // has 13 characters; dropping 4 leaves "ldHarness", and ".so" is added.
        if (fileName.size() <= n || fileName.substr(fileName.size() - n) != s.asked) continue;
        return std::string(fileName.substr(0, fileName.size() - n)) + s.onDisk;
    }
    return {};
}

void SetModuleFolder(std::string_view folder) {
    State& s = TheState();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    // Trailing slashes are dropped because lookups add their own, but a lone "/" stays, since an
    // empty folder means the default.
    s.folder.assign(folder.data(), folder.size());
    while (s.folder.size() > 1 && s.folder.back() == '/') s.folder.pop_back();
}

std::string GetModuleFolder() {
    State& s = TheState();
    {
        std::lock_guard<std::recursive_mutex> lock(s.mu);
        // Answers a copy made under the lock, so a later SetModuleFolder cannot change it in the
        // caller's hands.
        if (!s.folder.empty()) return s.folder;
    }
    return ExecutableFolder();
}

HMODULE LoadLibrary(const char* fileName) {
    State& s = TheState();
    // Null becomes an empty name, which MapModuleName refuses like any other bad one.
    const std::string name = fileName != nullptr ? fileName : "";
    const std::string mapped = MapModuleName(name);
    if (mapped.empty()) {
        std::lock_guard<std::recursive_mutex> lock(s.mu);
        if (FirstTime(s, "name:" + name)) {
            oslog::Warning("dl: refused module name '%s' (bare .dll, .so or .ldmod names only)",
                           name.c_str());
        }
        // Set after the log call, so nothing done while logging can replace the code the caller
        // reads.
        win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string folder = GetModuleFolder();
    std::string path = FindInFolder(folder, mapped);
    if (path.empty()) path = FindInFolder(folder + "/" + kAssetsSubfolder, mapped);
    if (path.empty()) {
        std::lock_guard<std::recursive_mutex> lock(s.mu);
        if (FirstTime(s, "missing:" + name)) {
            oslog::Warning("dl: module '%s' (%s) not found in '%s'", name.c_str(), mapped.c_str(),
                           folder.c_str());
        }
        win32::SetLastError(kErrorModNotFound);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    // The path holds a slash, even for the folder ".", so dlopen takes it as a file and does no
    // library search. RTLD_NOW makes unresolved symbols fail here and not at a later call;
    // RTLD_LOCAL keeps the module's exports from resolving symbols in modules loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        if (FirstTime(s, "open:" + name)) {
            oslog::Warning("dl: cannot load '%s': %s", path.c_str(), why ? why : "unknown");
        }
        win32::SetLastError(kErrorModNotFound);
        return nullptr;
    }
    // dlopen answers the same handle for a file already open, and a new map entry starts at 0, so
    // the first load gives 1 and the second 2.
    ++s.live[handle];
    return reinterpret_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
    State& s = TheState();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    void* handle = reinterpret_cast<void*>(module);
    if (handle == nullptr || s.live.count(handle) == 0) {
        if (FirstTime(s, "handle")) oslog::Warning("dl: GetProcAddress on an unknown module");
        win32::SetLastError(win32::ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (procName == nullptr || procName[0] == '\0') {
        win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Clears any older error text, so that none is left over from an earlier dl call.
    dlerror();
    void* symbol = dlsym(handle, procName);
    if (symbol == nullptr) {
        if (FirstTime(s, std::string("proc:") + procName)) {
            oslog::Warning("dl: module has no export '%s'", procName);
        }
        win32::SetLastError(kErrorProcNotFound);
        return nullptr;
    }
    // Object and function pointers share a representation on every platform dlsym serves.
    FARPROC proc = nullptr;
    static_assert(sizeof(proc) == sizeof(symbol), "function and object pointers differ in size");
    // Copies the bits, as a direct cast from an object pointer to a function pointer is only
    // conditionally supported in C++.
    std::memcpy(&proc, &symbol, sizeof(proc));
    return proc;
}

BOOL FreeLibrary(HMODULE module) {
    State& s = TheState();
    std::lock_guard<std::recursive_mutex> lock(s.mu);
    void* handle = reinterpret_cast<void*>(module);
    auto it = handle != nullptr ? s.live.find(handle) : s.live.end();
    if (it == s.live.end()) {
        if (FirstTime(s, "free")) oslog::Warning("dl: FreeLibrary on an unknown module");
        win32::SetLastError(win32::ERROR_INVALID_HANDLE);
        return 0;
    }
    // The entry goes before dlclose runs the module's destructors, so during the final unload the
    // handle is already refused.
    if (--it->second == 0) s.live.erase(it);
    // Called for each release, not just the last: every LoadLibrary made one dlopen, and the
    // loader's own count must fall in step with ours.
    if (dlclose(handle) != 0) {
        const char* why = dlerror();
        oslog::Warning("dl: dlclose failed: %s", why ? why : "unknown");
        return 0;
    }
    return 1;
}

}  // namespace dl
