// A whole file read through the engine's file layer, for the game's data readers (XML documents,
// tables, texture maps, placement files). Any thread.
#pragma once

#include <optional>
#include <string>

#include "core/base/str.h"

// Every byte of the file as it is stored; empty (nothing logged) when it cannot be opened, so
// each reader says what a missing file means for it.
std::optional<std::string> ReadFileBytes(const VR50::str& path);
