/*
 * Runs the window tree from frame to frame: it keeps a stack of modal levels, routes posted
 * messages to windows, and deletes windows only after they have passed through a queue or at
 * shutdown. Update runs tasks, then delivers messages, then empties the queue, while Draw paints
 * the levels from the bottom up and then the top windows. Destruction has two halves:
 * SafeDestroyWindow detaches and queues a window, and ForgetWindow later clears the remaining
 * pointers to it. PopModal and SafeDestroyWindow call each other, so a level must leave the stack
 * before it is queued. The window script follows the stack through its parent stack, which is
 * reset on each push and pop.
 */
#include "platform/window/WindowManager.h"

#include <algorithm>
#include <vector>

#include "core/assets/AssetManager.h"
#include "core/base/Log.h"
#include "core/script/Message.h"
#include "platform/app/Platform.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/window/ScreenWindow.h"
#include "platform/window/WindowScript.h"
#include "platform/window/WindowSpider.h"

namespace VR50 {

namespace {

// Tells every descendant of the visited window that its level was popped, deepest first.
class TModalPoppedSpider : public TWindowSpider {
public:
    // The nested walk finishes before the window's own OnModalPopped runs, and that gives the
    // deepest-first order.
    bool Visit(TWindow* window) override {
        TModalPoppedSpider inner;
        window->Walk(&inner, false);
        window->OnModalPopped();
        return true;
    }
};

// A window counts as within itself, so callers need no separate test for the window they pass. A
// null window is within nothing.
bool IsWithin(const TWindow* window, const TWindow* ancestor) {
    for (const TWindow* w = window; w != nullptr; w = w->GetParent()) {
        if (w == ancestor) return true;
    }
    return false;
}

// Shared edges count as contained: a level spanning 0 to 800 contains a screen spanning 0 to 800.
bool Contains(const TRect& outer, const TRect& inner) {
    return outer.left <= inner.left && inner.right <= outer.right && outer.top <= inner.top &&
           inner.bottom <= outer.bottom;
}

bool DeviceUsable() {
    TRendererImpl* impl = TRendererImpl::Instance();
    return impl != nullptr && impl->IsDeviceReady();
}

// The manager arrives as the closure's first upvalue, bound in SetWindowScript. Lua truth rules
// apply to the argument: a missing one, nil or false switches the mode off, while the number 0
// switches it on.
int LuaSetTopModalOnly(lua_State* state) {
    auto* manager = static_cast<TWindowManager*>(lua_touserdata(state, lua_upvalueindex(1)));
    if (manager != nullptr) (void)manager->SetTopModalOnly(lua_toboolean(state, 1) != 0);
    return 0;
}

}  // namespace

// ---- construction and wiring ----

TWindowManager::TWindowManager() {
    // The flag is inherited, so it is set in the body and not in an initializer.
    dirty_ = true;
    TWindowHost::Set(this);
}

TWindowManager::~TWindowManager() {
    // Shutdown has to come before DropScript, because popping levels and deleting windows still
    // call into the script.
    Shutdown();
    DropScript();
    // Another manager may have installed itself as host since; its registration must survive.
    if (TWindowHost::Get() == this) TWindowHost::Set(nullptr);
}

TModalHost* TModalHost::Get() {
    return TWindowManager::Instance();
}

TWindowManager* TWindowManager::Instance() {
    TPlatform* platform = TPlatform::Get();
    return platform ? platform->GetWindowManager() : nullptr;
}

// Replaces and deletes any earlier script first, so passing null just removes the current one.
// With a platform but no task list, the script is kept and simply not scheduled.
void TWindowManager::SetWindowScript(TWindowScript* script) {
    DropScript();
    script_ = script;
    if (!script_) return;
    if (TModalWindow* top = GetTopModal()) script_->PushWindow(top);
    lua_State* state = script_->GetOwnState();
    // The closure carries a raw pointer to this manager, so the Lua state must not call
    // SetTopModalOnly after the manager is gone.
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &LuaSetTopModalOnly, 1);
    lua_setglobal(state, "SetTopModalOnly");
    if (TPlatform* platform = TPlatform::Get(); platform && platform->GetTaskList()) {
        platform->AddTask(script_);
    }
}

