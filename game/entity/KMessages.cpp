#include "game/entity/KMessages.h"

#include <utility>
#include <vector>

KMessages::~KMessages() {
    removed_.clear();
    active_.clear();
}

void KMessages::add(std::function<void()> callback, int delay, int repeats, const VR50::str& name) {
    auto timer = std::make_shared<message_t>();
    timer->callback = std::move(callback);
    timer->due = clock_ + delay;
    timer->interval = delay;
    timer->repeats = repeats;
    timer->name = name;
    active_.push_back(std::move(timer));
}

void KMessages::advance(int dt) {
    clock_ += dt;
    flushRemoved();
    dispatch();
}

void KMessages::flushRemoved() {
    // Taken out first: dropping a callback may release objects whose destructors queue more.
    std::list<Timer> queued;
    queued.swap(removed_);
    for (const Timer& timer : queued) {
        timer->callback = nullptr;
        active_.remove(timer);
    }
}

void KMessages::dispatch() {
    std::vector<std::list<Timer>::iterator> retired;
    // Timers that callbacks add during the pass are appended, so the walk reaches them; their due
    // time is not below the clock, so they wait for the next advance. Nothing erases from the
    // list during the pass, so the iterators stay valid.
    for (auto it = active_.begin(); it != active_.end(); ++it) {
        const Timer timer = *it;  // keeps the timer whole while its callback runs
        if (timer->repeats == 0 || !timer->callback) {
            timer->callback = nullptr;
            retired.push_back(it);
            continue;
        }
        if (timer->due < clock_) {
            timer->callback();
            timer->due = clock_ + timer->interval;
            if (timer->repeats > 0) --timer->repeats;
        }
    }
    for (const auto& it : retired) active_.erase(it);
}

void KMessages::removeByName(const VR50::str& name) {
    for (const Timer& timer : active_) {
        if (timer->name == name) removed_.push_back(timer);
    }
}

void KMessages::removeAll() {
    for (const Timer& timer : active_) removed_.push_back(timer);
}

void KMessages::fireByName(const VR50::str& name) {
    // Walk a snapshot: a callback may add timers of the same name, which must not fire now.
    std::vector<Timer> matching;
    for (const Timer& timer : active_) {
        if (timer->name == name) matching.push_back(timer);
    }
    for (const Timer& timer : matching) {
        removed_.push_back(timer);
        if (timer->callback) timer->callback();
    }
}
