// The harvest: harvest-ready pictures per pot slot, the pick-ups that empty the pot, the
// tutorial's first harvest, headphones taken off by a pick-up, and the relax tokens.
#include <string>
#include <vector>

#include "PlantTestSupport.h"
#include "game/entity/KGameState.h"
#include "game/garden/KMapObjectGrab.h"
#include "game/garden/KTokenPlant.h"

namespace plant_test {
namespace {

// A headphone station that records the offers it is told to show.
class Station : public KMapObjectGrab {
public:
    Station() : KMapObjectGrab(11, 0, "", "") { setReturnable(true); }
    void setOffered(bool on) override { offers.push_back(on); }
    std::vector<bool> offers;
};

// A relax token that records its set-up.
class Token : public KMapObject {
public:
    Token(TVec2 position, TVec2 flyTo) : target(flyTo) { setPosition(position); }
    void setup() override { ++setups; }
    TVec2 target;
    int setups = 0;
};

struct TokenMakerScope {
    TokenMakerScope() {
        KPlant::setTokenMaker([this](TVec2 position, TVec2 target) {
            auto token = std::make_shared<Token>(position, target);
            made.push_back(token);
            return token;
        });
    }
    ~TokenMakerScope() { KPlant::setTokenMaker(nullptr); }
    TokenMakerScope(const TokenMakerScope&) = delete;
    TokenMakerScope& operator=(const TokenMakerScope&) = delete;
    std::vector<std::shared_ptr<Token>> made;
};

std::vector<std::string> Names(const std::vector<std::shared_ptr<KGameSprite>>& sprites) {
    std::vector<std::string> names;
    for (const auto& sprite : sprites) names.push_back(sprite->getName().c_str());
    return names;
}

// Sows a plant of one request and answers it: the plant is harvest-ready.
std::shared_ptr<KPlant> Harvest(Garden& garden, int kind = KPlant::kWater) {
    auto plant = garden.sow({{kind, 0}});
    garden.run(10);
    EXPECT_TRUE(plant->doAction(plant->getCurrentRequest()));
    EXPECT_EQ(plant->getState(), KPlant::stDone);
    return plant;
}

TEST(PlantHarvestTest, APotOfTwoYieldsTwoPlants) {
    Garden garden;
    garden.pot->capacity = 2;
    garden.pot->suffix = "_pot1";
    auto plant = Harvest(garden);
    EXPECT_TRUE(plant->isDone());
    EXPECT_TRUE(plant->canGiveItem());
    EXPECT_TRUE(plant->getPlantSprites().empty());
    ASSERT_EQ(Names(plant->getDoneSprites()),
              (std::vector<std::string>{"plantdone_pot1", "plantdone_pot1_2"}));
    for (const auto& sprite : plant->getDoneSprites())
        EXPECT_EQ(sprite->getParent(), plant->getSprite());
    EXPECT_EQ(garden.pot->protectionStops, 1);
    ASSERT_FALSE(garden.pot->signCalls.empty());
    EXPECT_FALSE(garden.pot->signCalls.back());
    EXPECT_FALSE(garden.onMap(plant->getHeartsHolder()));

    const std::shared_ptr<KGameSprite> second = plant->getDoneSprites()[1];
    const std::shared_ptr<KCarryingItem> first = plant->takeItem();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getType(), 0);
    EXPECT_EQ(first->getSubtype(), 0);
    EXPECT_EQ(first->getUses(), 0);
    EXPECT_EQ(first->getHarvested(), 1);
    EXPECT_NE(first->getSprite(), nullptr);
    // The last picture added goes first.
    EXPECT_EQ(Names(plant->getDoneSprites()), std::vector<std::string>{"plantdone_pot1"});
    EXPECT_EQ(second->getParent(), nullptr);
    EXPECT_EQ(plant->getState(), KPlant::stDone);
    EXPECT_TRUE(garden.pot->removals.empty());

    EXPECT_NE(plant->takeItem(), nullptr);
    EXPECT_TRUE(plant->getDoneSprites().empty());
    EXPECT_EQ(garden.pot->removals, std::vector<bool>{false});
    EXPECT_EQ(plant->getState(), KPlant::stTaken);
    EXPECT_EQ(garden.pot->plant, nullptr);