void TWindowManager::DropScript() {
    if (!script_) return;
    TPlatform* platform = TPlatform::Get();
    // The task list hands the script back (or never had it): it is ours to delete.
    if (platform && platform->GetTaskList()) (void)platform->RemoveTask(script_);
    delete script_;
    script_ = nullptr;
}

// The first level has no parent to take a size from in PushModal, so the size comes from the
// renderer here. Without a renderer the screen keeps the size it had.
void TWindowManager::SetScreen(TModalWindow* screen) {
    VR50_FAIL_IF(screen == nullptr || screen_ != nullptr, , "the screen is installed once");
    screen_ = screen;
    PushModal(screen);
    if (TRenderer* renderer = TRenderer::Existing()) {
        const TRect& viewport = renderer->GetViewport();
        screen->SetSize(viewport.right - viewport.left, viewport.bottom - viewport.top);
    }
    (void)screen->OnAttach();
}

void TWindowManager::SetRootScreen(int width, int height) {
    if (screen_ != nullptr) return;
    auto* screen = new TScreen();
    SetScreen(screen);
    // Replaces the viewport size SetScreen may have applied, so the given width and height win.
    screen->SetSize(width, height);
}

// ---- modal stack ----

TModalWindow* TWindowManager::GetTopModal() const {
    return modalStack_.empty() ? nullptr : modalStack_.front();
}

bool TWindowManager::IsModalLevel(const TWindow* window) const {
    return std::find(modalStack_.begin(), modalStack_.end(), window) != modalStack_.end();
}

// Order matters here: the old level's tracked windows are told of the leave while it is still on
// top, and the new level is on the stack before it takes focus, so an OnFocus handler that asks
// for the top level gets the new one.
void TWindowManager::PushModal(TModalWindow* modal) {
    if (modal == nullptr) return;
    mouseOver_ = nullptr;
    TModalWindow* previous = GetTopModal();
    if (previous != nullptr && !previous->GetTrackedWindows().empty()) {
        // Iterates over a copy, since an OnMouseLeave handler may change the level's tracked list.
        const std::vector<TWindow*> tracked = previous->GetTrackedWindows();
        for (TWindow* w : tracked) {
            if (w->GetModalParent() != nullptr) w->OnMouseLeave();
        }
    }
    modalStack_.push_front(modal);
    if (previous != nullptr) {
        (void)previous->AddChild(modal, false);
        (void)previous->GetClock()->Pause();
    }
    (void)SetFocus(modal);
    // Windows the script creates from here on are parented under the new level.
    if (script_) script_->ResetParentStack(modal);
    (void)modal->OnAttach();
    // Only the width is tested, but both dimensions are taken: a level of 0 by 50 under an 800 by
    // 600 parent becomes 800 by 600.
    if (modal->GetWidth() == 0 && modal->GetParent() != nullptr) {
        modal->SetSize(modal->GetParent()->GetWidth(), modal->GetParent()->GetHeight());
    }
    SetDirty();
}

// The popped level stays allocated in the destroy queue, which is why it can still be used after
// SafeDestroyWindow below. The clock of the level underneath is not resumed here; DoPopModal does
// that.
void TWindowManager::PopModal() {
    VR50_FAIL_IF(modalStack_.empty(), , "no modal level to pop");
    TModalWindow* top = modalStack_.front();
    // The hook runs while the level is still on the stack and in the tree, so it sees the level's
    // parent and position intact.
    if (modalPoppedHook_) modalPoppedHook_(*top);
    // Off the stack first: SafeDestroyWindow pops levels that are still on it.
    modalStack_.pop_front();
    if (TWindow* parent = top->GetParent()) (void)parent->RemoveChild(top);
    SafeDestroyWindow(top);
    // The level may wait in the queue for some time; deleting its tasks now keeps them from
    // running meanwhile.
    top->DeleteAllTasks();
    if (TModalWindow* next = GetTopModal()) {
        if (script_) script_->ResetParentStack(next);
        (void)SetFocus(next);
    } else if (script_) {
        // With no level left, the script must not keep the popped one as a parent.
        script_->ResetParentStack(nullptr);
    }
    TModalPoppedSpider spider;
    top->Walk(&spider, false);
    SetDirty();
    // Makes a DrawModalLevels pass in progress stop, as its list of levels may include this one.
    modalPopped_ = true;
}

