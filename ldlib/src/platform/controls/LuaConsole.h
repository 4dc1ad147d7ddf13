// The developer Lua console (cheat mode only): a half-transparent overlay in which typed Lua
// lines run in the window script's state, showing the output of print, DebugOut, _ALERT and
// LuaErrorMessage. The game keeps one for the whole run, opens it after its main script started
// and offers it every platform event first. Main thread only.
#pragma once

#include <memory>

#include "core/base/str.h"
#include "platform/app/PlatformEvent.h"
#include "platform/window/ModalWindow.h"

struct lua_State;

namespace VR50 {

class TScript;
class TTextEdit;
class TTextGraphic;

// The console's window: a top window of the window manager, drawn as a black veil at half
// opacity under the output text.
class TLuaConsoleWindow : public TModalWindow {
public:
    TLuaConsoleWindow(int width, int height);
    ~TLuaConsoleWindow() override;

    void Draw() override;

    TTextGraphic* GetOutput() const { return output_.get(); }

private:
    std::unique_ptr<TTextGraphic> output_;
    int width_;
    int height_;
};

class TLuaConsole {
public:
    TLuaConsole();
    virtual ~TLuaConsole();
    TLuaConsole(const TLuaConsole&) = delete;
    TLuaConsole& operator=(const TLuaConsole&) = delete;

    // Makes the hidden console window, its edit field and the output hooks; nothing unless
    // cheat mode is on.
    void Open(int width, int height);
    // Redirects print and p of the script's state to the console, and chains DebugOut, _ALERT
    // and LuaErrorMessage through p.
    void HookOutput(const str& scriptName, TScript* script);
    // True when the console took the event: F4 (without Alt) toggles it; while it is shown it
    // takes the left button and moves, and Enter runs the typed line.
    bool HandleEvent(const TPlatformEvent& event);

    bool IsVisible() const;
    // Null before Open, without cheat mode and once the window manager deleted the window.
    TLuaConsoleWindow* GetWindow() const;
    TTextEdit* GetEditField() const;
    // The output as shown (markup escaped).
    str GetOutputText() const;

private:
    struct TRecord;

    static int Print(lua_State* state);
    void AppendOutput(const str& text);
    void RunLine();
    void Toggle();

    std::unique_ptr<TRecord> record_;
};

}  // namespace VR50
