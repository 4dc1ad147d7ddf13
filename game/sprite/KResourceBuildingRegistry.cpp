/*
 * Keeps the one registry instance and runs the rebuild pass over its objects. Only install adds
 * the platform listener; an instance made on demand by getInstance has none of its own. Several
 * restores before rebuildIfPending lead to a single pass.
 */
#include "game/sprite/KResourceBuildingRegistry.h"

#include <memory>

#include "core/base/Log.h"
#include "platform/app/Platform.h"

namespace {
std::unique_ptr<KResourceBuildingRegistry> sRegistry;
}  // namespace

void KResourceBuildingRegistry::install() {
    sRegistry = std::make_unique<KResourceBuildingRegistry>();
    if (VR50::TPlatform* platform = VR50::TPlatform::Get()) {
        platform->AddDeviceResetTask(new KResourceBuildingListenerTask());
    } else {
        VR50::LogWarning("Rebuild registry: no platform, device restores will not be noticed");
    }
}

KResourceBuildingRegistry* KResourceBuildingRegistry::getInstance() {
    // After destroy, a late destructor's remove call meets a new empty set, where erasing does
    // nothing.
    if (!sRegistry) sRegistry = std::make_unique<KResourceBuildingRegistry>();
    return sRegistry.get();
}

void KResourceBuildingRegistry::destroy() {
    sRegistry.reset();
}

void KResourceBuildingRegistry::rebuildIfPending() {
    if (!pending_) return;
    // Cleared before the pass, so that a restore reported during it stays pending for the next
    // call.
    pending_ = false;
    rebuildAll();
}

void KResourceBuildingRegistry::rebuildAll() {
    for (KResourceBuilding* object : objects_) object->rebuild();
}
