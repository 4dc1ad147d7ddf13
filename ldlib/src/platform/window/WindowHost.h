// What the window tree asks of the window manager: the layout-changed flag, deferred destruction,
// the screen, the top modal level, the focus window and the script's message intake. The manager
// installs its own host; until then a default host queues destroyed windows and logs messages.
#pragma once

#include <vector>

namespace VR50 {

class TWindow;
class TWindowModalBase;
class TMessage;
class TLuaObjectWrapper;

class TWindowHost {
public:
    virtual ~TWindowHost();

    // The installed host, or the default one; never null.
    static TWindowHost* Get();
    // Installs a host (null restores the default). Not owned.
    static void Set(TWindowHost* host);

    virtual void SetDirty() { dirty_ = true; }
    // Queues the window for deletion at the next DeleteQueued.
    virtual void SafeDestroyWindow(TWindow* window);
    // The window is being deleted: drop every reference to it.
    virtual void ForgetWindow(TWindow* window);
    virtual TWindowModalBase* GetScreen() const { return nullptr; }
    virtual TWindowModalBase* GetTopModal() const { return nullptr; }
    virtual TWindow* GetFocus() const { return focus_; }
    // True when the focus changed.
    virtual bool SetFocus(TWindow* window);
    // Takes ownership of the message; without a script it is logged and released.
    virtual void OnScriptMessage(TMessage* message, TLuaObjectWrapper* command);
    virtual bool OfferMouseEnter(TWindow* window, int* point);

    // Deletes the queued windows (in queue order).
    void DeleteQueued();
    bool IsQueued(const TWindow* window) const;
    bool IsDirty() const { return dirty_; }
    void ClearDirty() { dirty_ = false; }

protected:
    std::vector<TWindow*> destroyQueue_;
    TWindow* focus_ = nullptr;
    bool dirty_ = false;
};

}  // namespace VR50
