// The upgrade catalogue read from small level-file elements, the upgrades handler's rules (which
// upgrades are active, purchases in the profile, the shop's list, the HUD's goal) and what the
// kinds do to a real map with its object factory and the game's built pictures.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/files/XmlParse.h"
#include "game/core/SceneLoader.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KMapObjectGrab.h"
#include "game/garden/KTokenPlant.h"
#include "game/hud/KHudServices.h"
#include "game/level/KGameData.h"
#include "game/results/StageTestSupport.h"
#include "game/stage/KLoadGame.h"
#include "game/upgrade/KFengShuiHandler.h"
#include "game/upgrade/KUpgrade.h"
#include "game/upgrade/KUpgradeDecoration.h"
#include "game/upgrade/KUpgradeIncrease.h"
#include "game/upgrade/KUpgradeObject.h"
#include "game/upgrade/KUpgradeStage.h"
#include "game/upgrade/KUpgradesHandler.h"

namespace {

using VR50::str;
using VR50::TVec2;

// A level stage with a real map and factory, the level data's harvests and the two handlers.
class UpgradeStage : public garden_test::FakeStage, public KUpgradeStage {
public:
    // The fake stage supplies the level and venue that the handlers ask for; Open writes both
    // fields before it adds any handler, so no handler is set up against a default level.
    int getCurrentLevel() override { return level; }
    int getCurrentVenue() override { return venue; }
    std::shared_ptr<KMap> getMap() const override { return map; }
    std::shared_ptr<KGameData> getGameData() const override { return data; }
    std::shared_ptr<KFengShuiHandler> getFengShuiHandler() const override { return zones; }

    // The map and zones stay null until Open fills them, whereas the harvest data is made with the
    // stage. Each new stage therefore begins with no harvests of its own, whatever an earlier one
    // in the same test counted.
    std::shared_ptr<KMap> map;
    std::shared_ptr<KGameData> data = std::make_shared<KGameData>();
    std::shared_ptr<KFengShuiHandler> zones;
};

// The element's upgrade, made as the level loader makes it.
std::shared_ptr<KUpgrade> Make(const std::string& xml) {
    // The document lives only for this call, so the returned upgrade must hold its own copies of
    // what it read. EXPECT does not stop the function after a parse error, which is why the root
    // is tested before it is dereferenced: text without a root element gives null.
    TiXmlDocument document;
    EXPECT_TRUE(VR50::ParseXml(document, xml, "test"));
    return document.RootElement() ? KLoadGame::createUpgrade(*document.RootElement()) : nullptr;
}

// Fixture for one level at a time. Open builds a fresh stage, Add fills its catalogue from XML,
// and Buy writes purchases to the profile. The profile is not part of the stage, so purchases
// survive a second Open; tests that reuse a name set its purchase back to 0.
class UpgradeTest : public stage_test::StageWorldTest {
protected:
    // A level of the venue with its map set up, the feng-shui handler and the upgrades handler.
    void Open(int level, int venue = 1) {
        // The order matters here: level and venue come first, then each child is added to the
        // stage before its own set-up call (setUp, attachToStage, setupEconomy) runs. The map is a
        // 35 x 35 grid of 40 x 26 pixel cells starting at the origin, which the pixel positions
        // expected further down depend on. Calling Open again drops the previous stage with its
        // catalogue.
        stage_ = std::make_shared<UpgradeStage>();
        stage_->level = level;
        stage_->venue = venue;
        stage_->map = std::make_shared<KMap>(TVec2(0, 0), TVec2(35, 35), TVec2(40, 26));
        stage_->addChild(stage_->map, 0);
        stage_->map->createLoaderMapObjects();
        stage_->map->setUp();
        stage_->zones = std::make_shared<KFengShuiHandler>();
        stage_->addChild(stage_->zones, 0);
        stage_->zones->attachToStage();
        handler_ = std::make_shared<KUpgradesHandler>();
        stage_->addChild(handler_, 0);
        handler_->setupEconomy();
    }

    std::shared_ptr<KUpgrade> Add(const std::string& xml,
                                  const std::shared_ptr<KUpgrade>& prerequisite = nullptr) {
        // The prerequisite is set before the handler receives the upgrade, so the catalogue does
        // not hold it half filled. The XML has no part in this link; the caller passes the upgrade
        // it depends on.
        const std::shared_ptr<KUpgrade> upgrade = Make(xml);
        if (upgrade) upgrade->prerequisite = prerequisite;
        handler_->addUpgrade(upgrade);
        return upgrade;
    }

    static void Buy(int venue, const char* name, int level) {
        // Uses the handler's own key maker, so the test writes exactly the entry the handler will
        // read. The value is the level of the purchase, and 0 means not bought.
        KGameGlobal::setUserInt(KUpgradesHandler::makeBoughtKey(venue, name), level);
    }

