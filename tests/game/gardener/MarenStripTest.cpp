// Maren as the game draws her: her built animation holds every sequence the gardener plays, and a
// strip of her walking right, left (mirrored), down and up, with empty hands and with items,
// drawn on the GL device and compared with a reference image (VR50_UPDATE_REFERENCES=1 rewrites
// it; VR50_KEEP_SCREENSHOTS=<folder> keeps the frame).
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "game/garden/MapObjectTestSupport.h"
#include "game/gardener/KPlayerHandler.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/level/KCarryingItem.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameSprite.h"
#include "platform/sprite/AnimatedSprite.h"
#include "platform/texture/AnimatedTexture.h"
#include "support/Waiting.h"

namespace garden_test {
namespace {

using MarenStripTest = MapObjectTest;

std::shared_ptr<VR50::TAnimatedTexture> MarenTexture(const std::shared_ptr<KPlayerMaren>& maren) {
    const auto animated = maren->getSprite()->getAnimatedSprite();
    if (!animated) return nullptr;
    const auto texture = animated->GetAnimatedTexture();
    (void)test_support::WaitUntil(
        [&] { return !texture || texture->GetLoadState() != VR50::TAsset::kNotLoaded; });
    return texture;
}

int FrameIndex(const std::shared_ptr<VR50::TAnimatedTexture>& texture, const std::string& name) {
    for (int i = 0; i < texture->GetFrameCount(); ++i) {
        const VR50::TAnimatedTextureFrame* frame = texture->GetFrameData(i);
        if (frame && std::string(frame->name.c_str()).rfind(name, 0) == 0) return i;
    }
    return -1;
}

TEST_F(MarenStripTest, TheAnimationHoldsEverySequenceSheUses) {
    Level level;
    auto handler = std::make_shared<KPlayerHandler>();
    level.stage->addChild(handler, 0);
    handler->setUp(level.stage, level.map);
    const auto texture = MarenTexture(handler->getPlayer());
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->GetLoadState(), VR50::TAsset::kLoaded);
    std::vector<std::string> names = {"working", "talk",  "madstand", "zen",      "verymad",
                                      "mad",     "happy", "handhip",  "veryhappy"};
    for (const char* base : {"idle", "walkright", "walkrightup", "walkrightdown"}) {
        for (const char* suffix : {"", "handhold", "hand", "handtwo"}) {
            names.push_back(std::string(base) + suffix);
        }
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_NE(texture->GetAnimation(VR50::str(name.c_str())), nullptr);
    }
    // Her feet stand on her position: the sprite sits half a frame above it.
    EXPECT_EQ(handler->getPlayer()->getSprite()->getPosition(), TVec2(0, -90));
}

TEST_F(MarenStripTest, WalkingStripInEveryDirection) {
    ASSERT_TRUE(WaitLoaded("playermaren/carryingitems/water"));
    // The game's own placements put the carried items into her hands.
    SceneLoader::getInstance()->load("drawspecification.xml", true);
    Level level;
    level.map->getSceneryRoot()->setVisible(false);  // Maren alone, on plain grass
    struct Row {
        TVec2 from, to;
    };
    const Row rows[] = {{{100, 100}, {140, 100}},  // right
                        {{140, 100}, {100, 100}},  // left, mirrored
                        {{100, 100}, {100, 130}},  // down
                        {{100, 100}, {100, 70}}};  // up
    const int phases[] = {1, 3, 5, 7};
    std::vector<std::shared_ptr<KPlayerHandler>> handlers;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 6; ++column) {
            auto handler = std::make_shared<KPlayerHandler>();
            level.stage->addChild(handler, 0);
            handler->setUp(level.stage, level.map);
            const auto maren = handler->getPlayer();
            maren->setPosition(TVec2(100.0f + 160.0f * column, 186.0f + 192.0f * row));
            if (column >= 4) {
                // The last two carry: one item in her hand, then two.
                (void)maren->carryItem(std::make_shared<KCarryingItem>(
                    5, 0, CreateSpriteFromAsset("playermaren/carryingitems/water"), -1));
                if (column == 5) {
                    (void)maren->carryItem(std::make_shared<KCarryingItem>(
                        9, 0, CreateSpriteFromAsset("playermaren/carryingitems/scissors"), -1));
                }
            }
            maren->setWaypoints(rows[row].from, rows[row].to);
            maren->chooseWalkDirection();
            const auto texture = MarenTexture(maren);
            ASSERT_NE(texture, nullptr);
            const std::string name = std::string(maren->getSprite()->getAnimationName().c_str());
            const int frame = FrameIndex(texture, name + "0" + std::to_string(phases[column % 4]));
            ASSERT_GE(frame, 0) << name;
            maren->getSprite()->stopAnimation();
            maren->getSprite()->getAnimatedSprite()->SetFrame(frame);
            handlers.push_back(handler);
        }
    }
    ExpectFrameMatches(level.stage, 0xFFA8D66Fu, "maren_walk");
    ClearPlacements();
}

}  // namespace
}  // namespace garden_test
