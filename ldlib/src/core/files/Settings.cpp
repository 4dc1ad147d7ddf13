/*
 * Keeps the program's settings as text values under text keys in one mutex-guarded table, which
 * startup code, the settings document and command line switches fill and which readers on other
 * threads may query. Writes normally go through SetSetting, which stores the value, recomputes
 * cheat mode when one of its inputs changed, and then tells the changed hook. Hooks and the HTTP
 * client are copied out under the lock and used after its release, so they can call back into the
 * settings. On top of the table sit the metrics functions, which decide from a setting and a
 * downloaded file whether posting is allowed, build the URLs and send the exit data.
 */
#include "core/files/Settings.h"

#include "core/base/Hash.h"
#include "core/base/Log.h"
#include "core/base/Thread.h"
#include "core/base/TypedFormat.h"
#include "core/files/File.h"
#include "core/files/XmlParse.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <string_view>

namespace VR50 {

namespace {

constexpr const char* kSettingsDocument = "::assets/settings.xml";
constexpr const char* kPostSettingsFile = "user:postsettings.xml";
constexpr const char* kMetricsFile = "user:metrics.txt";
// A longer metrics file is cut at this size, not refused: PostExitMetrics sends the first 65536
// bytes.
constexpr int kMaxMetricsBytes = 65536;

// The lock covers every field. Code holding it must not call a hook or a function that locks the
// table again, such as GetSetting or Store.
struct TSettingsTable {
    TMutex lock;
    std::map<str, str> values;
    std::function<void(const str&, const str&)> changedHook;
    std::function<void()> programPathsHook;
    std::function<bool()> windowFitsHook;
    std::shared_ptr<TMetricsTransport> transport;
    bool documentRead = false;  // EnginePreInit read the settings document
};

// Never destroyed: worker threads and late static destructors may still read settings while
// the process exits.
TSettingsTable& Table() {
    static TSettingsTable* table = new TSettingsTable;
    return *table;
}

// Only these two characters end a value on the command line; quotes have no meaning to the parsers
// below.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool KeyIs(const str& key, const char* name) {
    return std::strcmp(key.c_str(), name) == 0;
}

// The bare write: no hook call and no cheat mode update. UpdateCheatMode depends on that, since
// SetSetting would send the cheat mode key straight back to it without end.
void Store(const str& key, const str& value) {
    TSettingsTable& table = Table();
    TMutexLock hold(table.lock);
    table.values[key] = value;
}

// The hook runs outside the lock: it may read and store settings itself.
void NotifyChanged(const str& key, const str& value) {
    std::function<void(const str&, const str&)> hook;
    {
        TSettingsTable& table = Table();
        TMutexLock hold(table.lock);
        // A copy, so that SetSettingChangedHook on another thread can replace the hook while this
        // one is still running.
        hook = table.changedHook;
    }
    if (hook) hook(key, value);
}

// Reads a whole engine file, at most maxBytes of it. False when it cannot be opened.
bool ReadWholeFile(const str& path, std::string& out, size_t maxBytes) {
    out.clear();
    TFile file;
    if (!file.Open(path, kFileRead)) return false;
    char chunk[16384];
    while (out.size() < maxBytes) {
        const int want = int(std::min(sizeof(chunk), maxBytes - out.size()));
        const int got = file.Read(chunk, want);
        if (got <= 0) break;
        out.append(chunk, size_t(got));
    }
    return true;
}

// The local date as one number whose order is the order of the dates: 5 March 2024 gives 2024 *
// 10000 + 3 * 100 + 5 = 20240305. The tm fields count years from 1900 and months from 0, hence the
// additions.
int TodayAsNumber() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// Plain http stays only for the loopback address; the reply decides whether metrics are posted.
bool IsLoopbackHost(std::string_view hostAndPort) {
    const size_t end = hostAndPort.find_first_of("/?#");
    std::string_view host = hostAndPort.substr(0, end);
    // Bracketed IPv6 addresses must be handled before the port is cut off: cutting "[::1]:80" at
    // its first colon would leave just "[".
    if (!host.empty() && host.front() == '[') return host.substr(0, 5) == "[::1]";
    host = host.substr(0, host.find(':'));
    if (host == "localhost") return true;
    // 127.x.y.z only as an address: "127.0.0.1.example.com" is a name anyone may own.
    return host.substr(0, 4) == "127." &&
           host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// The returned reference keeps the client alive through a request even if SetMetricsTransport
// replaces it meanwhile, and the table is not locked while the network is waited for.
std::shared_ptr<TMetricsTransport> Transport() {
    TSettingsTable& table = Table();
    TMutexLock hold(table.lock);
    return table.transport;
}

// The post-settings reply replaces the file only when it is a document with a root element.
bool IsSettingsDocument(const std::string& body) {
    TiXmlDocument doc;
    return ParseXml(doc, body, "post-settings reply", TIXML_ENCODING_UTF8, kOutsideXmlBudget) &&
           doc.RootElement() != nullptr;
}

// The text of an element up to its first child element: comments between pieces of text split
// it into several text nodes, which are joined again.
str ElementText(const TiXmlElement& element) {
    std::string text;
    for (const TiXmlNode* child = element.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        // Text after a child element is dropped: "ab<x/>cd" gives "ab", while "ab<!-- c -->cd"
        // gives "abcd" because a comment node is neither element nor text and is passed over.
        if (child->ToElement() != nullptr) break;
        if (const TiXmlText* piece = child->ToText()) text += piece->Value();
    }
    return str(text.c_str());
}

}  // namespace

// The default stands in only for an absent key; a key stored with an empty value returns that
// empty value.
str GetSetting(const str& key, const str& def) {
    TSettingsTable& table = Table();
    TMutexLock hold(table.lock);
    auto it = table.values.find(key);
    return it == table.values.end() ? def : it->second;
}

// True also for keys that UpdateCheatMode inserted while reading them, so it does not prove that
// somebody stored a value.
bool HasSetting(const str& key) {
    TSettingsTable& table = Table();
    TMutexLock hold(table.lock);
    return table.values.count(key) != 0;
}

void SetSetting(const str& key, const str& value) {
    if (KeyIs(key, kSettingCheatMode)) {
        // Cheat mode comes only from the cheat code; a written value is replaced at once.
        UpdateCheatMode();
        return;
    }
    Store(key, value);
    // These are the three inputs of the cheat code check. The new value must already be stored
    // here, because UpdateCheatMode reads it back from the table; the hook therefore hears of
    // cheat mode before it hears of this key.
    if (KeyIs(key, kSettingEncryptionKey) || KeyIs(key, "cheatcode") ||
        KeyIs(key, kSettingComputerId)) {
        UpdateCheatMode();
    }
    NotifyChanged(key, value);
}

bool IsFlagValue(const str& value) {
    return value.ToInt(0) != 0;
}

bool IsSettingOn(const str& key) {
    return IsFlagValue(GetSetting(key, str()));
}

// Removes the values alone: hooks, client and the document flag stay, and the changed hook is not
// called. The cheat mode value is gone too until the next UpdateCheatMode.
void ClearSettings() {
    TSettingsTable& table = Table();
    TMutexLock hold(table.lock);
    table.values.clear();
}

void EnginePreInit() {
    AssignThreadNumber();
    std::function<void()> programPaths;
    {
        TSettingsTable& table = Table();
        TMutexLock hold(table.lock);
        programPaths = table.programPathsHook;
    }
    // Runs before the document is loaded, so a document entry replaces a value the hook stored
    // under the same key.
    if (programPaths) programPaths();
    // Gives the cheat mode key a value even when no document follows; document entries that matter
    // to it trigger another update through SetSetting.
    UpdateCheatMode();
    // A missing or malformed document is normal (no local overrides) and is not reported here;
    // the game tells the player when a setting it needs is missing.
    const bool read = LoadSettingsDocument(kSettingsDocument);
    // Locked only after the load, which stores each entry through SetSetting and so takes this
    // lock itself and runs the changed hook.
    TSettingsTable& table = Table();
    TMutexLock hold(table.lock);
    table.documentRead = read;
}

bool WasSettingsDocumentRead() {
    TSettingsTable& table = Table();
    TMutexLock hold(table.lock);
    return table.documentRead;
}

// Each child element of the root becomes one setting, its tag the key and its text the value:
// <memorymax>512</memorymax> stores "512" under "memorymax". Existing settings are kept unless
// named, and a repeated tag ends with its last value. Parsing is finished before the first store,
// so a false result has changed nothing.
bool LoadSettingsDocument(const str& path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes, size_t(1) << 30)) return false;
    TiXmlDocument doc;
    if (!ParseXml(doc, bytes, path.c_str())) return false;
    const TiXmlElement* root = doc.RootElement();
    if (root == nullptr) return false;
    for (const TiXmlNode* child = root->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        const TiXmlElement* element = child->ToElement();
        if (element == nullptr) continue;
        SetSetting(str(element->Value()), ElementText(*element));
    }
    return true;
}

