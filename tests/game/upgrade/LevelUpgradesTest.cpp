// The upgrades and feng-shui zones of a real level: level 3 of the backyard started as the game
// starts it, with what the player bought at level 2 in the profile.
#include <fstream>
#include <string>

#include "game/core/KEconomyHandler.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObjectDecoration.h"
#include "game/garden/KPlantHandler.h"
#include "game/hud/KHud.h"
#include "game/level/KGameData.h"
#include "game/results/StageTestSupport.h"
#include "game/upgrade/KFengShuiHandler.h"
#include "game/upgrade/KUpgrade.h"
#include "game/upgrade/KUpgradesHandler.h"

namespace {

using VR50::str;

class LevelUpgradesTest : public stage_test::StageTest {};

TEST_F(LevelUpgradesTest, TheLevelFileFillsBothHandlersAndStartMoneyIsApplied) {
    auto stage = Start(3);
    const auto upgrades = stage->getUpgradesHandler();
    ASSERT_TRUE(upgrades);
    for (const char* name : {"autopot2", "dec_table", "fengshui", "rosearch", "grass_stone"}) {
        EXPECT_TRUE(upgrades->findUpgrade(name)) << name;
    }
    ASSERT_TRUE(stage->getFengShuiHandler());
    ASSERT_EQ(stage->getFengShuiHandler()->getZoneCount(), 1);
    EXPECT_EQ(stage->getFengShuiHandler()->getZone(0), VR50::TRect(3, 14, 7, 17));
    EXPECT_FALSE(stage->getFengShuiHandler()->isZoneOn(0)) << "nothing bought, no zone0";
    EXPECT_FALSE(stage->getMap()->getSceneryRoot()->findChild("rosearch_loc", -1));
}

// The money a new profile starts each level with: the level file's "start_money" (level 1: 150,
// level 2: 100) plus nothing earned yet; level 3 guarantees its floor.
TEST_F(LevelUpgradesTest, TheLevelsStartMoneyIsTheBalanceOfANewProfile) {
    const struct {
        int level, balance;
    } cases[] = {{1, 150}, {2, 100}, {3, KEconomyHandler::kLevelThreeMoneyFloor}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        auto stage = Start(c.level);
        EXPECT_EQ(stage->getGameData()->getEconomy()->getBalance(), c.balance);
        Drop(stage);
    }
}

TEST_F(LevelUpgradesTest, UpgradesBoughtAtTheLevelBeforeTakeEffectAtLevelStart) {
    KGameGlobal::setUserInt("upgrade1_rosearch", 2);
    KGameGlobal::setUserInt("upgrade1_fengshui", 2);
    auto stage = Start(3);
    EXPECT_TRUE(stage->getMap()->getSceneryRoot()->findChild("rosearch_loc", -1))
        << "the rose arch on the decoration layer";
    const auto zones = stage->getFengShuiHandler();
    EXPECT_TRUE(zones->isZoneOn(0));
    ASSERT_TRUE(zones->getOverlay());
    EXPECT_EQ(zones->getOverlay()->getChildren()->size(), 1u);

    // A purchase in this level's shop is recorded when the won level is saved.
    stage->getUpgradesHandler()->addPendingPurchase("dec_table");
    stage->transitionWin();
    stage->saveGameData();
    stage->saveGameData();
    EXPECT_EQ(KGameGlobal::getUserInt("upgrade1_dec_table", 0), 3);
    EXPECT_EQ(KGameGlobal::getUserInt("upgrade1_rosearch", 0), 2) << "level 2's stays";
}

// A bought upgrade acts only in levels that list it: every later level of the venue lists the
// watering can of level 2, so its effect holds on to the venue's last level.
TEST_F(LevelUpgradesTest, AnUpgradeBoughtEarlyActsInEveryLaterLevelOfTheVenue) {
    KGameGlobal::setUserInt("upgrade1_water_fast", 2);
    for (int level = 3; level <= 10; ++level) {
        SCOPED_TRACE(level);
        auto stage = Start(level);
        EXPECT_TRUE(stage->getUpgradesHandler()->findUpgrade("water_fast"));
        EXPECT_EQ(KGameGlobal::getInstance()->getValue("timeTakesRequestWater", ""), str("1"));
        Drop(stage);
    }
}

// The shop has two pages, the pots (tab 0, also where an upgrade without a tab goes) and the
// upgrades (tab 1): every upgrade of the backyard's levels names one of them, in either mode (a
// self-watering pot named a third page, which the shop only warned about).
TEST_F(LevelUpgradesTest, EveryUpgradeOfTheBackyardNamesATabTheShopHas) {
    for (const int difficulty : {0, 1}) {
        KGameGlobal::setUserInt("selected_difficulty", difficulty);
        for (int level = 1; level <= 10; ++level) {
            SCOPED_TRACE(testing::Message() << "level " << level << " difficulty " << difficulty);
            auto stage = Start(level);
            for (const auto& [name, upgrade] : stage->getUpgradesHandler()->getCatalogue()) {
                EXPECT_TRUE(upgrade->tab >= -1 && upgrade->tab <= 1)
                    << name.c_str() << " names tab " << upgrade->tab;
            }
            Drop(stage);
        }
    }
    KGameGlobal::setUserInt("selected_difficulty", 0);
}

// Play starts with one goal note per seed bag's plant that unlocks an upgrade; a delivery counts
// on it, and the note goes when the goal is met.
TEST_F(LevelUpgradesTest, PlayShowsTheUpgradeGoalOfEachSeedBagsPlant) {
    auto stage = Start(3);
    stage->startPlay();
    const auto hud = stage->getHud();
    const int tomato = stage->getPlantHandler()->findPlantDef("tomato");
    const int grape = stage->getPlantHandler()->findPlantDef("greengrape");
    const int basil = stage->getPlantHandler()->findPlantDef("basil");
    const auto tomatoNote = hud->findUpgradeGoalByPlant(tomato);
    const auto grapeNote = hud->findUpgradeGoalByPlant(grape);
    ASSERT_TRUE(tomatoNote);
    ASSERT_TRUE(grapeNote);
    EXPECT_FALSE(hud->findUpgradeGoalByPlant(basil)) << "no upgrade asks for basil";
    EXPECT_EQ(tomatoNote->upgrade->getImageName(), "rosearch");
    EXPECT_EQ(grapeNote->upgrade->getImageName(), "fengshui");
    EXPECT_EQ(tomatoNote->countText->getText(), "0/4");
    // Upgrade notes fill the places from the right, clear of the customers' notes.
    const int first = hud->indexOfUpgradeGoal(grapeNote) == 0 ? 0 : 1;
    const auto& firstNote = first == 0 ? grapeNote : tomatoNote;
    EXPECT_EQ(firstNote->paper->getName(), "goalpaper5");

    stage->addDeliveredPlant(tomato, 3, false);
    EXPECT_EQ(tomatoNote->countText->getText(), "3/4");
    EXPECT_TRUE(hud->findUpgradeGoalByPlant(tomato));
    stage->addDeliveredPlant(tomato, 1, false);
    EXPECT_FALSE(hud->findUpgradeGoalByPlant(tomato)) << "met: the note goes";
    EXPECT_FALSE(tomatoNote->paper->getParent());
    EXPECT_TRUE(hud->findUpgradeGoalByPlant(grape));
}

// A bought lantern is built again by its upgrade at every level start; the lantern the level
// before saved with the player's map must not stand beside it (or on it) as a second one.
TEST_F(LevelUpgradesTest, ABoughtLanternStandsOnceInEveryLaterLevel) {
    KGameGlobal::setUserInt("upgrade5_dec_light", 43);
    for (int level = 44; level <= 46; ++level) {
        SCOPED_TRACE(level);
        auto stage = Start(level);
        int lanterns = 0;
        for (const auto& object : stage->getMap()->getAllObjects()) {
            if (object->getType() == KMapObjectDecoration::kType &&
                object->getSubtype() == kDecLight) {
                ++lanterns;
            }
        }
        EXPECT_EQ(lanterns, 1);
        stage->transitionWin();
        stage->saveGameData();
        Drop(stage);
    }
}

// The width and height of a built picture, from its PNG header.
VR50::TVec2 PictureSize(const char* asset) {
    std::ifstream file(std::string(BLOOMRALLY_ASSETS_DIR) + "/" + asset + ".png", std::ios::binary);
    unsigned char header[24] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    const auto word = [&](int at) {
        return float((header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) |
                     header[at + 3]);
    };
    return file ? VR50::TVec2(word(16), word(20)) : VR50::TVec2();
}

// Each later venue's bought table and lantern stand on the screen above the shop's shelf and
// beside its money counter, where the player sees what she bought, and clear of every station,
// pot and seed bag of the venue's last levels.
TEST_F(LevelUpgradesTest, EachVenuesBoughtTableAndLanternStandInSightAndClear) {
    const VR50::TRect sight(0, 0, 1024, 645);
    const VR50::TRect moneyCounter(808, 580, 1004, 640);
    const auto overlap = [](const VR50::TRect& a, const VR50::TRect& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    const struct {
        const char* name;
        const char* picture;
    } bought[] = {{"dec_table", "mapitems/table2"}, {"dec_light", "mapitems/light"}};
    for (int level : {19, 20, 29, 30, 39, 40, 49, 50}) {
        SCOPED_TRACE(level);
        const int venue = (level - 1) / 10 + 1;
        for (const auto& b : bought) {
            KGameGlobal::setUserInt(str::Format("upgrade%d_%s", venue, b.name), level - 1);
        }
        auto stage = Start(level);
        const auto map = stage->getMap();
        for (const auto& b : bought) {
            SCOPED_TRACE(b.name);
            const auto upgrade = stage->getUpgradesHandler()->findUpgrade(b.name);
            if (!upgrade) continue;  // the rooftop sells no table
            const auto object = std::dynamic_pointer_cast<KMapObject>(
                map->findChild(KUpgrade::getLocationName(upgrade), -1));
            ASSERT_TRUE(object);
            // Placed by the picture's top-left corner.
            const VR50::TVec2 at = object->getPosition();
            const VR50::TVec2 size = PictureSize(b.picture);
            ASSERT_GT(size.x, 0.0f);
            const VR50::TRect rect(int(at.x), int(at.y), int(at.x + size.x), int(at.y + size.y));
            EXPECT_TRUE(rect.left >= sight.left && rect.top >= sight.top &&
                        rect.right <= sight.right && rect.bottom <= sight.bottom)
                << rect.left << " " << rect.top << " " << rect.right << " " << rect.bottom;
            EXPECT_FALSE(overlap(rect, moneyCounter));
            for (const auto& other : map->getAllObjects()) {
                if (other == object || other->getType() == KMapObjectDecoration::kType) continue;
                const VR50::TRect them = other->getScreenRect();
                if (them.right <= them.left) continue;  // nothing to click
                EXPECT_FALSE(overlap(rect, them))
                    << other->getName().c_str() << " " << them.left << " " << them.top << " "
                    << them.right << " " << them.bottom;
            }
        }
        Drop(stage);
    }
}

}  // namespace
