#pragma once

// The process-wide settings table: text keys to text values, filled at start-up from the settings
// document, the game's identity values, the platform's fixed values and the command line, and
// written by the game and its scripts afterwards. Every subsystem reads its switches here.
//
// Threads: the table carries its own lock, so the loader thread may read while the main thread
// writes. The setting-changed hook and the debug lock run outside that lock.

#include "core/base/str.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace VR50 {

// The well-known keys, in the engine's fixed order. Code uses these instead of repeating literals.
constexpr const char* kSettingCheatMode = "cheatmode";
constexpr const char* kSettingDownloadUrl = "downloadurl";
constexpr const char* kSettingComputerId = "computerid";
constexpr const char* kSettingEarlyLook = "earlylook";
constexpr const char* kSettingPostMetrics = "postmetrics";
constexpr const char* kSettingInstallKey = "installkey";
constexpr const char* kSettingVirtualVram = "virtualvram";
constexpr const char* kSettingBuildTag = "buildtag";
constexpr const char* kSettingGameName = "gamename";
constexpr const char* kSettingInternalName = "internalname";
constexpr const char* kSettingPublisher = "publisher";
constexpr const char* kSettingVersion = "version";
constexpr const char* kSettingEncryptionKey = "encryptionkey";
constexpr const char* kSettingWindowTitle = "windowtitle";
constexpr const char* kSettingHiscoreLocal = "hiscorelocal";
constexpr const char* kSettingHiscoreAnon = "hiscoreanon";
constexpr const char* kSetting3dDebug = "3ddebug";
constexpr const char* kSettingAtlasDebug = "atlasdebug";
constexpr const char* kSettingAssetDebug = "assetdebug";
constexpr const char* kSettingFlashMajorVersion = "flashmajorversion";
constexpr const char* kSettingMonitorFrequency = "monitorfrequency";
constexpr const char* kSettingNeedShaders = "needshaders";
constexpr const char* kSettingDisableAlphaTest = "disablealphatest";
constexpr const char* kSettingVerboseDebug = "verbosedebug";
constexpr const char* kSettingLdGameHandle = "ldgamehandle";
constexpr const char* kSettingLdGameModeName = "ldgamemodename";
constexpr const char* kSettingLdGameMedalName = "ldgamemedalname";
constexpr const char* kSettingKeepOggUncompressed = "keepogguncompressed";
constexpr const char* kSettingSoftwareTextureCulling = "softwaretextureculling";
constexpr const char* kSettingNoWindow = "nowindow";
constexpr const char* kSettingNoJit = "nojit";
constexpr const char* kSettingNoOsHotkey = "nooshotkey";
constexpr const char* kSettingNoFlipCenter = "noflipcenter";
constexpr const char* kSettingPortraitOrientation = "portraitorientation";
constexpr const char* kSettingVsyncWinMode = "vsyncwinmode";
constexpr const char* kSettingFixDrawSprite = "fixdrawsprite";
constexpr const char* kSettingAlwaysAllowWindowed = "alwaysallowwindowed";
constexpr const char* kSettingUseMacStorePaths = "usemacstorepaths";

constexpr const char* kWellKnownSettingKeys[] = {
    kSettingCheatMode,
    kSettingDownloadUrl,
    kSettingComputerId,
    kSettingEarlyLook,
    kSettingPostMetrics,
    kSettingInstallKey,
    kSettingVirtualVram,
    kSettingBuildTag,
    kSettingGameName,
    kSettingInternalName,
    kSettingPublisher,
    kSettingVersion,
    kSettingEncryptionKey,
    kSettingWindowTitle,
    kSettingHiscoreLocal,
    kSettingHiscoreAnon,
    kSetting3dDebug,
    kSettingAtlasDebug,
    kSettingAssetDebug,
    kSettingFlashMajorVersion,
    kSettingMonitorFrequency,
    kSettingNeedShaders,
    kSettingDisableAlphaTest,
    kSettingVerboseDebug,
    kSettingLdGameHandle,
    kSettingLdGameModeName,
    kSettingLdGameMedalName,
    kSettingKeepOggUncompressed,
    kSettingSoftwareTextureCulling,
    kSettingNoWindow,
    kSettingNoJit,
    kSettingNoOsHotkey,
    kSettingNoFlipCenter,
    kSettingPortraitOrientation,
    kSettingVsyncWinMode,
    kSettingFixDrawSprite,
    kSettingAlwaysAllowWindowed,
    kSettingUseMacStorePaths,
};

// Fixed values the platform object stores at start-up (512 MiB and 52 MiB).
constexpr const char* kDefaultMemoryMax = "536870912";
constexpr const char* kDefaultVirtualVram = "54525952";

// Used when the setting "site" is not set. A reserved name: nothing is posted anywhere until a
// game configures its own metrics host.
constexpr const char* kDefaultMetricsHost = "metrics.vireo.invalid";

// The stored value of key, or def when the key was never stored (an empty stored value is
// returned as it is).
str GetSetting(const str& key, const str& def);

