// Stand locations shared by the objects inside them, and the editor's placement grids: the
// inversion of free cells, the objects' lowered placement rectangles and the placement view.
#include <set>
#include <utility>

#include "MapObjectTestSupport.h"
#include "game/sprite/KGameSprite.h"

namespace garden_test {
namespace {

// An object with a stand rectangle of its own and no picture.
class Footprint : public KMapObject {
public:
    explicit Footprint(TRect stand, int type = 21) {
        setRectsFromImage(false);
        setType(type);
        setStandRect(stand.left, stand.top, stand.right, stand.bottom);
    }
};

std::shared_ptr<KMapObject> Put(const Level& level, std::shared_ptr<KMapObject> object, TVec2 at) {
    object->setPosition(at);
    level.map->addChild(object, object->getSortDepth());
    object->setup();
    return object;
}

std::set<std::pair<int, int>> FreeCells(const KMap& map) {
    std::set<std::pair<int, int>> cells;
    for (int x = 0; x < 35; ++x) {
        for (int y = 0; y < 35; ++y) {
            if (!map.isCellBlocked(x, y)) cells.insert({x, y});
        }
    }
    return cells;
}

void SetLocation(int n, int x1, int y1, int x2, int y2) {
    SetGlobal(VR50::str::Format("x1Rect%d", n).c_str(), std::to_string(x1).c_str());
    SetGlobal(VR50::str::Format("y1Rect%d", n).c_str(), std::to_string(y1).c_str());
    SetGlobal(VR50::str::Format("x2Rect%d", n).c_str(), std::to_string(x2).c_str());
    SetGlobal(VR50::str::Format("y2Rect%d", n).c_str(), std::to_string(y2).c_str());
}

TEST_F(MapObjectTest, ObjectsInsideAStandLocationShareItsPoint) {
    LoadPlacements(
        "<version><placement id=\"stand_loc_table_v2_0\"><position_x>420</position_x>"
        "<position_y>560</position_y></placement>"
        "<placement id=\"stand_loc_table_v2_1\"><position_x>100</position_x>"
        "<position_y>100</position_y></placement></version>");
    // The object stands in cells (10, 20) to (11, 20): at cell (10, 20), stand (0, 0, 1, 0).
    const struct {
        TRect location;
        bool inside;
    } cases[] = {
        {TRect(9, 19, 12, 21), true},
        {TRect(10, 20, 11, 20), true},  // exactly the object's cells
        {TRect(11, 19, 12, 21), false},
        {TRect(9, 19, 10, 21), false},
        {TRect(9, 21, 12, 22), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.location.left) + "," + std::to_string(c.location.top));
        SetLocation(0, c.location.left, c.location.top, c.location.right, c.location.bottom);
        Level level(2);
        const TVec2 at(400, 520);
        auto object = Put(level, std::make_shared<Footprint>(TRect(0, 0, 1, 0)), at);
        object->setStandPoint(0, TVec2(5, 5));
        object->setStandPos(3);
        auto pot = Put(level, std::make_shared<Footprint>(TRect(0, 0, 1, 0), 22), at);
        pot->setStandPoint(0, TVec2(5, 5));
        level.map->assignStandLocations();
        EXPECT_EQ(object->getStandPointAt(0), c.inside ? TVec2(420, 560) : at + TVec2(5, 5));
        EXPECT_EQ(object->getStandPos(), c.inside ? 0 : 3);
        // Pots never take a stand location.
        EXPECT_EQ(pot->getStandPointAt(0), at + TVec2(5, 5));
        KGameGlobal::getInstance()->clearValues();
    }
    // Locations are taken in turn: the last one that holds the object wins.
    SetLocation(0, 9, 19, 12, 21);
    SetLocation(1, 0, 0, 34, 34);
    Level level(2);
    auto object = Put(level, std::make_shared<Footprint>(TRect(0, 0, 1, 0)), TVec2(400, 520));
    level.map->assignStandLocations();
    EXPECT_EQ(object->getStandPoint(), TVec2(100, 100));
    ClearPlacements();
}

TEST_F(MapObjectTest, PlacementOffsetsLowerObjectsBySixRowsLessTheirOwn) {
    Level level;
    const struct {
        TRect stand;
        TVec2 offset;
    } cases[] = {{TRect(0, 0, 1, 0), TVec2(0, 130)},
                 {TRect(0, 0, 3, 2), TVec2(0, 78)},
                 {TRect(0, 1, 1, 2), TVec2(0, 104)},
                 {TRect(0, 0, 0, 5), TVec2(0, 0)}};
    for (const auto& c : cases) {
        auto object = std::make_shared<Footprint>(c.stand);
        EXPECT_EQ(level.map->getPlacementOffset(object), c.offset);
    }
}

// A venue without obstacle pictures: the map's edit areas are only those the test adds.
constexpr int kBareVenue = 9;

TEST_F(MapObjectTest, PlacementGridsFreeTheEditAreasOutsideTheObjects) {
    Level level(kBareVenue);
    level.map->addEditObstacle(TVec2(2, 2), TVec2(4, 3), 1);
    level.map->addEditObstacle(TVec2(4, 3), TVec2(6, 3), 2);  // overlaps at (4, 3)
    level.map->addEditDecObstacle(TVec2(20, 10), TVec2(21, 30), 0);

    // Without objects the edit obstacles' cells are free, but for (4, 3): held by two
    // obstacles, one inversion leaves it blocked, with tag 2.
    level.map->preparePotPlaces(true);
    std::set<std::pair<int, int>> expected;
    for (int x = 2; x <= 4; ++x) {
        for (int y = 2; y <= 3; ++y) expected.insert({x, y});
    }
    for (int x = 4; x <= 6; ++x) expected.insert({x, 3});
    expected.erase({4, 3});
    EXPECT_EQ(FreeCells(*level.map), expected);
    EXPECT_EQ(level.map->getCellOwner(0, 0), KMap::kOwnerWalk);

    // Inverting twice gives the same free cells back, the rest now tagged 0.
    level.map->freeAllCells();
    level.map->applyEditObstacles(true);
    level.map->invertFreeCells();
    const auto once = FreeCells(*level.map);
    EXPECT_EQ(once, expected);
    EXPECT_TRUE(level.map->isCellBlocked(4, 3));
    EXPECT_EQ(level.map->getCellOwner(4, 3), KMap::kOwnerEdit);
    level.map->invertFreeCells();
    level.map->invertFreeCells();
    EXPECT_EQ(FreeCells(*level.map), once);
    EXPECT_EQ(level.map->getCellOwner(0, 0), KMap::kOwnerWalk);
}

TEST_F(MapObjectTest, PotsOfSmallCapacityKeepFourRowsFreeAboveAndBelowInThePotGrid) {
    const struct {
        int record;  // capacity = record + 1 for the first three records
        int capacity;
        int extraRows;
    } cases[] = {{1, 2, 8}, {2, 3, 8}, {3, 1, 8}, {17, 4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        Level level(kBareVenue);
        if (c.record == 17) {
            auto big = std::make_shared<sPotData>();
            big->capacity = 4;
            level.map->addPotData(big);
        }
        // An edit area that covers the whole grid, so only the objects block cells.
        level.map->addEditObstacle(TVec2(0, 0), TVec2(34, 34), 0);
        level.map->addEditDecObstacle(TVec2(0, 0), TVec2(34, 34), 0);
        const int record = c.record == 17 ? 18 : c.record;
        auto pot = level.factory()->createObject("pot", TVec2(400, 260), "", 0, record);
        ASSERT_TRUE(pot);
        level.map->preparePotPlaces(true);
        const int potBlocked = 35 * 35 - int(FreeCells(*level.map).size());
        level.map->prepareDecorationPlaces(true);
        const int decBlocked = 35 * 35 - int(FreeCells(*level.map).size());
        const TRect s = pot->getStandRect();
        EXPECT_EQ(potBlocked - decBlocked, c.extraRows * (s.right - s.left + 1));
        // Objects are moved back after they blocked their lowered rectangles.
        EXPECT_EQ(pot->getPosition(), TVec2(400, 260));
    }
}

TEST_F(MapObjectTest, ThePlacementViewIsBuiltOnceAndRemoved) {
    Level level(1);
    level.stage->tutorial = true;
    level.stage->level = 3;
    level.map->showEditFreeLocations(true);
    level.map->showEditFreeLocations(true);
    int views = 0;
    for (const auto& entry : *level.map->getChildren()) {
        if (entry.second->getName() == VR50::str("showEditFreeLocations")) {
            ++views;
            EXPECT_EQ(entry.first, 1);
            EXPECT_EQ(entry.second->getChildren()->size(), 2u) << "the veil and the lesson's pot";
        }
    }
    EXPECT_EQ(views, 1);
    EXPECT_TRUE(level.map->getTutorialPotImage());
    level.map->showEditFreeLocations(false);
    EXPECT_FALSE(level.map->findChild("showEditFreeLocations", -1));
    // Outside the tutorial's level 3 the view has the veil alone: the venue ships no places
    // picture, and the name's fallback, every frame of the venue's map (the garden as its level
    // began), is not drawn over the garden the shop shows.
    level.stage->level = 4;
    level.map->showEditFreeLocations(true);
    const auto view = level.map->findChild("showEditFreeLocations", -1);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->getChildren()->size(), 1u);
    const auto veil = std::dynamic_pointer_cast<KGameSprite>(view->getChildren()->begin()->second);
    ASSERT_TRUE(veil);
    EXPECT_EQ(veil->getAlpha(), 0.5f);
    EXPECT_TRUE(veil->getChildren()->empty());
}

}  // namespace
}  // namespace garden_test
