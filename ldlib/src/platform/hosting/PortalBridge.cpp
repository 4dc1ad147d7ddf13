/*
 * Carries a game's events to a portal's hosting window as packed text and applies the window's
 * command numbers to one process-wide state. A waiting send leaves the game host-paused until
 * PortalHostCommand receives a resume or a session start. Host pause and game pause are separate
 * flags over one shared clock, which stands still while either is set. Commands only record
 * jump-to-menu and restart requests; the PortalTake calls consume them later. Pauses, silences and
 * session changes meet in UpdatePortalHostMute, which sets the volume.
 */
#include "platform/hosting/PortalBridge.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/anim/Clock.h"
#include "core/base/Log.h"
#include "core/files/Settings.h"
#include "platform/app/PlatformData.h"
#include "platform/sound/SoundManager.h"

namespace VR50 {

namespace {

constexpr size_t kMaxModeNameBytes = 255;
constexpr std::uint32_t kScoreBroadcastGapMs = 5000;

struct TBridge {
    bool tarnet = false;
    bool orvane = false;
    bool sessionReadySent = false;
    bool jumpToMenuRequested = false;
    bool restartRequested = false;
    bool hostSilence = false;
    bool gameMute = false;
    bool muted = false;
    float savedVolume = 0.0f;
    bool hostPaused = false;
    bool sessionActive = false;
    bool gamePaused = false;
    bool scoreSubmitted = false;
    int breakCounter = 0;
    std::uint32_t hostPauseStart = 0;
    std::uint32_t hostPausedTime = 0;
    std::uint32_t lastScoreBroadcast = 0;
    int level = 0;
    int sublevel = 0;
    TClockHandle clock;
    // In seconds; -1 or lower means there is no interval, and then no restart is ever due.
    int restartInterval = -1;
    bool nextStartFresh = true;

