// The whole asset catalogue: the general group and every venue's. In the game the loading dialog
// loads the group of a level's venue before the level starts; a test that builds a level's
// pieces without that dialog loads them all.
#pragma once

#include "core/base/str.h"
#include "game/sprite/KGameLibrary.h"

namespace catalogue_test {

// The venues whose groups the catalogue holds ("venue1" ... "venue5").
constexpr int kVenueGroups = 5;

// False when the list cannot be read.
inline bool LoadWholeCatalogue() {
    const std::shared_ptr<KGameLibrary> library = KGameLibrary::getInstance();
    bool read = library->loadAssetList("assets.csv", VR50::str());
    for (int venue = 1; venue <= kVenueGroups; ++venue) {
        read = library->loadAssetList("assets.csv", VR50::str::Format("venue%d", venue)) && read;
    }
    return read;
}

}  // namespace catalogue_test
