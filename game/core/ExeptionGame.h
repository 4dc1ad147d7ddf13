#pragma once

// A data error of the game (a level that cannot be read, a bad value in it), thrown where the
// error is found and shown to the player by the code that catches it (KErrorHandler).

#include <exception>

#include "core/base/str.h"

class ExeptionGame : public std::exception {
public:
    explicit ExeptionGame(VR50::str text) : message(std::move(text)) {}
    ~ExeptionGame() override = default;

    const char* what() const noexcept override { return message.c_str(); }

    VR50::str message;
};
