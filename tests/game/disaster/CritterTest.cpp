// The bird house, the radio and the headphone station on a stage with its map, plant handler and
// real pots, without a device.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "game/garden/KBirdHouse.h"
#include "game/garden/KHeadPhones.h"
#include "game/garden/KRadio.h"
#include "game/pot/PotTestSupport.h"
#include "game/sprite/KGameSprite.h"

namespace {

using namespace pot_test;
using VR50::TVec2;

constexpr int kCritterTick = 10;

struct Critters : Garden {
    template <class Object>
    std::shared_ptr<Object> place(TVec2 at) {
        auto object = std::make_shared<Object>(at);
        map->addChild(object, object->getSortDepth());
        object->setup();
        return object;
    }
    std::shared_ptr<KPot> plantedPot(int kind, TVec2 at) {
        auto pot = addPot(PotData(1, 100, 0, {true, true, true, true}), at);
        prepare(pot);
        EXPECT_TRUE(pot->doAction(Request(KPot::kRequestSeed, kind)));
        return pot;
    }
    void runChecking(int ms, const std::function<void(int)>& check) {
        for (int t = kCritterTick; t <= ms; t += kCritterTick) {
            stage->update(kCritterTick);
            check(t);
        }
    }
};

// Food calls the bird from the far side: 2 s of flight to the perch, where every growing plant
// gains "incrementHeartsBirds" hearts, 3 s of stay, 2 s off the other way; 7 s in all. While it
// visits the house asks for nothing; food then only plays the sound.
TEST(BirdHouse, SevenSecondVisit) {
    struct Case {
        float x;
        TVec2 from, away;
        bool mirroredIn;
    };
    const Case cases[] = {
        {399.0f, TVec2(1200, 300), TVec2(1100, 100), true},
        {400.0f, TVec2(-100, 300), TVec2(-100, 100), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        Critters g;
        SetGlobal("incrementHeartsBirds", "2");
        const auto pot = g.plantedPot(0, TVec2(600, 312));
        const auto plant = pot->getPlant();
        plant->setHearts(2.0f);
        const auto house = g.place<KBirdHouse>(TVec2(c.x, 200));
        ASSERT_EQ(house->getRequests(false).size(), 1u);
        EXPECT_EQ(house->getRequests(false).front()->type, 18);
        EXPECT_TRUE(house->doAction(nullptr));
        const auto bird = house->getBird();
        ASSERT_NE(bird, nullptr);
        EXPECT_EQ(bird->getParent(), g.map);
        EXPECT_EQ(bird->getPosition(), c.from);
        EXPECT_EQ(bird->isFlipped(), c.mirroredIn);
        EXPECT_TRUE(house->getRequests(false).empty());
        EXPECT_TRUE(house->doAction(nullptr));  // more food while it comes: nothing changes
        const TVec2 perch = house->getPosition() + TVec2(30, 40);
        int landed = -1, left = -1, gone = -1;
        float heartsAtLanding = 0.0f;
        g.runChecking(8000, [&](int t) {
            if (landed < 0 && bird->getPosition() == perch) {
                landed = t;
                heartsAtLanding = plant->getHearts();
            }
            if (left < 0 && house->getVisitState() == KBirdHouse::stIdle) left = t;
            if (gone < 0 && !house->getBird()) gone = t;
        });
        EXPECT_NEAR(landed, 2000, 2 * kCritterTick);
        EXPECT_NEAR(heartsAtLanding, 4.0f, 0.1f);
        EXPECT_NEAR(left, 5000, 3 * kCritterTick);
        EXPECT_NEAR(gone, 7000, 4 * kCritterTick);
        EXPECT_EQ(bird->getParent(), nullptr);
        EXPECT_EQ(bird->getPosition(), c.away);
        EXPECT_NE(bird->isFlipped(), c.mirroredIn);
        EXPECT_EQ(house->getRequests(true).size(), 1u);
    }
}

// Food brought while the bird flies off sends that bird straight back to the perch.
TEST(BirdHouse, FoodWhileLeavingTurnsTheBirdBack) {
    Critters g;
    const auto house = g.place<KBirdHouse>(TVec2(300, 200));
    house->doAction(nullptr);
    g.runChecking(6000, [](int) {});
    const auto bird = house->getBird();
    ASSERT_NE(bird, nullptr);
    const TVec2 halfWay = bird->getPosition();
    EXPECT_NE(halfWay, house->getPosition() + TVec2(30, 40));
    house->doAction(nullptr);
    g.runChecking(2000 + 2 * kCritterTick, [](int) {});
    EXPECT_EQ(house->getBird(), bird);
    EXPECT_EQ(bird->getPosition(), house->getPosition() + TVec2(30, 40));
    EXPECT_EQ(bird->getParent(), g.map);
}

// The radio pulses while it waits; the gardener taking it on shows its highlight, going
// elsewhere makes it pulse again; switched on it plays "timeReloadRadio" seconds. Peeking never
// sees its request nor changes its look.
TEST(Radio, WaitsPlaysAndWaitsAgain) {
    Critters g;
    SetGlobal("timeTurnOnRadio", "2");
    SetGlobal("timeReloadRadio", "3");
    const auto radio = g.place<KRadio>(TVec2(500, 200));
    EXPECT_EQ(radio->getName(), VR50::str("radio"));
    EXPECT_EQ(radio->getRadioState(), KRadio::stWaiting);
    EXPECT_TRUE(radio->isOverlayPulsing());
    EXPECT_TRUE(radio->getRequests(true).empty());
    EXPECT_TRUE(radio->isOverlayPulsing());
    const auto requests = radio->getRequests(false);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front()->getDuration(), 2000);
    EXPECT_FALSE(requests.front()->needsItem());
    EXPECT_FALSE(radio->isOverlayPulsing());
    EXPECT_EQ(radio->getCurrentSprite(), radio->getHighlightSprite());
    radio->onPlayerLeft();
    EXPECT_TRUE(radio->isOverlayPulsing());
    EXPECT_EQ(radio->getCurrentSprite(), radio->getSprite());
    (void)radio->getRequests(false);
    EXPECT_TRUE(radio->doAction(nullptr));
    EXPECT_EQ(radio->getRadioState(), KRadio::stPlaying);
    EXPECT_TRUE(radio->getRequests(false).empty());
    radio->onPlayerLeft();  // she leaves the radio she switched on: it plays on
    int waiting = -1;
    g.runChecking(4000, [&](int t) {
        if (waiting < 0 && radio->getRadioState() == KRadio::stWaiting) waiting = t;
    });
    EXPECT_NEAR(waiting, 3000, 2 * kCritterTick);
    EXPECT_TRUE(radio->isOverlayPulsing());
}

// Dragging the headphones: a point up to 80 px above a pot's picture picks that pot before any
// pot under the pointer; letting go over a plant's pot puts the headphones on the plant, over an
// empty pot or nothing hands nothing; the station's picture comes back either way.
TEST(HeadPhones, DropOnThePotBelow) {
    Critters g;
    const auto station = g.place<KHeadPhones>(TVec2(100, 500));
    // A plant that asks for music at once.
    auto musical = Definition("violet", 0);
    musical->requests = {std::make_shared<KRequest>(KPlant::kMusic, -1, 0, "", 0)};
    g.stage->plants->addPlantDef(musical);
    const auto planted = g.plantedPot(3, TVec2(300, 312));
    g.runChecking(3000, [](int) {});
    ASSERT_NE(planted->getPlant()->getCurrentRequest(), nullptr);
    ASSERT_EQ(planted->getPlant()->getCurrentRequest()->type, KPlant::kMusic);
    const VR50::TRect rect = planted->getScreenRect();
    ASSERT_NE(rect.left, -1);
    const int x = rect.left + 5, y = rect.top - 80 + 5;
    // An empty pot above it whose own picture, not its raised one, lies under that point.
    const float emptyY = float(y + 40 - (rect.bottom - 312));
    const auto empty = g.addPot(PotData(1, 100, 0, {true, true, true}), TVec2(300, emptyY));
    ASSERT_TRUE(empty->getScreenRect().Contains(VR50::TPoint(x, y)));
    EXPECT_EQ(station->findPotAt(x, y), planted);
    EXPECT_EQ(station->findPotAt(900, 700), nullptr);

    station->onClicked();
    EXPECT_TRUE(station->isDragging());
    EXPECT_EQ(station->getDragImage()->getParent(), g.map);
    EXPECT_FALSE(station->getSprite()->isVisible());
    station->onClicked();  // a second click changes nothing
    EXPECT_TRUE(station->onMouseMove(x, y));
    EXPECT_EQ(station->getTargetPot(), planted);
    EXPECT_EQ(station->getDragImage()->getPosition(), TVec2(float(x), float(y)));
    EXPECT_TRUE(station->onMouseUp(x, y));
    EXPECT_FALSE(station->isDragging());
    EXPECT_EQ(station->getDragImage()->getParent(), nullptr);
    EXPECT_TRUE(station->getSprite()->isVisible());
    EXPECT_NE(planted->getPlant()->getHeadphonesSprite(), nullptr);

    for (const TVec2 at : {TVec2(900, 700), empty->getWorldPosition() + TVec2(10, 90)}) {
        station->onClicked();
        EXPECT_TRUE(station->onMouseUp(int(at.x), int(at.y)));
        EXPECT_TRUE(station->getSprite()->isVisible());
        EXPECT_FALSE(station->isDragging());
    }
    EXPECT_FALSE(station->onMouseUp(10, 10));  // not dragging: not taken
}

}  // namespace
