// Item stations on simulated time: taking, bringing back no sooner than 100 ms of the station's
// own time, refilling after the restore time, stations that are put out only by the gardener,
// the request pulse, and the map's registry queries, group offers and requested items.
#include "MapObjectTestSupport.h"
#include "game/garden/KMapObjectGrab.h"
#include "game/garden/KPot.h"
#include "game/level/KCarryingItem.h"
#include "game/level/KRequest.h"
#include "game/sprite/KGameSprite.h"

namespace garden_test {
namespace {

// Runs the stage until every object's request check has run once more: the check sees the
// elapsed time before the tick it runs in.
void CheckNow(const Level& level) {
    level.stage->update(601);
    level.stage->update(1);
}

std::shared_ptr<KMapObjectGrab> Station(const Level& level, const char* name, TVec2 at) {
    return std::dynamic_pointer_cast<KMapObjectGrab>(
        level.factory()->createObject(name, at, "", 0, 0));
}

TEST_F(MapObjectTest, AReturnedItemCountsFromOneHundredMillisecondsAfterTheTake) {
    Level level;
    const auto water = Station(level, "water", TVec2(300, 300));
    ASSERT_TRUE(water);
    water->update(250);  // the take happens at some time of the station's own clock

    const std::shared_ptr<KCarryingItem> item = water->takeItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->getType(), 5);
    EXPECT_EQ(item->getSubtype(), -1);
    EXPECT_EQ(item->getUses(), -1);
    EXPECT_FALSE(item->isFresh());
    // Its own request is listed while the item is out; the highlight picture is displayed.
    EXPECT_TRUE(water->isItemOut());
    ASSERT_EQ(water->getRequests(true).size(), 1u);
    EXPECT_EQ(water->getRequests(true).front()->type, 5);
    EXPECT_EQ(water->getCurrentSprite(), water->getHighlightSprite());
    EXPECT_EQ(water->getHighlightSprite()->getParent(), water);
    EXPECT_FALSE(water->takeItem());

    const auto request = std::make_shared<KRequest>(5, -1, 0, "", 0);
    const struct {
        int tick;
        bool accepted;
    } steps[] = {{50, false}, {49, false}, {1, true}, {1, false}};
    int since = 0;
    for (const auto& s : steps) {
        water->update(s.tick);
        since += s.tick;
        SCOPED_TRACE(since);
        EXPECT_EQ(water->doAction(request), s.accepted);
    }
    EXPECT_FALSE(water->isItemOut());
    EXPECT_TRUE(water->getRequests(true).empty());
    // The choice is back on the normal picture; the display changes at the next switch.
    EXPECT_EQ(water->getCurrentSprite(), water->getSprite());
    EXPECT_FALSE(water->isHighlighted());
    EXPECT_TRUE(water->takeItem());
}

TEST_F(MapObjectTest, AStationWithARestoreTimeRefillsAfterTwoSeconds) {
    SetGlobal("timeRestoreBeverage", "2");
    Level level;
    const auto jug = Station(level, "beverage", TVec2(300, 300));
    ASSERT_TRUE(jug);
    EXPECT_EQ(jug->getRestoreTime(), 2000);
    EXPECT_TRUE(jug->hasRestoreTime());
    const std::shared_ptr<KCarryingItem> item = jug->takeItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->getUses(), 1);
    EXPECT_TRUE(jug->isItemOut());
    EXPECT_TRUE(jug->isHighlighted());
    EXPECT_EQ(jug->getCurrentSprite(), jug->getHighlightSprite());
    EXPECT_EQ(jug->getHighlightSprite()->getParent(), jug);

    // While it refills: no take, no click, and offers and highlight switches change nothing.
    jug->setOffered(false);
    jug->setHighlighted(false);
    EXPECT_TRUE(jug->isItemOut());
    EXPECT_EQ(jug->getCurrentSprite(), jug->getHighlightSprite());
    EXPECT_FALSE(jug->takeItem());
    EXPECT_FALSE(jug->isSelectable());
    EXPECT_FALSE(jug->hitTest(310, 310));

    // Game ticks of 16 ms: the timer fires in the first tick past its due time.
    for (int t = 16; t <= 2000; t += 16) {
        jug->update(16);
        if (t == 1984) {
            EXPECT_TRUE(jug->isItemOut());
        }
    }
    EXPECT_TRUE(jug->isItemOut()) << "still full at exactly 2000 ms";
    jug->update(16);
    EXPECT_FALSE(jug->isItemOut());
    EXPECT_FALSE(jug->isHighlighted());
    EXPECT_EQ(jug->getCurrentSprite(), jug->getSprite());
    EXPECT_EQ(jug->getSprite()->getParent(), jug);
    EXPECT_EQ(jug->getHighlightSprite()->getParent(), nullptr);
    EXPECT_TRUE(jug->takeItem());
}