    static std::vector<std::string> Names(const KUpgradesHandler::UpgradeList& list) {
        // Keeps the order of the list, because the shop tests compare positions as well as
        // membership.
        std::vector<std::string> names;
        for (const auto& upgrade : list) names.emplace_back(upgrade->name.c_str());
        return names;
    }

    // Map children named so.
    int CountOnMap(const char* name) const {
        // Adds the comparison's true or false as 1 or 0. Counting, where findChild would return
        // one match, is what exposes a second copy left by applying an upgrade twice.
        int n = 0;
        for (const auto& child : *stage_->map->getChildren()) n += child.second->getName() == name;
        return n;
    }

    int CountInScenery(const char* name) const {
        // Decorations hang under the scenery root and built objects directly under the map, so
        // each needs its own count.
        int n = 0;
        for (const auto& child : *stage_->map->getSceneryRoot()->getChildren()) {
            n += child.second->getName() == name;
        }
        return n;
    }

    std::shared_ptr<UpgradeStage> stage_;
    std::shared_ptr<KUpgradesHandler> handler_;
};

// Reads one element of each kind and checks the defaults for whatever the element leaves out.
TEST_F(UpgradeTest, ElementsGiveKindsFieldsAndPlantGoals) {
    struct Case {
        const char* xml;
        int kind;
        bool repeatable;
        int price, tab, startOnlevel;
        const char* location;
        float plant, count;
    };
    // The rows hold the edge cases. "Decoration" with a capital still gives kind 5; repeat="2" is
    // not repeatable while repeat="1" is; an empty price reads as 0 and an empty tab as -1.
    // Without a location the name gets "_loc" added. With basil 0, lemon 3 and rose 2 the goal is
    // (4, 2): the zero is passed over and rose's count is taken, not lemon's.
    const Case cases[] = {
        {R"(<tomatoes type="object" price="30" tomato="5"/>)", 1, false, 30, -1, 0, "tomatoes_loc",
         2, 5},
        {R"(<d type="Decoration" repeat="2"/>)", 5, false, 0, -1, 0, "d_loc", -1, 1},
        {R"(<r type="increase" repeat="1" tab="" price="" location="spot"/>)", 2, true, 0, -1, 0,
         "spot", -1, 1},
        {R"(<f type="fengshui" startOnlevel="4" tab="2" basil="0" lemon="3" rose="2"/>)", 3, false,
         0, 2, 4, "f_loc", 4, 2},
        {R"(<p type="up_pot" subtype="autopot"/>)", 4, false, 0, -1, 0, "p_loc", -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        const std::shared_ptr<KUpgrade> upgrade = Make(c.xml);
        ASSERT_TRUE(upgrade);
        EXPECT_EQ(upgrade->kind, c.kind);
        EXPECT_EQ(upgrade->repeatable, c.repeatable);
        EXPECT_EQ(upgrade->price, c.price);
        EXPECT_EQ(upgrade->tab, c.tab);
        EXPECT_EQ(upgrade->startOnlevel, c.startOnlevel);
        EXPECT_EQ(KUpgrade::getLocationName(upgrade), c.location);
        // The goal travels as a vector, with the plant number in x and the count in y. An upgrade
        // without a plant gives (-1, 1), so it is the -1 that marks "no goal", not the count.
        EXPECT_EQ(KUpgradesHandler::getUpgradePlant(upgrade), TVec2(c.plant, c.count));
    }
    // A decoration's pictures: the "assets" records first, then its own "assetName".
    const auto deco = std::dynamic_pointer_cast<KUpgradeDecoration>(
        Make(R"(<deco type="decoration" assetName="arch" z="-5" location="arch_spot">
                  <assets><a z="-60">bench</a><b location="fence_west">fence2</b></assets>
                </deco>)"));
    ASSERT_TRUE(deco);
    // Two records plus the element's own picture make three. Each entry works out its location by
    // itself: "bench" has none and becomes "bench_loc", "fence2" uses its record's "fence_west",
    // and the own picture takes the element's "arch_spot".
    ASSERT_EQ(deco->assets.size(), 3u);
    EXPECT_EQ(deco->assets[0]->asset, "bench");
    EXPECT_EQ(deco->assets[0]->z, -60);
    EXPECT_EQ(KUpgradeDecoration::getAssetLocationName(*deco->assets[0]), "bench_loc");
    EXPECT_EQ(KUpgradeDecoration::getAssetLocationName(*deco->assets[1]), "fence_west");
    EXPECT_EQ(deco->assets[2]->asset, "arch");
    EXPECT_EQ(deco->assets[2]->z, -5);
    EXPECT_EQ(KUpgradeDecoration::getAssetLocationName(*deco->assets[2]), "arch_spot");
    const auto object = std::dynamic_pointer_cast<KUpgradeObject>(Make(R"(<o type="object"/>)"));
    ASSERT_TRUE(object);
    EXPECT_EQ(KUpgradesHandler::getUpgradeImageName(object), "o") << "no id: the name";
    // The id wins over the name once it is set; it is changed on the same object to show that the
    // image name is worked out at the call.
    object->id = "birdhouse";
    EXPECT_EQ(KUpgradesHandler::getUpgradeImageName(object), "birdhouse");
}

// The rule under test is 0 < bought level < current level, read from the key of the current
// level's venue.
TEST_F(UpgradeTest, AnUpgradeIsActiveFromTheLevelAfterItsPurchaseInItsVenueOnly) {
    struct Case {
        int boughtVenue, boughtLevel, level;
        bool active;
    };
    // Traced for a purchase at level 4 in venue 1: level 4 fails because 4 < 4 is false, and level
    // 5 passes. Level 11 belongs to venue 2, whose key was not written, so it reads as not bought
    // although 4 < 11.
    const Case cases[] = {
        {1, 4, 4, false},  // the purchase's own level: only the shop's apply shows it
        {1, 4, 5, true},   {1, 4, 10, true},
        {1, 4, 11, false},  // the next venue reads its own key
        {2, 14, 15, true}, {2, 14, 14, false},
        {1, 0, 1, false},  // 0 is "not bought", also at level 1
        {1, 0, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.boughtVenue << "/" << c.boughtLevel << " at " << c.level);
        Buy(c.boughtVenue, "radio", c.boughtLevel);
        Open(c.level, KStage::getVenueOfLevel(c.level));
        EXPECT_EQ(handler_->isUpgradeActive("radio"), c.active);
        // Clears the entry again, since the profile outlives the stage and the next case must
        // start without this purchase.
        Buy(c.boughtVenue, "radio", 0);
    }
}

TEST_F(UpgradeTest, TheBeverageIsFreeFromLevelSevenAndBoughtBeforeThat) {
    struct Case {
        int boughtLevel, level;
        bool active;
    };
    // At level 7 and 9 a bought level of 0 is enough. Below 7 the ordinary rule holds: bought at 3
    // or 5 it is active at 6, bought at 6 it is not. The check on "beverage2", which is not bought
    // here, shows that the free rule does not match by prefix.
    const Case cases[] = {
        {0, 7, true}, {0, 9, true}, {0, 6, false}, {3, 6, true}, {5, 6, true}, {6, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.boughtLevel << " at " << c.level);
        Buy(1, "beverage", c.boughtLevel);
        Open(c.level);
        EXPECT_EQ(handler_->isUpgradeActive("beverage"), c.active);
        EXPECT_EQ(handler_->isUpgradeActive("beverage2"), false) << "only the exact name";
    }
}

// A commit does two things: it writes this level for the pending names, and it clears records of
// this same level for names that are not pending. The second part lets a replayed level forget
// what an earlier attempt bought.
TEST_F(UpgradeTest, CommittingTwiceRecordsEachPurchaseOnceAtThisLevel) {
    Buy(1, "earlier", 2);
    Buy(1, "dropped", 4);  // an earlier attempt of level 4 bought it; this one does not
    Open(4);
    for (const char* name : {"kept", "earlier", "dropped", "twice"}) {
        Add(std::string("<") + name + " type=\"increase\"/>");
    }
    handler_->addPendingPurchase("kept");
    handler_->addPendingPurchase("twice");
    handler_->addPendingPurchase("twice");  // a repeatable bought again
    // The repeat must change nothing. If the first commit emptied the pending list, the second
    // would find "kept" recorded at level 4 but not pending, and would clear it just as it clears
    // "dropped".
    handler_->commitPendingPurchases();
    handler_->commitPendingPurchases();
    EXPECT_EQ(handler_->getBoughtLevel("kept"), 4);
    EXPECT_EQ(handler_->getBoughtLevel("twice"), 4);
    EXPECT_EQ(handler_->getBoughtLevel("earlier"), 2) << "an earlier level's purchase stays";
    EXPECT_EQ(handler_->getBoughtLevel("dropped"), 0);
    EXPECT_FALSE(handler_->isUpgradeActive("kept")) << "from level 5 on";

    // The developer's key: everything bought one level before, so active now.
    handler_->recordAllBought();
    // "kept" stood at level 4 and was inactive a moment ago, so this passes only if the existing
    // records are overwritten with a level below 4, not just the empty ones filled in.
    for (const auto& entry : handler_->getCatalogue()) {
        EXPECT_TRUE(handler_->isUpgradeActive(entry.first)) << entry.first.c_str();
    }
}

// Covers the two fixed places in the shop's list and the filters that decide what is listed at
// all.
TEST_F(UpgradeTest, TheShopListsGrassStoneSecondAndASpeedUpgradeSixth) {
    Open(3);
    for (const char* name : {"a", "b", "c"}) Add(std::string("<") + name + " type=\"object\"/>");
    Add(R"(<grass_stone type="decoration" startOnlevel="9"/>)");
    // Arguments 5 and 1 give the same list, with the three object upgrades in it. By name
    // grass_stone would come last, and its start level of 9 would keep it out at level 3; it is
    // put in as the second entry regardless.
    EXPECT_EQ(Names(handler_->getShopUpgrades(5)),
              (std::vector<std::string>{"a", "grass_stone", "b", "c"}));
    EXPECT_EQ(Names(handler_->getShopUpgrades(1)),
              (std::vector<std::string>{"a", "grass_stone", "b", "c"}))
        << "whatever its own kind and level";
    EXPECT_TRUE(Names(handler_->getShopUpgrades(0)).empty())
        << "without a second qualifying upgrade it is not listed";

    // A new stage gives an empty catalogue, so a, b, c and grass_stone do not shift the places
    // counted below.
    Open(3);
    for (const char* name : {"u1", "u2", "u3", "u4", "u5", "u6", "u7"}) {
        Add(std::string("<") + name + " type=\"increase\"/>");
    }
    // speed2 names speed1 as its prerequisite, which is why the pointer is kept from the first
    // Add.
    const auto speed1 = Add(R"(<speed1 type="increase"/>)");
    Add(R"(<speed2 type="increase"/>)", speed1);
    Add(R"(<later type="increase" startOnlevel="4"/>)");
    Add(R"(<once type="increase"/>)");
    Add(R"(<again type="increase" repeat="1"/>)");
    Buy(1, "once", 2);
    Buy(1, "again", 2);
    // In plain name order speed1 would follow "again" directly; it is moved to the sixth place,
    // after u4. speed2 is absent while its prerequisite is not active, "later" starts at level 4,
    // and "once" was bought at level 2 and so is active at level 3.
    const std::vector<std::string> expected = {"again",  "u1", "u2", "u3", "u4",
                                               "speed1", "u5", "u6", "u7"};
    EXPECT_EQ(Names(handler_->getShopUpgrades(2)), expected)
        << "an active repeatable stays; an active one-off and a later one go";
    // Bought at level 2, speed1 is active at level 3 without opening the stage again: the list
    // reads the profile at each call.
    Buy(1, "speed1", 2);
    EXPECT_EQ(Names(handler_->getShopUpgrades(2)),
              (std::vector<std::string>{"again", "u1", "u2", "u3", "u4", "u5", "u6", "u7"}))
        << "once speed1 is active, neither speed upgrade is listed";
    for (const char* name : {"speed1", "once", "again"}) Buy(1, name, 0);
}

// What remains of a goal is the required count less the harvests of the profile and of this level,
// and not less than 0.
TEST_F(UpgradeTest, TheHudGoalIsTheNearestUpgradeOfThePlantKind) {
    Open(3);
    // The number in the key is the plant number, and 2 is the tomato. With one from the profile
    // and one from the level, two count: "far" has 5 - 2 = 3 to go, "near" 4 - 2 = 2, "later" 3 -
    // 2 = 1 and "done" 0.
    KGameGlobal::setUserInt("harvest_plant2", 1);  // one tomato from earlier levels
    stage_->data->addLevelHarvest(2, 1);           // and one in this level
    Add(R"(<far type="object" tomato="5"/>)");
    Add(R"(<near type="object" tomato="4"/>)");
    Add(R"(<later type="object" tomato="3" startOnlevel="4"/>)");
    Add(R"(<done type="object" tomato="2"/>)");
    Add(R"(<plain type="object"/>)");
    Add(R"(<grapes type="object" greengrape="4"/>)");
    EXPECT_EQ(handler_->getRemainingHarvest(handler_->findUpgrade("far")), 3);
    EXPECT_EQ(handler_->getRemainingHarvest(handler_->findUpgrade("done")), 0);
    EXPECT_EQ(handler_->getRemainingHarvest(handler_->findUpgrade("plain")), 0);
    EXPECT_EQ(handler_->getRemainingHarvest(nullptr), 0);
    // Asserted before the name is read, because the next line dereferences the result. "later"
    // would be nearest with 1 to go but starts at level 4, and "done" has nothing left to ask for.
    ASSERT_TRUE(handler_->findUpgradeGoal(2));
    EXPECT_EQ(handler_->findUpgradeGoal(2)->name, "near") << "2 to go beats 3; 'later' waits";
    EXPECT_EQ(handler_->findUpgradeGoal(0)->name, "grapes");
    EXPECT_FALSE(handler_->findUpgradeGoal(-1)) << "no plant goal is never a goal";
    EXPECT_FALSE(handler_->findUpgradeGoal(5));

    Add(R"(<alpha type="object" tomato="4"/>)");
    EXPECT_EQ(handler_->findUpgradeGoal(2)->name, "alpha") << "equal: the first in name order";

    // The paper's view of the goal follows the harvests.
    const std::shared_ptr<KHudUpgrade> paper = handler_->makeHudGoal(handler_->findUpgrade("far"));
    // The paper is made once and then asked again after more harvests: 2 + 3 = 5 meets the goal of
    // 5, so the remaining count must be read from the live data and not stored when the paper is
    // made.
    EXPECT_EQ(paper->getPlantKind(), 2);
    EXPECT_EQ(paper->getRequiredHarvest(), 5);
    EXPECT_EQ(paper->getRemainingHarvest(), 3);
    stage_->data->addLevelHarvest(2, 3);
    EXPECT_EQ(paper->getRemainingHarvest(), 0);
    EXPECT_EQ(paper->getImageName(), "far");

    // Newly unlocked: offered from this level, or its goal met at the level before.
    EXPECT_TRUE(handler_->isNewlyUnlocked("grapes") == false) << "4 grapes still to harvest";
    Add(R"(<fresh type="object" startOnlevel="3"/>)");
    EXPECT_TRUE(handler_->isNewlyUnlocked("fresh"));
    // "plain" has no start level, so the unblocked record alone makes it new. It holds level 2,
    // the one before the current level 3.
    KGameGlobal::setUserInt(KUpgradesHandler::makeUnblockedKey(1, "plain"), 2);
    EXPECT_TRUE(handler_->isNewlyUnlocked("plain"));
    EXPECT_FALSE(handler_->isNewlyUnlocked("nothing"));
    // Looking up a missing name must not leave an empty entry in the catalogue, where loops over
    // it would then meet a null upgrade.
    EXPECT_FALSE(handler_->findUpgrade("nothing")) << "asking adds nothing";
}

// Every kind twice applied leaves one effect; reverted, none; applied again, one.
TEST_F(UpgradeTest, ApplyAndRevertLeaveExactlyOneEffect) {
    // applyOff builds the finished effect, while applyOn is the shop's preview; for the feng-shui
    // kind applyOn is what switches the zones on here.
    Open(3);
    stage_->zones->addZone(VR50::TRect(2, 3, 4, 5));
    const auto deco = Add(R"(<arch type="decoration" assetName="rosearch" z="-35"/>)");
    const auto object = Add(R"(<table type="object" id="dec_table" location="dec_table"/>)");
    const auto birds = Add(R"(<birds type="object" id="birdhouse"/>)");
    const auto zones = Add(R"(<zen type="fengshui"/>)");
    // The map may hold objects of its own after Open, so the result is compared with this count
    // and not with zero.
    const auto before = stage_->map->getAllObjects().size();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The second pass applies over an effect that already stands, and must replace it or leave
        // it, not add to it. The outer loop then repeats it all after a revert, to show that a
        // reverted upgrade can be built again.
        for (int i = 0; i < 2; ++i) {
            handler_->applyOff(deco);
            handler_->applyOff(object);
            handler_->applyOff(birds);
            handler_->applyOn(zones);
        }
        EXPECT_EQ(CountInScenery("rosearch_loc"), 1);
        EXPECT_EQ(CountOnMap("dec_table"), 1);
        // The birdhouse has no location in its element and appears on the map under its id with
        // "_1" added, not as "birds_loc".
        EXPECT_EQ(CountOnMap("birdhouse_1"), 1);
        EXPECT_TRUE(stage_->zones->isZoneOn(0));
        ASSERT_TRUE(stage_->zones->getOverlay());
        EXPECT_EQ(stage_->zones->getOverlay()->getChildren()->size(), 1u);
        for (const auto& upgrade : {deco, object, birds, zones}) upgrade->revert();
        EXPECT_EQ(CountInScenery("rosearch_loc"), 0);
        EXPECT_EQ(CountOnMap("dec_table"), 0);
        EXPECT_EQ(CountOnMap("birdhouse_1"), 0);
        EXPECT_FALSE(stage_->zones->isZoneOn(0));
        // The overlay itself goes with the last zone; it is not kept as an empty layer.
        EXPECT_FALSE(stage_->zones->getOverlay());
        EXPECT_EQ(stage_->map->getAllObjects().size(), before);
    }
    // A preview shows the object at half strength.
    handler_->applyOn(object);
    const auto table =
        std::dynamic_pointer_cast<KMapObject>(stage_->map->findChild("dec_table", -1));
    ASSERT_TRUE(table);
    EXPECT_FLOAT_EQ(table->getSprite()->getAlpha(), 0.5f);
    // Reverting an object that was never built removes nothing.
    const auto ghost = Add(R"(<ghost type="object" id="nothing_known"/>)");
    // Nothing gets built for this id. The table still standing afterwards shows that the revert
    // does not fall back on removing another upgrade's object.
    handler_->applyOff(ghost);
    ghost->revert();
    EXPECT_TRUE(stage_->map->findChild("dec_table", -1));
}

TEST_F(UpgradeTest, ActiveUpgradesApplyAtLevelStartAndIncreasesSetTheirVariable) {
    // Both are bought at level 2 and so are active at level 3. preview_only is not bought, so
    // applyActiveUpgrades passes it over.
    Buy(1, "water_fast", 2);
    Buy(1, "beverage2", 2);
    Open(3);
    // The station has to exist before the upgrades are applied, because beverage2 changes the
    // station as well as its variable.
    stage_->map->getLoaderMapObjects()->createObject("beverage", TVec2(300, 300), "", 0, 0);
    const auto station = stage_->map->getLoaderMapObjects()->getBeverage();
    ASSERT_TRUE(station);
    Add(R"(<water_fast type="increase" nameVar="timeTakesRequestWater" increase="1"/>)");
    Add(R"(<beverage2 type="increase" nameVar="heartsBeverage" increase="2" location="beverage2"/>)");
    Add(R"(<preview_only type="increase" nameVar="untouched" increase="7"/>)");
    handler_->applyOn(handler_->findUpgrade("preview_only"));
    // The default of -1 tells a variable that was not set from one that was set to some value.
    EXPECT_EQ(KGameGlobal::getInt("untouched", -1), -1)
        << "a plain increase does nothing in preview";
    handler_->applyActiveUpgrades();
    EXPECT_EQ(KGameGlobal::getInt("timeTakesRequestWater", -1), 1);
    EXPECT_EQ(KGameGlobal::getInt("heartsBeverage", -1), 2);
    // The qualified call names KEntityDisplay's own getName, whatever a derived class declares
    // under that name. The suffix goes from _1 to _2 with the upgrade and back with its revert.
    EXPECT_EQ(std::string(station->KEntityDisplay::getName().c_str()), "v1beverage_2");
    handler_->findUpgrade("beverage2")->revert();
    EXPECT_EQ(std::string(station->KEntityDisplay::getName().c_str()), "v1beverage_1");
    EXPECT_EQ(KGameGlobal::getInt("heartsBeverage", -1), 2) << "the variable is not reset";
}

TEST_F(UpgradeTest, TheZoneImageSitsInTheMiddleOfItsCells) {
    Open(3);
    // The number in the key is the zone's index in the order of addZone, counted from 0, so this
    // switches on the second zone added.
    KGameGlobal::setUserInt("zone1", 1);
    stage_->zones->addZone(VR50::TRect(2, 3, 4, 5));
    stage_->zones->addZone(VR50::TRect(0, 0, 0, 0));
    EXPECT_FALSE(stage_->zones->isZoneOn(0));
    EXPECT_TRUE(stage_->zones->isZoneOn(1)) << "the profile's zone1";
    const auto image = stage_->zones->createZoneSprite(0);
    ASSERT_TRUE(image);
    // Both edges of a zone belong to it, so its middle is half of left + right + 1, in cells.
    // Across: (2 + 4 + 1) / 2 x 40 = 140; down: (3 + 5 + 1) / 2 x 26 = 117. The single cell at 0,
    // 0 gives (20, 13) in the same way.
    EXPECT_EQ(image->getPosition(), TVec2(140, 117));
    EXPECT_EQ(stage_->zones->createZoneSprite(1)->getPosition(), TVec2(20, 13));
    // An index past the last zone returns null.
    EXPECT_FALSE(stage_->zones->createZoneSprite(2));

    stage_->zones->showZones(true);
    ASSERT_TRUE(stage_->zones->getOverlay());
    EXPECT_EQ(stage_->zones->getOverlay()->getChildren()->size(), 1u) << "only the zone that is on";
    // Switching zones does not touch an overlay already on show. showZones rebuilds it from the
    // current states, so code that changes a zone has to call it again.
    stage_->zones->setAllZonesActive(true);
    EXPECT_EQ(stage_->zones->getOverlay()->getChildren()->size(), 1u) << "until shown again";
    stage_->zones->showZones(true);
    EXPECT_EQ(stage_->zones->getOverlay()->getChildren()->size(), 2u);
    stage_->zones->showZonesForEditing();
    EXPECT_EQ(stage_->zones->getChildren()->size(), 2u);
    stage_->zones->showZones(false);
    EXPECT_FALSE(stage_->zones->getOverlay());
}

// Three objects inside the zone drop their first tokens 20, 25 and 30 s after the start, then one
// each every 20 s; one sticking a cell out of the zone drops none.
TEST_F(UpgradeTest, ZoneObjectsDropTokensStaggeredThenEveryInterval) {
    Open(3);
    // The interval is given in seconds as text, while update counts milliseconds: "20" becomes
    // 20000 below.
    KGameGlobal::getInstance()->setValue("createtokenFengshuiTime", "20");
    const auto factory = stage_->map->getLoaderMapObjects();
    // Objects made at pixel positions; their obstacle rectangles sit on their own cells.
    std::vector<std::shared_ptr<KMapObject>> inside;
    for (int i = 0; i < 3; ++i) {
        inside.push_back(
            factory->createObject("water", TVec2(float(200 + i * 120), 260), "", 0, 0));
        ASSERT_TRUE(inside.back());
    }
    const auto outside = factory->createObject("perfume", TVec2(200, 520), "", 0, 0);
    ASSERT_TRUE(outside);
    // The zone: every inside object's rectangle, and the outside one's but its bottom row.
    VR50::TRect zone(100, 100, 0, 0);
    for (const auto& object : inside) {
        // An obstacle rectangle is relative to the object's cell, so the cell is added to place it
        // on the map.
        const TVec2 cell = stage_->map->pixelToCell(object->getPosition());
        const VR50::TRect r = object->getObstacleRect();
        zone.left = std::min(zone.left, r.left + int(cell.x));
        zone.top = std::min(zone.top, r.top + int(cell.y));
        zone.right = std::max(zone.right, r.right + int(cell.x));
        zone.bottom = std::max(zone.bottom, r.bottom + int(cell.y));
    }
    const TVec2 outCell = stage_->map->pixelToCell(outside->getPosition());
    const VR50::TRect outRect = outside->getObstacleRect();
    // Assigned, not taken as a maximum: the outside object stands at y 520, well below the others
    // at 260, so this moves the bottom edge down to one row short of its rectangle.
    zone.bottom = outRect.bottom + int(outCell.y) - 1;
    // Makes sure the outside object does not stick out on the left as well, so that the missing
    // bottom row is what the test is about.
    ASSERT_LE(zone.left, outRect.left + int(outCell.x));
    stage_->zones->addZone(zone);
    stage_->zones->setAllZonesActive(true);

    auto tokens = [&] {
        std::vector<std::shared_ptr<KTokenPlant>> found;
        for (const auto& child : *stage_->map->getChildren()) {
            if (auto token = std::dynamic_pointer_cast<KTokenPlant>(child.second)) {
                found.push_back(token);
            }
        }
        return found;
    };
    // Started twice: the first schedule is cancelled, the effects replaced.
    stage_->zones->startTokens();
    // Eight seconds of the first schedule pass before the restart. Were it not cancelled, its
    // first token would fall 12 seconds into the loop below, well before the expected 20.
    stage_->zones->update(8000);
    stage_->zones->startTokens();
    ASSERT_TRUE(stage_->zones->getEffects());
    EXPECT_EQ(stage_->zones->getEffects()->getChildren()->size(), 3u) << "one effect per object";

    std::vector<int> drops;
    size_t seen = 0;
    // Steps of 16 ms up to 71 seconds leave room for the last expected drop at 70 seconds plus its
    // tick delay.
    for (int t = 16; t <= 71000; t += 16) {
        stage_->zones->update(16);
        const auto now = tokens();
        // New tokens are noticed by the growth of the list, and each gets the time of this tick,
        // even if several appear together.
        for (; seen < now.size(); ++seen) drops.push_back(t);
    }
    // Object i drops first at 20 + 5 x i seconds and then every 20: the second one at 25, 45 and
    // 65. The list merges the three rows in order of time.
    const std::vector<int> expected = {20000, 25000, 30000, 40000, 45000,
                                       50000, 60000, 65000, 70000};
    // Stops the test on a wrong count, since the loop reads both lists with the same index.
    ASSERT_EQ(drops.size(), expected.size());
    // A timer fires on the first 16 ms tick at or past its time, and a repeat counts from there:
    // each firing may add up to one tick.
    for (size_t i = 0; i < drops.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(drops[i], expected[i]);
        // i / 3 + 1 is the number of the firing for that object. Drop 7 is the second object's
        // third, so it may come from 65000 up to 65048 ms.
        EXPECT_LE(drops[i], expected[i] + 16 * int(i / 3 + 1));
    }
    // Each falls from 80 pixels above its object's stand point onto it.
    EXPECT_EQ(tokens()[0]->getPosition().y, inside[0]->getStandPoint().y - 80.0f);
}

TEST_F(UpgradeTest, ALevelWithoutZonesShowsAnEmptyOverlayAndSchedulesNothing) {
    Open(3);
    // With an interval of one second, the five seconds below would be enough for tokens to fall if
    // anything had been scheduled.
    KGameGlobal::getInstance()->setValue("createtokenFengshuiTime", "1");
    stage_->zones->showZones(true);
    ASSERT_TRUE(stage_->zones->getOverlay());
    EXPECT_TRUE(stage_->zones->getOverlay()->getChildren()->empty());
    stage_->zones->startTokens();
    stage_->zones->update(5000);
    EXPECT_TRUE(stage_->zones->getEffects()->getChildren()->empty());
    for (const auto& child : *stage_->map->getChildren()) {
        EXPECT_FALSE(std::dynamic_pointer_cast<KTokenPlant>(child.second));
    }
}

// Venue 2's decoration upgrades take the place of the plain tyre planter and railing on the
// baked scenery, at their placements, and give them back when reverted.
// VR50_SCREENSHOT_DIR=<folder> keeps the upgraded terrace.
TEST_F(UpgradeTest, TheSeasidesTyreAndRailingGiveWayToTheirUpgradedLooks) {
    // Loaded before Open, so that the placements are there when the map sets itself up.
    SceneLoader::getInstance()->load("drawspecification.xml", true);
    Open(11, 2);
    const auto tyre = Add(R"(<tirepalm type="decoration" assetName="tirepalm" z="-60"/>)");
    const auto railing = Add(R"(<fencelights type="decoration" assetName="fencelights" z="-70"/>)");
    // Without the plain pieces in place at the start, the zero counts after the upgrades would
    // prove nothing.
    ASSERT_EQ(CountInScenery("backtire"), 1);
    ASSERT_EQ(CountInScenery("Afence"), 1);
    handler_->applyOff(tyre);
    handler_->applyOff(railing);
    EXPECT_EQ(CountInScenery("backtire"), 0);
    EXPECT_EQ(CountInScenery("Afence"), 0);
    const struct {
        const char* name;
        TVec2 position;  // from the screen's centre
    } upgraded[] = {{"tirepalm_loc", TVec2(-382, -174)}, {"fencelights_loc", TVec2(0, -204)}};
    for (const auto& u : upgraded) {
        SCOPED_TRACE(u.name);
        const auto sprite = std::dynamic_pointer_cast<KGameSprite>(
            stage_->map->getSceneryRoot()->findChild(u.name, -1));
        ASSERT_TRUE(sprite);
        EXPECT_EQ(sprite->getPosition(), u.position);
        EXPECT_TRUE(sprite->getSprite()->GetTexture());
    }
    // The pictures are waited for before the scenery is rebuilt, so that the frame read below
    // shows them and not gaps.
    garden_test::WaitForPictures(stage_->map->getSceneryRoot());
    stage_->map->rebuildScenery();
    const d3d9test::Pixels drawn = DrawFrame(stage_->map, 0xFF000000u);
    // Writing the picture is optional and has no part in the result; without the variable nothing
    // is written.
    if (const char* folder = std::getenv("VR50_SCREENSHOT_DIR")) {
        d3d9test::WritePng(std::string(folder) + "/venue2_upgrades.png", drawn);
    }
    // The palm's fronds stand over the railing where the plain tyre left the sea in view, and
    // a gold lantern hangs where the bunting had a coral pennant.
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(140, 120), 0xFF8CC259u), 60)
        << std::hex << drawn.At(140, 120);
    // The colours are compared by distance with a tolerance of 60, so small differences in shading
    // pass; a failure prints the drawn pixel in hex.
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(80, 166), 0xFFFFD45Cu), 60)
        << std::hex << drawn.At(80, 166);
    for (const auto& upgrade : {tyre, railing}) upgrade->revert();
    // The revert has to bring back exactly one of each plain piece, as well as take the upgraded
    // one away.
    EXPECT_EQ(CountInScenery("backtire"), 1);
    EXPECT_EQ(CountInScenery("Afence"), 1);
    EXPECT_EQ(CountInScenery("tirepalm_loc"), 0);
    EXPECT_EQ(CountInScenery("fencelights_loc"), 0);
}