// Works in two passes, so that a name that matches nothing pops nothing. With the screen, A and B
// stacked in that order, popping "A" first finds A by walking up from B, then pops B, then A, and
// stops.
void TWindowManager::DoPopModal(const str& name) {
    mouseOver_ = nullptr;
    auto matches = [&name](const TWindow* w) {
        return w->GetName().Compare(name) == 0 || w->GetIdString().Compare(name) == 0;
    };
    bool found = false;
    for (TWindow* w = GetTopModal(); w != nullptr; w = w->GetParent()) {
        if (matches(w)) {
            // The screen is the bottom level for the whole run; only Shutdown pops it.
            if (w == screen_) {
                // A match on the screen ends the search with found still false, so the second pass
                // is skipped.
                WriteLogLine(str::Format("DoPopModal(%s): the screen is not popped", name.c_str()));
            } else {
                found = true;
            }
            break;
        }
    }
    while (found && GetTopModal() != nullptr && GetTopModal() != screen_) {
        TModalWindow* top = GetTopModal();
        PopModal();
        // Reading the popped level is valid because PopModal only queues it. The topmost match
        // ends the loop, so a lower level with the same name stays.
        if (matches(top)) break;
    }
    if (TModalWindow* top = GetTopModal()) top->GetClock()->Resume();
}

// ---- top windows ----

void TWindowManager::AddTopWindow(TWindow* window) {
    if (window == nullptr) return;
    topWindows_.push_front(window);
    (void)window->OnAttach();
}

bool TWindowManager::RemoveTopWindow(TWindow* window) {
    auto it = std::find(topWindows_.begin(), topWindows_.end(), window);
    if (it == topWindows_.end()) return false;
    topWindows_.erase(it);
    return true;
}

// ---- destruction ----

void TWindowManager::SafeDestroyWindow(TWindow* window) {
    // Only the window itself is queued, not its descendants; code that must know whether a window
    // is on its way out has to look at its ancestors too, as PostMessage does.
    if (window == nullptr) return;
    if (IsModalLevel(window)) {
        // A level leaves through the modal stack, with the levels above it, so the stack never
        // holds a deleted window.
        if (window == screen_) {
            WriteLogLine("Warning:: SafeDestroyWindow on the screen is ignored");
            return;
        }
        while (GetTopModal() != nullptr && GetTopModal() != window) PopModal();
        // Tested again because the loop above also ends on an empty stack. PopModal calls back
        // into this method once the level is off the stack, and that call does the queueing.
        if (GetTopModal() == window) PopModal();
        return;
    }
    mouseOver_ = nullptr;
    if (IsQueued(window)) {
        WriteLogLine(
            str::Format("Warning:: Calling SafeDestroyWindow twice on the same window[%p:%s]",
                        static_cast<void*>(window), window->GetName().c_str()));
    } else {
        destroyQueue_.push_back(window);
    }
    // Done on repeat calls as well, so messages and tracking added since the first call are
    // cleaned up too.
    ClearTargetsWithin(window);
    RemoveFromTracking(window);
}

void TWindowManager::DestroyQueuedWindows() {
    if (destroyQueue_.empty()) return;
    mouseOver_ = nullptr;
    // Windows queued by destructors are deleted in the same walk; a queued window deleted with
    // its parent leaves the queue from ForgetWindow, so nothing is deleted twice.
    while (!destroyQueue_.empty()) {
        TWindow* window = destroyQueue_.front();
        // The entry goes before the delete, because destructors can add to or remove from the
        // queue; the loop holds no iterator across the delete.
        destroyQueue_.erase(destroyQueue_.begin());
        // A window queued while still in its parent's list must not stay there once deleted.
        if (TWindow* parent = window->GetParent()) (void)parent->RemoveChild(window);
        delete window;
    }
    SetDirty();
}

