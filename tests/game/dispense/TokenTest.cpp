// Relax tokens: the hop and fall onto the ground line, their lifetime by level and
// "tokenTimeDisapear", the ways a click collects them ("walkToToken"), the flight to the token
// display, and the tutorial's flag.
#include <string>

#include "game/core/KGameGlobal.h"
#include "game/dispense/DispenseTestSupport.h"
#include "game/entity/KGameState.h"
#include "game/garden/KTokenPlant.h"
#include "game/sprite/KGameSprite.h"

namespace dispense_test {
namespace {

using garden_test::SetGlobal;

const char* const kClickSound = "audio/sfx/sfx_click_token";

// A plant's stand point; its token starts 80 pixels above it.
const TVec2 kStand(300, 400);
const TVec2 kStart(300, 320);

// Globals such as "walkToToken" must be set before this call: with "2" the token is already
// collected when setup() returns. The token joins the map first, so setup() runs on a token that
// has its parent.
std::shared_ptr<KTokenPlant> Drop(Level& level, TVec2 start = kStart, TVec2 target = kStand) {
    auto token = std::make_shared<KTokenPlant>(start, target);
    level.map->addChild(token, 3000);
    token->setup();
    return token;
}

// Compares pointers, so another token lying at the same place does not count.
bool OnMap(const Level& level, const std::shared_ptr<KTokenPlant>& token) {
    for (const auto& child : *level.map->getChildren()) {
        if (child.second == token) return true;
    }
    return false;
}

// Looks at the flight depth alone; a token hung on the stage at another depth gives false.
bool OnStage(const Level& level, const std::shared_ptr<KTokenPlant>& token) {
    for (const auto& child : level.stage->childrenAt(KTokenPlant::kFlightDepth)) {
        if (child == token) return true;
    }
    return false;
}

// Goes by the presence of the child, not by what is drawn at the moment, so the answer does not
// depend on the phase of the blinking.
bool Blinking(const std::shared_ptr<KTokenPlant>& token) {
    return token->findChild("blink", 2) != nullptr;
}

using TokenTest = DispenseTest;

TEST_F(TokenTest, HopsUpThenRestsOnItsGroundLine) {
    Level level;
    const std::shared_ptr<KTokenPlant> token = Drop(level);
    EXPECT_EQ(token->getGroundY(), 400);
    EXPECT_TRUE(WaitLoaded("mapitems/planttoken"));
    EXPECT_EQ(token->getSprite()->getDrawSpec().flags, 0) << "drawn centred on its position";
    EXPECT_EQ(token->getStandPoint(), kStand);
    level.run(200);
    // y grows downwards, so a value under the start's 320 is higher on the screen.
    EXPECT_LT(token->getPosition().y, kStart.y) << "it rises first";
    float lowest = 0.0f;
    // At most 200 steps of 10 ms, so the token has 2.2 seconds in all to land. Despite its name,
    // lowest holds the last height read, which is the one at landing; had the token landed within
    // the first 200 ms, it would stay 0 and the check below would fail.
    for (int i = 0; i < 200 && !token->isLanded(); ++i) {
        level.run(10);
        lowest = token->getPosition().y;
    }
    ASSERT_TRUE(token->isLanded());
    EXPECT_NEAR(lowest, 400.0f, 10.0f);
    const TVec2 rest = token->getPosition();
    level.run(500);
    EXPECT_EQ(token->getPosition(), rest);
    // Without a target height the ground is 100 pixels below the start.
    const std::shared_ptr<KTokenPlant> loose = Drop(level, TVec2(500, 210.7f), TVec2(500, 0));
    // 210.7 + 100 is 310.7, and the fraction is dropped; rounding would give 311.
    EXPECT_EQ(loose->getGroundY(), 310);
    // The default ground line does not change the stand point, which keeps the target as given,
    // with its y of 0.
    EXPECT_EQ(loose->getStandPoint(), TVec2(500, 0));
    // It takes no cells of the walk grid, and registers for the tutorial's token step.
    EXPECT_FALSE(level.map->isCellBlocked(7, 15));
    // One entry for each of the two dropped tokens, the first dropped in front. ASSERT stops the
    // test here, before the indexing below could run past the end.
    ASSERT_EQ(level.stage->tutorialInputs.size(), 2u);
    EXPECT_EQ(level.stage->tutorialInputs[0].first, VR50::str("TUTORIAL_TOKEN"));
    EXPECT_EQ(level.stage->tutorialInputs[0].second, token);
}

TEST_F(TokenTest, LifetimeFollowsLevelAndDisappearTime) {
    // At level 1 a token stays whatever the time says; from level 2 a missing time counts as 0.
    // Blinking starts 2600 ms before the end: "5" gives 5000 - 2600 = 2400, seen at the 2410 tick.
    // With "2" that point lies before the start, so it blinks from the first tick.
    const struct {
        int level;
        const char* seconds;  // nullptr: missing
        int blinksAt;         // ms, -1 never
        int goneAt;           // ms, -1 never
    } cases[] = {
        // Timers fire at the first update past their time: 10 ms ticks.
        {1, "5", -1, -1},
        {1, nullptr, -1, -1},
        {2, nullptr, 10, 10},
        {2, "0", 10, 10},
        {3, "2", 10, 2010},
        {2, "5", 2410, 5010},
        // A life too long for the timers' clock never ends early.
        {2, "2147483647", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + " time " +
                     (c.seconds ? c.seconds : "missing"));
        // The globals outlive a case. Without this the row with level 2 and a missing time would
        // still find the "5" of the first row and expire at 5010 instead of 10.
        KGameGlobal::getInstance()->clearValues();
        if (c.seconds) SetGlobal("tokenTimeDisapear", c.seconds);
        Level level(1, c.level);
        const std::shared_ptr<KTokenPlant> token = Drop(level);
        int blinked = -1;
        int gone = -1;
        // "Never" therefore means not within 8 seconds, which is well past the longest finite life
        // in the table, 5010 ms.
        for (int t = 10; t <= 8000 && gone < 0; t += 10) {
            level.run(10);
            if (blinked < 0 && Blinking(token)) blinked = t;
            if (gone < 0 && !OnMap(level, token)) gone = t;
        }
        EXPECT_EQ(gone, c.goneAt);
        // Where both times are 10 the token goes in the very tick its blinking is due, so whether
        // the blink was seen is left open.
        if (c.blinksAt > 0 && c.goneAt > c.blinksAt) {
            EXPECT_EQ(blinked, c.blinksAt);
        }
        if (c.blinksAt < 0) {
            EXPECT_EQ(blinked, -1);
        }
    }
}

TEST_F(TokenTest, WalkToTokenChoosesHowItIsCollected) {
    // "2" collects without a click, "1" sends the gardener, "0" or no value collects at the click.
    // "1.5" behaves as "1".
    const struct {
        const char* walk;
        bool atSetup;
        bool gardenerSent;
    } cases[] = {{"0", false, false},
                 {nullptr, false, false},
                 {"2", true, false},
                 {"1", false, true},
                 {"1.5", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.walk ? c.walk : "missing");
        KGameGlobal::getInstance()->clearValues();
        if (c.walk) SetGlobal("walkToToken", c.walk);
        Level level;
        const std::shared_ptr<KTokenPlant> token = Drop(level);
        EXPECT_EQ(token->isCollected(), c.atSetup);
        if (!c.atSetup) {
            EXPECT_EQ(sounds_->during(kClickSound, [&] { token->onClicked(); }), 1);
            EXPECT_TRUE(token->isClicked());
            EXPECT_EQ(level.stage->gardener->clicks.size(), c.gardenerSent ? 1u : 0u);
            EXPECT_EQ(token->isCollected(), !c.gardenerSent);
            if (c.gardenerSent) {
                EXPECT_EQ(level.stage->gardener->clicks[0].standPoint, kStand);
                EXPECT_EQ(level.stage->gardener->clicks[0].object, token);
                level.run(300);
                EXPECT_EQ(level.stage->tokens, 0) << "counted when she arrives";
                // The test reports the gardener's arrival itself; this call, not the click,
                // collects the token.
                token->onPlayerAction();
            }
        }
        // All the ways of collecting meet here: one tick later the token is counted once and has
        // moved from the map to the stage.
        level.run(10);
        EXPECT_EQ(level.stage->tokens, 1);
        EXPECT_TRUE(token->isCollected());
        EXPECT_TRUE(OnStage(level, token));
        EXPECT_FALSE(OnMap(level, token));
        EXPECT_FALSE(token->isSelectable());
    }
}

TEST_F(TokenTest, FlySoundFollowsTheClickSoundInWholeSeconds) {
    // With "1" the click leaves the token uncollected, so the sound expected below follows the
    // click and does not wait for the flight.
    SetGlobal("walkToToken", "1");
    Level level;
    const std::shared_ptr<KTokenPlant> token = Drop(level);
    // Sums all five variants, so the test holds whichever one is picked and still notices two
    // playing at once.
    const auto flySounds = [&] {
        int n = 0;
        for (int variant = 1; variant <= 5; ++variant) {
            n += sounds_->count("audio/sfx/sfx_fly_token_var" + std::to_string(variant));
        }
        return n;
    };
    EXPECT_EQ(sounds_->during(kClickSound, [&] { token->onClicked(); }), 1);
    EXPECT_EQ(flySounds(), 0);
    // The click sound is shorter than a second: one of the fly sounds comes at the next update.
    level.run(10);
    EXPECT_EQ(flySounds(), 1);
}

TEST_F(TokenTest, FurtherClicksAndTutorialHoldAreIgnored) {
    SetGlobal("walkToToken", "1");
    Level level;
    const std::shared_ptr<KTokenPlant> token = Drop(level);
    token->onClicked();
    token->onClicked();
    EXPECT_EQ(level.stage->gardener->clicks.size(), 1u) << "the second click does nothing";

    // While the tutorial entity is in run state 4 the click is ignored.
    level.stage->tutorialEntity = std::make_shared<KEntityUpdate>();
    level.stage->tutorialEntity->getGameState()->setState(4);
    const std::shared_ptr<KTokenPlant> held = Drop(level);
    EXPECT_EQ(sounds_->during(kClickSound, [&] { held->onClicked(); }), 0);
    EXPECT_FALSE(held->isClicked());
    level.stage->tutorialEntity->getGameState()->setState(0);
    held->onClicked();
    EXPECT_TRUE(held->isClicked());
    // One click from the first token and one from this one: the click made during the hold never
    // reached the gardener, nor was it kept for later.
    EXPECT_EQ(level.stage->gardener->clicks.size(), 2u);
}

TEST_F(TokenTest, RefusedWalkLeavesTheTokenClickable) {
    SetGlobal("walkToToken", "1");
    Level level;
    const std::shared_ptr<KTokenPlant> token = Drop(level);
    level.stage->gardener->accepts = false;
    // The sound and the clicked mark both depend on the gardener's answer, so a refusal leaves no
    // trace on the token.
    EXPECT_EQ(sounds_->during(kClickSound, [&] { token->onClicked(); }), 0);
    EXPECT_FALSE(token->isClicked());
    level.stage->gardener->accepts = true;
    token->onClicked();
    EXPECT_TRUE(token->isClicked());
    EXPECT_EQ(level.stage->gardener->clicks.size(), 1u);
}

TEST_F(TokenTest, CollectedLateInItsLifeFliesHomeAndIsCountedOnce) {
    SetGlobal("tokenTimeDisapear", "3");
    SetGlobal("walkToToken", "0");
    Level level(1, 2);
    const std::shared_ptr<KTokenPlant> token = Drop(level);
    // Of the 3000 ms of life 500 are left, and blinking has been due since 400.
    level.run(2500);
    ASSERT_TRUE(Blinking(token));
    const TVec2 from = token->getPosition();
    token->onClicked();
    EXPECT_EQ(level.stage->tokens, 1) << "counted when the flight starts";
    EXPECT_FALSE(Blinking(token));
    EXPECT_TRUE(token->getSprite()->isVisible());
    // A flying token that is clicked or reached again is not counted again.
    token->onPlayerAction();
    token->onClicked();
    // No time has passed since the click, so the token is still where it lay and can still be hit
    // there.
    EXPECT_TRUE(token->hitTest(int(from.x), int(from.y)));
    // This passes 3100 ms, beyond the 3000 at which an uncollected token would have gone.
    level.run(600);
    EXPECT_TRUE(OnStage(level, token)) << "its lifetime no longer runs";
    EXPECT_FALSE(Blinking(token));
    EXPECT_NE(token->getPosition(), from);
    EXPECT_EQ(level.stage->tokens, 1);
    // (In the tick of the collection the token is updated on the map and on the stage.)
    level.run(370);
    EXPECT_TRUE(OnStage(level, token));
    // Brackets the arrival: still flying 970 ms after the click, home by 1010.
    level.run(40);
    EXPECT_FLOAT_EQ(token->getPosition().x, KTokenPlant::kHudX);
    EXPECT_FLOAT_EQ(token->getPosition().y, KTokenPlant::kHudY);
    EXPECT_FALSE(OnStage(level, token));
    EXPECT_EQ(level.stage->tokens, 1);
    // The arrival's glints show where the token landed, without a tutorial on the stage.
    bool glints = false;
    for (const auto& child : level.stage->childrenAt(0)) {
        glints = glints || (child->getPosition() ==
                            TVec2(KTokenPlant::kHudX + 50.0f, KTokenPlant::kHudY - 50.0f));
    }
    EXPECT_TRUE(glints);
}

TEST_F(TokenTest, SecondTokenTakenTellsTheTutorial) {
    SetGlobal("walkToToken", "0");
    Level level;
    level.stage->tutorialEntity = std::make_shared<KEntityUpdate>();
    level.stage->addChild(level.stage->tutorialEntity, 0);
    // The first token only sets the global; each later one sends "done_take_token", so the count
    // runs 0, 1, 2.
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE("token " + std::to_string(n));
        const std::shared_ptr<KTokenPlant> token = Drop(level);
        token->onClicked();
        // Long enough for the whole flight, as the glints come with the arrival.
        level.run(1010);
        EXPECT_EQ(KGameGlobal::getInt("done_take_token_tutorial", 0), 1);
        EXPECT_EQ(level.stage->count("done_take_token"), n - 1);
        // The glints hang from the tutorial entity for two seconds.
        EXPECT_EQ(level.stage->tutorialEntity->getChildren()->size(), 1u);
        level.run(2000);
        EXPECT_EQ(level.stage->tutorialEntity->getChildren()->size(), 0u);
    }
}

TEST_F(TokenTest, ClickSquareAroundThePosition) {
    Level level;
    const std::shared_ptr<KTokenPlant> token = Drop(level, TVec2(300.6f, 320.4f), kStand);
    // The position's fraction is dropped, giving (300, 320), and the square runs from 50 below
    // each coordinate up to, but not including, 50 above: x 250 to 349, y 270 to 369. With 300.6
    // kept, 250 would miss.
    const struct {
        int x, y;
        bool hit;
    } cases[] = {{250, 270, true},  {349, 369, true},  {249, 320, false},
                 {350, 320, false}, {300, 370, false}, {300, 270, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(token->hitTest(c.x, c.y), c.hit);
    }
}

}  // namespace
}  // namespace dispense_test