    EXPECT_EQ(plant->takeItem(), nullptr);
    EXPECT_EQ(garden.pot->removals.size(), 1u);
}

TEST(PlantHarvestTest, TheFirstHarvestLeavesTheTutorialStepOnlyLaterOnesReport) {
    Garden garden;
    ASSERT_EQ(KGameGlobal::getInstance()->getValue("done_check_out_tutorial", ""), VR50::str(""));
    auto plant = Harvest(garden);
    EXPECT_EQ(KGameGlobal::getInstance()->getValue("done_check_out_tutorial", ""), VR50::str("1"));
    EXPECT_FALSE(garden.stage->sent("done_check_out"));
    ASSERT_EQ(garden.stage->tutorialInputsRemoved.size(), 1u);
    EXPECT_EQ(garden.stage->tutorialInputsRemoved[0].first,
              std::static_pointer_cast<KEntityInput>(garden.pot));
    EXPECT_EQ(garden.stage->tutorialInputsRemoved[0].second, VR50::str("TUTORIAL_HARVEST_PLANTS"));

    for (int harvest = 2; harvest <= 3; ++harvest) {
        SCOPED_TRACE(harvest);
        (void)plant->takeItem();
        plant = Harvest(garden);
        EXPECT_EQ(garden.stage->count("done_check_out"), harvest - 1);
        EXPECT_EQ(garden.stage->tutorialInputsRemoved.size(), 1u);
    }
}

TEST(PlantHarvestTest, APickUpTakesTheHeadphonesOff) {
    Garden garden;
    auto station = std::make_shared<Station>();
    garden.map->addChild(station, 100);
    garden.map->addObject(station);
    auto plant = Harvest(garden, KPlant::kMusic);
    const std::shared_ptr<KGameSprite> headphones = plant->getHeadphonesSprite();
    ASSERT_NE(headphones, nullptr);
    ASSERT_EQ(headphones->getParent(), plant);
    ASSERT_TRUE(station->offers.empty());
    ASSERT_NE(plant->takeItem(), nullptr);
    EXPECT_EQ(headphones->getParent(), nullptr);
    EXPECT_EQ(plant->findChild("headphones", -1), nullptr);
    EXPECT_EQ(station->offers, std::vector<bool>{false});
}

TEST(PlantHarvestTest, TheLastAnswerDropsTheRelaxTokensAboveTheStandPoint) {
    Garden garden;
    TokenMakerScope tokens;
    auto plant = Harvest(garden);
    EXPECT_EQ(plant->getShownFrame(), 5);
    EXPECT_EQ(garden.pot->beesReleased, 1);
    ASSERT_EQ(tokens.made.size(), 1u);
    const TVec2 stand = plant->getStandPoint();
    EXPECT_EQ(tokens.made[0]->getPosition(), stand + TVec2(0, -80));
    EXPECT_EQ(tokens.made[0]->target, stand);
    EXPECT_EQ(tokens.made[0]->getParent(), garden.map);
    EXPECT_EQ(tokens.made[0]->getDepth(), 3000);
    EXPECT_EQ(tokens.made[0]->setups, 1);
}

TEST(PlantHarvestTest, ThreeTokensStandThirtyPixelsApart) {
    Garden garden;
    TokenMakerScope tokens;
    auto plant = garden.sow({{KPlant::kWater, 600000}});
    plant->setTokenCount(3);
    plant->dropTokens();
    const TVec2 stand = plant->getStandPoint();
    ASSERT_EQ(tokens.made.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tokens.made[size_t(i)]->getPosition(), stand + TVec2(30.0f * float(i), -80.0f));
        EXPECT_EQ(tokens.made[size_t(i)]->target, stand);
        EXPECT_EQ(tokens.made[size_t(i)]->setups, 1);
    }
}

TEST(PlantHarvestTest, TheTokensAreRelaxTokensOnTheMap) {
    Garden garden;
    auto plant = garden.sow({{KPlant::kWater, 600000}});
    plant->dropTokens();
    std::shared_ptr<KTokenPlant> token;
    for (const auto& child : *garden.map->getChildren()) {
        if (auto found = std::dynamic_pointer_cast<KTokenPlant>(child.second)) {
            EXPECT_EQ(child.first, KPlant::kTokenDepth);
            token = found;
        }
    }
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->getPosition(), plant->getStandPoint() + TVec2(0, -80));
}

}  // namespace
}  // namespace plant_test
