// The map-object factory: every item name's class, type code, subtype and variant binding, the
// one-per-factory supplies, the pot named "allowed", pots whose record does not exist, stand
// indexes from files, placement records and the venue rules of the station creators.
#include <typeinfo>

#include "MapObjectTestSupport.h"
#include "game/garden/KBagSeeds.h"
#include "game/garden/KBirdHouse.h"
#include "game/garden/KHeadPhones.h"
#include "game/garden/KMapObjectDecoration.h"
#include "game/garden/KMapObjectGrab.h"
#include "game/garden/KPlanDispense.h"
#include "game/garden/KPot.h"
#include "game/garden/KRadio.h"
#include "game/garden/KSoil.h"
#include "game/garden/KTrash.h"
#include "game/garden/sDecData.h"
#include "game/sprite/KGameSprite.h"

namespace garden_test {
namespace {

// Names the object's exact dynamic class. typeid on a reference to a polymorphic object compares
// the real class, where dynamic_cast would also accept a derived one and so could not tell a plain
// station from a more specialised object. A class outside the list comes back under its
// implementation-defined type name, which matches no row and so fails the comparison.
std::string ClassOf(const KMapObject& object) {
    const std::type_info& t = typeid(object);
    if (t == typeid(KMapObjectGrab)) return "KMapObjectGrab";
    if (t == typeid(KPot)) return "KPot";
    if (t == typeid(KBagSeeds)) return "KBagSeeds";
    if (t == typeid(KMapObjectDecoration)) return "KMapObjectDecoration";
    if (t == typeid(KSoil)) return "KSoil";
    if (t == typeid(KTrash)) return "KTrash";
    if (t == typeid(KPlanDispense)) return "KPlanDispense";
    if (t == typeid(KRadio)) return "KRadio";
    if (t == typeid(KHeadPhones)) return "KHeadPhones";
    if (t == typeid(KBirdHouse)) return "KBirdHouse";
    return t.name();
}

// How an item name treats the caller's variant.
enum Binding { kCallers, kFixed, kIgnored };

// One row of the name table: what createObject must answer for one item name. The check separates
// just kCallers from the other two bindings; for kFixed and kIgnored it compares the same subtype
// field.
struct ItemCase {
    const char* name;
    // Spelled exactly as ClassOf returns it, since the two are compared as text.
    const char* cls;
    int type;
    Binding binding;
    int subtype;  // for kFixed and kIgnored; kCallers answers the variant given
};

// The rows describe a game with no global values set: soil and headphones are the fixed stations
// here, and antiant has type 27. The subtype 0 in the kCallers rows is a filler that is not
// compared.
const ItemCase kItems[] = {
    {"soil", "KMapObjectGrab", 3, kIgnored, -1},
    {"water", "KMapObjectGrab", 5, kIgnored, -1},
    {"shovel", "KMapObjectGrab", 6, kIgnored, -1},
    {"fertilizer", "KMapObjectGrab", 17, kIgnored, -1},
    {"birfood", "KMapObjectGrab", 18, kIgnored, -1},
    {"vaporaizer", "KMapObjectGrab", 8, kIgnored, -1},
    {"scissor", "KMapObjectGrab", 9, kIgnored, -1},
    {"radio", "KRadio", 4, kIgnored, -1},
    {"birdhouse", "KBirdHouse", 20, kIgnored, -1},
    {"trash", "KTrash", 21, kIgnored, -1},
    {"plantdispense", "KPlanDispense", 25, kIgnored, -1},
    {"headphones", "KMapObjectGrab", 11, kIgnored, -1},
    {"pot", "KPot", 22, kCallers, 0},
    {"pot1", "KPot", 22, kCallers, 0},
    {"pot2", "KPot", 22, kFixed, 1},
    {"pot3", "KPot", 22, kFixed, 2},
    {"autoWater1", "KPot", 22, kFixed, 3},
    {"autoWater2", "KPot", 22, kFixed, 4},
    {"autoWater3", "KPot", 22, kFixed, 5},
    {"autoPrune1", "KPot", 22, kFixed, 6},
    {"autoPrune2", "KPot", 22, kFixed, 7},
    {"autoPrune3", "KPot", 22, kFixed, 8},
    {"autoHarvest1", "KPot", 22, kFixed, 9},
    {"autoHarvest2", "KPot", 22, kFixed, 10},
    {"autoHarvest3", "KPot", 22, kFixed, 11},
    {"autoMusic1", "KPot", 22, kFixed, 12},
    {"autoMusic2", "KPot", 22, kFixed, 13},
    {"autoMusic3", "KPot", 22, kFixed, 14},
    {"autoPerfume1", "KPot", 22, kFixed, 15},
    {"autoPerfume2", "KPot", 22, kFixed, 16},
    {"autoPerfume3", "KPot", 22, kFixed, 17},
    {"ice", "KMapObjectGrab", 15, kIgnored, -1},
    {"cloths", "KMapObjectGrab", 16, kIgnored, -1},
    {"perfume", "KMapObjectGrab", 14, kIgnored, -1},
    {"beverage", "KMapObjectGrab", 19, kIgnored, -1},
    {"bagseeds1", "KBagSeeds", 1, kCallers, 0},
    {"bagseeds2", "KBagSeeds", 1, kCallers, 0},
    {"bagseeds3", "KBagSeeds", 1, kCallers, 0},
    {"bagseeds4", "KBagSeeds", 1, kCallers, 0},
    {"bagseeds5", "KBagSeeds", 1, kCallers, 0},
    {"bagseeds6", "KBagSeeds", 1, kCallers, 0},
    {"dec_table", "KMapObjectDecoration", 23, kIgnored, 3},
    {"antiant", "KMapObjectGrab", 27, kIgnored, -1},
    {"dec_table2", "KMapObjectDecoration", 23, kFixed, 0},
    {"dec_light", "KMapObjectDecoration", 23, kIgnored, 1},
};

// Runs each row through the factory twice, with variants 4 and 9, and compares class, type code,
// subtype and name, then checks that the object hangs on the level's map.
TEST_F(MapObjectTest, EveryItemNameMakesItsClassTypeAndSubtype) {
    // Pins the table's size, so a row added or dropped by accident is noticed. It goes together
    // with the 44 listed names in the next test: 45 rows less dec_table2, which can be created but
    // is not listed.
    ASSERT_EQ(std::size(kItems), 45u);
    for (const ItemCase& c : kItems) {
        // Two callers' variants tell a bound variant from a passed-on or ignored one.
        for (int variant : {4, 9}) {
            SCOPED_TRACE(std::string(c.name) + " variant " + std::to_string(variant));
            // A fresh level, and so a fresh factory, for each request. With a shared one the
            // second beverage or antiant would be the first object again, and the second pot would
            // get the name "allowed".
            Level level;
            const std::shared_ptr<KMapObject> object =
                level.factory()->createObject(c.name, TVec2(200, 300), "", 1, variant);
            // Fatal on purpose: the checks below dereference the pointer.
            ASSERT_TRUE(object);
            EXPECT_EQ(ClassOf(*object), c.cls);
            EXPECT_EQ(object->getType(), c.type);
            // "pot" must answer 4 and then 9, while "autoWater2" answers 4 both times. With
            // variant 4 alone those two could not be told apart, and with 9 alone "autoHarvest1"
            // would have the same problem.
            EXPECT_EQ(object->getSubtype(), c.binding == kCallers ? variant : c.subtype);
            EXPECT_EQ(object->getName(), VR50::str(c.name));
            // Every creator puts its object on the map and runs its set-up.
            EXPECT_EQ(object->getInputParent(), level.map);
            EXPECT_EQ(object->getMap(), level.map);
        }
    }
}

// Names are matched exactly, including case: "Water" fails although "water" exists, and a number
// one past the last known one, such as "pot4", is not rounded down to a neighbour.
TEST_F(MapObjectTest, UnknownNamesMakeNothingAndTheNameListIsSortedWithoutDecTable2) {
    Level level;
    for (const char* name : {"Water", "pot4", "bagseeds7", "", "dec_table3"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(level.factory()->createObject(name, TVec2(100, 100), "", 0, 0));
    }
    const std::list<VR50::str> names = level.factory()->getItemNames();
    EXPECT_EQ(names.size(), 44u);
    // Sorting a copy and comparing it with the original shows that the list already arrives in
    // order, without writing out its 44 names.
    std::list<VR50::str> sorted = names;
    sorted.sort();
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(std::count(names.begin(), names.end(), VR50::str("dec_table2")), 0);
    EXPECT_EQ(names.front(), VR50::str("antiant"));
    // A refused name must leave no half-made object behind on the map.
    EXPECT_EQ(level.map->getAllObjects().size(), 0u);
}

// Each switch reacts to the value "1". The rows with "0", "2" and an empty value give the ordinary
// object, so "set to something" is not enough to turn a switch on.
TEST_F(MapObjectTest, GlobalValuesChooseDraggableObjectsAndTheSprayKind) {
    const struct {
        const char* name;
        const char* global;
        const char* value;
        const char* cls;
        int type;
    } cases[] = {
        {"soil", "dragsoil", "1", "KSoil", 3},
        {"soil", "dragsoil", "0", "KMapObjectGrab", 3},
        {"headphones", "dragheadphone", "1", "KHeadPhones", 26},
        {"headphones", "dragheadphone", "2", "KMapObjectGrab", 11},
        {"antiant", "antibug_mixed", "1", "KMapObjectGrab", 32},
        {"antiant", "antibug_mixed", "", "KMapObjectGrab", 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.global + "=" + c.value);
        // Set before the object is requested, because the factory picks the class and type while
        // creating it.
        SetGlobal(c.global, c.value);
        Level level;
        const auto object = level.factory()->createObject(c.name, TVec2(100, 100), "", 0, 0);
        ASSERT_TRUE(object);
        EXPECT_EQ(ClassOf(*object), c.cls);
        EXPECT_EQ(object->getType(), c.type);
        // The values live in a singleton that outlasts the level, so one left set would still be
        // there for the following case.
        KGameGlobal::getInstance()->clearValues();
    }
}

// Covers the two supplies the factory hands out again instead of making twice, and how removing
// the beverage opens the way for a new one.
TEST_F(MapObjectTest, BeverageAndAntiAntAreOnePerFactory) {
    Level level;
    const auto factory = level.factory();
    EXPECT_FALSE(factory->getBeverage());
    const auto first = factory->createObject("beverage", TVec2(100, 120), "", 1, 0);
    const auto second = factory->createObject("beverage", TVec2(500, 400), "", 2, 0);
    ASSERT_TRUE(first);
    // The second request returns the existing jug and its arguments have no effect: position stays
    // (100, 120) rather than (500, 400), and the stand index stays 1 rather than 2.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->getPosition(), TVec2(100, 120));
    EXPECT_EQ(first->getStandPos(), 1);
    EXPECT_EQ(factory->getBeverage(), first);
    EXPECT_EQ(level.map->findChild("beverage", 2), first);
    EXPECT_EQ(level.map->getObjects(19, -1).size(), 1u);
    // Taken off the map, the next request makes a new supply.
    factory->removeBeverage();
    // removeBeverage does two things that belong together: it empties the factory's pointer and
    // takes the jug off the map. If the pointer stayed, the next request would return a jug that
    // is no longer on the map.
    EXPECT_FALSE(factory->getBeverage());
    EXPECT_EQ(level.map->getObjects(19, -1).size(), 0u);
    const auto third = factory->createObject("beverage", TVec2(300, 300), "", 0, 0);
    ASSERT_TRUE(third);
    // The variable first still holds the old jug, so its memory cannot have been reused and
    // different pointers really mean a new object.
    EXPECT_NE(third, first);
    EXPECT_EQ(factory->getBeverage(), third);

    // The spray's kind is decided at its first request.
    SetGlobal("antibug_mixed", "1");
    // Made while the value is "1", so it gets type 32. The change to "0" comes before the second
    // request, which still returns this spray with its type and position unchanged.
    const auto spray = factory->createObject("antiant", TVec2(100, 200), "", 0, 0);
    SetGlobal("antibug_mixed", "0");
    const auto again = factory->createObject("antiant", TVec2(400, 200), "", 0, 0);
    EXPECT_EQ(spray, again);
    EXPECT_EQ(again->getType(), 32);
    EXPECT_EQ(again->getPosition(), TVec2(100, 200));
    EXPECT_EQ(factory->getAntiAnt(), spray);
    EXPECT_FALSE(factory->getAntiCaterpillar());
}

// Bird food is not shared like the beverage: each request adds another bag, and the factory
// remembers the latest one.
TEST_F(MapObjectTest, BirdFoodBagsStayOnTheMapAndTheFactoryKeepsTheLast) {
    Level level;
    const auto factory = level.factory();
    factory->removeBirdFood();  // nothing made yet: nothing happens
    const auto first = factory->createObject("birfood", TVec2(100, 100), "", 3, 0);
    const auto second = factory->createObject("birfood", TVec2(300, 100), "", 3, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(level.map->getObjects(18, -1).size(), 2u);
    EXPECT_EQ(factory->getBirdFood(), second);
    // The bag always uses stand point 0, whatever the caller asks for.
    EXPECT_EQ(second->getStandPos(), 0);
    factory->removeBirdFood();
    // Of the two bags one is gone from the map, but unlike removeBeverage the call leaves the
    // factory's pointer set. A filled getBirdFood therefore does not tell whether a bag has been
    // removed.
    EXPECT_EQ(level.map->getObjects(18, -1).size(), 1u);
    EXPECT_EQ(factory->getBirdFood(), second);
}

// Three pots ask for the same record "pot_a". The first takes its name and position, the second
// becomes "allowed" and stays where the caller put it, and the third gets the name "pot_a" again.
// The rule thus hits the second pot alone, not each one after the first.
TEST_F(MapObjectTest, TheSecondPotIsNamedAllowedAndTakesNoPlacement) {
    // Loaded before any pot is made, because the record is applied during creation.
    LoadPlacements(
        "<placement id=\"pot_a\"><position_x>700</position_x><position_y>500</position_y>"
        "</placement>");
    Level level;
    const auto factory = level.factory();
    const auto first = factory->createObject("pot1", TVec2(100, 100), "pot_a", 0, 0);
    // The garden editor's own pots count too.
    const auto second = factory->createPot(TVec2(200, 100), "pot_a", 0, 1);
    const auto third = factory->createObject("pot2", TVec2(300, 100), "pot_a", 0, 0);
    ASSERT_TRUE(first && second && third);
    // The qualified call reads the entity name, which findChild searches by. A plain getName
    // answers the map-object name instead, "pot1" for this same pot.
    EXPECT_EQ(first->KEntityDisplay::getName(), VR50::str("pot_a"));
    EXPECT_EQ(first->getPosition(), TVec2(700, 500));
    EXPECT_EQ(second->KEntityDisplay::getName(), VR50::str("allowed"));
    EXPECT_EQ(second->getPosition(), TVec2(200, 100));
    EXPECT_EQ(third->KEntityDisplay::getName(), VR50::str("pot_a"));
    // createPot and createObject feed one counter. If the editor's pot were not counted, the third
    // pot would be the second by count and would take the name "allowed".
    EXPECT_EQ(factory->getPotCount(), 3);
    EXPECT_EQ(level.map->findChild("allowed", -1), second);
    // The map-object name is the item name; the editor's pot names itself after its record.
    EXPECT_EQ(first->getName(), VR50::str("pot1"));
    EXPECT_EQ(second->getName(), VR50::str("pot2"));
    // The placement table is not part of the level, so it has to be emptied separately before
    // other tests ask for the same ids.
    ClearPlacements();
}

TEST_F(MapObjectTest, PotsWithoutARecordAndBadStandIndexesAreLeftOut) {
    // Venue 1 with three pot records, so indexes 0 to 2 exist and 3 is the first one missing.
    Level level(1, 3);
    const auto factory = level.factory();
    const struct {
        const char* name;
        int variant;
        bool made;
    } cases[] = {
        {"pot", 2, true},    {"pot1", 3, false},       {"pot", -1, false},
        {"pot3", 0, true},   {"autoWater1", 0, false},  // record 3 does not exist
        {"pot1", 99, false},
    };
    // The record looked up is the one the name binds, not necessarily the caller's variant. "pot3"
    // with variant 0 uses record 2 and is made; "autoWater1" with variant 0 uses record 3 and is
    // refused, although record 0 exists.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.variant));
        // The count runs on through the cases in one factory, going 1, 1, 1, 2, 2, 2, so each case
        // compares with the value just before it.
        const int before = factory->getPotCount();
        const auto pot = factory->createObject(c.name, TVec2(100, 100), "", 0, c.variant);
        EXPECT_EQ(bool(pot), c.made);
        // A skipped record is not counted, so it cannot take the name "allowed".
        EXPECT_EQ(factory->getPotCount(), before + (c.made ? 1 : 0));
    }
    // Both pots made have subtype 2 and still match the request with -1, so -1 leaves the subtype
    // open.
    EXPECT_EQ(level.map->getObjects(22, -1).size(), 2u);
    // The map answers an index outside its table with no record.
    EXPECT_TRUE(level.map->getPotData(2));
    EXPECT_FALSE(level.map->getPotData(3));
    EXPECT_FALSE(level.map->getPotData(-1));

    const struct {
        int standIndex;
        int standPos;
    } stands[] = {{3, 3}, {0, 0}, {4, 0}, {-1, 0}, {1000, 0}};
    // Stand indexes 0 to 3 are usable. Anything outside, such as 4, -1 or 1000, falls back to 0
    // instead of reading past the stand points, and the object is still made.
    for (const auto& s : stands) {
        SCOPED_TRACE(s.standIndex);
        const auto trash = factory->createObject("trash", TVec2(400, 300), "", s.standIndex, 0);
        ASSERT_TRUE(trash);
        EXPECT_EQ(trash->getStandPos(), s.standPos);
        EXPECT_EQ(trash->getStandPoint(), trash->getStandPointAt(s.standPos));
    }
}

// The id "here" has a record at (640, 420) and is passed with each name. Items marked as not moved
// must stay at (100, 100) although a matching record exists.
TEST_F(MapObjectTest, PlacementRecordsMoveOnlyTheObjectsWhoseOrderLetsThem) {
    LoadPlacements(
        "<version><placement id=\"here\"><position_x>640</position_x>"
        "<position_y>420</position_y></placement>"
        "<placement id=\"birdhouse_2\"><position_x>60</position_x><position_y>80</position_y>"
        "</placement>"
        "<placement id=\"beverage_2\"><position_x>900</position_x><position_y>600</position_y>"
        "</placement></version>");
    const struct {
        const char* name;
        bool moved;
    } cases[] = {
        {"perfume", false}, {"water", false},        {"vaporaizer", false}, {"scissor", false},
        {"antiant", false}, {"fertilizer", false},   {"cloths", true},      {"ice", true},
        {"shovel", true},   {"headphones", true},    {"soil", true},        {"radio", true},
        {"trash", true},    {"plantdispense", true}, {"bagseeds1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Level level(2);
        const auto object = level.factory()->createObject(c.name, TVec2(100, 100), "here", 0, 0);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->getPosition(), c.moved ? TVec2(640, 420) : TVec2(100, 100));
    }
    {
        SCOPED_TRACE("draggable headphones keep the given position");
        SetGlobal("dragheadphone", "1");
        Level level(2);
        const auto phones =
            level.factory()->createObject("headphones", TVec2(100, 100), "here", 0, 0);
        EXPECT_EQ(phones->getPosition(), TVec2(100, 100));
        KGameGlobal::getInstance()->clearValues();
    }
    {
        SCOPED_TRACE("bird house and beverage use their venue's record");
        Level level(2);
        // The id "here" and stand index 2 are both passed over: the house looks up "birdhouse_"
        // plus the venue number, here birdhouse_2 at (60, 80), and uses stand point 0. The
        // beverage finds beverage_2 the same way.
        const auto house =
            level.factory()->createObject("birdhouse", TVec2(100, 100), "here", 2, 0);
        EXPECT_EQ(house->getPosition(), TVec2(60, 80));
        EXPECT_EQ(house->getStandPos(), 0);
        const auto jug = level.factory()->createObject("beverage", TVec2(100, 100), "here", 0, 0);
        EXPECT_EQ(jug->getPosition(), TVec2(900, 600));
        // The bird house brought the venue's bird food bag.
        EXPECT_TRUE(level.map->findChild("birdfoodbag2", 2));
    }
    ClearPlacements();
}

TEST_F(MapObjectTest, StationCreatorsDepthsCellsStandPointsAndVenueRules) {
    // Depth: the sort depth taken when the object is added, before its set-up sized it.
    const struct {
        const char* name;
        float y;
        // The fraction is cut off, not rounded: y 300.7 gives 300 where rounding would give 301.
        // The vaporaizer, scissor and antiant lie 10 deeper, so 310.7 becomes 310.
        int depth;
    } depths[] = {
        {"fertilizer", 300.7f, 300}, {"vaporaizer", 300.7f, 310}, {"scissor", 300.7f, 310},
        {"antiant", 300.7f, 310},    {"water", 300.7f, 300},      {"beverage", 300.7f, 0},
        {"birfood", 300.7f, 0},
    };
    for (const auto& d : depths) {
        SCOPED_TRACE(d.name);
        Level level;
        const auto object = level.factory()->createObject(d.name, TVec2(200, d.y), "", 0, 0);
        EXPECT_EQ(object->getDepth(), d.depth);
    }

    // Every station but the soil blocks its obstacle rectangle.
    for (const char* name : {"soil", "water", "cloths"}) {
        SCOPED_TRACE(name);
        Level level;
        const auto object = level.factory()->createObject(name, TVec2(400, 260), "", 0, 0);
        const TVec2 grid = level.map->pixelToCell(object->getPosition());
        const TRect o = object->getObstacleRect();
        // The obstacle rectangle is counted in cells from the object's own cell, so its left and
        // top are added to that cell before asking the map. One corner cell is enough to tell a
        // blocking station from the soil.
        const bool blocked = level.map->isCellBlocked(int(grid.x) + o.left, int(grid.y) + o.top);
        EXPECT_EQ(blocked, std::string(name) != "soil");
    }

    // Fertilizer by venue: which stand point it uses and where that point lies.
    const struct {
        int venue;
        int standPos;
        TVec2 offset;  // cell offset the stand point was placed with
    } venues[] = {
        {1, 3, TVec2(0, 0)}, {2, 1, TVec2(-5, -5)}, {4, 0, TVec2(0, 1)}, {5, 0, TVec2(0, 1)}};
    // Each request passes stand index 3, yet venues 2, 4 and 5 end up with 1, 0 and 0, so the
    // venue decides there. The expected cells are (0.5, 3) in venue 1, (-4.5, -2) in venue 2 and
    // (0.5, 4) in venues 4 and 5.
    for (const auto& v : venues) {
        SCOPED_TRACE(v.venue);
        Level level(v.venue);
        const auto sack = level.factory()->createObject("fertilizer", TVec2(400, 260), "", 3, 0);
        EXPECT_EQ(sack->getStandPos(), v.standPos);
        EXPECT_EQ(sack->getStandRect(), TRect(0, 0, 1, 1));
        // 72 x 84 pixels: obstacle (1, 1, 1, 2), so the point lies at cell (0.5, 3) plus the
        // offset.
        const TVec2 cell = TVec2(0.5f, 3.0f) + v.offset;
        // Stand points are map pixels: the cell offset is converted first and then added to the
        // object's position.
        EXPECT_EQ(sack->getStandPoint(), sack->getPosition() + level.map->cellToPixel(cell));
    }

    // Bird food: stand point 0 one cell to the right in venue 4.
    for (int venue : {1, 4}) {
        SCOPED_TRACE(venue);
        Level level(venue);
        const auto bag = level.factory()->createObject("birfood", TVec2(400, 260), "", 2, 0);
        // 60 x 70 pixels: obstacle (1, 1, 1, 2), size (1, 2), point at (0.5, 3) - 3 rows.
        const TVec2 cell(venue == 4 ? 1.5f : 0.5f, 0.0f);
        EXPECT_EQ(bag->getStandPoint(), bag->getPosition() + level.map->cellToPixel(cell));
    }

    // Soil: stand rectangle one row lower at the top, stand point 2 two cells right.
    Level level;
    const auto soil = level.factory()->createObject("soil", TVec2(400, 260), "", 0, 0);
    // The request asked for stand index 0; the soil creator uses 2 regardless.
    EXPECT_EQ(soil->getStandPos(), 2);
    const TRect saved = soil->getSavedStandRect();
    // The saved copy equals the moved rectangle, so it has to be taken after the move. Taken
    // earlier it would still be (0, 0, 1, 2).
    EXPECT_EQ(soil->getStandRect(), saved);
    // 80 x 72: picture stand rectangle (0, 0, 1, 2), so (0, 1, 1, 2) after the move.
    EXPECT_EQ(saved, TRect(0, 1, 1, 2));
    const auto cloth = level.factory()->createObject("cloths", TVec2(600, 200), "", 0, 0);
    // Click rectangles are relative to the object, not to the map: this one starts at -12 although
    // the cloth stands at x 600.
    EXPECT_EQ(cloth->getClickRect(), TRect(-12, 60, 70, 150));
    const auto phones = level.factory()->createObject("headphones", TVec2(600, 400), "", 0, 0);
    // The next two getters are read through KMapObjectGrab. The cast also confirms that, with
    // dragheadphone unset, the headphones are the station and not the draggable object.
    const auto station = std::dynamic_pointer_cast<KMapObjectGrab>(phones);
    ASSERT_TRUE(station);
    EXPECT_FALSE(station->hasGroupHighlight());
    EXPECT_EQ(station->getItemUses(), -1);
    EXPECT_EQ(phones->getClickRect(), TRect(0, 0, 70, 70));
    const auto scissors = level.factory()->createObject("scissor", TVec2(600, 600), "", 0, 0);
    EXPECT_EQ(scissors->getHitAlphaThreshold(), -1);
}

TEST_F(MapObjectTest, DecorationsSeedBagsAndTheDecorationRecords) {
    Level level;
    const auto record = level.map->getDecData(2);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, VR50::str("deco_rest"));
    EXPECT_EQ(record->image, VR50::str("mapitems/reset"));
    EXPECT_FALSE(level.map->getDecData(7));

    // "dec_table2": its own stand rectangle, then the obstacle one row lower at the top and
    // one column shorter at the right than after that stand rectangle.
    const auto table2 = level.factory()->createObject("dec_table2", TVec2(200, 260), "", 0, 5);
    ASSERT_TRUE(table2);
    EXPECT_EQ(table2->getName(), VR50::str("dec_table2"));
    // The caller's variant 5 has no influence here: dec_table2 is bound to record 0.
    EXPECT_EQ(table2->getStandRect(), TRect(0, 0, 3, 1));
    EXPECT_TRUE(table2->isSavedInMapFile());
    // 120 x 94 picture (record 0, "mapitems/table"): obstacle (1, 1, 2, 3) from the picture.
    EXPECT_EQ(table2->getObstacleRect(), TRect(1, 2, 1, 3));
    const auto light = level.factory()->createObject("dec_light", TVec2(400, 260), "", 0, 0);
    EXPECT_EQ(light->getStandRect(), TRect(0, 0, 1, 1));
    EXPECT_TRUE(light->isSavedInMapFile());
    // "dec_table" uses record 3, whose flag clears the stand rectangle.
    const auto table = level.factory()->createObject("dec_table", TVec2(600, 260), "", 0, 0);
    EXPECT_EQ(table->getStandRect(), TRect(0, 0, 0, 0));
    // Just lower bounds are checked: the obstacle must not begin in the object's first column or
    // row, whatever the size of the picture.
    EXPECT_GE(table->getObstacleRect().left, 1);
    EXPECT_GE(table->getObstacleRect().top, 1);

    const auto bag = level.factory()->createObject("bagseeds3", TVec2(300, 500), "", 0, 5);
    const auto seeds = std::dynamic_pointer_cast<KBagSeeds>(bag);
    ASSERT_TRUE(seeds);
    // The plant comes from the caller's variant 5, not from the 3 in "bagseeds3", and the carried
    // picture's path is built with the same number.
    EXPECT_EQ(seeds->getPlantIndex(), 5);
    EXPECT_TRUE(seeds->isReturnable());
    EXPECT_EQ(seeds->getCarriedImage(), VR50::str("mapitems/plants/5/carryseed"));
    // Fatal, because the alpha check below goes through this pointer.
    ASSERT_TRUE(seeds->getHighlightSprite());
    EXPECT_FLOAT_EQ(seeds->getHighlightSprite()->getAlpha(), 0.5f);
}

}  // namespace
}  // namespace garden_test
