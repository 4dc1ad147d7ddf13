// The basket and a token on a real level stage: a delivered plant reaches the level data and its
// goal paper on the HUD, the stars fly to that paper, and a collected token reaches the level's
// token account.
#include <lua.hpp>

#include <string>

#include "game/core/KGameInput.h"
#include "game/dispense/DispenseTestSupport.h"
#include "game/garden/KPlanDispense.h"
#include "game/garden/KTokenPlant.h"
#include "game/hud/KHud.h"
#include "game/level/KGameData.h"
#include "game/level/KRequest.h"
#include "game/stage/KStage.h"
#include "platform/text/TextRenderer.h"

namespace dispense_test {
namespace {

class StageDeliveryTest : public DispenseTest {
protected:
    void SetUp() override {
        DispenseTest::SetUp();
        if (HasFatalFailure()) return;
        OpenProfile();
        OpenScript("gCommandQueue = {}\nfunction showPopUp() end\n");
        VR50::TTextRenderer::Install();
    }
    void TearDown() override {
        stage_.reset();
        layer_.reset();
        KFxFactory::clear();
        CloseProfileAndScript();
        KGameInput::releaseInstance();
        VR50::TTextRenderer::Uninstall();
        DispenseTest::TearDown();
    }

    // Level 2 of venue 1 with a goal of two basils, the basket from the map file, in play.
    void Start() {
        AddFile("levels/level2.xml",
                "<Level><globalVenue><levelsPVenue>10</levelsPVenue></globalVenue><plants>"
                "<p id=\"grape\"><color>green</color><request/></p>"
                "<p id=\"basil\"><color>red</color><request/></p></plants>"
                "<potdata><pot id=\"small\"><capacity>1</capacity><plants><all/></plants></pot>"
                "</potdata><goal>300</goal><expert>450</expert><duration>240</duration>"
                "<durationExpert>60</durationExpert><goalHarvest>"
                "<basil count=\"2\" scores=\"100\" time=\"0\"/></goalHarvest></Level>");
        AddFile("levels/maplevel2.xml",
                "<Version><mapobjects><plantdispense><loc><x>400</x><y>300</y></loc>"
                "<standPos>0</standPos></plantdispense></mapobjects></Version>");
        layer_ = std::make_shared<KEntityInput>();
        stage_ = MakeStage(2, layer_);
        ASSERT_TRUE(stage_->startLevel(false));
        ASSERT_FALSE(stage_->isLevelFailed());
        stage_->startPlay();
        Tick(100);
    }
    void Tick(int ms) {
        for (int done = 0; done < ms; done += 10) layer_->update(10);
    }

    std::shared_ptr<KEntityInput> layer_;
    std::shared_ptr<KStage> stage_;
};

TEST_F(StageDeliveryTest, DeliveredPlantReachesItsGoalPaperAndTheLevelData) {
    Start();
    const auto basket =
        std::dynamic_pointer_cast<KPlanDispense>(stage_->getMap()->findObject(25, -1));
    ASSERT_TRUE(basket);
    const auto data = stage_->getGameData();
    const auto goal = data->findActiveGoal(1);
    ASSERT_TRUE(goal) << "the basil goal is shown";
    TVec2 paper;
    ASSERT_TRUE(stage_->findGoalSlotPosition(goal, &paper));
    EXPECT_EQ(paper, stage_->getHud()->findGoal(goal)->paper->getWorldPosition());

    auto request = std::make_shared<KRequest>(0, 1, 0, VR50::str(), 0);
    request->itemValue = 1;
    ASSERT_TRUE(basket->doAction(request));
    EXPECT_EQ(basket->getLastSound(), VR50::str("audio/sfx/sfx_basket_objective"));
    int holders = 0;
    for (const auto& child : *stage_->getChildren()) {
        holders +=
            child.first == KPlanDispense::kStarDepth && child.second->getChildren()->size() == 1
                ? 1
                : 0;
    }
    EXPECT_GE(holders, 1);
    Tick(1400);
    EXPECT_EQ(data->getTotalHarvest(1), 0);
    Tick(200);
    EXPECT_EQ(data->getTotalHarvest(1), 1);
    EXPECT_EQ(data->findGoalProgress(1)->count, 1);

    // A grape has no goal.
    request = std::make_shared<KRequest>(0, 0, 0, VR50::str(), 0);
    request->itemValue = 1;
    ASSERT_TRUE(basket->doAction(request));
    EXPECT_EQ(basket->getLastSound(), VR50::str("audio/sfx/sfx_basket_dry"));
    Tick(1600);
    EXPECT_EQ(data->getTotalHarvest(0), 1);
}

TEST_F(StageDeliveryTest, CollectedTokenCountsForTheLevel) {
    Start();
    garden_test::SetGlobal("walkToToken", "0");
    auto token = std::make_shared<KTokenPlant>(TVec2(300, 300), TVec2(300, 380));
    stage_->getMap()->addChild(token, 3000);
    token->setup();
    const int before = stage_->getGameData()->getLevelTokens();
    token->onClicked();
    EXPECT_EQ(stage_->getGameData()->getLevelTokens(), before + 1);
    Tick(1100);
    EXPECT_FALSE(token->getParent()) << "gone at the token display";
}

}  // namespace
}  // namespace dispense_test
