// The game's small finite-state machine: states and events are small integers, a table gives the
// next state for (state, event), and a state may have an entry callback. Entities use one as
// their run state; buttons, pots and the screen flow keep their own.
//
// Main thread only. Undefined transitions and out-of-range numbers are ignored, never reported.
#pragma once

#include <functional>
#include <vector>

#include "core/base/str.h"

class KGameState {
public:
    using Callback = std::function<void()>;

    KGameState() = default;

    // Stores next for (state, event), growing the table; unset entries read -1 (no transition).
    void addTransition(int state, int event, int next);
    // Runs whenever the state is entered; an empty callback removes it.
    void setEntryCallback(int state, Callback callback);
    // Enters the state directly; the entry callback runs only when the state changes.
    void setState(int state);
    // Follows the table; an event without a transition changes nothing and calls nothing. A
    // defined transition back to the current state counts as an entry and runs the callback.
    void sendEvent(unsigned int event);

    int getCurrent() const { return current_; }
    int getPrevious() const { return previous_; }

    // Index of the name, or -1 when it was never added.
    int findEventName(const VR50::str& name) const;
    // The name's index, appending it when it is new.
    int addEventName(const VR50::str& name);

private:
    void runEntryCallback(int state);

    std::vector<std::vector<int>> transitions_;
    std::vector<Callback> entryCallbacks_;
    std::vector<VR50::str> eventNames_;
    int current_ = 0;
    int previous_ = 0;
};
