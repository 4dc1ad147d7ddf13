#include "game/screen/GameWindowClasses.h"
