// The soil station: the raised-rectangle pot search, the drag with its pulsing target and
// forbidden sign, and the drop that hands the pot its soil; then the whole road from a drag to a
// sown, scored plant.
#include "game/garden/KSoil.h"
#include "game/pot/PotTestSupport.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KProgressBar.h"

namespace pot_test {
namespace {

struct SoilGarden : Garden {
    SoilGarden() {
        soil = std::make_shared<KSoil>(TVec2(600, 500));
        map->addChild(soil, soil->getSortDepth());
        soil->setup();
    }
    void drag(int x, int y) {
        soil->onClicked();
        EXPECT_TRUE(soil->onMouseMove(x, y));
    }
    std::shared_ptr<KSoil> soil;
};

TEST(SoilStation, FindsPotsByTheirRaisedRectangleThenByTheirHitTest) {
    SoilGarden garden;
    // Screen rectangle (190, 372)-(275, 472); raised by 80: (190, 292)-(275, 392).
    auto pot = garden.addPot(1, 4000);
    struct Case {
        int x, y;
        bool found;
    };
    const Case cases[] = {
        {200, 312, true},   // 60 px above the screen rectangle
        {190, 292, true},   // top-left corner of the raised area
        {274, 391, true},   // last pixel inside
        {275, 300, false},  // right edge is outside
        {189, 300, false}, {200, 291, false},
        {200, 392, true},  // below the raised area: the pot's own hit test (click rectangle)
        {200, 471, true},  {200, 472, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(garden.soil->findPotAt(c.x, c.y), c.found ? pot : nullptr);
    }
}

TEST(SoilStation, TheFirstPotInMapOrderWins) {
    SoilGarden garden;
    auto first = garden.addPot(1, 4000);
    auto second = garden.addPot(PotData(1, 4000, 0, {true}), TVec2(240, 330));
    // (245, 320) lies in both raised areas.
    EXPECT_EQ(garden.soil->findPotAt(245, 320), first);
    // Only the second one's raised area reaches x 280.
    EXPECT_EQ(garden.soil->findPotAt(280, 320), second);
}

TEST(SoilStation, DragTargetsPulseAndFullPotsShowTheForbiddenSign) {
    SoilGarden garden;
    auto empty = garden.addPot(1, 4000);
    auto planted = garden.addPot(PotData(1, 0, 0, {true}), TVec2(500, 312));
    garden.prepare(planted);
    ASSERT_TRUE(planted->doAction(Garden::Request(KPot::kRequestSeed, 0)));

    garden.drag(200, 312);
    EXPECT_TRUE(garden.soil->isDragging());
    EXPECT_EQ(garden.soil->getDragSprite()->getParent(), garden.map);
    EXPECT_EQ(garden.soil->getTargetPot(), empty);
    EXPECT_TRUE(empty->isOverlayPulsing());
    EXPECT_FALSE(empty->getForbiddenSign()->getParent()) << "an empty pot takes soil";
    EXPECT_FALSE(garden.soil->getSprite()->isVisible()) << "the station's sack is carried";

    EXPECT_TRUE(garden.soil->onMouseMove(500, 312));
    EXPECT_FALSE(empty->isOverlayPulsing());
    EXPECT_TRUE(planted->isOverlayPulsing());
    EXPECT_EQ(planted->getForbiddenSign()->getParent(), planted);
    EXPECT_EQ(planted->getForbiddenSign()->getDepth(), KPot::kForbiddenSignDepth);
    EXPECT_TRUE(garden.soil->getDragSprite()->isVisible());

    EXPECT_TRUE(garden.soil->onMouseMove(800, 100));
    EXPECT_FALSE(garden.soil->getTargetPot());
    EXPECT_FALSE(planted->isOverlayPulsing());
    EXPECT_FALSE(planted->getForbiddenSign()->getParent());
    EXPECT_TRUE(garden.soil->getDragSprite()->isVisible());

    // Released over the planted pot: it is asked and ignores the soil.
    EXPECT_TRUE(garden.soil->onMouseMove(500, 312));
    EXPECT_TRUE(garden.soil->onMouseUp(500, 312));
    EXPECT_FALSE(garden.soil->isDragging());
    EXPECT_EQ(planted->getState(), KPot::stPlanted);
    EXPECT_FALSE(planted->getForbiddenSign()->getParent());
    EXPECT_FALSE(planted->isOverlayPulsing());
    EXPECT_TRUE(garden.soil->getSprite()->isVisible());
    EXPECT_FALSE(garden.soil->getDragSprite()->getParent());
}

TEST(SoilStation, ReleasingWithoutAPotSendsNothing) {
    SoilGarden garden;
    auto pot = garden.addPot(1, 4000);
    garden.soil->onClicked();
    EXPECT_TRUE(garden.soil->onMouseUp(600, 500));
    EXPECT_EQ(pot->getState(), KPot::stEmpty);
    EXPECT_TRUE(garden.stage->scores.empty());
    EXPECT_FALSE(garden.soil->onMouseUp(600, 500)) << "no drag, no answer";
}

TEST(SoilStation, DragSoilToSownPlant) {
    SoilGarden garden;
    auto pot = garden.addPot(1, 4000);
    garden.drag(220, 330);
    EXPECT_TRUE(garden.soil->onMouseUp(220, 330));
    EXPECT_EQ(pot->getState(), KPot::stPreparing);
    EXPECT_TRUE(pot->getSoilBar()->isVisible());
    garden.run(2000);
    EXPECT_NEAR(pot->getSoilBar()->getValue(), 0.5f, 0.01f);
    garden.run(1984);
    EXPECT_EQ(pot->getState(), KPot::stPreparing);
    garden.run(32);
    EXPECT_EQ(pot->getState(), KPot::stSoilReady);

    ASSERT_EQ(garden.stage->scores.size(), 1u);
    EXPECT_EQ(garden.stage->scores[0].kind, 0);
    // The gardener brings the seed of plant 1 and hands its sowing request back.
    std::shared_ptr<KRequest> sowing;
    for (const auto& request : pot->getRequests(false)) {
        if (request->subtype == 1) sowing = request;
    }
    ASSERT_TRUE(sowing);
    EXPECT_TRUE(pot->doAction(sowing));
    ASSERT_EQ(garden.stage->scores.size(), 2u);
    EXPECT_EQ(garden.stage->scores[1].kind, 1);
    EXPECT_EQ(garden.stage->scores[1].count, 1);
    ASSERT_TRUE(pot->getPlant());
    EXPECT_EQ(pot->getPlant()->getSubtype(), 1);
    EXPECT_EQ(pot->getColor(), 1);
}

}  // namespace
}  // namespace pot_test
