#pragma once

// A level's own data error, thrown by the level loader.

#include "game/core/ExeptionGame.h"

class ExeptionLevel : public ExeptionGame {
public:
    explicit ExeptionLevel(VR50::str text) : ExeptionGame(std::move(text)) {}
    ~ExeptionLevel() override = default;
};
