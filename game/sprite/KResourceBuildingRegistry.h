// The live objects to rebuild after a device reset. The engine's restore list only marks a
// rebuild as pending (KResourceBuildingListenerTask); the game's event handling runs the pass
// later, outside any draw block. Registration is by plain pointer: every registered object
// removes itself in its destructor. Main thread only.
#pragma once

#include <set>

#include "core/anim/Task.h"
#include "game/sprite/KResourceBuilding.h"

class KResourceBuildingRegistry {
public:
    // A new empty instance, and the listener handed to the platform's restore list.
    static void install();
    // The instance; an empty one is made when there is none.
    static KResourceBuildingRegistry* getInstance();
    static void destroy();

    void add(KResourceBuilding* object) { objects_.insert(object); }
    void remove(KResourceBuilding* object) { objects_.erase(object); }
    void setPending() { pending_ = true; }
    bool isPending() const { return pending_; }
    void rebuildIfPending();
    // Every registered object, in ascending pointer order; a rebuild must not (un)register.
    void rebuildAll();
    bool contains(KResourceBuilding* object) const { return objects_.count(object) != 0; }

private:
    std::set<KResourceBuilding*> objects_;
    bool pending_ = false;
};

// On the platform's restore list: marks the pending rebuild and stays for later restores.
class KResourceBuildingListenerTask : public VR50::TTask {
public:
    ~KResourceBuildingListenerTask() override;
    bool Run() override;
};
