// The window system's run-time state: the root screen, the modal stack, the windows kept above it,
// the windows waiting to be deleted, the messages posted between windows and scripts, the focus
// and mouse-over windows and the link to the window script. One per process, owned by the
// platform data; main thread only.
//
// Windows are never deleted directly: SafeDestroyWindow queues them and the manager deletes them
// at its next safe point (Update, HandleEvent before dispatching, Shutdown), so a handler may
// destroy the window that is handling the event.
#pragma once

#include <functional>
#include <list>

#include "core/base/str.h"
#include "platform/app/PlatformEvent.h"
#include "platform/window/ModalHost.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/Window.h"
#include "platform/window/WindowHost.h"
#include "platform/window/WindowScript.h"

namespace VR50 {

class TLuaObjectWrapper;
class TMessage;

class TWindowManager : public TWindowHost, public TModalHost {
public:
    // Answers whether it took the pointer entering the window; nothing in the engine installs one.
    using TMouseEnterHook = std::function<bool(TWindow* window, int* point)>;
    // Told of each modal level as it leaves the stack, named as its dialog named it; nothing in
    // the engine installs one. A level opened and closed between two frames is seen only here.
    using TModalPoppedHook = std::function<void(const TModalWindow& level)>;

    // Empty: no screen, no script, no focus; installs itself as the window tree's host.
    TWindowManager();
    // Shutdown, then drops the script (out of the platform's task list, deleted).
    ~TWindowManager() override;
    TWindowManager(const TWindowManager&) = delete;
    TWindowManager& operator=(const TWindowManager&) = delete;

    // The platform object's window manager, or null while there is none.
    static TWindowManager* Instance();

    // ---- wiring ----
    // Stores the script (owned from now on), pushes the top modal level on its parent stack,
    // defines the Lua global SetTopModalOnly and adds the script to the platform's task list so
    // that it runs every frame. The cross-sell window type is registered by its own module.
    void SetWindowScript(TWindowScript* script);
    TWindowScript* GetWindowScript() const { return script_; }
    // Installs the root (owned from now on): bottom of the modal stack, sized to the renderer's
    // viewport, attached. Called once.
    void SetScreen(TModalWindow* screen);
    TModalWindow* GetRootWindow() const { return screen_; }
    // What the platform does the first time it sets the display mode: a new TScreen installed
    // with SetScreen, then sized to the display.
    void SetRootScreen(int width, int height);
    bool HasRootScreen() const { return screen_ != nullptr; }
    int GetScreenWidth() const { return screen_ ? screen_->GetWidth() : 0; }
    int GetScreenHeight() const { return screen_ ? screen_->GetHeight() : 0; }

    // ---- modal stack ----
    TModalWindow* GetScreen() const override { return screen_; }
    // The top modal level, null when the stack is empty.
    TModalWindow* GetTopModal() const override;
    // Makes the window the top level: it becomes the front child of the level below (whose
    // clock pauses), takes the focus, and takes the size of the level below when it has none.
    void PushModal(TModalWindow* modal);
    // Takes the top level out of the tree, queues it for deletion, deletes its tasks at once,
    // focuses the new top level and tells the popped level's descendants (not itself).
    void PopModal();
    // Pops levels down to and including the one whose name or identity text is `name`; nothing
    // when no level of the chain matches. The new top level's clock resumes either way.
    void DoPopModal(const str& name) override;
    void SetModalPoppedHook(TModalPoppedHook hook) { modalPoppedHook_ = std::move(hook); }
    // Levels on the stack, the screen included.
    int GetModalCount() const { return static_cast<int>(modalStack_.size()); }
    bool IsModalLevel(const TWindow* window) const;

    // ---- top windows (no parent, owned here, drawn and offered the mouse above every level) ----
    void AddTopWindow(TWindow* window);
    // Hands the window back without deleting it; false when it was not a top window.
    bool RemoveTopWindow(TWindow* window);
    const std::list<TWindow*>& GetTopWindows() const { return topWindows_; }

    // ---- destruction ----
    // Queues the window (once; a second call logs a warning). Messages waiting for it or one of
    // its descendants lose their target; the modal levels stop tracking it. A modal level is
    // popped through the modal stack together with the levels above it.
    void SafeDestroyWindow(TWindow* window) override;
    // Deletes the queued windows; each leaves its parent's child list first.
    void DestroyQueuedWindows();
    // From the window destructor: drops every reference the manager and the levels keep to it.
    // Posted messages still aimed at it are dropped.
    void ForgetWindow(TWindow* window) override;

