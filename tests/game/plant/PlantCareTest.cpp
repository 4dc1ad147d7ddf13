// The care actions: what each request the gardener carries out does to the plant's requests,
// hearts, score, the water counter and the tutorial, and the care pictures it puts on.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "PlantTestSupport.h"
#include "game/core/Milliseconds.h"
#include "game/garden/KHeartMeter.h"

namespace plant_test {
namespace {

// A plant that records its music and its pest cures.
class CarePlant : public KPlant {
public:
    using KPlant::KPlant;

    // Passes on the variation the base class returns and notes it with the plant's elapsed time,
    // so a test can check both when the music started and which variation it got.
    int playMusicVariation() override {
        const int variation = KPlant::playMusicVariation();
        music.push_back({getElapsed(), variation});
        return variation;
    }
    // Counts the call and still runs the base treatment, so the tests can check the count and the
    // plant's own state, such as hasAnts(), together.
    void stopAnts() override {
        ++antsStopped;
        KPlant::stopAnts();
    }
    void stopCaterpillars() override {
        ++caterpillarsStopped;
        KPlant::stopCaterpillars();
    }
    void healDisease() override {
        ++diseasesHealed;
        KPlant::healDisease();
    }
    struct Played {
        int at;
        int variation;
    };
    // One entry for each call of playMusicVariation, in call order, so its size also tells whether
    // the music has started.
    std::vector<Played> music;
    int antsStopped = 0;
    int caterpillarsStopped = 0;
    int diseasesHealed = 0;
};

// Makes a new request object that is in none of the plant's lists. doAction then has only its kind
// to go by, which lets a test offer an action the plant never asked for.
std::shared_ptr<KRequest> Request(int kind) {
    return std::make_shared<KRequest>(kind, -1, 0, "", 0);
}

// Children are stored with their depth as the key, and several may share one depth. A count of 1
// therefore shows that a new picture replaced the old one instead of joining it.
int ChildrenAt(const std::shared_ptr<KEntityDisplay>& entity, int depth) {
    int count = 0;
    for (const auto& child : *entity->getChildren()) count += child.first == depth ? 1 : 0;
    return count;
}

// Keeps the order of the child list. The callers compare whole vectors, so a wrong order of the
// slots fails as much as a wrong name.
std::vector<std::string> ChildNames(const std::shared_ptr<KEntityDisplay>& entity) {
    std::vector<std::string> names;
    for (const auto& child : *entity->getChildren())
        names.push_back(child.second->getName().c_str());
    return names;
}

TEST(PlantCareTest, AnAnswerJustBeforeTheFastTimeGivesAHeart) {
    struct Case {
        const char* fastRequest;
        int answerAfter;
        float heartsGained;
    };
    // The setting is in seconds and the limit itself is too late: with "2", an answer after 1999
    // ms gains a heart and one after 2000 ms gains none. With "0" or an empty setting even an
    // immediate answer gains nothing.
    const Case cases[] = {
        {"2", 1999, 1.0f}, {"2", 2000, 0.0f}, {"2", 0, 1.0f}, {"0", 0, 0.0f}, {"", 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fastRequest) + " s, answered after " +
                     std::to_string(c.answerAfter) + " ms");
        Garden garden;
        SetGlobal("fastRequest", c.fastRequest);
        // The second request, ten minutes away, keeps the script from ending with the first
        // answer; a plant whose last request is answered is done.
        auto plant = garden.sow({{KPlant::kWater, 0}, {KPlant::kWater, 600000}}, 30000, 3);
        garden.run(10);
        ASSERT_NE(plant->getCurrentRequest(), nullptr);
        garden.run(c.answerAfter);
        // Read after the wait, so that hearts lost while the request stood open stay out of the
        // difference.
        const float before = plant->getHearts();
        ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
        EXPECT_NEAR(plant->getHearts() - before, c.heartsGained, 1e-4f);
        // The answer also stops the hearts from running down, whether or not it was fast enough
        // for a heart.
        EXPECT_FALSE(plant->areHeartsRunning());
    }
}

TEST(PlantCareTest, WaterCountsUpFromEmptyAndTellsTheTutorial) {
    Garden garden;
    // Two water requests show the step from the empty counter to "1" and then from "1" to "2"; the
    // talk request after them is the kind that must not count.
    auto plant = garden.sow({{KPlant::kWater, 0}, {KPlant::kWater, 0}, {KPlant::kTalk, 0}});
    ASSERT_EQ(KGameGlobal::getInstance()->getValue("watercount", ""), VR50::str(""));
    // The counter is a text value. Empty counts as zero, so the first watering writes "1".
    for (const char* expected : {"1", "2"}) {
        SCOPED_TRACE(expected);
        garden.run(10);
        ASSERT_NE(plant->getCurrentRequest(), nullptr);
        ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
        EXPECT_EQ(KGameGlobal::getInstance()->getValue("watercount", ""), VR50::str(expected));
    }
    EXPECT_EQ(garden.stage->count("done_give_water"), 2);
    // Another kind leaves the counter alone.
    garden.run(10);
    ASSERT_NE(plant->getCurrentRequest(), nullptr);
    ASSERT_EQ(plant->getCurrentRequest()->type, KPlant::kTalk);
    ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
    EXPECT_EQ(KGameGlobal::getInstance()->getValue("watercount", ""), VR50::str("2"));
    EXPECT_EQ(garden.stage->count("done_give_water"), 2);
}

TEST(PlantCareTest, AnAnswerScoresGrowsAndSendsItsTutorialEvents) {
    Garden garden;
    // Six requests: no frame moves on by itself, so the care step shows the next frame.
    std::vector<ScriptEntry> script(6, ScriptEntry{KPlant::kWater, 600000});
    script[0] = {KPlant::kScissors, 0};
    auto plant = garden.sow(script, 30000, 5);
    garden.run(10);
    // Taken before the answer, because the care step moves the shown frame on by one and the check
    // below is relative to it.
    const int frame = plant->getShownFrame();
    ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
    // Stops the test unless there is exactly one score, which also makes the index 0 below valid.
    ASSERT_EQ(garden.stage->scores.size(), 1u);
    const FakeStage::ScoreCall& score = garden.stage->scores[0];
    EXPECT_EQ(score.kind, 3);
    EXPECT_EQ(score.count, 1);
    EXPECT_EQ(score.subtype, KPlant::kScissors);
    EXPECT_EQ(score.position, TVec2(200, 380));
    EXPECT_EQ(plant->getShownFrame(), frame + 1);
    EXPECT_EQ(plant->getCurrentRequest(), nullptr);
    EXPECT_EQ(garden.pot->beesChased, 1);
    // Both scissors events, in this order.
    std::vector<VR50::str> scissors;
    // The stage records other events as well, so only the two scissors events are picked out;
    // their order stays as sent.
    for (const auto& event : garden.stage->events) {
        if (event == VR50::str("done_give_scisors2") || event == VR50::str("done_give_scisors")) {
            scissors.push_back(event);
        }
    }
    EXPECT_EQ(scissors, (std::vector<VR50::str>{"done_give_scisors2", "done_give_scisors"}));
}

TEST(PlantCareTest, ARequestThatIsNotShownIsTakenWithoutEffect) {
    Garden garden;
    // With a window of 100 seconds, an answer that counted would add a heart. Hearts still at 3
    // then prove that neither action was taken as an answer.
    SetGlobal("fastRequest", "100");
    auto plant = garden.sow({{KPlant::kWater, 0}, {KPlant::kWater, 600000}}, 30000, 3);
    // Nothing shown yet.
    EXPECT_TRUE(plant->doAction(Request(KPlant::kWater)));
    // Brings up the water request, so the ice action below meets a shown request of another kind.
    garden.run(10);
    // Another kind than the one shown.
    EXPECT_TRUE(plant->doAction(Request(KPlant::kIce)));
    // doAction returned true both times, so its result does not tell whether anything happened.
    // The score, the hearts, the request still shown and the missing ice do.
    EXPECT_TRUE(garden.stage->scores.empty());
    EXPECT_FLOAT_EQ(plant->getHearts(), 3.0f);
    EXPECT_NE(plant->getCurrentRequest(), nullptr);
    EXPECT_EQ(plant->getIceSprite(), nullptr);
}

TEST(PlantCareTest, ABeverageGivesHeartsWithoutTouchingTheRequests) {
    Garden garden;
    SetGlobal("heartsBeverage", "1.5");
    // Guards against the beverage being treated as a fast answer: 2 hearts plus 1.5 make 3.5,
    // while a fast answer's heart would make it 4.5.
    SetGlobal("fastRequest", "100");
    auto plant = garden.sow({{KPlant::kWater, 600000}}, 30000, 2);
    // Both list sizes are taken before the action, since the beverage may neither remove a request
    // nor bring one forward.
    const size_t active = plant->getActiveRequests().size();
    const size_t pending = plant->getPendingRequests().size();
    // No request is shown at this point. Unlike water or ice, a beverage works without one.
    EXPECT_TRUE(plant->doAction(Request(KPlant::kBeverage)));
    EXPECT_FLOAT_EQ(plant->getHearts(), 3.5f);
    EXPECT_EQ(plant->getActiveRequests().size(), active);
    EXPECT_EQ(plant->getPendingRequests().size(), pending);
    EXPECT_EQ(plant->getCurrentRequest(), nullptr);
    EXPECT_TRUE(garden.stage->scores.empty());
    EXPECT_EQ(plant->getGrowFrame(), 1);  // only the frame that moves on by itself
}

TEST(PlantCareTest, AMixedCureDrivesOffTheCaterpillarsFirst) {
    Garden garden;
    // With this setting the ant warning in the script comes up as a mixed cure, which the check of
    // the shown request's type confirms.
    SetGlobal("antibug_mixed", "1");
    auto plant = garden.sowAs<CarePlant>({{KPlant::kAntWarning, 0}, {KPlant::kWater, 600000}});
    garden.run(10);
    // Held on to so that the very same object can be looked for in the active requests after the
    // cure.
    const std::shared_ptr<KRequest> cure = plant->getCurrentRequest();
    ASSERT_EQ(cure->type, KPlant::kMixedAntiPest);
    // Both pests strike, as the disaster handler sends them.
    plant->addAntsRequest();
    plant->addCaterpillarRequest();
    EXPECT_TRUE(plant->doAction(cure));
    // Both pests are on the plant, yet one cure treats one pest: the caterpillars go and the ants
    // stay until the next cure.
    EXPECT_EQ(plant->caterpillarsStopped, 1);
    EXPECT_EQ(plant->antsStopped, 0);
    EXPECT_FALSE(plant->hasCaterpillars());
    EXPECT_TRUE(plant->hasAnts());
    // Compares the pointers, so it is this request that must be gone, not just one of its kind.
    for (const auto& request : plant->getActiveRequests()) EXPECT_NE(request, cure);
    EXPECT_FALSE(garden.onMap(plant->getRequestHolder()));
    EXPECT_TRUE(garden.stage->scores.empty());

    // With the caterpillars gone, the next mixed cure drives off the ants.
    EXPECT_TRUE(plant->doAction(Request(KPlant::kMixedAntiPest)));
    // This cure was a new request that the plant never showed, so a mixed cure works by its kind
    // and by the pests present.
    EXPECT_EQ(plant->antsStopped, 1);
    EXPECT_FALSE(plant->hasAnts());
}

TEST(PlantCareTest, EachCureCallsItsOwnTreatmentAndBringsTheRequestsBack) {
    struct Case {
        int kind;
        int ants;
        int caterpillars;
        int diseases;
    };
    // Each row expects one call of its own treatment and none of the other two, so a cure that
    // also ran a neighbour's treatment would fail.
    const Case cases[] = {
        {KPlant::kAntWarning, 1, 0, 0},
        {KPlant::kCaterpillarWarning, 0, 1, 0},
        {KPlant::kDiseaseCure, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Garden garden;
        auto plant = garden.sowAs<CarePlant>({{KPlant::kWater, 0}, {KPlant::kTalk, 600000}});
        garden.run(10);
        const std::shared_ptr<KRequest> water = plant->getCurrentRequest();
        // Puts the shown water request aside. No time passes between this and the checks, so it is
        // the cure itself that must bring the request back.
        plant->suspendRequests(true);
        EXPECT_TRUE(plant->doAction(Request(c.kind)));
        EXPECT_EQ(plant->antsStopped, c.ants);
        EXPECT_EQ(plant->caterpillarsStopped, c.caterpillars);
        EXPECT_EQ(plant->diseasesHealed, c.diseases);
        // The request put aside is shown again at once.
        EXPECT_EQ(plant->getCurrentRequest(), water);
        EXPECT_TRUE(garden.onMap(plant->getRequestHolder()));
    }
}

TEST(PlantCareTest, TheShovelRemovesThePlantAndTheWindProtectionGoesUp) {
    Garden garden;
    auto plant = garden.sow({{KPlant::kWater, 600000}});
    EXPECT_TRUE(plant->doAction(Request(KPlant::kWindProtection)));
    // Comparing the whole list checks the number of calls as well as the value: one call, with
    // true.
    EXPECT_EQ(garden.pot->protections, std::vector<bool>{true});
    EXPECT_TRUE(garden.stage->scores.empty());
    // The shovel comes last because it takes the plant out of its pot. The local pointer keeps the
    // plant alive for the rest of the test.
    EXPECT_TRUE(plant->doAction(Request(KPlant::kRemove)));
    EXPECT_EQ(garden.pot->removals, std::vector<bool>{false});
    EXPECT_EQ(garden.pot->plant, nullptr);
}

TEST(PlantCareTest, TheMusicVariationWaitsForTheStartSoundInWholeSeconds) {
    struct Case {
        float seconds;
        int ms;
    };
    // The part of a second is cut off, not rounded: 0.9 gives 0 and 3.99 gives 3000. Negative
    // lengths and NaN give no delay, and a huge length is held to the largest whole second within
    // kMaxDelayMs.
    const Case cases[] = {
        {0.9f, 0},     {2.7f, 2000},
        {1.0f, 1000},  {0.0f, 0},
        {-3.0f, 0},    {std::numeric_limits<float>::quiet_NaN(), 0},
        {3.99f, 3000}, {1e12f, kMaxDelayMs / 1000 * 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(KPlant::musicVariationDelay(c.seconds), c.ms);
    }
}

TEST(PlantCareTest, WithoutTheStartSoundTheMusicFollowsAtOnce) {
    Garden garden;
    auto plant = garden.sowAs<CarePlant>({{KPlant::kMusic, 0}, {KPlant::kWater, 600000}});
    garden.run(10);
    // The time of the answer, from which the start of the music is measured.
    const int answered = plant->getElapsed();
    ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
    const std::shared_ptr<KGameSprite> headphones = plant->getHeadphonesSprite();
    ASSERT_NE(headphones, nullptr);
    EXPECT_EQ(plant->findChild("headphones", 2), headphones);
    EXPECT_EQ(headphones->getPosition(), TVec2(15, 5));
    EXPECT_EQ(headphones->getDrawSpec().center, TVec2(0, 0));
    EXPECT_EQ(headphones->getDrawSpec().flags, 8);

    garden.run(10);
    // No start sound means a delay of 0, but the variation is still played in the next step, 10 ms
    // after the answer, and not inside doAction.
    ASSERT_EQ(plant->music.size(), 1u);
    EXPECT_EQ(plant->music[0].at, answered + 10);
    // Only the range from 1 to 5 is checked, not a particular variation.
    EXPECT_GE(plant->music[0].variation, 1);
    EXPECT_LE(plant->music[0].variation, 5);

    // The headphones come off after three seconds; removing the music then changes nothing.
    garden.run(2980);
    // 10 + 2980 = 2990 ms after the answer, so just short of the three seconds; the 20 ms that
    // follow lead to 3010 and past them.
    EXPECT_EQ(plant->findChild("headphones", 2), headphones);
    garden.run(20);
    EXPECT_EQ(plant->findChild("headphones", 2), nullptr);
    // The plant keeps its pointer after the headphones come off, so a non-null sprite here does
    // not mean they are worn; findChild tells that.
    EXPECT_EQ(plant->getHeadphonesSprite(), headphones);
}

TEST(PlantCareTest, RemovingTheMusicTakesTheHeadphonesOff) {
    Garden garden;
    auto plant = garden.sow({{KPlant::kMusic, 0}, {KPlant::kRemoveMusic, 0}, {KPlant::kWater, 1}});
    garden.run(10);
    ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
    // Only 10 ms pass before the removal request is up. The headphones would stay for three
    // seconds by themselves, so it is the answer below that takes them off.
    garden.run(10);
    ASSERT_NE(plant->getCurrentRequest(), nullptr);
    ASSERT_EQ(plant->getCurrentRequest()->type, KPlant::kRemoveMusic);
    ASSERT_NE(plant->findChild("headphones", 2), nullptr);
    ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
    EXPECT_EQ(plant->findChild("headphones", 2), nullptr);
}

TEST(PlantCareTest, ClothesFollowTheHeartsLeft) {
    struct Case {
        int capacity;
        float hearts;
        // In each name the last two numbers are the pot's capacity and the slot. The number before
        // them is the grow frame for fresh clothes and the hearts left for rotten ones.
        std::vector<std::string> front;  // placement records of the front images
        // Fresh clothes have one back image per slot, rotten clothes have none.
        int backs;
    };
    // The frame after the clothes care of a six-request script is 1 (no frame moves by itself).
    const std::vector<Case> cases = {
        {1, 5.0f, {"off_clothes1_1_1"}, 1},
        {2, 4.0f, {"off_clothes1_2_1", "off_clothes1_2_2"}, 2},
        {2, 3.9f, {"off_clothes_rotten3_2_1", "off_clothes_rotten3_2_2"}, 0},
        {2, 2.9f, {"off_clothes_rotten2_2_1", "off_clothes_rotten2_2_2"}, 0},
        {1, 0.5f, {"off_clothes_rotten1_1_1"}, 0},
        {3,
         1.2f,
         {"off_clothes_rotten1_3_1", "off_clothes_rotten1_3_2", "off_clothes_rotten1_3_3"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.capacity) + " slots, " + std::to_string(c.hearts));
        Garden garden;
        garden.pot->capacity = c.capacity;
        std::vector<ScriptEntry> script(6, ScriptEntry{KPlant::kWater, 600000});
        script[0] = {KPlant::kClothes, 0};
        auto plant = garden.sow(script);
        garden.run(10);
        // Set just before the answer, because the hearts at that moment choose the clothes. From 4
        // up they are fresh; below that they are rotten, with the whole hearts as the number: 3.9
        // gives 3, 2.9 gives 2, and 0.5 still gives 1.
        plant->setHearts(c.hearts);
        ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
        // The names of the fresh clothes hold this frame, so another frame would make the expected
        // names wrong.
        ASSERT_EQ(plant->getGrowFrame(), 1);
        ASSERT_NE(plant->getClothesFront(), nullptr);
        EXPECT_EQ(ChildNames(plant->getClothesFront()), c.front);
        EXPECT_EQ(int(plant->getClothesBack()->getChildren()->size()), c.backs);
        EXPECT_EQ(ChildrenAt(plant->getClothesFront(), KPlant::kClothesDepth), int(c.front.size()));
        EXPECT_EQ(ChildrenAt(plant, KPlant::kClothesFrontDepth), 1);
        // The back holder hangs on the plant even when it has no images, as with rotten clothes.
        EXPECT_EQ(ChildrenAt(plant, KPlant::kClothesBackDepth), 1);
    }
}

TEST(PlantCareTest, ClothesAreRebuiltWhenThePlantGrows) {
    Garden garden;
    std::vector<ScriptEntry> script(6, ScriptEntry{KPlant::kWater, 600000});
    script[0] = {KPlant::kClothes, 0};
    auto plant = garden.sow(script);
    garden.run(10);
    ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
    // No new clothes request is needed: changing the frame is enough to swap off_clothes1_1_1 for
    // off_clothes4_1_1.
    plant->setGrowFrame(4);
    EXPECT_EQ(ChildNames(plant->getClothesFront()), std::vector<std::string>{"off_clothes4_1_1"});
    // One holder at each depth shows that the old clothes were taken off and not covered by the
    // new ones.
    EXPECT_EQ(ChildrenAt(plant, KPlant::kClothesFrontDepth), 1);
    EXPECT_EQ(ChildrenAt(plant, KPlant::kClothesBackDepth), 1);
}

TEST(PlantCareTest, ASecondIceReplacesTheFirstOnThePlant) {
    Garden garden;
    // The ice picture goes by the pot's capacity, hence off_ice2 below.
    garden.pot->capacity = 2;
    auto plant = garden.sow({{KPlant::kIce, 0}, {KPlant::kIce, 0}, {KPlant::kWater, 600000}});
    garden.run(10);
    ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
    // Holding the first ice keeps it alive after its removal, so it can be told apart from the
    // second and asked for its parent.
    const std::shared_ptr<KGameSprite> first = plant->getIceSprite();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getName(), VR50::str("off_ice2"));
    garden.run(10);
    ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
    EXPECT_NE(plant->getIceSprite(), first);
    EXPECT_EQ(ChildrenAt(plant, KPlant::kCareImageDepth), 1);
    EXPECT_EQ(first->getParent(), nullptr);
}

TEST(PlantCareTest, TheEndOfTheScriptTakesClothesAndIceOff) {
    Garden garden;
    // The ice comes first so that the plant already wears it when the clothes answer, the last of
    // the script, makes it done.
    auto plant = garden.sow({{KPlant::kIce, 0}, {KPlant::kClothes, 0}});
    garden.run(10);
    ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
    garden.run(10);
    ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
    // The clothes were asked for by the answer that ended the script: the plant is done and
    // wears neither clothes nor ice.
    EXPECT_TRUE(plant->isDone());
    // Both the plant's pointers and its children are checked, since a cleared pointer alone would
    // not show that the picture has left the plant.
    EXPECT_EQ(plant->getIceSprite(), nullptr);
    EXPECT_EQ(plant->getClothesFront(), nullptr);
    EXPECT_EQ(ChildrenAt(plant, KPlant::kClothesFrontDepth), 0);
    EXPECT_EQ(ChildrenAt(plant, KPlant::kCareImageDepth), 0);
}

}  // namespace
}  // namespace plant_test