// True when the key was ever stored (with any value, the empty text included).
bool HasSetting(const str& key);

// Stores the value, re-runs the debug lock for "encryptionkey", "cheatcode" and "computerid",
// then hands key and value to the setting-changed hook. "cheatmode" itself is derived by the
// debug lock only: storing it from outside re-runs the lock instead of taking the value.
void SetSetting(const str& key, const str& value);

// The flag reading of GetSetting(key, ""): on when the value read as atoi reads it is not 0.
bool IsSettingOn(const str& key);

// The flag reading of one value ("1", " 7", "-1" on; "", "0", "true", "yes" off).
bool IsFlagValue(const str& value);

// Empties the whole table (the platform object's teardown).
void ClearSettings();

// The game's first engine call: engine thread number 0 for the caller, the program folders
// (through the program-paths hook), the debug lock once, then "::assets/settings.xml".
void EnginePreInit();

// Whether EnginePreInit found "::assets/settings.xml" and read it (false when it was missing or
// not well-formed), so that a setting it lacks can be told apart from a file that cannot be read.
bool WasSettingsDocumentRead();

// Stores each child element of the document's root as key (element name) and value (its text).
// False, with nothing stored and nothing logged, when the file is missing or not well-formed.
[[nodiscard]] bool LoadSettingsDocument(const str& path);

// Platform constructor step: "memorymax" and "virtualvram" with their fixed values.
void StorePlatformDefaults();

// Platform constructor step: "downloadurl" from "-url=" (up to the first blank) and
// "stringtest" = "1" when "--stringtest" occurs.
void StorePlatformSwitches(const str& commandLine);

// Engine entry step: "cheatcode" from "--cheat" (the text 8 bytes after the switch's start, up
// to the next blank); nothing when the switch is absent.
void StoreCheatCode(const str& commandLine);

// Engine entry step: the key=value pairs after the first "options=", separated by "&" or a
// blank; reading stops at a pair without "=" or at a second blank.
void StoreCommandLineOptions(const str& commandLine);

// The debug lock: derives "cheatmode" ("1" or "0") from "cheatcode", "encryptionkey" and
// "computerid"; the first two (and the third when both are set) exist afterwards.
void UpdateCheatMode();

// The cheat code the debug lock accepts for this machine and key (16 lower-case hex digits).
// It is a debugging gate, not a protection: anyone holding the key can compute it.
str CheatCodeFor(const str& computerId, const str& encryptionKey);

// The post-settings document's verdict on "user:postsettings.xml" for today's local date.
bool IsPostMetricsDisabled();

// The same verdict for any engine path and a date written as the number YYYYMMDD.
bool IsPostMetricsDisabledAt(const str& path, int yyyymmdd);

// Whether metrics may be posted; with fetch set, first refreshes "user:postsettings.xml" from
// the metrics host (only when "postmetrics" is on and posting is not already disabled).
bool IsPostMetricsAllowed(bool fetch);

// Posts "user:metrics.txt" (at most 65536 bytes) to the metrics host's exit-statistics path and
// waits for the request to end. Nothing happens for a missing or empty file.
void PostExitMetrics();

// True when "alwaysallowwindowed" is on or the window-fits hook says the game window fits the
// desktop work area (no hook: true).
bool IsWindowedModeAllowed();

// The name of an engine key code ("Enter", "Up", "F1", ... or the one character of the code).
str KeyNameFromCode(int code);

// What the metrics host answered: the HTTP status (0 when no reply came: no connection, a
// refused certificate, a time-out) and the reply's body.
struct TMetricsReply {
    long status = 0;
    std::string body;
};

// Carries the two metrics exchanges; the platform installs the HTTP client's. Both calls block
// until their request has ended; they never throw.
class TMetricsTransport {
public:
    virtual ~TMetricsTransport() = default;
    virtual TMetricsReply Get(const str& url) = 0;
    // A form POST of the parameters in the given order.
    virtual TMetricsReply PostForm(const str& url,
                                   const std::vector<std::pair<str, str>>& params) = 0;
};

// The metrics host's address for a path: "https://" + the setting "site" + path. A site given
// with its scheme keeps it, except that plain "http://" is honoured only for the loopback
// address (a local relay or a test server); any other host is reached over https.
str MetricsUrl(const char* path);

// Hooks for the platform layer, which core cannot call directly. Empty functions uninstall.
// The setting-changed hook gets every key and value stored after it is installed.
void SetSettingChangedHook(std::function<void(const str& key, const str& value)> hook);
// Sets "exepath", "programdir" and "startupdir" during EnginePreInit.
void SetProgramPathsHook(std::function<void()> hook);
// Whether the game window at its current size fits the desktop work area.
void SetWindowFitsDesktopHook(std::function<bool()> hook);
// The metrics exchanges; without a transport no request is made.
void SetMetricsTransport(std::shared_ptr<TMetricsTransport> transport);
std::shared_ptr<TMetricsTransport> GetMetricsTransport();

}  // namespace VR50
