// The harvest basket and a relax token drawn on the GL device from the built content: the basket
// a quarter second into a delivery, with the harvest burst over its rim, and a token resting on
// its ground line with its glow. Compared with a reference image (VR50_UPDATE_REFERENCES=1
// rewrites it; VR50_KEEP_SCREENSHOTS=<folder> keeps the frame).
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "game/dispense/DispenseTestSupport.h"
#include "game/garden/KPlanDispense.h"
#include "game/garden/KTokenPlant.h"
#include "game/level/KRequest.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameSprite.h"
#include "platform/sprite/AnimatedSprite.h"
#include "platform/sprite/Sprite.h"

namespace dispense_test {
namespace {

using garden_test::WaitForPictures;

using DispenseFrameTest = DispenseTest;

TEST_F(DispenseFrameTest, BasketWithHarvestBurstAndTokenOnTheGround) {
    Level level;
    const auto basket = std::dynamic_pointer_cast<KPlanDispense>(
        level.map->getLoaderMapObjects()->createObject("plantdispense", TVec2(200, 260), "", 0, 0));
    ASSERT_TRUE(basket);
    auto token = std::make_shared<KTokenPlant>(TVec2(560, 300), TVec2(560, 380));
    level.map->addChild(token, 3000);
    token->setup();
    level.run(1200);
    ASSERT_TRUE(token->isLanded());
    auto request = std::make_shared<KRequest>(0, 1, 0, VR50::str(), 0);
    request->itemValue = 1;
    ASSERT_TRUE(basket->doAction(request));
    level.run(270);
    // The burst runs on the platform clock: the picture holds its third frame.
    std::shared_ptr<KGameAnimatedSprite> burst;
    for (const auto& child : *basket->getChildren()) {
        if (!burst) burst = std::dynamic_pointer_cast<KGameAnimatedSprite>(child.second);
    }
    ASSERT_TRUE(burst);
    EXPECT_EQ(burst->getName(), VR50::str("harvestanim"));
    WaitForPictures(level.stage);
    burst->stopAnimation();
    ASSERT_TRUE(burst->getAnimatedSprite());
    burst->getAnimatedSprite()->SetFrame(2);
    ExpectFrameMatches(level.stage, 0xFFA8D66Fu, "dispense_basket_token");
}

}  // namespace
}  // namespace dispense_test
