// What a modal level needs of the window manager: posting its close message, popping levels by
// name and moving the focus. Modal windows include only this; the manager implements it, so the
// manager can hold modal windows without the two headers needing each other.
#pragma once

#include "core/base/str.h"

namespace VR50 {

class TMessage;
class TWindow;

class TModalHost {
public:
    virtual ~TModalHost() = default;

    // The running window manager, or null while there is none.
    static TModalHost* Get();

    // Takes ownership of the message; delivered first in, first out.
    virtual void PostMessage(TMessage* message) = 0;
    // Pops levels down to and including the one named `name`.
    virtual void DoPopModal(const str& name) = 0;
    virtual TWindow* GetFocusWindow() const = 0;
    // True when the focus window changed.
    virtual bool SetFocus(TWindow* window) = 0;
};

}  // namespace VR50
