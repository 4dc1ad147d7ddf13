// The platform event record the game's event callback receives, its type codes, and the
// conversion from window-message key codes to engine key codes.
#pragma once

namespace VR50 {

// Event types. 10 and 11 are never posted.
constexpr int kEventClose = 0;
constexpr int kEventLeftDown = 1;
constexpr int kEventOtherButton = 2;  // code: kButton* below
constexpr int kEventLeftUp = 3;
constexpr int kEventMouseMove = 4;
constexpr int kEventMouseLeave = 5;
constexpr int kEventMouseHover = 6;
constexpr int kEventKeyDown = 7;
constexpr int kEventKeyUp = 8;
constexpr int kEventChar = 9;
constexpr int kEventActivate = 12;    // code 1 active, 0 inactive
constexpr int kEventFullScreen = 13;  // code 1 now full screen, 0 now windowed

// Sub-codes of kEventOtherButton.
constexpr int kButtonRightUp = 0;
constexpr int kButtonRightDown = 1;
constexpr int kButtonMiddleUp = 2;
constexpr int kButtonMiddleDown = 3;
constexpr int kButtonExtra1Down = 4;
constexpr int kButtonExtra2Down = 5;
constexpr int kWheelForward = 6;
constexpr int kWheelBack = 7;

// Modifier bits.
constexpr int kModShift = 1;
constexpr int kModControl = 2;
constexpr int kModAlt = 4;
constexpr int kModExtended = 8;

// Position that asks PostEvent for the current cursor position.
constexpr int kCurrentCursor = -10000;

struct TPlatformEvent {
    int type = 0;
    int code = 0;
    int x = 0;  // cursor in game coordinates
    int y = 0;
    int modifiers = 0;

    bool operator==(const TPlatformEvent& o) const {
        return type == o.type && code == o.code && x == o.x && y == o.y && modifiers == o.modifiers;
    }
    bool operator!=(const TPlatformEvent& o) const { return !(*this == o); }
};

// The game's five callbacks.
using TInitCallback = bool (*)(const char* commandLine);
using TEventCallback = bool (*)(TPlatformEvent& event);
using TDrawCallback = void (*)();
using TUpdateCallback = void (*)(float elapsed);
using TShutdownCallback = void (*)();

// Hands the record to the callback. No callback: logs "No event function registered! ERROR!
// Abort!" and answers false. Without a platform object or window manager the callback is not
// called and the answer is false.
bool CallEventHandler(TEventCallback callback, TPlatformEvent& event);

// Windows virtual-key code -> engine key code (Up -128 ... F12 -89, keypad digits as digits).
int KeyCodeFromVirtualKey(int vk);

}  // namespace VR50
