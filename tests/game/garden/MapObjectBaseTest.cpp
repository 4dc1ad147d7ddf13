// The map-object base: rectangles from the picture, the stand rectangle's pull on the obstacle,
// sort depths, hit tests by click rectangle and by picture pixels, the click path to the
// gardener, the hover cursor, the overlay pulse and blocking the walk grid.
#include <cmath>

#include "MapObjectTestSupport.h"
#include "game/garden/KMapObjectGrab.h"
#include "game/sprite/KGameCursor.h"
#include "game/sprite/KGameSprite.h"
#include "platform/sprite/Sprite.h"

namespace garden_test {
namespace {

// A map object whose picture is an empty texture of a given size.
class SizedObject : public KMapObject {
public:
    SizedObject(int width, int height) {
        auto picture = std::make_shared<KGameSprite>(TVec2());
        if (width > 0)
            picture->getSprite()->SetTexture(VR50::TTexture::Create(width, height, true, 0));
        setNormalSprite(picture);
    }
};

// Adds the object to the map at the position and runs its set-up, as a creator does.
std::shared_ptr<KMapObject> Place(const std::shared_ptr<KMap>& map,
                                  const std::shared_ptr<KMapObject>& object, TVec2 at) {
    object->setPosition(at);
    map->addChild(object, object->getSortDepth());
    object->setup();
    return object;
}

TEST_F(MapObjectTest, AFreshObjectHasNoKindNoClickRectangleAndFourStandPointsAtItsPosition) {
    SizedObject object(0, 0);
    EXPECT_EQ(object.getType(), -1);
    EXPECT_EQ(object.getSubtype(), -1);
    EXPECT_EQ(object.getStandPos(), 0);
    EXPECT_EQ(object.getLevel(), -1);
    EXPECT_TRUE(object.isAllLevels());
    EXPECT_FALSE(object.isSavedInMapFile());
    EXPECT_FALSE(object.isHighlighted());
    EXPECT_EQ(object.getScreenRect(), TRect(-1, -1, -1, -1));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(object.getStandPointAt(i), TVec2(0, 0));
}

// A damaged map file may name any stand position: only 0..3 are taken, and a point asked for
// by another index is the object's own position.
TEST_F(MapObjectTest, StandIndexesOutsideZeroToThreeAreRefused) {
    SizedObject object(0, 0);
    object.setPosition(TVec2(100, 200));
    object.setStandPoint(3, TVec2(10, 20));
    object.setStandPos(3);
    for (const int index : {-1, 4, 1000}) {
        SCOPED_TRACE(index);
        object.setStandPos(index);
        EXPECT_EQ(object.getStandPos(), 3);
        EXPECT_EQ(object.getStandPoint(), TVec2(110, 220));
        object.setStandPoint(index, TVec2(50, 50));
        EXPECT_EQ(object.getStandPointAt(index), TVec2(100, 200));
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(object.getStandPointAt(i), TVec2(100, 200));
}

TEST_F(MapObjectTest, RectanglesAndStandPointsComeFromThePictureSize) {
    const struct {
        TVec2 cell;  // the map's cell size
        int width, height;
        TRect stand, obstacle;
        TVec2 standCell;  // where the four stand points lie, in cells
    } cases[] = {
        // 60 x 50 on 20-pixel cells: measured as 70 x 60, so B = (3.5, 3).
        {TVec2(20, 20), 60, 50, TRect(0, 0, 2, 2), TRect(1, 1, 2, 2), TVec2(1, 3)},
        // The game's 40 x 26 cells.
        {TVec2(40, 26), 86, 70, TRect(0, 0, 1, 2), TRect(1, 1, 1, 2), TVec2(0.5f, 3)},
        {TVec2(40, 26), 160, 68, TRect(0, 0, 3, 2), TRect(1, 1, 3, 2), TVec2(1.5f, 3)},
        // Narrower than two cells: the obstacle is empty and counts as one cell wide.
        {TVec2(40, 26), 60, 70, TRect(0, 0, 0, 2), TRect(1, 1, 0, 2), TVec2(0.5f, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        auto map = std::make_shared<KMap>(TVec2(0, 0), TVec2(35, 35), c.cell);
        auto object = Place(map, std::make_shared<SizedObject>(c.width, c.height), TVec2(100, 60));
        EXPECT_EQ(object->getStandRect(), c.stand);
        EXPECT_EQ(object->getSavedStandRect(), c.stand);
        EXPECT_EQ(object->getObstacleRect(), c.obstacle);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(object->getStandPointAt(i), TVec2(100, 60) + map->cellToPixel(c.standCell));
        }
    }
    // Without a picture, or with rectangles of its own, the rectangles keep their values.
    auto map = std::make_shared<KMap>(TVec2(0, 0), TVec2(35, 35), TVec2(40, 26));
    auto bare = Place(map, std::make_shared<SizedObject>(0, 0), TVec2(100, 60));
    EXPECT_EQ(bare->getStandRect(), TRect());
    auto own = std::make_shared<SizedObject>(86, 70);
    own->setRectsFromImage(false);
    own->setObstacleRect(2, 2, 3, 3);
    Place(map, own, TVec2(100, 60));
    EXPECT_EQ(own->getObstacleRect(), TRect(2, 2, 3, 3));
}

TEST_F(MapObjectTest, TheStandRectangleKeepsTheObstacleOneCellInside) {
    const struct {
        TRect obstacle, stand, result;
    } cases[] = {
        {TRect(1, 1, 4, 4), TRect(2, 2, 5, 5), TRect(3, 3, 4, 4)},
        {TRect(4, 4, 6, 6), TRect(2, 2, 5, 5), TRect(4, 4, 6, 6)},
        {TRect(3, 0, 6, 6), TRect(2, 2, 5, 5), TRect(3, 3, 6, 6)},
        {TRect(0, 0, 0, 0), TRect(0, 0, 0, 0), TRect(1, 1, 0, 0)},
    };
    for (const auto& c : cases) {
        SizedObject object(0, 0);
        object.setObstacleRect(c.obstacle.left, c.obstacle.top, c.obstacle.right,
                               c.obstacle.bottom);
        object.setStandRect(c.stand.left, c.stand.top, c.stand.right, c.stand.bottom);
        EXPECT_EQ(object.getObstacleRect(), c.result);
        EXPECT_EQ(object.getSavedStandRect(), c.stand);
    }
}

TEST_F(MapObjectTest, SortDepthIsTheYPlusTwentyPerObstacleRowTruncated) {
    const struct {
        float y;
        int top;
        int depth;
    } cases[] = {{100.7f, 3, 160}, {100.0f, 0, 100}, {0.5f, 1, 20}, {-10.5f, 0, -10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        SizedObject object(0, 0);
        object.setPosition(TVec2(50, c.y));
        object.setObstacleRect(1, c.top, 2, 4);
        EXPECT_EQ(object.getSortDepth(), c.depth);
    }
}

TEST_F(MapObjectTest, ClickRectanglesHitHalfOpenAndNotWhileHighlighted) {
    Level level;
    auto object = Place(level.map, std::make_shared<SizedObject>(0, 0), TVec2(100, 100));
    object->setClickRect(0, 0, 40, 40);
    EXPECT_EQ(object->getScreenRect(), TRect(100, 100, 140, 140));
    const struct {
        int x, y;
        bool hit;
    } points[] = {{139, 120, true}, {140, 120, false}, {100, 100, true},
                  {99, 120, false}, {120, 139, true},  {120, 140, false}};
    for (const auto& p : points) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        EXPECT_EQ(object->hitTest(p.x, p.y), p.hit);
    }
    object->selectHighlightSprite(true);
    for (const auto& p : points) EXPECT_FALSE(object->hitTest(p.x, p.y));
    EXPECT_FALSE(object->onMouseDown(120, 120));
    object->selectHighlightSprite(false);

    // A rectangle with left -1 is moved, but the hit test ignores it.
    object->setClickRect(-1, 0, 40, 40);
    EXPECT_EQ(object->getScreenRect(), TRect(99, 100, 140, 140));
    EXPECT_FALSE(object->hitTest(120, 120));

    // A click sends the gardener to the stand point in use; hover asks for the "over" cursor
    // without taking the event.
    object->setClickRect(0, 0, 40, 40);
    object->setStandPoint(2, TVec2(15, 50));
    object->setStandPos(2);
    EXPECT_TRUE(object->onMouseDown(120, 120));
    ASSERT_EQ(level.stage->player->clicks.size(), 1u);
    EXPECT_EQ(level.stage->player->clicks[0].standPoint, TVec2(115, 150));
    EXPECT_EQ(level.stage->player->clicks[0].object, object);
    EXPECT_FALSE(object->onMouseDown(300, 300));
    EXPECT_EQ(level.stage->player->clicks.size(), 1u);
    KGameCursor::resetCursors();
    KGameCursor::setCursor(0);
    EXPECT_FALSE(object->onMouseMove(300, 300));
    EXPECT_EQ(KGameCursor::getRequestedKind(), 0);
    EXPECT_FALSE(object->onMouseMove(120, 120));
    EXPECT_EQ(KGameCursor::getRequestedKind(), 1);
    KGameCursor::releaseAll();
    // Through the map's dispatch as well: the click reaches the object under the pointer.
    EXPECT_TRUE(level.stage->dispatchMouseDown(130, 110));
    EXPECT_EQ(level.stage->player->clicks.size(), 2u);
}

TEST_F(MapObjectTest, PicturesAreHitByTheirOpaquePixelsWhereTheyAreDrawn) {
    Level level;
    const auto water = level.factory()->createObject("water", TVec2(300, 200), "", 0, 0);
    const auto scissors = level.factory()->createObject("scissor", TVec2(500, 200), "", 0, 0);
    ASSERT_TRUE(WaitLoaded("mapitems/water") && WaitLoaded("mapitems/scissors"));
    (void)DrawFrame(level.stage, 0xFF000000u);
    const struct {
        std::shared_ptr<KMapObject> object;
        int x, y;
        bool hit;
    } points[] = {
        {water, 300 + 35, 200 + 45, true},   // the can's body
        {water, 300 + 2, 200 + 2, false},    // transparent corner of the picture
        {water, 300 + 90, 200 + 40, false},  // outside the picture
        {scissors, 500 + 2, 200 + 2, true},  // threshold -1: the whole box counts
        {scissors, 500 + 75, 200 + 40, false},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        EXPECT_EQ(p.object->hitTest(p.x, p.y), p.hit);
    }
    // Decorations consume a click on their picture and do nothing.
    const auto bench = level.factory()->createObject("dec_light", TVec2(700, 300), "", 0, 0);
    (void)DrawFrame(level.stage, 0xFF000000u);
    EXPECT_TRUE(bench->onMouseDown(700 + 28, 300 + 80));
    EXPECT_TRUE(level.stage->player->clicks.empty());
}

TEST_F(MapObjectTest, TheOverlayPulsesOnceBetweenHalfAndFullAlpha) {
    Level level;
    auto object = Place(level.map, std::make_shared<SizedObject>(40, 40), TVec2(100, 100));
    object->setOverlayPulsing(true);  // no overlay picture: nothing
    EXPECT_FALSE(object->isOverlayPulsing());
    object->setOverlayImage("mapitems/water_h", TVec2(0, 0));
    const auto overlay = object->getOverlaySprite();
    EXPECT_EQ(overlay->getParent(), nullptr);
    object->setOverlayPulsing(true);
    object->setOverlayPulsing(true);
    EXPECT_EQ(overlay->getParent(), object);
    // One effect: at most 0.035 per 60 ms step (two would move twice as far), between half
    // and full alpha, turning at each bound.
    float last = overlay->getAlpha();
    float lowest = last;
    for (int step = 0; step < 40; ++step) {
        object->update(61);
        const float now = overlay->getAlpha();
        SCOPED_TRACE(step);
        EXPECT_LE(std::fabs(now - last), 0.035f + 1e-4f);
        EXPECT_GE(now, 0.5f - 1e-4f);
        EXPECT_LE(now, 1.0f + 1e-4f);
        lowest = std::min(lowest, now);
        last = now;
    }
    EXPECT_NEAR(lowest, 0.5f, 1e-4);
    EXPECT_GT(last, 0.5f + 0.03f) << "turned at the lower bound";
    object->setOverlayPulsing(false);
    EXPECT_EQ(overlay->getParent(), nullptr);
    const float kept = overlay->getAlpha();
    object->update(600);
    EXPECT_FLOAT_EQ(overlay->getAlpha(), kept);
}

TEST_F(MapObjectTest, BlockingCountsEveryBlockingAndReappliesTheStoredRectangle) {
    Level level;
    auto object = Place(level.map, std::make_shared<SizedObject>(0, 0), TVec2(200, 130));
    // Grid position (5, 5).
    object->blockMapCells(TRect(1, 1, 2, 1));
    EXPECT_TRUE(level.map->isCellBlocked(6, 6));
    EXPECT_TRUE(level.map->isCellBlocked(7, 6));
    EXPECT_FALSE(level.map->isCellBlocked(8, 6));
    EXPECT_EQ(level.map->getCellOwner(6, 6), KMap::kOwnerObject);
    object->blockMapCells(TRect(-1, -1, -1, -1));  // the stored rectangle again
    EXPECT_EQ(object->getBlockedRect(), TRect(1, 1, 2, 1));
    object->releaseMapCells();
    EXPECT_TRUE(level.map->isCellBlocked(6, 6)) << "blocked twice, released once";
    object->releaseMapCells();
    EXPECT_FALSE(level.map->isCellBlocked(6, 6));
    // Off the map nothing is blocked, but the rectangle is kept.
    auto loose = std::make_shared<SizedObject>(0, 0);
    loose->setPosition(TVec2(200, 130));
    loose->blockMapCells(TRect(3, 3, 3, 3));
    EXPECT_EQ(loose->getBlockedRect(), TRect(3, 3, 3, 3));
    EXPECT_FALSE(level.map->isCellBlocked(8, 8));
    // Soil fades while the gardener works at it.
    auto soil = std::make_shared<SizedObject>(20, 20);
    soil->setType(3);
    soil->onPlayerAction();
    EXPECT_FLOAT_EQ(soil->getSprite()->getAlpha(), 0.5f);
}

}  // namespace
}  // namespace garden_test
