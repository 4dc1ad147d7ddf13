// The ants of one ants disaster: they wait on the map until their plant asks for them, then a
// column of 30 walks in from the left edge along a row, up to the entrance cell, and on along the
// map's path to the plant's stand point, one cell per msPerCell so they keep their spacing. The
// first to arrive tells the plant; each later one hides the one before it; the last takes the
// whole column off the map. A plant rid of its ants clears every sprite at once.
//
// Held by the disaster handler and, while on the map, by the map. Main thread only.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "core/base/Vector.h"
#include "game/entity/KEntityUpdate.h"

class KGameAnimatedSprite;
class KMap;
class KPlant;

class KAnts : public KEntityUpdate {
public:
    static constexpr int kColumnSize = 30;
    static constexpr float kSpacing = 40.0f;
    static const VR50::TVec2 kRowStart;      // pixels
    static const VR50::TVec2 kEntranceCell;  // map cells

    KAnts(std::weak_ptr<KMap> map, std::weak_ptr<KPlant> plant);
    ~KAnts() override;

    // The pest strikes the plant, which raises its ants request.
    void infestPlant();
    // Thirty more ants in the row, and the whole list walks to the plant.
    void sendColumn();
    // Every sprite of the list leaves this entity; the list keeps them.
    void clearColumn();
    void placeRow(VR50::TVec2 start);
    void walkTo(VR50::TVec2 target);
    // The ant walks the points one after the other, then onDone runs (when set). No points:
    // it is there already.
    void walkAnt(const std::shared_ptr<KGameAnimatedSprite>& ant, std::list<VR50::TVec2> points,
                 std::function<void()> onDone);
    void onEntranceReached();
    void onFirstAntArrived();
    void hideAnt(const std::shared_ptr<KGameAnimatedSprite>& ant);
    void onLastAntArrived();

    int getMsPerCell() const { return msPerCell_; }
    const std::vector<std::shared_ptr<KGameAnimatedSprite>>& getAntSprites() const { return ants_; }
    const std::list<VR50::TVec2>& getPath() const { return path_; }

private:
    void renewMover();
    std::shared_ptr<KAnts> sharedAnts();

    int msPerCell_ = 0;
    std::vector<std::shared_ptr<KGameAnimatedSprite>> ants_;
    std::list<VR50::TVec2> path_;
    std::weak_ptr<KMap> map_;
    std::shared_ptr<KEntityUpdate> mover_;
    std::weak_ptr<KPlant> plant_;
};
