/*
 * Sets only the flag that a later rebuildIfPending call tests.
 */
#include "game/sprite/KResourceBuildingRegistry.h"

KResourceBuildingListenerTask::~KResourceBuildingListenerTask() = default;

bool KResourceBuildingListenerTask::Run() {
    KResourceBuildingRegistry::getInstance()->setPending();
    return true;
}