// Overwrites values already present, so anything meant to win over these defaults has to be stored
// afterwards.
void StorePlatformDefaults() {
    SetSetting("memorymax", kDefaultMemoryMax);
    SetSetting(kSettingVirtualVram, kDefaultVirtualVram);
}

void StorePlatformSwitches(const str& commandLine) {
    const char* line = commandLine.c_str();
    if (const char* url = std::strstr(line, "-url=")) {
        // Skips the 5 characters of "-url=". From "-url=abc --stringtest" the value is "abc"; a
        // blank directly after the equals sign stores an empty value.
        const char* start = url + 5;
        const char* end = start;
        while (*end != '\0' && !IsBlank(*end)) ++end;
        SetSetting(kSettingDownloadUrl, str(start, int(end - start)));
    }
    if (std::strstr(line, "--stringtest") != nullptr) SetSetting("stringtest", "1");
}

// Storing the code makes SetSetting recompute cheat mode at once. "--cheat=12ab" and "--cheat
// 12ab" both give "12ab", as whichever character follows the switch is skipped; an empty code
// leaves cheat mode off.
void StoreCheatCode(const str& commandLine) {
    const char* line = commandLine.c_str();
    const char* cheat = std::strstr(line, "--cheat");
    if (cheat == nullptr) return;
    // The switch and one separator are skipped; a switch at the very end has no code.
    const char* start = cheat[7] == '\0' ? cheat + 7 : cheat + 8;
    const char* end = start;
    while (*end != '\0' && !IsBlank(*end)) ++end;
    SetSetting("cheatcode", str(start, int(end - start)));
}

