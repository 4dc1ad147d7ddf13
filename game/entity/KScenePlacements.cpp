/*
 * Hands every caller of get the same store, so records added through one are visible to all.
 */
#include "game/entity/KScenePlacements.h"

KScenePlacements& KScenePlacements::get() {
    static KScenePlacements store;
    return store;
}