TEST_F(MapObjectTest, RestoreTimeKeysAndWhatTheyMean) {
    const struct {
        const char* value;  // nullptr: no global value
        int time;
        bool restores;
    } cases[] = {{nullptr, -1000, false}, {"", -1000, false}, {"0", 0, true}, {"5", 5000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "missing");
        if (c.value) SetGlobal("timeRestoreBirdFood", c.value);
        Level level;
        const auto bag = Station(level, "birfood", TVec2(200, 200));
        EXPECT_EQ(bag->getRestoreTime(), c.time);
        EXPECT_EQ(bag->hasRestoreTime(), c.restores);
        KGameGlobal::getInstance()->clearValues();
    }
}

TEST_F(MapObjectTest, AStationThatIsNotReturnableIsPutOutOnlyByTheGardener) {
    Level level;
    const auto ice = Station(level, "ice", TVec2(300, 300));
    ice->setReturnable(false);
    ASSERT_TRUE(ice->takeItem());
    EXPECT_FALSE(ice->isItemOut());
    EXPECT_TRUE(ice->takeItem());
    ice->setItemOut(true);
    EXPECT_FALSE(ice->takeItem());
    EXPECT_FALSE(ice->takeItem());
    ice->setItemOut(false);
    EXPECT_TRUE(ice->takeItem());
}

TEST_F(MapObjectTest, TheOverlayPulsesWhileSomethingElseAsksForTheStationsItem) {
    Level level;
    const auto water = Station(level, "water", TVec2(300, 300));
    // Something on the map that asks for items, as a plant does (pots never do).
    const auto pot = std::make_shared<AskingObject>(0);
    level.map->addChild(pot, 300);
    ASSERT_TRUE(water);
    const auto overlay = water->getOverlaySprite();
    ASSERT_TRUE(overlay);

    // Nobody asks: no pulse at the first check (hook at 700 ms).
    level.stage->update(700);
    level.stage->update(1);
    EXPECT_FALSE(water->isOverlayPulsing());

    // Checks run only more than 600 ms after the last one (hooks at 701, 1300, 1301).
    pot->addRequest(std::make_shared<KRequest>(5, -1, 10000, "", 0));
    level.stage->update(599);
    level.stage->update(1);
    EXPECT_FALSE(water->isOverlayPulsing()) << "checks are more than 600 ms apart";
    level.stage->update(1);
    EXPECT_TRUE(water->isOverlayPulsing());
    EXPECT_EQ(overlay->getParent(), water);
    EXPECT_EQ(overlay->getDepth(), 20);

    // The gardener already carries water: no pulse.
    level.stage->player->carryingType = 5;
    CheckNow(level);
    EXPECT_FALSE(water->isOverlayPulsing());
    EXPECT_EQ(overlay->getParent(), nullptr);
    level.stage->player->carryingType = -1;
    CheckNow(level);
    EXPECT_TRUE(water->isOverlayPulsing());

    // Item out: no pulse.
    ASSERT_TRUE(water->takeItem());
    CheckNow(level);
    EXPECT_FALSE(water->isOverlayPulsing());

    // A paused station neither checks nor ages.
    water->getGameState()->setState(1);
    pot->addRequest(std::make_shared<KRequest>(5, -1, 10000, "", 0));
    level.stage->update(5000);
    EXPECT_FALSE(water->isOverlayPulsing());
}

// A pot raises its request flag, so the map's searches ask it; asked with a query it answers
// nothing in every state (what it wants it tells only the gardener who arrives), so an empty pot
// alone makes no station pulse.
TEST_F(MapObjectTest, APotIsAskedButWantsNothingOfAStation) {
    Level level;
    const auto soil = Station(level, "soil", TVec2(300, 300));
    ASSERT_TRUE(soil);
    const auto pot = level.factory()->createObject("pot", TVec2(500, 300), "", 0, 0);
    ASSERT_TRUE(pot);
    EXPECT_TRUE(pot->hasRequests());
    EXPECT_TRUE(pot->getRequests(true).empty());
    EXPECT_FALSE(pot->getRequests(false).empty()) << "the gardener is told: soil";
    EXPECT_FALSE(level.map->isItemRequested(soil->getType(), soil->getSubtype()));
    CheckNow(level);
    EXPECT_FALSE(soil->isOverlayPulsing());
}