// Venue 3's string lights hang on the baked rooftop at their placement and go when reverted.
TEST_F(UpgradeTest, TheRooftopsStringLightsHangOverTheTerrace) {
    SceneLoader::getInstance()->load("drawspecification.xml", true);
    Open(21, 3);
    const auto lights =
        Add(R"(<stringlights type="decoration" assetName="stringlights" z="-30"/>)");
    // Unlike the seaside pieces, the lights are not checked against a plain piece they replace, so
    // the revert at the end only has to bring their own count to 0.
    handler_->applyOff(lights);
    const auto sprite = std::dynamic_pointer_cast<KGameSprite>(
        stage_->map->getSceneryRoot()->findChild("stringlights_loc", -1));
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->getPosition(), TVec2(0, -108));
    // The element's z becomes the sprite's depth, while its position comes from the placement and
    // is measured from the centre of the screen.
    EXPECT_EQ(sprite->getDepth(), -30);
    EXPECT_TRUE(sprite->getSprite()->GetTexture());
    garden_test::WaitForPictures(stage_->map->getSceneryRoot());
    stage_->map->rebuildScenery();
    const d3d9test::Pixels drawn = DrawFrame(stage_->map, 0xFF000000u);
    if (const char* folder = std::getenv("VR50_SCREENSHOT_DIR")) {
        d3d9test::WritePng(std::string(folder) + "/venue3_upgrades.png", drawn);
    }
    // A warm bulb of the swag to the left of the stair hut.
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(362, 270), 0xFFFFD45Cu), 60)
        << std::hex << drawn.At(362, 270);
    lights->revert();
    EXPECT_EQ(CountInScenery("stringlights_loc"), 0);
}

}  // namespace
