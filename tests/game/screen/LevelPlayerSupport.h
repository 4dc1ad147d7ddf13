// What the scripted players of the recorded level runs share: the level's pots, where a click
// reaches a map object, what the gardener carries.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "core/base/Vector.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPot.h"
#include "game/garden/MapItemType.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/level/KCarryingItem.h"
#include "game/screen/PlayerGardens.h"
#include "game/stage/KStage.h"

namespace level_player {

using VR50::TVec2;

inline std::vector<std::shared_ptr<KPot>> Pots(const std::shared_ptr<KStage>& stage) {
    std::vector<std::shared_ptr<KPot>> pots;
    for (const auto& object : stage->getMap()->getObjects(kItemPot, -1)) {
        if (auto pot = std::dynamic_pointer_cast<KPot>(object)) pots.push_back(pot);
    }
    return pots;
}

// A point where a click reaches the object: inside its hit test and no other map object's (the
// pot's own plant aside, which hands its clicks to the pot), nearest to the middle of them.
inline bool ClickPoint(const std::shared_ptr<KMapObject>& object, TVec2* point) {
    if (!object) return false;
    const auto map = object->getMap();
    const auto pot = std::dynamic_pointer_cast<KPot>(object);
    const std::shared_ptr<KMapObject> plant = pot ? pot->getPlant() : nullptr;
    std::vector<std::shared_ptr<KMapObject>> others;
    if (map) {
        for (const auto& other : map->getAllObjects()) {
            if (other != object && other != plant) others.push_back(other);
        }
    }
    const TVec2 at = object->getWorldPosition();
    std::vector<TVec2> points;
    long sx = 0, sy = 0;
    for (int y = int(at.y) - 150; y <= int(at.y) + 200; y += 4) {
        for (int x = int(at.x) - 150; x <= int(at.x) + 250; x += 4) {
            if (!object->hitTest(x, y)) continue;
            bool alone = true;
            for (const auto& other : others) alone = alone && !other->hitTest(x, y);
            if (!alone) continue;
            points.push_back(TVec2(float(x), float(y)));
            sx += x;
            sy += y;
        }
    }
    if (points.empty()) return false;
    const TVec2 middle(float(sx / long(points.size())), float(sy / long(points.size())));
    *point = *std::min_element(points.begin(), points.end(), [&](TVec2 a, TVec2 b) {
        const auto d = [&](TVec2 p) {
            return (p.x - middle.x) * (p.x - middle.x) + (p.y - middle.y) * (p.y - middle.y);
        };
        return d(a) < d(b);
    });
    return true;
}

inline bool Carries(const std::shared_ptr<KPlayerMaren>& maren, int type) {
    for (int h = 0; h < 2; ++h) {
        const auto item = maren->getHand(h);
        if (item && item->getType() == type) return true;
    }
    return false;
}

}  // namespace level_player
