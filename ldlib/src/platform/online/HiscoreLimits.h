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

// Game modes the local server, and the client in its saved file, keep a table for.
constexpr int kHiscoreServerModes = 16;

// Whether a table for a further game mode may be made beside otherTables tables of modes that are
// not the game's own. The game's own modes (the first kHiscoreServerModes it names) always have
// room: the others share what they leave, so no handed table of other modes can crowd them out.
constexpr bool HiscoreModeHasRoom(bool ownMode, int ownModes, int otherTables) {
    const int own = ownModes < kHiscoreServerModes ? ownModes : kHiscoreServerModes;
    return ownMode || otherTables < kHiscoreServerModes - own;
}

}  // namespace VR50
