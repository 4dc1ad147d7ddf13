// The venue map's outlined labels of the selected level and the values of its details dialog:
// what the map shows of a level from the player's profile, at the selected difficulty. The map
// (KDialogMetaMap) calls these; they know nothing of its selection rules.
#pragma once

#include <map>

#include "core/base/str.h"

namespace VR50 {
class TWindow;
}

// Shows the venue's name, the level's number and the level's best score as outlined text
// children of the map window, in place of the labels shown before; answers the best score.
int ShowMapLevelLabels(VR50::TWindow* map, int venue, int level);

// The window-script globals the details dialog shows for the level.
std::map<VR50::str, VR50::str> MapLevelDetails(int level);
