// Lets a second instance ask the running one to bring its window to the front. The running
// instance listens on a local datagram socket named after its single-instance mutex; requests are
// read without blocking from the main loop.
#pragma once

#include "core/base/str.h"

namespace VR50 {

class TSingleInstance {
public:
    // Starts listening under the name; a failure leaves the channel closed (no requests arrive).
    explicit TSingleInstance(const str& name);
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    bool IsListening() const { return fd_ >= 0; }
    // Answers how many show requests arrived since the last call.
    int TakeRequests();
    // Sends a show request to the instance listening under the name; false when none listens.
    static bool RequestShow(const str& name);

private:
    int fd_ = -1;
};

}  // namespace VR50
