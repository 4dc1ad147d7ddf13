// The request script: kinds, pacing, the bubble, the level-1 scissors hold, automation, the
// suspension while a pest is treated, and the pest warnings.
#include "PlantTestSupport.h"
#include "game/garden/KHeartMeter.h"
#include "game/sprite/KGameSprite.h"

namespace plant_test {
namespace {

TEST(PlantRequestTest, KindsGetTheirBubblesDurationsAndFlags) {
    struct Case {
        int kind;
        const char* key;
        bool needsItem;
        bool working;
    };
    // Each case sets just its own key, so a kind that read another kind's key would miss the 2500
    // ms. The spelling of the keys has to match the lookup letter for letter.
    const Case cases[] = {
        {KPlant::kWater, "timeTakesRequestWater", true, true},
        {KPlant::kVaporizer, "timeTakesRequestVaporaizer", true, true},
        {KPlant::kScissors, "timeTakesRequestScissor", true, true},
        {KPlant::kTalk, "timeTakesRequestTalk", false, true},
        {KPlant::kMusic, "timeTakesRequestMusic", true, true},
        {KPlant::kRemoveMusic, nullptr, false, false},
        {KPlant::kHarvest, "timeTakesRequestharvest", false, true},
        {KPlant::kPerfume, "timeTakesRequestPerfume", true, true},
        {KPlant::kIce, "timeTakesRequestIce", true, true},
        {KPlant::kClothes, "timeTakesRequestCloth", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Garden garden;
        // Values are in seconds, so "2.5" becomes 2500 ms. It is set before sow(), which creates
        // both the request and the plant.
        if (c.key) SetGlobal(c.key, "2.5");
        auto plant = garden.sow({{c.kind, 700}});
        // No tick has run, so the request is still waiting in the queue and can be inspected
        // there.
        ASSERT_EQ(plant->getPendingRequests().size(), 1u);
        const auto request = plant->getPendingRequests().front();
        EXPECT_EQ(request->type, c.kind);
        EXPECT_EQ(request->delay, 700);
        EXPECT_EQ(request->getDuration(), c.key ? 2500 : 0);
        EXPECT_EQ(request->needsItem(), c.needsItem);
        EXPECT_EQ(request->isWorking(), c.working);
        EXPECT_NE(request->getBubble(), nullptr);
        // The harvest names the plant; the music's end hands the headphones back.
        EXPECT_EQ(request->subtype, c.kind == KPlant::kHarvest ? 0 : -1);
        const auto items = request->getItems();
        ASSERT_EQ(items.size(), c.kind == KPlant::kRemoveMusic ? 1u : 0u);
        if (!items.empty()) {
            EXPECT_EQ(items.front()->getType(), KPlant::kMusic);
        }
    }
}

// What the plant asks is what the map reports as requested, so the station of that item pulses;
// the lemonade counts always, the water once its request is up.
TEST(PlantRequestTest, TheMapSeesWhatThePlantAsksFor) {
    Garden garden;
    auto plant = garden.sow({{KPlant::kWater, 500}});
    // The beverage is reported before any request is up, while the water still waits for its 500
    // ms.
    EXPECT_TRUE(garden.map->isItemRequested(KPlant::kBeverage, -1));
    EXPECT_FALSE(garden.map->isItemRequested(KPlant::kWater, -1));
    garden.run(520);
    ASSERT_NE(plant->getCurrentRequest(), nullptr);
    EXPECT_TRUE(garden.map->isItemRequested(KPlant::kWater, -1));
    EXPECT_FALSE(garden.map->isItemRequested(KPlant::kScissors, -1));
}

TEST(PlantRequestTest, EachRequestWaitsItsDelayAfterThePreviousAnswer) {
    Garden garden;
    auto plant = garden.sow({{KPlant::kWater, 2000}, {KPlant::kScissors, 500}});
    // 1990 ms stay just below the 2000 ms delay, and the next 20 ms cross it. The first showing
    // also moves the plant from created to caring.
    garden.run(1990);
    EXPECT_EQ(plant->getCurrentRequest(), nullptr);
    EXPECT_EQ(plant->getState(), KPlant::stCreated);
    garden.run(20);
    ASSERT_NE(plant->getCurrentRequest(), nullptr);
    EXPECT_EQ(plant->getCurrentRequest()->type, KPlant::kWater);
    EXPECT_EQ(plant->getState(), KPlant::stCaring);
    EXPECT_TRUE(garden.onMap(plant->getRequestHolder()));
    EXPECT_EQ(plant->getCurrentRequest()->getParent(), plant->getRequestHolder());
    EXPECT_EQ(plant->getRequestHolder()->getDepth(), plant->getSortDepth() + 80);
    EXPECT_TRUE(garden.stage->sent("done_request_water"));
    // Shown requests are on offer; the shovel stays first.
    EXPECT_EQ(plant->getActiveRequests().size(), 2u);
    // A shown request is appended to the offer, so the back of the list is the current one.
    EXPECT_EQ(plant->getActiveRequests().back(), plant->getCurrentRequest());

    // Waiting longer shows nothing new: the next one's delay starts with the answer.
    garden.run(3000);
    EXPECT_EQ(plant->getCurrentRequest()->type, KPlant::kWater);
    ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
    EXPECT_EQ(plant->getCurrentRequest(), nullptr);
    EXPECT_FALSE(garden.onMap(plant->getRequestHolder()));
    EXPECT_EQ(plant->getActiveRequests().size(), 1u);
    // Counted from the answer: 490 ms are too short, 510 ms are enough.
    garden.run(490);
    EXPECT_EQ(plant->getCurrentRequest(), nullptr);
    garden.run(20);
    ASSERT_NE(plant->getCurrentRequest(), nullptr);
    EXPECT_EQ(plant->getCurrentRequest()->type, KPlant::kScissors);
    EXPECT_TRUE(garden.stage->sent("done_request_scisors"));
}

TEST(PlantRequestTest, AnAnswerOfAnotherKindChangesNothing) {
    Garden garden;
    auto plant = garden.sow({{KPlant::kWater, 0}});
    garden.run(20);
    const auto shown = plant->getCurrentRequest();
    // doAction returns true although nothing was answered, so its result does not tell whether the
    // current request was met. Only the kind decides, and talk does not match the water shown.
    EXPECT_TRUE(plant->doAction(std::make_shared<KRequest>(KPlant::kTalk, -1, 0, "", 0)));
    EXPECT_EQ(plant->getCurrentRequest(), shown);
    EXPECT_TRUE(plant->areHeartsRunning());
}

TEST(PlantRequestTest, TriggerShowsTheNextRequestAtOnce) {
    Garden garden;
    auto plant = garden.sow({{KPlant::kWater, 60000}});
    // No tick runs in this test, so the request can appear only through the trigger, not because
    // its 60000 ms passed.
    plant->triggerNextRequest();
    ASSERT_NE(plant->getCurrentRequest(), nullptr);
    // Nothing armed: nothing happens.
    plant->triggerNextRequest();
    // The shovel and the water: the second trigger neither repeats the water nor adds another
    // entry.
    EXPECT_EQ(plant->getActiveRequests().size(), 2u);
}

TEST(PlantRequestTest, LevelOneScissorsWaitForTwoWaterings) {
    Garden garden;
    garden.stage->level = 1;
    garden.stage->tutorial = true;
    // A delay of 0 leaves the watering count as the only thing that can hold the request back.
    auto plant = garden.sow({{KPlant::kScissors, 0}});
    garden.run(20);
    // Current and on offer, but without bubble, event or draining hearts.
    ASSERT_NE(plant->getCurrentRequest(), nullptr);
    EXPECT_EQ(plant->getCurrentRequest()->getParent(), nullptr);
    EXPECT_FALSE(garden.stage->sent("done_request_scisors"));
    SetGlobal("watercount", "1");
    // Covers about three tests of the count, so one watering is really looked at and found too
    // few.
    garden.run(300);
    EXPECT_EQ(plant->getCurrentRequest()->getParent(), nullptr);
    SetGlobal("watercount", "2");
    garden.run(90);
    // Re-tested every 100 ms: at most one more interval.
    garden.run(20);
    EXPECT_EQ(plant->getCurrentRequest()->getParent(), plant->getRequestHolder());
    EXPECT_TRUE(garden.onMap(plant->getRequestHolder()));
    EXPECT_TRUE(garden.stage->sent("done_request_scisors"));
    // In the tutorial the hearts are not started by the showing.
    EXPECT_FALSE(plant->areHeartsRunning());
}

TEST(PlantRequestTest, TheHoldIsOnlyForLevelOnesTutorial) {
    struct Case {
        int level;
        bool tutorial;
        int kind;
    };
    // Each case breaks exactly one of the three conditions of the hold: the level, the tutorial or
    // the scissors.
    const Case cases[] = {
        {2, true, KPlant::kScissors}, {1, false, KPlant::kScissors}, {1, true, KPlant::kWater}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.tutorial << " " << c.kind);
        Garden garden;
        garden.stage->level = c.level;
        garden.stage->tutorial = c.tutorial;
        auto plant = garden.sow({{c.kind, 0}});
        garden.run(20);
        ASSERT_NE(plant->getCurrentRequest(), nullptr);
        EXPECT_TRUE(garden.onMap(plant->getRequestHolder()));
        // The tutorial keeps the hearts paused on other levels and for other kinds as well, so
        // only the second case has them running.
        EXPECT_EQ(plant->areHeartsRunning(), !c.tutorial);
    }
}

TEST(PlantRequestTest, TheAutomatedPotAnswersAfterASecond) {
    Garden garden;
    // The pot answers water by itself but not talk, whose long delay also keeps it pending to the
    // end of the test.
    garden.pot->autoKinds = {KPlant::kWater};
    auto plant = garden.sow({{KPlant::kWater, 0}, {KPlant::kTalk, 60000}});
    garden.run(20);
    ASSERT_NE(plant->getCurrentRequest(), nullptr);
    // No bubble; the automation runs and the hearts drain meanwhile.
    EXPECT_EQ(plant->getCurrentRequest()->getParent(), nullptr);
    EXPECT_FALSE(garden.onMap(plant->getRequestHolder()));
    ASSERT_EQ(garden.pot->automationCalls, std::vector<bool>{true});
    EXPECT_TRUE(plant->areHeartsRunning());
    // 20 + 960 = 980 ms since sowing, below the second the automation takes. The next 60 ms pass
    // it even if the request came up only on the last of the first ticks.
    garden.run(960);
    EXPECT_NE(plant->getCurrentRequest(), nullptr);
    garden.run(60);
    EXPECT_EQ(plant->getCurrentRequest(), nullptr);
    // The animation is switched on and off once each, in that order; a missing off call would
    // leave it running.
    EXPECT_EQ(garden.pot->automationCalls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(plant->areHeartsRunning());
    EXPECT_EQ(plant->getPendingRequests().front()->type, KPlant::kTalk);
}

TEST(PlantRequestTest, SuspendingPutsTheRequestAsideAndResumingShowsItAtOnce) {
    Garden garden;
    // The talk has no delay either, so only the suspension can keep it from showing during the
    // 1000 ms below.
    auto plant = garden.sow({{KPlant::kWater, 0}, {KPlant::kTalk, 0}});
    garden.run(20);
    const auto water = plant->getCurrentRequest();
    const auto oldHolder = plant->getRequestHolder();
    plant->suspendRequests(true);
    EXPECT_EQ(water->getParent(), nullptr);
    // Only the shovel is still on offer. The water remains the current request, which is how the
    // plant knows what to show again.
    EXPECT_EQ(plant->getActiveRequests().size(), 1u);
    EXPECT_EQ(plant->getCurrentRequest(), water);
    garden.run(1000);
    // The talk stays pending while the water is aside.
    ASSERT_EQ(plant->getPendingRequests().size(), 1u);

    plant->suspendRequests(false);
    EXPECT_EQ(plant->getCurrentRequest(), water);
    // Resuming builds a new holder, so a pointer to the holder taken before a suspension must not
    // be used afterwards.
    EXPECT_NE(plant->getRequestHolder(), oldHolder);
    EXPECT_EQ(water->getParent(), plant->getRequestHolder());
    EXPECT_TRUE(garden.onMap(plant->getRequestHolder()));
    EXPECT_FALSE(garden.onMap(oldHolder));
    EXPECT_EQ(plant->getActiveRequests().back(), water);
    EXPECT_EQ(plant->getPendingRequests().size(), 1u);
}

TEST(PlantRequestTest, SuspendingWithNothingShownOnlyStopsTheTimers) {
    Garden garden;
    auto plant = garden.sow({{KPlant::kWater, 500}});
    plant->suspendRequests(true);
    // Twice the request's delay, so a timer that went on running would have shown it.
    garden.run(1000);
    EXPECT_EQ(plant->getCurrentRequest(), nullptr);
    // Resuming schedules the pending request with its delay.
    plant->suspendRequests(false);
    // The delay starts over on resuming. The suspended time does not count, so the full 500 ms
    // pass again.
    garden.run(490);
    EXPECT_EQ(plant->getCurrentRequest(), nullptr);
    garden.run(20);
    EXPECT_NE(plant->getCurrentRequest(), nullptr);
}

TEST(PlantRequestTest, PestWarningsCallThePestsAndMayBecomeMixed) {
    struct Case {
        int kind;
        const char* mixed;
        int shownKind;
    };
    // "antibug_mixed" changes only which request is shown. The pest behind it stays the same, so
    // the later checks go by the queued kind.
    const Case cases[] = {{KPlant::kAntWarning, "", KPlant::kAntWarning},
                          {KPlant::kAntWarning, "1", KPlant::kMixedAntiPest},
                          {KPlant::kCaterpillarWarning, "", KPlant::kCaterpillarWarning},
                          {KPlant::kCaterpillarWarning, "1", KPlant::kMixedAntiPest}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " mixed " << c.mixed);
        Garden garden;
        SetGlobal("antibug_mixed", c.mixed);
        SetGlobal("timeTakesCater", "2");
        int ants = 0;
        // Declared after the counter it captures by reference, so the hooks are cleared before the
        // counter goes out of scope.
        PestHooksScope hooks({[&] { ++ants; }, nullptr, nullptr});
        auto plant = garden.sow({});
        if (c.kind == KPlant::kAntWarning) {
            plant->addAntsRequest();
        } else {
            plant->addCaterpillarRequest();
        }
        // The script is empty, so the warning is the only request, and it is scheduled by hand.
        plant->scheduleNextRequest();
        garden.run(20);
        ASSERT_NE(plant->getCurrentRequest(), nullptr);
        EXPECT_EQ(plant->getCurrentRequest()->type, c.shownKind);
        // Showing the ant warning calls the ants once, and the caterpillar warning must not call
        // them.
        EXPECT_EQ(ants, c.kind == KPlant::kAntWarning ? 1 : 0);
        // 20 + 1970 = 1990 ms, just below the two seconds of "timeTakesCater"; the 40 ms after the
        // check go past them.
        garden.run(1970);
        EXPECT_FALSE(plant->findChild("cater", -1));
        garden.run(40);
        EXPECT_EQ(bool(plant->findChild("cater", -1)), c.kind == KPlant::kCaterpillarWarning)
            << "the caterpillars attack when the warning's time is up";
    }
}

}  // namespace
}  // namespace plant_test
