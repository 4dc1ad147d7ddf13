// The scene placement records by entity name. Display entities take their position from the
// record of their name when they are built; the game's scene loader fills the store from the
// placement files. The store sits with the entities so that every entity can read it without
// knowing how the records were read.
//
// Made on first use, never destroyed while the process runs. Main thread only.
#pragma once

#include <map>

#include "core/base/Color.h"
#include "core/base/str.h"

struct sScenePlacement {
    int position_x = 0;
    int position_y = 0;
    bool absolute = true;
    float rotation = 0.0f;  // degrees
    float shearfactorx = 0.0f;
    float shearfactory = 0.0f;
    float scalex = 1.0f;
    float scaley = 1.0f;
    bool horizontalflip = false;
    int layer = 1;
    float alpha = 1.0f;
    VR50::TColorF tint = VR50::TColorF(1.0f, 1.0f, 1.0f, 1.0f);
    bool hasRegPoint = false;
    int regpointX = 0;
    int regpointY = 0;
};

class KScenePlacements {
public:
    static KScenePlacements& get();

    bool empty() const { return records_.empty(); }
    void clear() { records_.clear(); }
    // The first record added for a name stays.
    void add(const VR50::str& name, const sScenePlacement& placement) {
        records_.emplace(name, placement);
    }
    bool has(const VR50::str& name) const { return records_.count(name) != 0; }
    // The record of the name, or null when there is none.
    const sScenePlacement* find(const VR50::str& name) const {
        const auto found = records_.find(name);
        return found != records_.end() ? &found->second : nullptr;
    }

private:
    std::map<VR50::str, sScenePlacement> records_;
};