// Runs while the window is being destroyed, so it must clear pointers only and not queue the
// window again.
void TWindowManager::ForgetWindow(TWindow* window) {
    mouseOver_ = nullptr;
    if (focus_ == window) (void)SetFocus(nullptr);
    RemoveFromTracking(window);
    // Climbs from the top level and ends at the first ancestor without the modal flag.
    for (TWindow* w = GetTopModal(); w != nullptr && (w->GetFlags() & kWindowModal) != 0;
         w = w->GetParent()) {
        auto* level = WindowCast<TWindowModalBase>(w);
        if (level != nullptr && level->GetFocusWindow() == window) level->SetFocusWindow(nullptr);
    }
    destroyQueue_.erase(std::remove(destroyQueue_.begin(), destroyQueue_.end(), window),
                        destroyQueue_.end());
    topWindows_.remove(window);
    modalStack_.remove_if([window](const TModalWindow* level) { return level == window; });
    if (screen_ == window) screen_ = nullptr;
    // A deleted window left on the script's parent stack would be built into later.
    if (script_ != nullptr) script_->ForgetWindow(window);
    // Messages still aimed at the window would reach freed memory: they are dropped.
    const int value = MessageValueFor(window);
    // Matches on the number alone, without a lookup: a window with id 4 is the target of messages
    // whose value is 5. Untargeted messages hold 0 and stay.
    for (auto it = posted_.begin(); it != posted_.end();) {
        if ((*it)->value_ == value) {
            WriteLogLine(str::Format("TWindowManager drops message[%s] for deleted window[%p:%s]",
                                     (*it)->name_.c_str(), static_cast<void*>(window),
                                     window->GetName().c_str()));
            delete *it;
            it = posted_.erase(it);
        } else {
            ++it;
        }
    }
}

// The messages stay posted but become untargeted, so DeliverMessage later gives them to the focus
// window or the top level. A value whose window no longer exists is left as it is, and delivery
// drops that message.
void TWindowManager::ClearTargetsWithin(const TWindow* window) {
    for (TMessage* message : posted_) {
        if (message->value_ == 0) continue;
        const TWindow* target = WindowFromMessageValue(message->value_);
        if (target != nullptr && IsWithin(target, window)) message->value_ = 0;
    }
}

// Follows parent links from the top level, passing over windows that are not modal bases. A level
// already popped is not on this path and keeps its own list.
void TWindowManager::RemoveFromTracking(TWindow* window) {
    for (TWindow* w = GetTopModal(); w != nullptr; w = w->GetParent()) {
        if (auto* level = WindowCast<TWindowModalBase>(w)) level->RemoveTrackedWindow(window);
    }
}

// ---- focus and layout ----

bool TWindowManager::SetFocus(TWindow* window) {
    // The field changes before OnFocus runs, so a handler may move the focus again. The result
    // compares the final holder: if A had focus and B's handler gives it back to A, the answer is
    // false.
    TWindow* previous = focus_;
    focus_ = window;
    if (window != nullptr) window->OnFocus(previous);
    return previous != focus_;
}

bool TWindowManager::SetTopModalOnly(bool on) {
    topModalOnly_ = on;
    return topModalOnly_;
}

bool TWindowManager::OfferMouseEnter(TWindow* window, int* point) {
    return mouseEnterHook_ ? mouseEnterHook_(window, point) : false;
}

// ---- messages and scripts ----

void TWindowManager::PostMessage(TMessage* message) {
    if (message == nullptr) return;
    // A target already on its way out gets the message as an untargeted one, as if it had been
    // queued after posting.
    if (message->value_ != 0) {
        if (const TWindow* target = WindowFromMessageValue(message->value_)) {
            // Queueing lists only the root of a doomed subtree, so each ancestor of the target is
            // checked.
            for (const TWindow* w = target; w != nullptr; w = w->GetParent()) {
                if (IsQueued(w)) {
                    message->value_ = 0;
                    break;
                }
            }
        }
    }
    posted_.push_back(message);
}

