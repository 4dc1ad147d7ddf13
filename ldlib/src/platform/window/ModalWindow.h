// One level of the window manager's modal stack: the screen, every dialog pushed by the Lua
// window library and the Lua console. Beyond the level's data (clock, tasks, focus window,
// tracked and covering windows, kept by TWindowModalBase) it carries the hot keys, handles Enter
// and Escape through the level's default and cancel buttons, and turns close messages into modal
// pops. Main thread only.
#pragma once

#include <map>

#include "core/base/str.h"
#include "platform/window/WindowModalBase.h"

namespace VR50 {

class TModalWindow : public TWindowModalBase {
public:
    // Modal-level flag set; new clock (paused until attached) and task list; no hot keys.
    TModalWindow();
    // Posts kModalClosed named with the identity text (when a window manager exists), which
    // scripts wait for; then the level's tasks and lists go.
    ~TModalWindow() override;

    const char* GetClassName() const override;
    bool IsKindOf(TWindowClassId id) const override;
    bool IsClass(TWindowClassId id) const override;
    static TWindowClassId ClassId();

    // Resumes the level's clock; answers true.
    bool OnAttach() override;
    // Grows the level to enclose its children, then the window's own post-initialisation.
    void PostChildrenInit(TWindowStyle& style) override;
    // kCloseWindow with a name pops the levels down to that one; "http=<address>" opens the
    // address (http and https only) and counts as handled even when empty.
    bool OnMessage(TMessage* message) override;
    // A click no window of the level took gives the focus back to the level's focus window.
    bool OnMouseDown(int* point) override;
    // Enter and Escape press the level's default and cancel buttons, else send kDefaultAction.
    bool OnChar(str text) override;
    // Hot keys: presses the registered button and swallows the character the key may produce.
    bool OnKeyDown(char key, int modifiers) override;
    // The focus passes through the level to its own focus window.
    void OnFocus(TWindow* previous) override;

    // Registers NormalizeHotKey(key) -> button name; an empty button name removes the key.
    virtual void SetHotKey(const str& key, const str& buttonName);
    // "Ctrl-x" and "control-x" -> "ctrl-X", "alt-shift-x" -> "shift-alt-X", "Enter" -> "enter",
    // "@a" -> "@A".
    static str NormalizeHotKey(const str& key);
    // Activates the descendant button of that name; logs when there is none.
    void PressHotKeyButton(const str& buttonName);
    const std::map<str, str>& GetHotKeys() const { return hotKeys_; }

    // The level's tasks: pass 0 from the manager's update, 1 from its draw.
    void RunTasks(int pass) { GetTaskList().Run(pass); }
    void DeleteAllTasks() { GetTaskList().DeleteAll(); }

private:
    std::map<str, str> hotKeys_;
};

}  // namespace VR50