    // ---- focus and layout ----
    // The focus window becomes `window`; its OnFocus(previous) runs (also when it had the focus
    // already). True when the focus window changed. The previous one is not told.
    bool SetFocus(TWindow* window) override;
    TWindow* GetFocusWindow() const override { return focus_; }
    void SetDirty() override { dirty_ = true; }
    bool IsLayoutChanged() const { return dirty_; }
    // Answers the value set.
    bool SetTopModalOnly(bool on);
    bool IsTopModalOnly() const { return topModalOnly_; }
    bool OfferMouseEnter(TWindow* window, int* point) override;
    void SetMouseEnterHook(TMouseEnterHook hook) { mouseEnterHook_ = std::move(hook); }
    TWindow* GetMouseOverWindow() const { return mouseOver_; }

    // ---- messages and scripts ----
    // Appends the message (owned from now on); delivered first in, first out.
    void PostMessage(TMessage* message) override;
    // The message value that names `window` as a posted message's target (0 for null). A value
    // of 0 means no target.
    static int MessageValueFor(const TWindow* window);
    // The live window a message value names; null when none (or it was deleted).
    static TWindow* WindowFromMessageValue(int value);
    // Delivers every posted message, including those posted meanwhile.
    void DeliverPostedMessages();
    int GetPostedCount() const { return static_cast<int>(posted_.size()); }
    // Hands a message no window took (and an optional command, which stays the caller's) to the
    // window script's queue; without a script the message is logged and deleted.
    void OnScriptMessage(TMessage* message, TLuaObjectWrapper* command) override;
    // Runs the Lua window library's DisplayDialog in the window script. The texts reach Lua as
    // values, never as Lua source.
    void DisplayDialog(const str& script, const str& body, const str& title, const str& name);
    // Makes a window class available to Lua under a type name.
    void AddWindowType(const str& name, TWindowClassId id);
    // Run a script file / Lua text with `window` as the current parent of the windows it makes.
    void RunScriptInWindow(TWindow* window, const str& path);
    void RunStringInWindow(TWindow* window, const str& lua);
    // Sets the script's label-translation flag; answers its previous value.
    bool SetScriptFlag(bool on);
    // The script's asset-loader progress, 0 to 1 (1 without a script or loaders).
    float GetLoadProgress();

    // ---- hosted movie and pointer mode ----
    // Raised while a hosted interactive movie takes the mouse: the application window then
    // posts no mouse button events.
    bool IsMoviePlaying() const { return moviePlaying_; }
    void SetMoviePlaying(bool on) { moviePlaying_ = on; }
    bool IsMovieInput() const { return moviePlaying_; }
    void SetMovieInput(bool on) { moviePlaying_ = on; }
    // 0 normal, 1 relative (move events carry movement): moves then reach tracked windows only.
    int GetMouseMode() const { return mouseMode_; }
    void SetMouseMode(int mode) { mouseMode_ = mode; }

    // ---- per frame and input ----
    // Runs the platform's tasks (update pass), delivers the posted messages, runs the top
    // level's tasks and deletes the queued windows. False without a platform object.
    bool Update(float elapsed);
    // Draws the modal levels from the topmost opaque full-screen level upward, then the top
    // windows.
    void Draw();
    // Dispatches one platform event (mouse with tracking and leave passes, keys through the
    // focus window). The caller's record is not changed.
    void HandleEvent(const TPlatformEvent& event);
    // Pops every level, deletes the queued windows, the top windows and the posted messages.
    void Shutdown();
    bool IsShutDown() const { return shutDown_; }
    unsigned GetLastDrawTime() const { return lastDrawTime_; }

private:
    void DropScript();
    void ClearTargetsWithin(const TWindow* window);
    void RemoveFromTracking(TWindow* window);
    void DeliverMessage(TMessage* message);
    void DrawModalLevels();
    void MouseDispatch(TModalWindow* top, const TPlatformEvent& event);
    // False when the event ends in the tracking pass.
    bool TrackingPass(TModalWindow* top, const TPlatformEvent& event);
    void LeavePass(TModalWindow* top);
    void KeyDispatch(TModalWindow* top, const TPlatformEvent& event);

    TModalWindow* screen_ = nullptr;
    bool modalPopped_ = false;
    unsigned lastDrawTime_ = 0;
    std::list<TModalWindow*> modalStack_;  // front = top level
    std::list<TWindow*> topWindows_;       // front = most recently added
    bool moviePlaying_ = false;
    bool topModalOnly_ = false;
    TWindow* mouseOver_ = nullptr;
    TWindowScript* script_ = nullptr;
    std::list<TMessage*> posted_;
    TMouseEnterHook mouseEnterHook_;
    TModalPoppedHook modalPoppedHook_;
    int mouseMode_ = 0;
    bool shutDown_ = false;
};

}  // namespace VR50
