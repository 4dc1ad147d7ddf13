// A press on a grown plant's leaves, above its pot's own picture, sends the gardener to the plant
// as a press on the pot does: the plant takes no clicks, so the pot answers for its picture. In
// the backyard (level 3) and by the seaside (level 11), whose troughs are low and leave the
// leaves above them.
#include <memory>
#include <string>

#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantHandler.h"
#include "game/garden/KPot.h"
#include "game/garden/MapItemType.h"
#include "game/gardener/KActionsQueue.h"
#include "game/gardener/KPlayerHandler.h"
#include "game/results/StageTestSupport.h"

namespace stage_test {
namespace {

class PotLeavesClickTest : public StageTest {};

TEST_F(PotLeavesClickTest, APressOnAGrownPlantsLeavesSendsTheGardener) {
    for (const int level : {3, 11}) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::shared_ptr<KStage> stage = Start(level);
        Run(500);
        const std::shared_ptr<KMap> map = stage->getMap();
        const int grape = stage->getPlantHandler()->findPlantDef("greengrape");
        ASSERT_GE(grape, 0);
        // A fresh profile brings no pots of its own to level 3: one of the player's is put in.
        if (map->getObjects(kItemPot, -1).empty()) {
            ASSERT_TRUE(
                map->getLoaderMapObjects()->createPot(VR50::TVec2(480, 442), VR50::str(), 0, 0));
        }
        int pots = 0;
        for (const auto& object : map->getObjects(kItemPot, -1)) {
            const auto pot = std::dynamic_pointer_cast<KPot>(object);
            if (!pot) continue;
            SCOPED_TRACE("pot of " + std::to_string(pot->getCapacity()));
            pot->sow(grape);
            pot->createPlant();
            const std::shared_ptr<KPlant> plant = pot->getPlant();
            ASSERT_NE(plant, nullptr);
            plant->setGrowFrame(plant->getMaxGrowFrame());
            Run(100);
            // Hit tests find sprites where they were last laid out.
            logic_->draw();
            // A point on the leaves that the pot's own picture does not cover.
            const VR50::TRect r = pot->getScreenRect();
            VR50::TVec2 leaves(-1, -1);
            for (int y = r.top - 150; y < r.top && leaves.x < 0; y += 3) {
                for (int x = r.left; x < r.right && leaves.x < 0; x += 3) {
                    if (plant->hitTest(x, y) && !pot->KMapObject::hitTest(x, y)) {
                        leaves = VR50::TVec2(float(x), float(y));
                    }
                }
            }
            ASSERT_GE(leaves.x, 0) << "the grown plant shows leaves above its pot";
            const auto queue = stage->getPlayerHandler()->getActionsQueue();
            const int before = queue->size();
            tutorial_->entity->dispatchMouseDown(int(leaves.x), int(leaves.y));
            tutorial_->entity->dispatchMouseUp(int(leaves.x), int(leaves.y));
            EXPECT_EQ(queue->size(), before + 1) << "at " << leaves.x << "," << leaves.y;
            ++pots;
        }
        EXPECT_GT(pots, 0);
        Drop(stage);
    }
}

}  // namespace
}  // namespace stage_test
