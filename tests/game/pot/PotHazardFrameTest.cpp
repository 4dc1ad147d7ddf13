// Pots with their hazards and equipment drawn on the GL device from the built content: top row
// a plant with caterpillars, a plant with the disease turned critical, a cracked-then-broken pot
// with its repair bubble and a fertilised pot; bottom row plants protected against wind, dogs
// and fire, and a pot with its automatic watering device. Compared with a reference image
// (VR50_UPDATE_REFERENCES=1 rewrites it; VR50_KEEP_SCREENSHOTS=<folder> keeps the frame).
#include <chrono>
#include <thread>

#include "game/garden/MapObjectTestSupport.h"
#include "game/pot/PotTestSupport.h"
#include "platform/text/TextRenderer.h"

namespace pot_test {
namespace {

using garden_test::WaitForPictures;

class PotHazardFrameTest : public garden_test::MapObjectTest {
protected:
    void SetUp() override {
        MapObjectTest::SetUp();
        VR50::TTextRenderer::Install();
    }
    void TearDown() override {
        VR50::TTextRenderer::Uninstall();
        MapObjectTest::TearDown();
    }
};

TEST_F(PotHazardFrameTest, PestsDiseaseBreakProtectionsAndDevices) {
    SceneLoader::getInstance()->load("drawspecification.xml", true);
    Garden garden;
    SetGlobal("transition_pre_broke_pot", "1");
    SetGlobal("fertilizeIncreasePer", "2");
    SetGlobal("timeTakesDisease", "0");
    // Slow hearts: the plants stay for the picture.
    SetGlobal("speedHeartsCater", "600");
    SetGlobal("speedHeartsDisease", "600");
    bool dogs = false, fire = false, wind = false;
    KPlantHandler::Hooks hooks;
    hooks.dogsActive = [&] { return dogs; };
    hooks.fireActive = [&] { return fire; };
    hooks.windActive = [&] { return wind; };
    garden.stage->plants->setHooks(std::move(hooks));
    garden.stage->plants->addPlantDef(Definition("fern", 2));
    for (int capacity = 1; capacity <= 3; ++capacity) {
        garden.map->addPotData(PotData(capacity, 500, 0, {true, true, true, true}));
    }
    auto automated = PotData(2, 500, 0, {true, true, true, true});
    automated->autoRequests = {5};
    garden.map->addPotData(automated);
    const auto at = [](int column, int row) {
        return TVec2(60.0f + 240.0f * column, 130.0f + 330.0f * row);
    };
    const auto pot = [&](int column, int row, int record) {
        auto made = std::make_shared<KPot>(at(column, row), record);
        garden.map->addChild(made, made->getSortDepth());
        made->setup();
        return made;
    };
    const auto sow = [&](const std::shared_ptr<KPot>& target) {
        garden.prepare(target);
        EXPECT_TRUE(target->doAction(Garden::Request(KPot::kRequestSeed, 3)));
        return target->getPlant();
    };

    auto caterpillars = sow(pot(0, 0, 0));
    caterpillars->addCaterpillarRequest();
    caterpillars->showNextRequest(false);
    caterpillars->startCaterpillars();
    auto disease = sow(pot(1, 0, 1));
    disease->startDisease();
    auto broken = pot(2, 0, 0);
    garden.prepare(broken);
    broken->setBreakPending();
    garden.sowAndHarvest(broken, 3);
    auto fertilised = pot(3, 0, 0);
    ASSERT_TRUE(fertilised->doAction(Garden::Request(KPot::kRequestFertilizer)));

    wind = true;
    sow(pot(0, 1, 0));
    wind = false;
    dogs = true;
    sow(pot(1, 1, 0));
    dogs = false;
    auto fireproof = pot(2, 1, 1);
    sow(fireproof);
    fire = true;
    fireproof->protect(true);
    fire = false;
    sow(pot(3, 1, 3));
    garden.run(1100);
    ASSERT_TRUE(broken->findChild("diseaseBubble", -1));
    WaitForPictures(garden.stage);
    // Animations run on the game clock, which follows the wall clock: their first frame step
    // comes 100 ms after they start, and the picture shows them running (the time the pictures
    // took to load no longer gives them that).
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ExpectFrameMatches(garden.stage, 0xFF9CC47Au, "pot_hazards");
    ClearPlacements();
}

}  // namespace
}  // namespace pot_test