int TWindowManager::MessageValueFor(const TWindow* window) {
    // Serials start at 0 and 0 means no target: the value is the serial plus one.
    return window != nullptr ? static_cast<int>(window->GetId() + 1) : 0;
}

// Undoes MessageValueFor: a value of 7 looks up id 6.
TWindow* TWindowManager::WindowFromMessageValue(int value) {
    if (value == 0) return nullptr;
    return TWindow::FindById(static_cast<unsigned>(value) - 1);
}

// Each message leaves the list before delivery, so handlers can post more, and ForgetWindow can
// erase others, without disturbing the one in hand.
void TWindowManager::DeliverPostedMessages() {
    while (!posted_.empty()) {
        TMessage* message = posted_.front();
        posted_.pop_front();
        DeliverMessage(message);
    }
}

// Owns the message on entry: it is either passed to SendMessage and not touched again, or deleted
// here.
void TWindowManager::DeliverMessage(TMessage* message) {
    // Quit is handled before any routing, whatever target the message names.
    if (message->type_ == TMessage::kQuitNow) {
        delete message;
        if (TPlatform* platform = TPlatform::Get()) platform->PostQuit(0);
        return;
    }
    if (message->value_ != 0) {
        if (TWindow* target = WindowFromMessageValue(message->value_)) {
            target->SendMessage(message);
        } else {
            // A targeted message whose window has vanished is not rerouted to the focus window,
            // which was never its addressee.
            WriteLogLine(str::Format("TWindowManager drops message[%s]: its window is gone",
                                     message->name_.c_str()));
            delete message;
        }
        return;
    }
    if (focus_ != nullptr) {
        focus_->SendMessage(message);
    } else if (TModalWindow* top = GetTopModal()) {
        top->SendMessage(message);
    } else {
        delete message;
    }
}

void TWindowManager::OnScriptMessage(TMessage* message, TLuaObjectWrapper* command) {
    if (script_ == nullptr) {
        TWindowHost::OnScriptMessage(message, command);
        return;
    }
    (void)script_->QueueMessage(message, command);
}

// Calls the Lua function with one table, laid out as {script, body=..., title=..., name=...}.
void TWindowManager::DisplayDialog(const str& script, const str& body, const str& title,
                                   const str& name) {
    if (script_ == nullptr) return;
    lua_State* state = script_->GetState();
    // The saved height is restored at the end, so the stack stays balanced whatever the call
    // leaves behind.
    const int top = lua_gettop(state);
    lua_getglobal(state, "DisplayDialog");
    lua_createtable(state, 1, 3);
    const struct {
        const char* key;
        const str& value;
    } fields[] = {{nullptr, script}, {"body", body}, {"title", title}, {"name", name}};
    for (const auto& field : fields) {
        lua_pushlstring(state, field.value.c_str(), size_t(field.value.ByteLength()));
        if (field.key == nullptr) {
            // The field without a key goes into array slot 1. The table sits at -2 because the
            // value was just pushed above it, and both setters pop that value.
            lua_rawseti(state, -2, 1);
        } else {
            lua_setfield(state, -2, field.key);
        }
    }
    (void)script_->RunFunction(1, 1);
    lua_settop(state, top);
}

void TWindowManager::AddWindowType(const str& name, TWindowClassId id) {
    if (script_) script_->AddWindowType(name, id);
}

void TWindowManager::RunScriptInWindow(TWindow* window, const str& path) {
    if (script_ == nullptr) return;
    // Push and pop must stay paired, or windows made by later scripts would land under this one.
    script_->PushWindow(window);
    (void)script_->RunScript(path);
    script_->PopWindow();
}

void TWindowManager::RunStringInWindow(TWindow* window, const str& lua) {
    if (script_ == nullptr) return;
    script_->PushWindow(window);
    (void)script_->DoLuaString(lua.c_str(), lua.ByteLength());
    script_->PopWindow();
}

bool TWindowManager::SetScriptFlag(bool on) {
    return script_ ? script_->SetTranslateLabels(on) : false;
}

