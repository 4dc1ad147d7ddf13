// The campaign's numbering: levels counted from 1, ten to a venue, and the asset group each
// venue's levels load with. Every screen and rule that turns a level into its venue asks here.
#pragma once

#include "core/base/str.h"

constexpr int kLevelsPerVenue = 10;

// The venue of a level: 1 for levels 1 to 10 (and for level 0, before the first), 2 for 11 to
// 20, and so on.
constexpr int VenueOfLevel(int level) {
    return (level - 1) / kLevelsPerVenue + 1;
}

// The first level of the venue the level is in, with `perVenue` levels to a venue (ten when not
// positive): 1 for levels 1 to 10, 11 for 11 to 20, and so on.
constexpr int FirstLevelOfVenue(int level, int perVenue = kLevelsPerVenue) {
    if (perVenue <= 0) perVenue = kLevelsPerVenue;
    return ((level - 1) / perVenue) * perVenue + 1;
}

// Level i (1 to 10) of a venue: 1 to 10 for venue 1, 11 to 20 for venue 2, and so on.
constexpr int LevelOfVenue(int venue, int i) {
    return (venue - 1) * kLevelsPerVenue + i;
}

// The level's place in its venue, 1 to 10.
constexpr int LevelInVenue(int level) {
    return (level - 1) % kLevelsPerVenue + 1;
}

// A venue's last level (10, 20, ...): its win leads to the venue's comic.
constexpr bool IsLastLevelOfVenue(int level) {
    return level > 0 && level % kLevelsPerVenue == 0;
}

// The asset group of the level's venue ("venue1" ...) when the screen asks for its venue's
// assets (loadAssets 1); empty otherwise.
inline VR50::str VenueAssetGroup(int loadAssets, int level) {
    if (loadAssets != 1) return VR50::str();
    return VR50::str::Format("venue%d", VenueOfLevel(level));
}
