// The engine's message procedure: window messages become platform event records. Input goes to
// the game's event callback at once; close requests, activation changes and full-screen switches
// are queued for the main loop.
#include <cstdint>

#include "core/base/Log.h"
#include "core/files/Settings.h"
#include "oslayer/dxut/dxut.h"
#include "platform/app/GameState.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"
#include "platform/render/Renderer.h"
#include "platform/window/WindowManager.h"

namespace VR50 {

using namespace win32;

namespace {

// The high bit of GetKeyState marks a key that is down, which makes the value negative, hence the
// tests below zero. The state is that of the message being handled. Shift and Control together
// give 3. Alt is left out, so callers that know it is held add kModAlt themselves.
int KeyboardMods() {
    int mods = 0;
    if (GetKeyState(VK_CONTROL) < 0) mods |= kModControl;
    if (GetKeyState(VK_SHIFT) < 0) mods |= kModShift;
    return mods;
}

// Reads the key flags that travel in the mouse message itself, so the modifiers belong to the
// moment of the click even if the key has been released since.
int MouseMods(WPARAM wParam) {
    const WORD keys = GET_KEYSTATE_WPARAM(wParam);
    int mods = 0;
    if (keys & MK_SHIFT) mods |= kModShift;
    if (keys & MK_CONTROL) mods |= kModControl;
    return mods;
}

int ExtendedBit(LPARAM lParam) {
    return (lParam & KF_EXTENDED_BIT) ? kModExtended : 0;
}

// Tests the message's own Alt flag. A system key message can come without it, for F10 or when no
// window has the keyboard focus, so the message type alone does not prove that Alt is held.
bool AltHeld(LPARAM lParam) {
    return (lParam & KF_ALTDOWN_BIT) != 0;
}

// Without a window manager no movie can claim the input, and mouse messages go on to the game.
bool MovieTakesInput() {
    TWindowManager* wm = TWindowManager::Instance();
    return wm && wm->IsMovieInput();
}

// Mouse events carry the position of their own message, so a click that waited in the queue
// behind a later move still lands where it was made.
void PostMouse(TPlatformData* data, int type, int code, int mods, LPARAM clientPos) {
    // The GET_X/GET_Y macros sign-extend each half. While the mouse is captured the pointer may be
    // left of or above the client area, and those negative positions must stay negative.
    const TPoint p = data->ClientToGame(GET_X_LPARAM(clientPos), GET_Y_LPARAM(clientPos));
    data->PostEvent(type, code, mods, p.x, p.y, false);
}

void PostButtonDown(TPlatformData* data, HWND hwnd, int type, int code, int mods, LPARAM pos) {
    // A click does not by itself give the keyboard focus to a window inside a host window, so it
    // is taken here.
    if (data->hostWindow) SetFocus(hwnd);
    // Capture keeps mouse messages coming when the pointer is dragged out of the window, so the
    // release is seen too. PostButtonUp ends it.
    SetCapture(hwnd);
    PostMouse(data, type, code, mods, pos);
}

void PostButtonUp(TPlatformData* data, int type, int code, int mods, LPARAM pos) {
    ReleaseCapture();
    PostMouse(data, type, code, mods, pos);
}

bool RequestTracking(HWND hwnd, DWORD flags) {
    TRACKMOUSEEVENT track;
    track.dwFlags = flags;
    track.hwndTrack = hwnd;
    track.dwHoverTime = HOVER_DEFAULT;
    return TrackMouseEvent(&track) != FALSE;
}

}  // namespace

// The limits are the lowest and highest codes the switch handles, VK_SHIFT (16) and VK_OEM_7
// (222). Backspace, Tab and Enter lie below and pass unchanged, as do letters through the default.
// Keys without a character get negative codes: F5 is -100 + 4 = -96.
int KeyCodeFromVirtualKey(int vk) {
    if (vk < 16 || vk > 222) return vk;
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return '0' + (vk - VK_NUMPAD0);
    if (vk >= VK_F1 && vk <= VK_F12) return -100 + (vk - VK_F1);
    if (vk >= VK_F13 && vk <= VK_F24) return 0;
    switch (vk) {
        case VK_SHIFT:
            return -121;
        case VK_CONTROL:
            return -120;
        case VK_MENU:
            return -119;
        case VK_PRIOR:
            return -123;
        case VK_NEXT:
            return -122;
        case VK_LEFT:
            return -126;
        case VK_UP:
            return -128;
        case VK_RIGHT:
            return -125;
        case VK_DOWN:
            return -127;
        case VK_INSERT:
            return -124;
        case VK_DELETE:
            return -1;
        // From here the results are character codes. Keypad and main-keyboard keys for the same
        // sign share one code, so the code alone does not tell them apart.
        case VK_MULTIPLY:
            return 42;
        case VK_ADD:
        case VK_OEM_PLUS:
            return 43;
        case VK_SEPARATOR:
            return 10;
        case VK_SUBTRACT:
        case VK_OEM_MINUS:
            return 45;
        case VK_DECIMAL:
        case VK_OEM_PERIOD:
            return 46;
        case VK_DIVIDE:
        case VK_OEM_2:
            return 47;
        case VK_OEM_1:
            return 59;
        case VK_OEM_COMMA:
            return 44;
        case VK_OEM_3:
            return 96;
        case VK_OEM_4:
            return 91;
        case VK_OEM_5:
            return 92;
        case VK_OEM_6:
            return 93;
        case VK_OEM_7:
            return 39;
        default:
            return vk;
    }
}

// A false answer may come from the callback itself or mean that it was never called; the caller
// cannot tell which.
bool CallEventHandler(TEventCallback callback, TPlatformEvent& event) {
    if (!callback) {
        WriteLogLine("No event function registered! ERROR! Abort!");
        return false;
    }
    TPlatform* platform = TPlatform::Get();
    if (!platform || !platform->GetWindowManager()) return false;
    return callback(event);
}

// The return value counts as the answer to Windows only where noFurther is set; otherwise the
// framework and the default procedure still handle the message. The flag is never cleared here, so
// the caller must pass it in as false.
LRESULT PlatformWndProc(TPlatformData* data, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                        bool* noFurther) {
    if (!TPlatform::Get() || !data) return 0;
    switch (message) {
        case WM_ACTIVATE: {
            // The high word holds the minimised flag, so only the low word may be compared with
            // the activation states.
            const WORD state = LOWORD(wParam);
            data->SetActive(state == WA_ACTIVE || state == WA_CLICKACTIVE);
            return 0;
        }
        case WM_CLOSE: {
            TWindowManager* wm = TWindowManager::Instance();
            if (wm && wm->GetWindowScript()) wm->GetWindowScript()->StopCurrentMovie();
            // Only queues the request. Setting noFurther keeps the default procedure from
            // destroying the window at once, so it still exists when the main loop takes the
            // event.
            data->PostEvent(kEventClose, 0, -1, kCurrentCursor, kCurrentCursor, true);
            *noFurther = true;
            return 0;
        }
        case WM_ERASEBKGND:
            *noFurther = true;
            // Nonzero tells Windows the background is already erased, so it does not paint over
            // the rendered picture.
            return 1;
        case WM_SETCURSOR:
            // The low word is the hit-test code. Outside the client area the default procedure
            // goes on choosing the cursor, such as the arrow over the caption.
            if (LOWORD(static_cast<std::uintptr_t>(lParam)) == HTCLIENT) {
                if (TRendererImpl::sInstance) {
                    TRendererImpl::sInstance->ShowCursor(data->IsCursorVisible());
                }
                *noFurther = true;
                return 1;
            }
            return 0;
        case WM_DISPLAYCHANGE:
            if (!data->IsFullScreen() && !IsWindowedModeAllowed()) {
                (void)data->SetFullScreen(true);
            }
            return 0;
        case WM_NCHITTEST: {
            // The default procedure does the hit test and only its answer is filtered. HTLEFT (10)
            // falls within 9 to 18 and becomes HTNOWHERE, while HTCAPTION (2), HTMINBUTTON (8) and
            // HTCLOSE (20) pass, so moving, minimising and closing still work.
            LRESULT hit = DefWindowProc(hwnd, message, wParam, lParam);
            // No sizing with the mouse and no maximising: the game size is fixed.
            if (hit == HTSIZE || (hit >= HTMAXBUTTON && hit <= HTBORDER)) hit = HTNOWHERE;
            *noFurther = true;
            return hit;
        }
        case WM_TIMER:
            return 0;
        case WM_INITMENUPOPUP:
            // The system menu is another way to size or maximise, which the hit test does not
            // cover, so both entries are greyed whenever a popup menu opens.
            if (HMENU menu = GetSystemMenu(hwnd, FALSE)) {
                EnableMenuItem(menu, static_cast<UINT>(SC_SIZE), MF_BYCOMMAND | MF_GRAYED);
                EnableMenuItem(menu, static_cast<UINT>(SC_MAXIMIZE), MF_BYCOMMAND | MF_GRAYED);
            }
            return 0;
        case WM_SYSKEYDOWN:
            if (AltHeld(lParam)) {
                if (wParam == static_cast<WPARAM>(VK_RETURN)) {
                    // Alt+Enter is used up here even when the switch is not permitted; the game
                    // gets no key event for it.
                    if (dxut::GetDXUTState().handleAltEnter && (!data->hosted || HasPqSwitch())) {
                        (void)data->SetFullScreen(!data->IsFullScreen());
                        // The mode is read back after the switch, so the event reports the mode in
                        // force even if SetFullScreen failed.
                        data->PostEvent(kEventFullScreen, data->IsFullScreen() ? 1 : 0, -1,
                                        kCurrentCursor, kCurrentCursor, true);
                    }
                } else if (wParam == static_cast<WPARAM>(VK_F1)) {
                    if (TRenderer* renderer = TRenderer::Instance()) {
                        (void)renderer->ToggleStatsDisplay();
                    }
                } else {
                    data->PostKeyEvent(static_cast<int>(wParam), true,
                                       kModAlt | KeyboardMods() | ExtendedBit(lParam), false);
                }
                return 0;
            }
            [[fallthrough]];
        case WM_KEYDOWN: {
            const int mods = KeyboardMods() | ExtendedBit(lParam);
            // Insert alone is no key for the game; Shift+Insert is its paste key.
            if (wParam == static_cast<WPARAM>(VK_INSERT) &&
                (mods & (kModShift | kModControl)) != kModShift) {
                // The mask ignores the extended bit: Shift+Insert with it is 9, masked to 1, and
                // passes. Control+Shift+Insert gives 3 and is dropped.
                return 0;
            }
            data->PostKeyEvent(static_cast<int>(wParam), true, mods, false);
            return 0;
        }
        case WM_SYSKEYUP:
            if (AltHeld(lParam)) {
                // The presses of these two keys were taken as commands, so their releases under
                // Alt are withheld as well.
                if (wParam != static_cast<WPARAM>(VK_RETURN) &&
                    wParam != static_cast<WPARAM>(VK_F1)) {
                    data->PostKeyEvent(static_cast<int>(wParam), false,
                                       kModAlt | KeyboardMods() | ExtendedBit(lParam), false);
                }
                return 0;
            }
            [[fallthrough]];
        case WM_KEYUP:
            data->PostKeyEvent(static_cast<int>(wParam), false,
                               KeyboardMods() | ExtendedBit(lParam), false);
            return 0;
        case WM_CHAR: {
            const unsigned unit = static_cast<unsigned>(wParam) & 0xFFFFu;
            unsigned codePoint = unit;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // Characters beyond 0xFFFF arrive as two messages. The first half waits in the
                // platform data, since nothing local survives between calls.
                data->highSurrogate = unit;
                return 0;
            }
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                if (data->highSurrogate == 0) return 0;
                // For example 0xD83D then 0xDE00: 0x10000 + 0x3D * 1024 + 0x200 = 0x1F600. A
                // second half with no first half stored was dropped above.
                codePoint = 0x10000 + (data->highSurrogate - 0xD800) * 1024 + (unit - 0xDC00);
                data->highSurrogate = 0;
            }
            data->PostEvent(kEventChar, static_cast<int>(codePoint),
                            KeyboardMods() | ExtendedBit(lParam), kCurrentCursor, kCurrentCursor,
                            false);
            return 0;
        }
        // The second press of a double click arrives as the DBLCLK message in place of a
        // button-down, so both are handled alike and the game sees two presses.
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // Leaves before focus or capture is touched. Button and wheel cases make this test;
            // move, hover and leave events reach the game even during a movie.
            if (MovieTakesInput()) return 0;
            PostButtonDown(data, hwnd, kEventLeftDown, 0, MouseMods(wParam), lParam);
            return 0;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
            if (MovieTakesInput()) return 0;
            PostButtonDown(data, hwnd, kEventOtherButton, kButtonRightDown, MouseMods(wParam),
                           lParam);
            return 0;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
            if (MovieTakesInput()) return 0;
            PostButtonDown(data, hwnd, kEventOtherButton, kButtonMiddleDown, MouseMods(wParam),
                           lParam);
            return 0;
        case WM_XBUTTONDOWN:
        case WM_XBUTTONDBLCLK: {
            if (MovieTakesInput()) return 0;
            const WORD keys = GET_KEYSTATE_WPARAM(wParam);
            int code = -1;
            if (keys & MK_XBUTTON1) {
                code = kButtonExtra1Down;
            } else if (keys & MK_XBUTTON2) {
                code = kButtonExtra2Down;
            }
            if (code < 0) return 0;
            PostButtonDown(data, hwnd, kEventOtherButton, code, KeyboardMods(), lParam);
            return 0;
        }
        case WM_LBUTTONUP:
            if (MovieTakesInput()) return 0;
            PostButtonUp(data, kEventLeftUp, 0, MouseMods(wParam), lParam);
            return 0;
        case WM_RBUTTONUP:
            if (MovieTakesInput()) return 0;
            PostButtonUp(data, kEventOtherButton, kButtonRightUp, MouseMods(wParam), lParam);
            return 0;
        case WM_MBUTTONUP:
            if (MovieTakesInput()) return 0;
            PostButtonUp(data, kEventOtherButton, kButtonMiddleUp, MouseMods(wParam), lParam);
            return 0;
        case WM_MOUSEWHEEL: {
            if (MovieTakesInput()) return 0;
            // The wheel reports the cursor in screen coordinates.
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ScreenToClient(hwnd, &p);
            // Only the sign counts: deltas of 120 and 240 each give one forward event.
            const int code = GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? kWheelForward : kWheelBack;
            // The converted point is packed again because PostMouse expects a message position. A
            // coordinate of -5 becomes 0xFFFB and is sign-extended back to -5.
            PostMouse(data, kEventOtherButton, code, MouseMods(wParam), MAKELPARAM(p.x, p.y));
            return 0;
        }
        case WM_MOUSEMOVE:
            PostMouse(data, kEventMouseMove, 0, MouseMods(wParam), lParam);
            // Windows reports a hover or leave once per request. The flags avoid a new request on
            // every move, and a failed one stays false, so the next move tries again.
            if (!data->hoverRequested) data->hoverRequested = RequestTracking(hwnd, TME_HOVER);
            if (!data->leaveTracking) data->leaveTracking = RequestTracking(hwnd, TME_LEAVE);
            return 0;
        case WM_MOUSEHOVER:
            // The hover just delivered used up its request, so another is made for a pointer that
            // stays in the window.
            data->hoverRequested = RequestTracking(hwnd, TME_HOVER);
            PostMouse(data, kEventMouseHover, 0, KeyboardMods(), lParam);
            return 0;
        case WM_MOUSELEAVE:
            // This message carries neither position nor keys: the cursor is read now, and
            // modifiers are a plain 0, not the -1 that would read the keyboard.
            data->PostEvent(kEventMouseLeave, 0, 0, kCurrentCursor, kCurrentCursor, false);
            // Leaving ends both kinds of tracking, so clearing the flags lets the first move back
            // inside request them again.
            data->hoverRequested = false;
            data->leaveTracking = false;
            return 0;
        case WM_USER:
            // The message's value is left in the game state for later reading. Without a game
            // state it is dropped, but the message still counts as handled.
            if (TGameState* state = TGameState::Instance()) {
                state->SetStateInt("windowmessage", static_cast<int>(wParam));
            }
            *noFurther = true;
            return 0;
        case WM_USER + 2:
        case WM_USER + 100:
            *noFurther = true;
            return 0;
        default:
            return 0;
    }
}

}  // namespace VR50
