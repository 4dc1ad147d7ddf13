// Test controls of the "null" backend: no display, a clock that moves only when told, and input
// injected as the system would deliver it. Each call does nothing unless "null" is selected.
#pragma once

#include <string>
#include <vector>

#include "oslayer/win32/win32.h"

namespace win32::null {

// Moves the layer's clock (timeGetTime, QueryPerformanceCounter, timers, hover time).
void AdvanceClock(DWORD ms);
void SetDesktopSize(int width, int height);
// Posts input as the system posts it: the asynchronous key, button and cursor state follow.
void InjectInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a message the system sends (activation, close, size): the window procedure receives
// it inside the next PeekMessage, and PeekMessage never returns it.
void InjectSent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The mouse entered or left the window (leave tracking answers with WM_MOUSELEAVE).
void InjectMouseInside(HWND hwnd, bool inside);
// URLs handed to ShellExecute since the last call.
std::vector<std::string> TakeOpenedUrls();
bool CursorVisible();
std::string ClipboardText();

}  // namespace win32::null
