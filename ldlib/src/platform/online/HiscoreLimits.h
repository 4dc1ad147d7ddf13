// Limits of the score service's exchange that the high-score client and the local score server
// module must agree on. It includes nothing: the module, a plug-in outside the engine, takes
// these and nothing else of it.
#pragma once

#include <cstddef>

namespace VR50 {

// Largest score-service reply the client reads; a bigger one is refused whole.
constexpr std::size_t kMaxHiscoreReplyBytes = std::size_t(1) << 20;

// Rows of one score table: a local table's cap, the rows a score request asks for, and what the
// local server keeps per game mode.
constexpr int kHiscoreTableRows = 500;

// Game modes the local server keeps a table for; a submission for another mode past these is
// refused with a message.
constexpr int kHiscoreServerModes = 16;

}  // namespace VR50
