// The portal bridge: the conversation with a game portal's wrapper window, for the whole process.
// Outgoing, a short text (a message name with an XML payload) goes out as a run of WM_USER
// messages to the hosting window, eight bytes each (bytes 0-3 in wParam, 4-7 in lParam, least
// significant byte first); incoming, the wrapper's command numbers pause, resume, silence, start
// sessions and request restarts. Two modes exist (Tarnet, Orvane); without either, senders,
// commands, the mute request, the request takers and the host-pause answers do nothing.
// Main thread only. The hub reaches it through the portal handler; the game never calls it.
#pragma once

#include "oslayer/win32/win32.h"

namespace VR50 {

// Posts text (and its NUL) to the hosting window; with wait, the wrapper holds the game paused
// until it resumes it. With "-pq=" on the command line nothing is posted: the session starts.
void HostBridgeSend(const char* text, bool wait);

// Host command numbers: 1 jump to menu, 2 and 3 silence on and off, 4 host pause, 5, 6, 9 and 10
// resume, 7 session start, 8 restart; any other number does nothing.
void PortalHostCommand(int command);
void PortalHostPause();
void PortalHostResume();
void StartPortalClock();
void UpdatePortalHostMute();
void PortalSetGameMute(bool mute);
bool PortalIsMuted();
bool PortalIsHostPaused();
// Milliseconds of the host pauses that have ended (0 without a mode); the platform timer
// subtracts it, so clocks and metrics leave those pauses out.
unsigned GetPortalPausedTime();
void PortalSetLevel(int level, int sublevel);
void PortalSetRestartInterval(int seconds);
bool PortalRestartIntervalElapsed();
bool PortalTakeJumpToMenu();
bool PortalTakeRestart();

void PortalSendScoreSubmit(long score);
void PortalSendGameEnd();
void PortalSendScoreBroadcast(long score);
void PortalSendGameBreak();
// A mode name over 255 bytes is refused (logged, nothing sent).
void PortalSendGameReady(const char* modeName);
void PortalSendLoadBroadcast(int percent);
void PortalSendSessionReady();
void PortalSetGamePause(bool paused);
void PortalSendRestart();

void SetTarnetHostMode();
void SetOrvaneHostMode();
bool IsTarnetHost();
bool IsOrvaneHost();

// Where messages go: the window set here, else the platform's hosting window ("-wnd="), else the
// wrapper's channel named by the setting "hostchannel" (a socket path, opened on first use).
void SetPortalHostWindow(win32::HWND window);
win32::HWND GetPortalHostWindow();

// Back to the state at process start (modes off, no clock, channel closed). For shutdown and
// tests.
void ResetHostModes();

}  // namespace VR50
