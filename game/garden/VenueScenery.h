// The scenery of the five venues: the pictures that frame the play area (sky, floor, ledges,
// planters, fences, play things), each at its depth under the map's scenery root and, where
// other code looks for it, under a name. The map renders the scenery root into one picture;
// what a builder adds to the map itself (venue 5's grill and onlookers) stays live.
//
// Layers without a position are frame sprites of the venue's frame map, which stand at the
// screen's top-left corner below the root (the root stands at the screen's centre).
// Main thread only.
#pragma once

#include <memory>

#include "core/base/str.h"

class KMap;

// Builds the layers of venue 1 to 5 under the map's scenery root (made by KMap::setUp); any
// other venue, or a map without a scenery root, builds nothing.
void BuildVenueMap(std::shared_ptr<KMap> map, int venue);
void BuildVenue1Map(std::shared_ptr<KMap> map);
void BuildVenue2Map(std::shared_ptr<KMap> map);
void BuildVenue3Map(std::shared_ptr<KMap> map);
void BuildVenue4Map(std::shared_ptr<KMap> map);
void BuildVenue5Map(std::shared_ptr<KMap> map);

// "map/venue<N>/" followed by the name.
VR50::str GetVenueAssetPath(int venue, const VR50::str& name);
