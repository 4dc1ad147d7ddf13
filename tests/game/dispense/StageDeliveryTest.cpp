// The basket and a token on a real level stage: a delivered plant reaches the level data and its
// goal paper on the HUD, the stars fly to that paper, and a collected token reaches the level's
// token account.
#include <lua.hpp>

#include <algorithm>
#include <string>
#include <vector>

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

    // Level 2 of venue 1 with its goals (by default one of two basils), the basket from the map
    // file, in play.
    void Start(const std::string& goals = "<basil count=\"2\" scores=\"100\" time=\"0\"/>") {
        AddFile("levels/level2.xml",
                "<Level><globalVenue><levelsPVenue>10</levelsPVenue></globalVenue><plants>"
                "<p id=\"grape\"><color>green</color><request/></p>"
                "<p id=\"basil\"><color>red</color><request/></p></plants>"
                "<potdata><pot id=\"small\"><capacity>1</capacity><plants><all/></plants></pot>"
                "</potdata><goal>300</goal><expert>450</expert><duration>240</duration>"
                "<durationExpert>60</durationExpert><goalHarvest>" +
                    goals + "</goalHarvest></Level>");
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
    EXPECT_EQ(sounds_->during("audio/sfx/sfx_basket_objective",
                              [&] { EXPECT_TRUE(basket->doAction(request)); }),
              1);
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
    EXPECT_EQ(sounds_->during("audio/sfx/sfx_basket_dry",
                              [&] { EXPECT_TRUE(basket->doAction(request)); }),
              1);
    Tick(1600);
    EXPECT_EQ(data->getTotalHarvest(0), 1);
}

// Two customers want a basil each (a third comes a minute later): three basils delivered one
// right after the other send their stars to the first paper, then the second, then nowhere (the
// dry basket), and both customers are served.
TEST_F(StageDeliveryTest, DeliveriesInQuickSuccessionServeOneCustomerEach) {
    Start(
        "<basil count=\"1\" scores=\"100\" time=\"0\"/>"
        "<basil count=\"1\" scores=\"100\" time=\"0\"/>"
        "<basil count=\"1\" scores=\"100\" time=\"60\"/>");
    Tick(200);
    const auto basket =
        std::dynamic_pointer_cast<KPlanDispense>(stage_->getMap()->findObject(25, -1));
    ASSERT_TRUE(basket);
    const auto data = stage_->getGameData();
    const auto goals = data->getActiveGoals();
    ASSERT_EQ(goals.size(), 2u);
    const auto hud = stage_->getHud();
    // The star holders in flight; each rests where its flight ended once it is over.
    std::vector<std::shared_ptr<KEntityDisplay>> holders, seen;
    const auto newHolders = [&] {
        size_t found = 0;
        for (const auto& child : *stage_->getChildren()) {
            if (child.first != KPlanDispense::kStarDepth) continue;
            if (std::find(seen.begin(), seen.end(), child.second) == seen.end()) {
                seen.push_back(child.second);
                holders.push_back(child.second);
                ++found;
            }
        }
        return found;
    };
    (void)newHolders();
    holders.clear();  // the stage's own children at that depth
    struct Case {
        const char* sound;
        size_t goal;  // the paper the stars fly to; past the goals: none
    };
    const Case cases[] = {{"audio/sfx/sfx_basket_objective", 0},
                          {"audio/sfx/sfx_basket_objective", 1},
                          {"audio/sfx/sfx_basket_dry", 2}};
    std::vector<TVec2> papers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.goal);
        auto request = std::make_shared<KRequest>(0, 1, 0, VR50::str(), 0);
        request->itemValue = 1;
        EXPECT_EQ(sounds_->during(c.sound, [&] { EXPECT_TRUE(basket->doAction(request)); }), 1);
        EXPECT_EQ(newHolders(), c.goal < goals.size() ? 1u : 0u);
        if (c.goal < goals.size()) {
            papers.push_back(hud->findGoal(goals[c.goal])->paper->getWorldPosition());
        }
        Tick(100);
    }
    Tick(1500);
    ASSERT_EQ(holders.size(), 2u);
    EXPECT_NE(papers[0], papers[1]);
    EXPECT_EQ(holders[0]->getPosition(), papers[0]);
    EXPECT_EQ(holders[1]->getPosition(), papers[1]);
    EXPECT_TRUE(data->getActiveGoals().empty()) << "both customers served";
    EXPECT_EQ(data->getPendingGoals().size(), 1u);
    EXPECT_EQ(data->getTotalHarvest(1), 3);
}

// The clock runs out while basils handed to the basket with time left fly to their customer's
// paper: the level waits for them, and is won when they complete the last goal, lost when it
// still wants more.
TEST_F(StageDeliveryTest, TheClockRunningOutWhilePlantsFlyToTheLastGoalWaitsForThem) {
    struct Case {
        int wanted, delivered;
        bool won;
    };
    const Case cases[] = {{1, 1, true}, {2, 2, true}, {2, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.delivered) + " of " + std::to_string(c.wanted));
        Start("<basil count=\"" + std::to_string(c.wanted) + "\" scores=\"100\" time=\"0\"/>");
        const auto basket =
            std::dynamic_pointer_cast<KPlanDispense>(stage_->getMap()->findObject(25, -1));
        ASSERT_TRUE(basket);
        for (int i = 0; i < c.delivered; ++i) {
            auto request = std::make_shared<KRequest>(0, 1, 0, VR50::str(), 0);
            request->itemValue = 1;
            EXPECT_EQ(sounds_->during("audio/sfx/sfx_basket_objective",
                                      [&] { EXPECT_TRUE(basket->doAction(request)); }),
                      1);
        }
        stage_->getGameData()->advanceClock(1.0e7f);
        ASSERT_TRUE(stage_->getGameData()->isTimeUp());
        Tick(500);
        EXPECT_FALSE(stage_->isLevelEndShown()) << "decided before the plants arrived";
        Tick(1500);
        EXPECT_TRUE(stage_->isLevelEndShown());
        EXPECT_EQ(stage_->isLevelWon(), c.won);
        stage_.reset();
    }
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