float TWindowManager::GetLoadProgress() {
    return script_ ? script_->GetLoadProgress() : 1.0f;
}

// ---- per frame ----

bool TWindowManager::Update(float) {
    TPlatform* platform = TPlatform::Get();
    if (platform == nullptr) return false;
    if (TTaskList* tasks = platform->GetTaskList()) tasks->Run(0);
    // Comes after the tasks, so messages they post are delivered in the same frame, and before the
    // deletion at the end, so windows queued by handlers go this frame too.
    DeliverPostedMessages();
    if (TModalWindow* top = GetTopModal()) top->RunTasks(0);
    DestroyQueuedWindows();
    return true;
}

void TWindowManager::Draw() {
    modalPopped_ = false;
    lastDrawTime_ = GetPlatformTimer();
    TModalWindow* top = GetTopModal();
    if (top == nullptr) return;
    // Draw-pass tasks are skipped while the device is not ready.
    if (DeviceUsable()) {
        if (TPlatform* platform = TPlatform::Get(); platform && platform->GetTaskList()) {
            platform->GetTaskList()->Run(1);
        }
        // The top level is fetched again, since the tasks just run may have pushed or popped one.
        if (TModalWindow* level = GetTopModal()) level->RunTasks(1);
    }
    // Pops made by the draw tasks are already reflected in the stack and must not cancel the
    // drawing; only those made during DrawModalLevels should.
    modalPopped_ = false;
    TRenderer* renderer = TRenderer::Existing();
    if (renderer == nullptr || !renderer->BeginDraw()) return;
    renderer->ClearZBuffer(1.0f);
    // Cleared before drawing, so a SetDirty call made while drawing survives to the next frame. If
    // BeginDraw fails, the flag stays as it was.
    dirty_ = false;
    DrawModalLevels();
    // Drawing may add or remove top windows, so a copy is walked and each entry is looked up in
    // the live list before use.
    const std::vector<TWindow*> tops(topWindows_.begin(), topWindows_.end());
    for (TWindow* window : tops) {
        if (std::find(topWindows_.begin(), topWindows_.end(), window) != topWindows_.end()) {
            (void)window->DrawTree(0);
        }
    }
    renderer->EndDraw(true);
}

void TWindowManager::DrawModalLevels() {
    TPlatform* platform = TPlatform::Get();
    if (modalPopped_ || platform == nullptr || platform->GetData() == nullptr || !DeviceUsable()) {
        return;
    }
    if (modalStack_.empty()) return;
    if (topModalOnly_) {
        (void)GetTopModal()->DrawTree(0);
        return;
    }
    // Levels from the top down to the first opaque one covering the whole screen.
    std::vector<TModalWindow*> levels;
    const TRect screenRect = screen_ != nullptr ? screen_->GetScreenRect() : TRect();
    // With a dialog over an opaque full-screen menu over the screen, the list becomes dialog,
    // menu; the reverse loop then draws the menu, then the dialog, and the hidden screen is
    // skipped.
    for (TModalWindow* level : modalStack_) {
        levels.push_back(level);
        if ((level->GetFlags() & kWindowOpaque) != 0 &&
            Contains(level->GetScreenRect(), screenRect)) {
            break;
        }
    }
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        (void)(*it)->DrawTree(0);
        // The list was collected before drawing began, so after a pop it no longer matches the
        // stack.
        if (modalPopped_) return;
    }
}

void TWindowManager::Shutdown() {
    while (!modalStack_.empty()) PopModal();
    DestroyQueuedWindows();
    while (!topWindows_.empty()) {
        TWindow* window = topWindows_.front();
        // Unlinked before the delete, so the list never holds a window under destruction.
        topWindows_.pop_front();
        delete window;
    }
    // A second round for windows queued by the destructors of the top windows.
    DestroyQueuedWindows();
    for (TMessage* message : posted_) delete message;
    posted_.clear();
    screen_ = nullptr;
    focus_ = nullptr;
    mouseOver_ = nullptr;
    shutDown_ = true;
}

}  // namespace VR50
