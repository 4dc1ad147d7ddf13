/*
 * Holds the focus window and a queue of windows awaiting deletion, reached through one
 * process-wide pointer with a default host behind it. SafeDestroyWindow queues, DeleteQueued
 * deletes, and ForgetWindow takes a dying window out of focus and queue and tells the screen.
 */
#include "platform/window/WindowHost.h"

#include <algorithm>

#include "core/base/Log.h"
#include "core/script/Message.h"
#include "platform/window/Window.h"
#include "platform/window/WindowModalBase.h"

namespace VR50 {

namespace {

TWindowHost* gInstalledHost = nullptr;

TWindowHost& DefaultHost() {
    static TWindowHost host;
    return host;
}

}  // namespace

TWindowHost::~TWindowHost() {
    // Destroying a host that is not the installed one leaves the installed one in place.
    if (gInstalledHost == this) gInstalledHost = nullptr;
    DeleteQueued();
}

TWindowHost* TWindowHost::Get() {
    return gInstalledHost ? gInstalledHost : &DefaultHost();
}

void TWindowHost::Set(TWindowHost* host) {
    gInstalledHost = host;
}

void TWindowHost::SafeDestroyWindow(TWindow* window) {
    // A second entry for the same window would delete it twice.
    if (window == nullptr || IsQueued(window)) return;
    destroyQueue_.push_back(window);
}

void TWindowHost::ForgetWindow(TWindow* window) {
    if (focus_ == window) focus_ = nullptr;
    // A window deleted directly while queued must not be deleted again.
    destroyQueue_.erase(std::remove(destroyQueue_.begin(), destroyQueue_.end(), window),
                        destroyQueue_.end());
    if (TWindowModalBase* screen = GetScreen()) screen->ForgetWindow(window);
}

bool TWindowHost::SetFocus(TWindow* window) {
    if (focus_ == window) return false;
    TWindow* previous = focus_;
    // Set before the callbacks, so a handler that reads the focus sees the new window.
    focus_ = window;
    if (previous != nullptr) previous->OnFocusLost(window);
    if (window != nullptr) window->OnFocus(previous);
    return true;
}

void TWindowHost::OnScriptMessage(TMessage* message, TLuaObjectWrapper* command) {
    WriteLogLine(str::Format(
        "TWindowManager::OnScriptMessage dumps message[%p] command[%p] without processing [no "
        "script]",
        static_cast<void*>(message), static_cast<void*>(command)));
    delete message;
}

bool TWindowHost::OfferMouseEnter(TWindow*, int*) {
    return false;
}

void TWindowHost::DeleteQueued() {
    while (!destroyQueue_.empty()) {
        TWindow* window = destroyQueue_.front();
        // Taken out before the delete, so the dying window no longer counts as queued. Testing the
        // queue afresh on each pass also deletes windows queued by a destructor.
        destroyQueue_.erase(destroyQueue_.begin());
        delete window;
    }
}

bool TWindowHost::IsQueued(const TWindow* window) const {
    return std::find(destroyQueue_.begin(), destroyQueue_.end(), window) != destroyQueue_.end();
}

}  // namespace VR50
