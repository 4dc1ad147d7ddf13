#pragma once

// Shows the game's own errors to the player: the "dialogerror" pop-up with a title chosen by an
// error code and the error's text as its body. The level loader reports with code 0.
//
// A singleton made on first use and kept until the process ends. Main thread only.

#include <exception>
#include <map>
#include <memory>

#include "core/base/str.h"

class KErrorHandler {
public:
    static constexpr int kLevelError = 0;
    static constexpr int kLevelNotFound = 1;
    static constexpr int kBadLevelFormat = 2;

    virtual ~KErrorHandler();
    KErrorHandler(const KErrorHandler&) = delete;
    KErrorHandler& operator=(const KErrorHandler&) = delete;

    static std::shared_ptr<KErrorHandler> getInstance();

    // Queues the pop-up; a code without a title gives an empty one.
    static void showError(int code, VR50::str text);
    static void showException(int code, const std::exception& error);

    std::map<int, VR50::str> messages;

private:
    KErrorHandler();
};
