// The carried item lives with the gardener; the map objects include it by this name too.
#pragma once

#include "game/gardener/KCarryingItem.h"