// Stores key=value pairs joined by '&', in order, so a repeated key keeps its last value. For
// "options=a=1&b=2" the first pass takes "a" and "1" and leaves "b=2"; the second finds no
// separator, takes "2" and leaves nothing. A remainder without '=' ends the loop, so
// "options=a=1&b" stores only "a".
void StoreCommandLineOptions(const str& commandLine) {
    const char* line = commandLine.c_str();
    const char* options = std::strstr(line, "options=");
    if (options == nullptr) return;
    std::string_view rest(options + 8);
    while (!rest.empty() && !IsBlank(rest.front())) {
        const size_t eq = rest.find('=');
        if (eq == std::string_view::npos) break;
        const std::string_view key = rest.substr(0, eq);
        rest.remove_prefix(eq + 1);
        size_t sep = rest.find('&');
        if (sep == std::string_view::npos) sep = rest.find_first_of(" \t");
        const std::string_view value = rest.substr(0, sep);
        rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
        SetSetting(str(key), str(value));
    }
}

// The hash is chained from the inside out, each result being the start value of the next. The
// separator keeps key "ab" with id "c" apart from key "a" with id "bc". The text is 16 lowercase
// hex digits with leading zeros, and UpdateCheatMode compares it exactly.
str CheatCodeFor(const str& computerId, const str& encryptionKey) {
    // Over key, a separator and machine id.
    const std::uint64_t hash =
        Fnv1a(computerId.View(), Fnv1a(std::string_view("\n", 1), Fnv1a(encryptionKey.View())));
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
    return str(text);
}

// Recomputes the mode from scratch and calls the changed hook on every run, even when the result
// is the same as before. Without both a code and an encryption key the mode is "0".
void UpdateCheatMode() {
    bool on = false;
    {
        TSettingsTable& table = Table();
        // One lock spans all the reads, so the code, key and id compared belong to the same state
        // of the table.
        TMutexLock hold(table.lock);
        // Inserting reads: the keys exist afterwards, empty when nothing stored them.
        const str code = table.values[str("cheatcode")];
        const str key = table.values[str(kSettingEncryptionKey)];
        if (code.IsNotEmpty() && key.IsNotEmpty()) {
            const str id = table.values[str(kSettingComputerId)];
            on = code.View() == CheatCodeFor(id, key).View();
        }
    }
    const str mode(on ? "1" : "0");
    Store(kSettingCheatMode, mode);
    NotifyChanged(kSettingCheatMode, mode);
}

