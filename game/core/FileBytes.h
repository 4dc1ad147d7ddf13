// A whole file read through the engine's file layer, for the game's data readers (XML documents,
// tables, texture maps, placement files). Any thread.
#pragma once

#include <optional>
#include <string>

#include "core/base/str.h"

// The most bytes a data file of the game may hold: far above the installation's largest (31 KB
// of tables, 51 KB of XML), the own XML documents' bound.
constexpr int kMaxDataFileBytes = 16 << 20;

// Every byte of the file as it is stored; empty (nothing logged) when it cannot be opened, so
// each reader says what a missing file means for it. A file past kMaxDataFileBytes is not read:
// empty, with a log line naming it.
std::optional<std::string> ReadFileBytes(const VR50::str& path);