    win32::HWND hostOverride = nullptr;
    win32::HWND channel = nullptr;
};

TBridge& Bridge() {
    static TBridge bridge;
    return bridge;
}

bool AnyMode() {
    return Bridge().tarnet || Bridge().orvane;
}

// The system's millisecond tick count, not the platform timer (which leaves host pauses out).
std::uint32_t Ticks() {
    return win32::timeGetTime();
}

// The silence follows every change, but only while a mode is on: without one the bridge never
// touches the volume.
void UpdateMuteInMode() {
    if (AnyMode()) UpdatePortalHostMute();
}

// Formats a payload of numbers; their widths bound the text, so it always fits.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // The longest payload, Orvane's score submit, has 77 characters of tags, at most 20 for each
    // long and 11 for each int: 139 and the NUL. A longer format needs a larger array, or
    // vsnprintf cuts it.
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

void Send(const char* name, const std::string& payload, bool wait) {
    const std::string text = std::string(name) + "(\"" + payload + "\")";
    HostBridgeSend(text.c_str(), wait);
}

long SessionSeconds() {
    StartPortalClock();
    return static_cast<long>(static_cast<unsigned>(Bridge().clock->GetTime()) / 1000u);
}

void HideGameCursor() {
    if (TPlatformData* data = GetPlatformData()) data->ShowCursor(false);
    win32::SetCursor(win32::LoadCursor(nullptr, win32::IDC_ARROW));
}

void RestoreGameCursor() {
    if (TPlatformData* data = GetPlatformData()) {
        data->ReapplyCursor();
        data->ShowCursor(true);
    }
}

}  // namespace

void SetPortalHostWindow(win32::HWND window) {
    Bridge().hostOverride = window;
}

win32::HWND GetPortalHostWindow() {
    TBridge& b = Bridge();
    if (b.hostOverride) return b.hostOverride;
    if (TPlatformData* data = GetPlatformData()) {
        if (data->hostWindow) return data->hostWindow;
    }
    // An opened channel is kept for later calls. A failed opening is not remembered, so the next
    // call tries, and logs, again.
    if (!b.channel) {
        const str path = GetSetting("hostchannel", "");
        if (path.IsEmpty()) return nullptr;
        b.channel = win32::OpenHostChannel(path.c_str());
        if (!b.channel) {
            LogWarning("portal: cannot reach the wrapper's channel '%s'", path.c_str());
            return nullptr;
        }
        if (TPlatformData* data = GetPlatformData()) {
            win32::SetHostChannelTarget(b.channel, data->GetWindow());
        }
    }
    return b.channel;
}

void HostBridgeSend(const char* text, bool wait) {
    TBridge& b = Bridge();
    // This path ends before the wait and the mute update: sending anything just marks the session
    // active.
    if (HasPqSwitch()) {
        b.sessionActive = true;
        return;
    }
    // Orvane gets no waiting sends, so sending does not host-pause its game.
    if (b.orvane) wait = false;
    const win32::HWND host = GetPortalHostWindow();
    // Eight bytes a message, the NUL included; bytes after the NUL in the last one mean nothing.
    unsigned char buffer[8] = {};
    size_t filled = 0;
    const size_t length = std::strlen(text);
    // Runs to length inclusive so that the NUL goes out too. "Restart" and its NUL fill one
    // message exactly; a text of eight characters needs a second message for the NUL alone.
    for (size_t i = 0; i <= length; ++i) {
        buffer[filled++] = static_cast<unsigned char>(text[i]);
        if (filled == sizeof(buffer) || i == length) {
            std::uint32_t low = 0;
            std::uint32_t high = 0;
            for (int k = 0; k < 4; ++k) {
                low |= std::uint32_t(buffer[k]) << (8 * k);
                high |= std::uint32_t(buffer[4 + k]) << (8 * k);
            }
            // Fire and forget: a wrapper that is gone loses the message.
            if (host) {
                (void)win32::PostMessage(
                    host, win32::WM_USER, static_cast<win32::WPARAM>(low),
                    static_cast<win32::LPARAM>(static_cast<std::int32_t>(high)));
            }
            filled = 0;
        }
    }
    if (wait) PortalHostPause();
    UpdatePortalHostMute();
}

void PortalHostCommand(int command) {
    if (!AnyMode()) return;
    TBridge& b = Bridge();
    switch (command) {
        case 1:
            b.jumpToMenuRequested = true;
            break;
        case 2:
            b.hostSilence = true;
            break;
        case 3:
            b.hostSilence = false;
            break;
        case 4:
            if (HasPqSwitch() && win32::GetCapture()) (void)win32::ReleaseCapture();
            PortalHostPause();
            break;
        case 5:
        case 6:
        case 9:
        case 10:
            PortalHostResume();
            break;
        case 7:
            b.sessionActive = true;
            // Zero lets the next score broadcast through at once, provided the tick count has
            // reached 5000.
            b.lastScoreBroadcast = 0;
            // Cleared before PortalHostResume, which restarts the clock and restores the cursor
            // only if the game itself is not paused.
            b.gamePaused = false;
            PortalHostResume();
            StartPortalClock();
            b.clock->Stop();
            b.clock->Resume();
            b.breakCounter = 0;
            // The first start after launch, or after a taken jump to the menu, only opens the
            // session; a further start also requests a restart, collected through
            // PortalTakeRestart.
            if (b.nextStartFresh) {
                b.nextStartFresh = false;
            } else {
                b.restartRequested = true;
            }
            break;
        case 8:
            b.restartRequested = true;
            break;
        default:
            break;
    }
    UpdatePortalHostMute();
}

// Repeated pauses collapse into one: the first start time stands, and a single resume ends it. If
// the game has already paused itself, the clock is stopped and is left alone.
void PortalHostPause() {
    StartPortalClock();
    TBridge& b = Bridge();
    if (b.hostPaused) return;
    b.hostPaused = true;
    b.hostPauseStart = Ticks();
    if (!b.gamePaused) {
        b.clock->Pause();
        HideGameCursor();
    }
}

void PortalHostResume() {
    StartPortalClock();
    TBridge& b = Bridge();
    if (!b.hostPaused) return;
    b.hostPaused = false;
    // Unsigned subtraction stays right across the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is
    // 32 ms.
    b.hostPausedTime += Ticks() - b.hostPauseStart;
    b.hostPauseStart = 0;
    if (!b.gamePaused) {
        b.clock->Resume();
        RestoreGameCursor();
    }
}

void StartPortalClock() {
    TBridge& b = Bridge();
    if (!b.clock) b.clock = TClock::Create();
}

// Acts only on a change between silent and audible, so a volume of 0.8 is saved once and a second
// reason for silence does not replace it with 0. It does not test for a mode: with neither mode
// nor session the result is silence, so callers check first.
void UpdatePortalHostMute() {
    TBridge& b = Bridge();
    bool silent = b.hostSilence || b.gamePaused || b.hostPaused || b.gameMute;
    // Outside a session only Orvane may be heard; Tarnet stays silent until a session is active.
    if (!b.orvane && !b.sessionActive) silent = true;
    TSoundManager* sound = TSoundManager::Instance();
    if (silent && !b.muted) {
        b.muted = true;
        b.savedVolume = sound ? sound->GetVolume(-1) : 0.0f;
        if (sound) sound->SetMasterVolume(0.0f);
    } else if (!silent && b.muted) {
        if (sound) sound->SetMasterVolume(b.savedVolume);
        b.muted = false;
        b.savedVolume = 0.0f;
    }
}

void PortalSetGameMute(bool mute) {
    if (!AnyMode()) return;
    Bridge().gameMute = mute;
    UpdatePortalHostMute();
}

bool PortalIsMuted() {
    return Bridge().muted;
}

bool PortalIsHostPaused() {
    return AnyMode() && Bridge().hostPaused;
}

unsigned GetPortalPausedTime() {
    return AnyMode() ? Bridge().hostPausedTime : 0u;
}

void PortalSetLevel(int level, int sublevel) {
    Bridge().level = level;
    Bridge().sublevel = sublevel;
}

void PortalSetRestartInterval(int seconds) {
    Bridge().restartInterval = seconds;
}

// Compares whole seconds and needs more than the interval: with 90, a clock at 90999 ms is still
// too early and 91000 ms is enough.
bool PortalRestartIntervalElapsed() {
    StartPortalClock();
    TBridge& b = Bridge();
    if (b.restartInterval <= -1) return false;
    return static_cast<long long>(static_cast<unsigned>(b.clock->GetTime()) / 1000u) >
           b.restartInterval;
}

// Reading clears the request, so several commands before one call count once. Taking it also
// closes the session and makes the next start a fresh one.
bool PortalTakeJumpToMenu() {
    if (!AnyMode()) return false;
    TBridge& b = Bridge();
    const bool was = b.jumpToMenuRequested;
    b.jumpToMenuRequested = false;
    if (was) {
        b.nextStartFresh = true;
        b.sessionActive = false;
        UpdatePortalHostMute();
    }
    return was;
}

bool PortalTakeRestart() {
    if (!AnyMode()) return false;
    TBridge& b = Bridge();
    const bool was = b.restartRequested;
    b.restartRequested = false;
    if (was) {
        b.sessionActive = true;
        UpdatePortalHostMute();
    }
    return was;
}

void PortalSendScoreSubmit(long score) {
    TBridge& b = Bridge();
    // Orvane wins if both modes are on; only its branch records the submission, which
    // PortalSendRestart requires.
    if (b.orvane) {
        const long seconds = SessionSeconds();
        Send("ScoreSubmit",
             Format("<game><score>%ld</score><time>%ld</time><level>%d</level><sublevel>%d"
                    "</sublevel></game>",
                    score, seconds, b.level, b.sublevel),
             false);
        b.scoreSubmitted = true;
    } else if (b.tarnet) {
        const long seconds = SessionSeconds();
        Send("ScoreSubmit",
             Format("<game><score>%ld</score><time>%ld</time></game>", score, seconds), false);
    }
}

void PortalSendGameEnd() {
    if (!AnyMode()) return;
    // Cleared before sending, because the mute update inside HostBridgeSend reads it.
    Bridge().sessionActive = false;
    Send("GameEnd", "<gamedata></gamedata>", true);
}

void PortalSendScoreBroadcast(long score) {
    TBridge& b = Bridge();
    if (!AnyMode() || !b.sessionActive) return;
    const std::uint32_t now = Ticks();
    // Scores that come too soon are dropped, not queued. After a broadcast at 10000 ms, one at
    // 14999 is dropped and one at 15000 goes out.
    if (now - b.lastScoreBroadcast < kScoreBroadcastGapMs) return;
    b.lastScoreBroadcast = now;
    const long seconds = SessionSeconds();
    Send("ScoreBroadcast",
         Format("<game><score>%ld</score><time>%ld</time></game>", score, seconds), false);
}

void PortalSendGameBreak() {
    if (!AnyMode()) return;
    TBridge& b = Bridge();
    ++b.breakCounter;
    Send("GameBreak", Format("<data><breakpoint>%d</breakpoint></data>", b.breakCounter), true);
}

void PortalSendGameReady(const char* modeName) {
    if (!AnyMode()) return;
    const char* name = modeName ? modeName : "";
    // Only a mode name can make a text long; one that would not fit the message is refused.
    if (std::strlen(name) > kMaxModeNameBytes) {
        LogWarning("portal: game mode name of %zu bytes refused (at most %zu)", std::strlen(name),
                   kMaxModeNameBytes);
        return;
    }
    Send("GameReady", std::string("<data><mode>") + name + "</mode></data>", true);
}

// Only Tarnet gets load progress, and only until SessionReady has gone out. Values are limited to
// 0 to 100, so 120 is sent as 100.
void PortalSendLoadBroadcast(int percent) {
    TBridge& b = Bridge();
    if (!b.tarnet || b.sessionReadySent) return;
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    Send("LoadBroadcast", Format("<data><percentcomplete>%d</percentcomplete></data>", percent),
         true);
}

void PortalSendSessionReady() {
    TBridge& b = Bridge();
    if (!AnyMode() || b.sessionReadySent) return;
    b.sessionReadySent = true;
    Send("SessionReady", "<data></data>", true);
}

// Drives the clock even without a mode. During a host pause only the flag changes, since the clock
// is already stopped; PortalHostResume reads the flag later, and no GamePause message is sent.
void PortalSetGamePause(bool paused) {
    StartPortalClock();
    TBridge& b = Bridge();
    if (b.gamePaused == paused) return;
    b.gamePaused = paused;
    if (!b.hostPaused) {
        if (paused) {
            b.clock->Pause();
        } else {
            b.clock->Resume();
        }
        if (b.orvane) Send("GamePause", paused ? "<data>true</data>" : "<data>false</data>", true);
    }
    UpdateMuteInMode();
}

// Needs Orvane, an elapsed interval and a score submitted earlier. The text is the bare word,
// without the brackets and payload that Send adds.
void PortalSendRestart() {
    TBridge& b = Bridge();
    if (!b.orvane || !PortalRestartIntervalElapsed() || !b.scoreSubmitted) return;
    HostBridgeSend("Restart", false);
}

void SetTarnetHostMode() {
    Bridge().tarnet = true;
}

void SetOrvaneHostMode() {
    Bridge().orvane = true;
}

bool IsTarnetHost() {
    return Bridge().tarnet;
}

bool IsOrvaneHost() {
    return Bridge().orvane;
}

void ResetHostModes() {
    TBridge& b = Bridge();
    // Closed first, since the assignment below overwrites the bridge's handle to the channel.
    if (b.channel) (void)win32::CloseHostChannel(b.channel);
    b = TBridge{};
}

}  // namespace VR50
