// The request lives with the gardener; the map objects include it by this name too.
#pragma once

#include "game/gardener/KRequest.h"
