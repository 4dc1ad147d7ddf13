// The harvest: harvest-ready pictures per pot slot, the pick-ups that empty the pot, the
// tutorial's first harvest, headphones taken off by a pick-up, and the relax tokens.
#include <algorithm>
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

// The relax tokens on the map, left to right.
std::vector<std::shared_ptr<KTokenPlant>> Tokens(Garden& garden) {
    std::vector<std::shared_ptr<KTokenPlant>> tokens;
    for (const auto& child : *garden.map->getChildren()) {
        if (auto token = std::dynamic_pointer_cast<KTokenPlant>(child.second)) {
            tokens.push_back(token);
        }
    }
    std::sort(tokens.begin(), tokens.end(),
              [](const auto& a, const auto& b) { return a->getPosition().x < b->getPosition().x; });
    return tokens;
}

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

// The last answer drops a relax token on the map, 80 pixels above the plant's stand point, where
// it falls to; set up, it shows its coin.
TEST(PlantHarvestTest, TheLastAnswerDropsTheRelaxTokensAboveTheStandPoint) {
    Garden garden;
    auto plant = Harvest(garden);
    EXPECT_EQ(plant->getShownFrame(), 5);
    EXPECT_EQ(garden.pot->beesReleased, 1);
    const auto tokens = Tokens(garden);
    ASSERT_EQ(tokens.size(), 1u);
    const TVec2 stand = plant->getStandPoint();
    EXPECT_EQ(tokens[0]->getPosition(), stand + TVec2(0, -80));
    EXPECT_EQ(tokens[0]->getStandPoint(), stand);
    EXPECT_EQ(tokens[0]->getDepth(), KPlant::kTokenDepth);
    EXPECT_NE(tokens[0]->getSprite(), nullptr) << "set up: the coin shows";
}

// A plant drops one token a time, and each drop (its completion, a bee swarm that leaves it on
// its own) drops another: all of them fall to the stand point from 80 pixels above it.
TEST(PlantHarvestTest, EachDropPlacesItsTokenAboveTheStandPoint) {
    Garden garden;
    auto plant = garden.sow({{KPlant::kWater, 600000}});
    ASSERT_EQ(plant->getTokenCount(), 1);
    const TVec2 stand = plant->getStandPoint();
    for (size_t drop = 1; drop <= 2; ++drop) {
        SCOPED_TRACE(drop);
        plant->dropTokens();
        const auto tokens = Tokens(garden);
        ASSERT_EQ(tokens.size(), drop);
        for (const auto& token : tokens) {
            EXPECT_EQ(token->getPosition(), stand + TVec2(0.0f, -80.0f));
            EXPECT_EQ(token->getStandPoint(), stand);
            EXPECT_NE(token->getSprite(), nullptr);
        }
    }
}

// A plant that has left the map (lost to the wind or its hearts, or removed) earns nothing: a
// swarm that leaves it later drops no token on the map.
TEST(PlantHarvestTest, APlantThatLeftTheMapDropsNoToken) {
    Garden garden;
    auto plant = garden.sow({{KPlant::kWater, 600000}});
    plant->removeFromMap();
    plant->dropTokens();
    EXPECT_TRUE(Tokens(garden).empty());
}

}  // namespace
}  // namespace plant_test