// A missing, oversized or unparsable file, or one without a readable "until", counts as not
// disabled. The date is a parameter so that the verdict depends only on the file and the
// arguments.
bool IsPostMetricsDisabledAt(const str& path, int yyyymmdd) {
    std::string bytes;
    const TFileRead read = ReadFileUpTo(path, kOutsideXmlBudget.maxBytes, bytes);
    if (read == TFileRead::kTooLarge) {
        WriteLogLine(str::Format("%s: larger than %d bytes; not read", path.c_str(),
                                 int(kOutsideXmlBudget.maxBytes)));
    }
    if (read != TFileRead::kRead) return false;
    TiXmlDocument doc;
    // A file of the user folder, and first a server's reply: an outside document.
    if (!ParseXml(doc, bytes, path.c_str(), TIXML_ENCODING_UTF8, kOutsideXmlBudget)) return false;
    const TiXmlElement* root = doc.RootElement();
    if (root == nullptr) return false;
    const TiXmlElement* disable = root->FirstChildElement("disablepostmetrics");
    if (disable == nullptr) return false;
    int until = 0;
    if (disable->QueryIntAttribute("until", &until) != TIXML_SUCCESS) return false;
    // A negative number disables posting with no end date and 0 does not disable it. Otherwise the
    // named day is the first allowed one: with until 20250110, 20250109 is still disabled and
    // 20250110 is not.
    if (until < 0) return true;
    return until > 0 && yyyymmdd < until;
}

bool IsPostMetricsDisabled() {
    return IsPostMetricsDisabledAt(kPostSettingsFile, TodayAsNumber());
}

// The checks run from cheap to costly. While the saved file disables posting no request is made,
// so the file is not refreshed before its date has passed; a negative "until" stays in force until
// something else changes the file. With fetch set, the caller waits for the reply.
bool IsPostMetricsAllowed(bool fetch) {
    if (!IsSettingOn(kSettingPostMetrics)) return false;
    if (IsPostMetricsDisabled()) return false;
    if (!fetch) return true;

    // A stored "postsettingsparam" replaces the whole query, so it has to bring its own leading
    // '?'.
    const str query =
        GetSetting("postsettingsparam", TypedFormat("?game=%s", GetSetting(kSettingGameName, "")));
    const str url = MetricsUrl("/servlet/postSettings") + query;
    // Without a client the verdict follows what the file already holds; so it does after a
    // failed fetch: an error status or a reply that is no settings document changes nothing.
    if (std::shared_ptr<TMetricsTransport> transport = Transport()) {
        const TMetricsReply reply = transport->Get(url);
        // Judged before the file is opened for writing, so that a bad reply cannot cost the
        // previous contents.
        if (reply.status < 200 || reply.status > 299 || !IsSettingsDocument(reply.body)) {
            LogWarning("post-settings fetch failed (status %ld); keeping the previous file",
                       reply.status);
        } else {
            // A failure is logged by the file layer, once.
            TFile file;
            if (file.Open(kPostSettingsFile, kFileWrite)) {
                (void)file.Write(reply.body.data(), int(reply.body.size()));
                (void)file.Close();
            }
        }
    }
    // Reads the file again, so a reply just saved already counts for this answer.
    return !IsPostMetricsDisabled();
}

// Does not ask IsPostMetricsAllowed; that decision is the caller's. Nothing is sent when the
// metrics file is missing or empty, and the file is left in place afterwards.
void PostExitMetrics() {
    std::string bytes;
    if (!ReadWholeFile(kMetricsFile, bytes, kMaxMetricsBytes)) return;
    const str data(bytes.c_str());  // one NUL-terminated text: a zero byte ends it
    if (data.IsEmpty()) return;

    // The log call below picks the first five entries by index, so a new parameter belongs after
    // them or the indexes must follow. The game data itself is not logged.
    const std::vector<std::pair<str, str>> params = {
        {"game", GetSetting(kSettingLdGameHandle, "")},
        {"game_version", GetSetting(kSettingVersion, "")},
        {"game_variant", "windows"},
        {"portalname", GetSetting("portalname", "")},
        {"guid", GetSetting("postmetricsid", GetSetting(kSettingComputerId, ""))},
        {"game_data", data},
    };
    WriteLogLine(
        "PostMetrics{ game = '%s', game_version = '%s', game_variant = '%s', portalname = '%s', "
        "guid = '%s' }",
        params[0].second, params[1].second, params[2].second, params[3].second, params[4].second);

    std::shared_ptr<TMetricsTransport> transport = Transport();
    if (!transport) {
        WriteLogLine("PostMetrics: no HTTP client; nothing sent");
        return;
    }
    const TMetricsReply reply = transport->PostForm(MetricsUrl("/servlet/exitStats"), params);
    if (reply.status < 200 || reply.status > 299) {
        LogWarning("PostMetrics: the metrics host answered status %ld", reply.status);
    }
}

