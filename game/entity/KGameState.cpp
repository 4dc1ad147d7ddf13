/*
 * Runs a table-driven state machine whose tables grow as they are filled. setState and sendEvent
 * both record the old state, store the new one and only then run the entry callback, so a callback
 * already reads the new state and may switch again. Event names are only ever appended, which
 * keeps their indices stable.
 */
#include "game/entity/KGameState.h"

#include <utility>

void KGameState::addTransition(int state, int event, int next) {
    if (state < 0 || event < 0) return;
    if (transitions_.size() <= size_t(state)) transitions_.resize(size_t(state) + 1);
    std::vector<int>& row = transitions_[size_t(state)];
    // Gaps fill with -1: adding event 2 to an empty row leaves events 0 and 1 without a
    // transition.
    if (row.size() <= size_t(event)) row.resize(size_t(event) + 1, -1);
    row[size_t(event)] = next;
}

void KGameState::setEntryCallback(int state, Callback callback) {
    if (state < 0) return;
    if (entryCallbacks_.size() <= size_t(state)) entryCallbacks_.resize(size_t(state) + 1);
    entryCallbacks_[size_t(state)] = std::move(callback);
}

void KGameState::setState(int state) {
    previous_ = current_;
    current_ = state;
    // previous_ is overwritten even on a repeat: setState(0) while in 0 leaves both fields at 0
    // and calls nothing.
    if (state != previous_) runEntryCallback(state);
}

void KGameState::sendEvent(unsigned int event) {
    // Compared unsigned, so a negative state or the -1 of an unknown event name finds nothing.
    if (unsigned(current_) >= transitions_.size()) return;
    const std::vector<int>& row = transitions_[size_t(current_)];
    if (event >= row.size()) return;
    const int next = row[event];
    if (next == -1) return;
    previous_ = current_;
    current_ = next;
    runEntryCallback(next);
}

void KGameState::runEntryCallback(int state) {
    if (unsigned(state) >= entryCallbacks_.size()) return;
    // A copy: the callback may replace its own entry while it runs.
    const Callback callback = entryCallbacks_[size_t(state)];
    if (callback) callback();
}

int KGameState::findEventName(const VR50::str& name) const {
    for (size_t i = 0; i < eventNames_.size(); ++i) {
        if (eventNames_[i] == name) return int(i);
    }
    return -1;
}

int KGameState::addEventName(const VR50::str& name) {
    const int found = findEventName(name);
    if (found != -1) return found;
    eventNames_.push_back(name);
    return int(eventNames_.size()) - 1;
}
