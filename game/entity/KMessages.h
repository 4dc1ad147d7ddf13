// Named timers on an entity's own clock. The clock moves only through advance, which the owner
// calls from its update while it runs, so timers stop while the owner is paused and die with it.
//
// Removal is always queued and takes effect at the next advance, before that advance fires
// anything, so callbacks may cancel timers (their own included) and add new ones freely.
// Main thread only.
#pragma once

#include <functional>
#include <list>
#include <memory>

#include "core/base/str.h"

struct message_t {
    std::function<void()> callback;
    int due = 0;       // fires in the first dispatch whose clock is strictly greater
    int interval = 0;  // the delay it was added with; the next due time counts from the firing
    int repeats = 0;   // > 0 firings still to come, < 0 forever, 0 finished
    VR50::str name;    // several timers may share a name
};

class KMessages {
public:
    KMessages() = default;
    ~KMessages();
    KMessages(const KMessages&) = delete;
    KMessages& operator=(const KMessages&) = delete;

    // A timer due at clock + delay, firing repeats times (negative: until removed).
    void add(std::function<void()> callback, int delay, int repeats, const VR50::str& name);
    // Moves the clock on by dt, applies queued removals, then fires what is due.
    void advance(int dt);
    void flushRemoved();
    // One pass: each due timer fires at most once; finished timers are dropped afterwards.
    void dispatch();

    // Queue every timer of that name (exact comparison) for removal.
    void removeByName(const VR50::str& name);
    void removeAll();
    // Queues every timer of that name and calls each of their callbacks once, now.
    void fireByName(const VR50::str& name);

    int getClock() const { return clock_; }

private:
    using Timer = std::shared_ptr<message_t>;

    int clock_ = 0;
    std::list<Timer> active_;
    std::list<Timer> removed_;
};