// Builds the address from the "site" setting, whose scheme is only a hint: https is used unless
// the site says http and names a loopback host. An http site "localhost:8080/" keeps http and
// loses its trailing slash, while plain "localhost:8080" gets https. Slashes are trimmed because
// the paths passed in begin with one.
str MetricsUrl(const char* path) {
    const str site = GetSetting("site", kDefaultMetricsHost);
    std::string_view rest = site.View();
    constexpr std::string_view kHttp = "http://";
    constexpr std::string_view kHttps = "https://";
    bool plain = false;
    if (rest.substr(0, kHttps.size()) == kHttps) {
        rest.remove_prefix(kHttps.size());
    } else if (rest.substr(0, kHttp.size()) == kHttp) {
        rest.remove_prefix(kHttp.size());
        plain = IsLoopbackHost(rest);
    }
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    return str(plain ? "http://" : "https://") + str(rest) + str(path ? path : "");
}

// The setting overrules the hook, and without a hook windowed mode is allowed.
bool IsWindowedModeAllowed() {
    if (IsSettingOn(kSettingAlwaysAllowWindowed)) return true;
    std::function<bool()> fits;
    {
        TSettingsTable& table = Table();
        TMutexLock hold(table.lock);
        fits = table.windowFitsHook;
    }
    return fits ? fits() : true;
}

// The table is searched first, so 13 gives "Enter" and not the character with that code.
str KeyNameFromCode(int code) {
    static const struct {
        int code;
        const char* name;
    } kNames[] = {
        {13, "Enter"},        {27, "Escape"},   {9, "Tab"},         {8, "Backspace"},
        {-128, "Up"},         {-127, "Down"},   {-126, "Left"},     {-125, "Right"},
        {-124, "Paste"},      {-123, "PageUp"}, {-122, "PageDown"}, {-121, "ShiftKey"},
        {-120, "ControlKey"}, {-119, "AltKey"}, {-1, "Delete"},
    };
    for (const auto& entry : kNames) {
        if (entry.code == code) return str(entry.name);
    }
    char text[16];
    if (code >= -100 && code <= -89) {
        // Maps -100 to "F1" (-100 + 101) and -89 to "F12".
        std::snprintf(text, sizeof(text), "F%d", code + 101);
        return str(text);
    }
    if (code < 0) {
        // No character has a negative code; a readable name keeps hot-key tables unambiguous.
        std::snprintf(text, sizeof(text), "Key%d", code);
        return str(text);
    }
    return str(static_cast<unsigned int>(code));
}

// Replaces the previous hook; an empty function turns notification off. The hook runs on whichever
// thread stored the setting.
void SetSettingChangedHook(std::function<void(const str& key, const str& value)> hook) {
    TSettingsTable& table = Table();
    TMutexLock hold(table.lock);
    table.changedHook = std::move(hook);
}

// Has to be set before EnginePreInit, the one place that calls it.
void SetProgramPathsHook(std::function<void()> hook) {
    TSettingsTable& table = Table();
    TMutexLock hold(table.lock);
    table.programPathsHook = std::move(hook);
}

void SetWindowFitsDesktopHook(std::function<bool()> hook) {
    TSettingsTable& table = Table();
    TMutexLock hold(table.lock);
    table.windowFitsHook = std::move(hook);
}

// A null pointer means no client: IsPostMetricsAllowed then skips the fetch and PostExitMetrics
// sends nothing.
void SetMetricsTransport(std::shared_ptr<TMetricsTransport> transport) {
    TSettingsTable& table = Table();
    TMutexLock hold(table.lock);
    table.transport = std::move(transport);
}

std::shared_ptr<TMetricsTransport> GetMetricsTransport() {
    return Transport();
}

}  // namespace VR50