TEST_F(MapObjectTest, RegistryQueriesOffersAndRequestedItems) {
    Level level;
    const auto factory = level.factory();
    const auto pot0 = factory->createObject("pot", TVec2(100, 100), "", 0, 0);
    const auto pot3 = factory->createObject("autoWater1", TVec2(300, 100), "", 0, 0);
    const auto pot3b = factory->createObject("pot1", TVec2(500, 100), "", 0, 3);
    EXPECT_EQ(level.map->getObjects(22, -1).size(), 3u);
    const auto threes = level.map->getObjects(22, 3);
    EXPECT_EQ(threes, (std::list<std::shared_ptr<KMapObject>>{pot3, pot3b}));
    EXPECT_EQ(level.map->findObject(22, 3), pot3);
    EXPECT_FALSE(level.map->findObject(22, 9));

    // Two overlapping click rectangles: the object at the lower depth answers.
    const auto upper = factory->createObject("trash", TVec2(400, 420), "", 0, 0);
    const auto lower = factory->createObject("trash", TVec2(400, 400), "", 0, 0);
    upper->setClickRect(0, 0, 60, 60);
    lower->setClickRect(0, 0, 60, 60);
    ASSERT_LT(lower->getDepth(), upper->getDepth());
    EXPECT_EQ(level.map->findObjectAt(21, TVec2(420, 440)), lower);
    EXPECT_EQ(level.map->findObjectAt(21, TVec2(420, 470)), upper);
    EXPECT_FALSE(level.map->findObjectAt(21, TVec2(300, 300)));

    // Highlight switching by exact kind: subtype -1 reaches only stations of subtype -1.
    const auto bag = std::dynamic_pointer_cast<KMapObjectGrab>(
        factory->createObject("bagseeds1", TVec2(700, 300), "", 0, 2));
    bag->setHighlighted(true);
    level.map->unhighlightObjects(1, -1);
    EXPECT_EQ(bag->getCurrentSprite(), bag->getHighlightSprite());
    level.map->unhighlightObjects(1, 2);
    EXPECT_EQ(bag->getCurrentSprite(), bag->getSprite());

    // Offers: only returnable stations; unless forced, only those in group highlight.
    const auto phones = std::dynamic_pointer_cast<KMapObjectGrab>(
        factory->createObject("headphones", TVec2(100, 500), "", 0, 0));
    const auto plain = Station(level, "headphones", TVec2(300, 500));
    plain->setGroupHighlight(true);
    const auto fixed = Station(level, "headphones", TVec2(500, 500));
    fixed->setReturnable(false);
    level.map->setGrabHighlight(11, -1, true, false);
    EXPECT_FALSE(phones->isItemOut());
    EXPECT_TRUE(plain->isItemOut());
    EXPECT_FALSE(fixed->isItemOut());
    level.map->setGrabHighlight(11, -1, true, true);
    EXPECT_TRUE(phones->isItemOut());
    EXPECT_TRUE(phones->isHighlighted());
    EXPECT_FALSE(fixed->isItemOut());

    // Requests of an object's own kind do not count (an asking object, as a plant is).
    const auto asker = std::make_shared<AskingObject>(22);
    asker->setSubtype(0);
    level.map->addChild(asker, 300);
    asker->addRequest(std::make_shared<KRequest>(22, 0, 0, "", 0));
    EXPECT_FALSE(level.map->isItemRequested(22, 0));
    asker->addRequest(std::make_shared<KRequest>(14, -1, 0, "", 0));
    EXPECT_TRUE(level.map->isItemRequested(14, -1));
    EXPECT_FALSE(level.map->isItemRequested(14, 0));

    // Removing releases the cells the object blocked; two objects on the same cells hold them
    // twice.
    const auto first = Station(level, "water", TVec2(800, 600));
    const auto second = Station(level, "water", TVec2(800, 600));
    const TVec2 grid = level.map->pixelToCell(first->getPosition());
    const TRect o = first->getObstacleRect();
    const int cx = int(grid.x) + o.left, cy = int(grid.y) + o.top;
    EXPECT_TRUE(level.map->isCellBlocked(cx, cy));
    level.map->removeObject(first);
    EXPECT_TRUE(level.map->isCellBlocked(cx, cy));
    level.map->removeObject(second);
    EXPECT_FALSE(level.map->isCellBlocked(cx, cy));
    EXPECT_EQ(level.map->getObjects(5, -1).size(), 0u);
    level.map->removeObject(nullptr);
}

}  // namespace
}  // namespace garden_test
