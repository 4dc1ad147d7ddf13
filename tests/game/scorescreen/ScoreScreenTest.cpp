// The result dialogs' score table and the won level's outro on the real stage of level 1, with
// the built content, placements and strings: the rows of the won and the lost table, the counting
// timeline, the token result, the goal and expert outros, and the whole sequence running on the
// tutorial's entity while the stage stands still. The tutorial is a stand-in whose entity the test
// updates; its effects are those every tutorial gets. Sounds play on the engine's virtual device.
#include <lua.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/files/StringTable.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameLogic.h"
#include "game/entity/KEntityInput.h"
#include "game/entity/KGameState.h"
#include "game/hud/KHud.h"
#include "game/level/KGameData.h"
#include "game/level/KLevelClock.h"
#include "game/level/KSimulatorClock.h"
#include "game/results/StageTestSupport.h"
#include "game/sprite/KFxFactory.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KGameAudio.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/TFxSprite.h"
#include "game/sprite/TFxSpriteAnimTask.h"
#include "game/stage/KStage.h"
#include "game/stage/KTutorialEffects.h"
#include "platform/sound/OggDataSource.h"
#include "platform/sound/SoundManager.h"
#include "platform/text/TextRenderer.h"
#include "sound/SoundTestSupport.h"

namespace {

using stage_test::StageWorldTest;
using stage_test::WaitTreeLoaded;
using VR50::str;
using VR50::TVec2;

// Where the result dialogs stand on the screen; the outro clock and the sparkle's screen
// placements are made for it.
const TVec2 kDialogAt(462, 384);
const char* const kNbsp = "\xc2\xa0";

// A tutorial that is only its entity: the test updates the entity, the stage hangs its timers,
// tweens and effects under it.
class FakeTutorial : public KStageTutorial {
public:
    std::shared_ptr<KEntityUpdate> getEntity() override { return entity; }
    std::shared_ptr<KEntityDisplay> showPopUp(const str&) override { return nullptr; }
    void closePopUp(const str&) override {}
    void setStateCallback(const str&, std::function<void()>) override {}
    void onEvent(const str&) override {}
    void runLevelTutorial(int) override {}

    std::shared_ptr<KEntityInput> entity = std::make_shared<KEntityInput>();
};

class ScoreScreenTest : public StageWorldTest {
protected:
    ScoreScreenTest() {
        withSound_ = true;
        withStrings_ = true;
    }

    void TearDown() override {
        popUp_.reset();
        tutorial_.reset();
        StageWorldTest::TearDown();
    }

    // Level 1's stage under the tutorial entity, with the result pop-up beside it.
    std::shared_ptr<KStage> Start(bool linked = true) {
        auto stage =
            StartStage(1, tutorial_->entity, linked ? tutorial_ : std::shared_ptr<FakeTutorial>(),
                       std::weak_ptr<KStageMain>());
        stage->startPlay();
        popUp_ = std::make_shared<KEntityInput>();
        tutorial_->entity->addChild(popUp_, 100);
        popUp_->setPosition(kDialogAt);
        return stage;
    }

    // The level stands still, as it does behind the result dialogs.
    static void Pause(const std::shared_ptr<KStage>& stage) { stage->getGameState()->setState(1); }

    // Moves the tutorial entity (and the stage under it, when running) on by ms in 16 ms ticks.
    void Run(int ms) {
        for (int t = 0; t < ms; t += 16) tutorial_->entity->update(16);
    }

    std::string Text(const char* name) const {
        auto text = std::dynamic_pointer_cast<KGameTextSprite>(popUp_->findChild(name, -1));
        return text ? text->getText().c_str() : std::string("<none>");
    }
    int Number(const char* name) const { return std::atoi(Text(name).c_str()); }

    // A colour match (a sowing of three) and a chain step (three items thrown away) at a time.
    static void Score(const std::shared_ptr<KStage>& stage, int colourMatches, int chains) {
        for (int i = 0; i < colourMatches; ++i)
            stage->scoreAction(1, TVec2(400, 300), 3, 0, "", VR50::TColorF(1, 0, 0, 1), nullptr);
        for (int i = 0; i < chains; ++i)
            stage->scoreAction(6, TVec2(400, 300), 3, 0, "", VR50::TColorF(0, 0, 0, 0), nullptr);
    }

    // The modal screens' card (not in the catalogue: the menus load it by file) stretched to
    // size at the place of a result card.
    void AddCard(TVec2 at, float width, float height) {
        auto card = std::make_shared<KGameSprite>(TVec2());
        card->getSprite()->SetTexture(VR50::TTexture::Get("menu/dialog"));
        card->getDrawSpec().transform.Scale(width / 440.0f, height / 440.0f);
        popUp_->addChild(card, -10);
        card->setPosition(at);
    }

    static bool TimedSoundIs(const std::shared_ptr<KStage>& stage, const char* name) {
        return stage->getFlow().timedSound && stage->getFlow().timedSound == GetSoundAsset(name);
    }

    std::shared_ptr<FakeTutorial> tutorial_ = std::make_shared<FakeTutorial>();
    std::shared_ptr<KEntityInput> popUp_;
};

struct Row {
    const char* placement;
    std::string text;
};

void ExpectRows(const std::shared_ptr<KEntityDisplay>& popUp, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.placement);
        auto text = std::dynamic_pointer_cast<KGameTextSprite>(popUp->findChild(row.placement, 2));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->getText().c_str(), row.text);
        EXPECT_EQ(text->getPosition(), GetSpecPosition(row.placement)) << "placed by its record";
        EXPECT_EQ(text->getDepth(), 0);
    }
}

TEST_F(ScoreScreenTest, WonAndLostTablesLayTheirRowsOut) {
    auto stage = Start();
    const auto data = stage->getGameData();
    const int customers = data->getHarvestGoalCount();
    ASSERT_GT(customers, 1);
    data->addTokens(4);
    stage->addCustomerServed();

    stage->buildScoreScreen(popUp_, "win", true);
    const std::string of = std::to_string(customers) + "/" + std::to_string(customers);
    ExpectRows(popUp_, {{"win_score_text", "Total score"},
                        {"win_score_val", "0"},
                        {"win_time_left_text", "Time left"},
                        {"win_time_left_val", "0"},
                        {"win_time_left_val2", " sec"},
                        {"win_level_complet", "Level 1 complete!"},
                        {"win_match_text", "Colour matches"},
                        {"win_match_text2", "0"},
                        {"win_chainning_text", "Chain bonus"},
                        {"win_chainning_text2", "0"},
                        {"win_customer_text", "Customers"},
                        {"win_customer_val", of},
                        {"win_tokens_text", std::string("Relax tokens:") + kNbsp + "4"}});
    const auto token = popUp_->findChild("win_tokens", 2);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->getDepth(), 50);
    EXPECT_EQ(token->getPosition(), GetSpecPosition("win_tokens"));

    // The lost table on a fresh pop-up: no total, the level line without "complete!", the
    // customers as served of all; token picture and text keep their unprefixed names.
    tutorial_->entity->removeChild(popUp_);
    popUp_ = std::make_shared<KEntityInput>();
    tutorial_->entity->addChild(popUp_, 100);
    stage->buildScoreScreen(popUp_, "lose", false);
    EXPECT_FALSE(popUp_->findChild("lose_score_text", 2));
    EXPECT_FALSE(popUp_->findChild("lose_score_val", 2));
    ExpectRows(popUp_, {{"lose_time_left_text", "Time left"},
                        {"lose_time_left_val", "0"},
                        {"lose_level_complet", "Level 1 "},
                        {"lose_match_text2", "0"},
                        {"lose_chainning_text2", "0"},
                        {"lose_customer_val", "1/" + std::to_string(customers)},
                        {"win_tokens_text", std::string("Relax tokens:") + kNbsp + "4"}});
    EXPECT_TRUE(popUp_->findChild("win_tokens", 2));
}

TEST_F(ScoreScreenTest, WonLevelCountsByTheTimeline) {
    auto stage = Start();
    const auto data = stage->getGameData();
    Score(stage, 2, 3);
    data->setScore(1234);
    data->addTokens(4);
    // A quarter of level 1's 240 s has run: 75 % is left.
    Pause(stage);
    data->advanceClock(60000.0f);
    ASSERT_EQ(int(100.0f * data->getTimeLeftFraction()), 75);
    const int chain = stage->getChainBonus();
    const int colour = stage->getColourMatches();
    ASSERT_GT(chain, colour);
    ASSERT_GT(colour, 0);
    const float hudClock = stage->getHud()->getSimulatorClock()->getValue();
    ASSERT_NEAR(hudClock, 0.25f, 0.01f);

    stage->buildScoreScreen(popUp_, "win", true);
    stage->playOutro(popUp_, false);
    // Tokens that arrive while the table counts show in its last step.
    data->addTokens(3);
    const auto owner = tutorial_->entity;

    struct Step {
        int at;  // ms since the table was built
        int time, chain, colour, total;
        bool clock;
    };
    // Outro clock at 1000; the time counts 3300..5800; chain and colour show at 6100 and 6400;
    // the total counts 6700..12700 while time, chain and colour count down.
    const Step steps[] = {{900, 0, 0, 0, 0, false},      {1100, 0, 0, 0, 0, true},
                          {3250, 0, 0, 0, 0, true},      {5900, 75, 0, 0, 0, true},
                          {6250, 75, chain, 0, 0, true}, {6550, 75, chain, colour, 0, true},
                          {12850, 0, 0, 0, 1234, true}};
    int now = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        Run(s.at - now);
        now = s.at;
        EXPECT_EQ(Number("win_time_left_val"), s.time);
        EXPECT_EQ(Number("win_chainning_text2"), s.chain);
        EXPECT_EQ(Number("win_match_text2"), s.colour);
        EXPECT_EQ(Number("win_score_val"), s.total);
        EXPECT_EQ(bool(KTutorialEffects::findOutroClock(owner)), s.clock);
    }
    // Tokens: the level's own count replaces the one the table was built with.
    EXPECT_EQ(Text("win_tokens_text"), std::string("Relax tokens:") + kNbsp + "7");
}

TEST_F(ScoreScreenTest, MidCountValuesClockAndSounds) {
    auto stage = Start();
    const auto data = stage->getGameData();
    Score(stage, 2, 3);
    data->setScore(1000);
    Pause(stage);
    data->advanceClock(60000.0f);
    const float hudClock = stage->getHud()->getSimulatorClock()->getValue();
    stage->buildScoreScreen(popUp_, "win", true);
    stage->playOutro(popUp_, false);
    const auto owner = tutorial_->entity;

    Run(1104);
    auto clock = KTutorialEffects::findOutroClock(owner);
    ASSERT_TRUE(clock);
    EXPECT_FLOAT_EQ(clock->getValue(), hudClock) << "the HUD clock's value at build time";
    Run(4550 - 1104);  // halfway through the remaining time
    EXPECT_NEAR(Number("win_time_left_val"), 37, 2);
    EXPECT_NEAR(clock->getValue(), (hudClock + 1.0f) / 2.0f, 0.02f);
    EXPECT_TRUE(TimedSoundIs(stage, "audio/sfx/ui_score_remaining_time"));
    Run(5900 - 4550);
    EXPECT_FLOAT_EQ(clock->getValue(), 1.0f);
    Run(9700 - 5900);  // halfway through the totals
    EXPECT_NEAR(Number("win_score_val"), 500, 20);
    EXPECT_NEAR(Number("win_time_left_val"), 37, 2);
    EXPECT_NEAR(Number("win_chainning_text2"), stage->getChainBonus() / 2, 1);
    EXPECT_TRUE(TimedSoundIs(stage, "audio/sfx/ui_score_total"));
    const auto total = GetSoundAsset("audio/sfx/ui_score_total");
    EXPECT_EQ(stage->getFlow().timedPlays.count(total), 1u);
    Run(13000 - 9700);
    EXPECT_EQ(stage->getFlow().timedPlays.count(total), 0u) << "its 6000 ms are up";
    EXPECT_TRUE(owner->findChild("overtoken_effect", 2)) << "the sparkle over the token";
    Run(2600);
    EXPECT_FALSE(owner->findChild("overtoken_effect", 2)) << "gone after 2500 ms";
}

TEST_F(ScoreScreenTest, LostLevelCountsUpButNeverDownAndStopsBeforeTheTokens) {
    auto stage = Start();
    const auto data = stage->getGameData();
    Score(stage, 2, 3);
    data->addTokens(4);
    Pause(stage);
    data->advanceClock(60000.0f);
    // As the lose flow runs it: the table, and the counting 3300 ms later.
    stage->buildScoreScreen(popUp_, "lose", false);
    Run(3300);
    stage->countRemainingTime(popUp_, "lose");
    data->addTokens(3);
    Run(2600);
    EXPECT_EQ(Number("lose_time_left_val"), 75);
    Run(1000);
    EXPECT_EQ(Number("lose_chainning_text2"), stage->getChainBonus());
    EXPECT_EQ(Number("lose_match_text2"), stage->getColourMatches());
    EXPECT_TRUE(TimedSoundIs(stage, "audio/sfx/ui_score_total"))
        << "the total's sound all the same";
    Run(9000);
    EXPECT_EQ(Number("lose_time_left_val"), 75) << "never counted down";
    EXPECT_EQ(Number("lose_chainning_text2"), stage->getChainBonus());
    EXPECT_EQ(Number("lose_match_text2"), stage->getColourMatches());
    EXPECT_EQ(Text("win_tokens_text"), std::string("Relax tokens:") + kNbsp + "4")
        << "no token step";
    EXPECT_FALSE(tutorial_->entity->findChild("overtoken_effect", 2));
}

TEST_F(ScoreScreenTest, WithNoTimeLeftTheTimeStaysZero) {
    auto stage = Start();
    const auto data = stage->getGameData();
    data->setScore(300);
    Pause(stage);
    data->advanceClock(240000.0f);
    ASSERT_TRUE(data->isTimeUp());
    stage->buildScoreScreen(popUp_, "win", true);
    stage->playOutro(popUp_, false);
    for (int at = 0; at < 13000; at += 400) {
        SCOPED_TRACE(at);
        Run(400);
        EXPECT_EQ(Text("win_time_left_val"), "0");
    }
    EXPECT_EQ(Number("win_score_val"), 300);
}

TEST_F(ScoreScreenTest, OutroShowsTheGoalOrTheExpertLabel) {
    struct Case {
        bool expert;
        const char* placement;
        const char* image;
        bool stars;
    };
    const Case cases[] = {{false, "outrolabel_goal", "misc/goal", false},
                          {true, "outrolabel_expert", "misc/expert", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placement);
        tutorial_ = std::make_shared<FakeTutorial>();
        auto stage = Start();
        Pause(stage);
        stage->buildScoreScreen(popUp_, "win", true);
        const size_t playing = Playing();
        stage->playOutro(popUp_, c.expert);
        EXPECT_EQ(stage->isExpertOutroShown(), c.expert);
        EXPECT_EQ(stage->isGoalOutroShown(), !c.expert);
        EXPECT_GT(Playing(), playing) << "the kind's sound";
        EXPECT_TRUE(audio_->getTimedFlag());

        auto label = std::dynamic_pointer_cast<KGameSprite>(popUp_->findChild(c.placement, 2));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->getDepth(), 50);
        const TVec2 start = GetSpecPosition(c.placement);
        EXPECT_EQ(label->getPosition(), start);
        ASSERT_TRUE(label->getSprite()->GetTexture());
        EXPECT_NE(std::string(label->getSprite()->GetTexture()->GetName().c_str()).find(c.image),
                  std::string::npos);

        auto effect =
            std::dynamic_pointer_cast<KWinEffect>(tutorial_->entity->findChild("win_effect", 2));
        ASSERT_TRUE(effect);
        EXPECT_TRUE(effect->isArmed());
        EXPECT_EQ(effect->isStarsArmed(), c.stars);

        if (const char* folder = std::getenv("VR50_SCREENSHOT_DIR"); folder && *folder) {
            // The label at its start with the win effect going off (particles differ on every
            // run: looked at, not compared).
            AddCard(TVec2(200, 0), 500, 750);
            tutorial_->entity->removeChild(stage);
            WaitTreeLoaded(tutorial_->entity);
            // Effects start with their first frame.
            (void)DrawFrame(tutorial_->entity, 0xFF6FA86Bu);
            Run(400);
            d3d9test::WritePng(
                std::string(folder) + "/outro_" + (c.expert ? "expert" : "goal") + ".png",
                DrawFrame(tutorial_->entity, 0xFF6FA86Bu));
            Run(1104);
        } else {
            Run(1504);
        }
        EXPECT_GT(label->getPosition().y, start.y - 50.0f);
        EXPECT_LT(label->getPosition().y, start.y);
        EXPECT_EQ(label->getPosition().x, start.x);
        EXPECT_GT(label->getAlpha(), 0.0f);
        Run(1504);
        EXPECT_EQ(label->getPosition(), TVec2(start.x, start.y - 50.0f)) << "risen, faded";
        EXPECT_EQ(label->getAlpha(), 0.0f);
        EXPECT_TRUE(popUp_->findChild(c.placement, 2)) << "the label stays with its pop-up";
        // The counting starts 300 ms after the label has left.
        Run(256);
        EXPECT_FALSE(TimedSoundIs(stage, "audio/sfx/ui_score_remaining_time"));
        Run(64);
        EXPECT_TRUE(TimedSoundIs(stage, "audio/sfx/ui_score_remaining_time"));
        tutorial_->entity->removeAllChildren();
    }
}

TEST_F(ScoreScreenTest, TheSequenceRunsOnTheTutorialWhileTheStageStandsStill) {
    auto stage = Start();
    const auto data = stage->getGameData();
    data->setScore(800);
    Pause(stage);
    data->advanceClock(120000.0f);
    const int stageTime = stage->getElapsed();
    stage->buildScoreScreen(popUp_, "win", true);
    stage->playOutro(popUp_, true);
    Run(13000);
    EXPECT_EQ(stage->getElapsed(), stageTime) << "the stage did not run";
    EXPECT_EQ(Number("win_score_val"), 800);
    EXPECT_EQ(Number("win_time_left_val"), 0);
    EXPECT_TRUE(KTutorialEffects::findOutroClock(tutorial_->entity));
    EXPECT_FALSE(stage->findChild("clock_outro", -1)) << "nothing of it on the stage";
}

TEST_F(ScoreScreenTest, WithoutATutorialTheStageCarriesTheSequence) {
    auto stage = Start(false);
    const auto data = stage->getGameData();
    data->setScore(500);
    stage->buildScoreScreen(popUp_, "win", true);
    stage->playOutro(popUp_, false);
    Run(13000);
    EXPECT_EQ(Number("win_score_val"), 500);
    EXPECT_TRUE(KTutorialEffects::findOutroClock(stage));
    EXPECT_TRUE(stage->findChild("win_effect", 2));
}

// Without a tutorial the win transition's timer would hang on the stage it has just paused: the
// win dialog's steps run at once instead, and the stage stays paused.
TEST_F(ScoreScreenTest, WithoutATutorialAWinOpensItsDialogAtOnce) {
    auto stage = Start(false);
    stage->transitionWin();
    EXPECT_TRUE(stage->isLevelWon());
    EXPECT_EQ(stage->getGameState()->getCurrent(), 1);
    Run(500);
    EXPECT_TRUE(stage->isLevelEndShown());
    EXPECT_EQ(KGameGlobal::getUserInt("gLastPlayed", 0), 2);
}

// The table on a plain dialog card mid-count and at the end, as the player sees it.
TEST_F(ScoreScreenTest, ScoreTableFrames) {
    auto stage = Start();
    const auto data = stage->getGameData();
    Score(stage, 4, 6);
    data->setScore(2480);
    data->addTokens(9);
    for (int i = 0; i < 3; ++i) stage->addCustomerServed();
    Pause(stage);
    data->advanceClock(84000.0f);
    // Only the dialog: the stage is left out of the frames.
    tutorial_->entity->removeChild(stage);
    // Where the win dialog puts its card, 500 x 750.
    AddCard(TVec2(200, 0), 500, 750);
    stage->buildScoreScreen(popUp_, "win", true);
    // The counting as the outro starts it, without the outro's particles (they differ on every
    // run).
    tutorial_->entity->addMessage([stage, this] { stage->countRemainingTime(popUp_, "win"); }, 3300,
                                  1, "");
    (void)WaitLoaded("misc/tokenhud");
    (void)WaitLoaded("misc/bonus_ready.map");
    Run(9700);
    WaitTreeLoaded(tutorial_->entity);
    const d3d9test::Pixels middle = DrawFrame(tutorial_->entity, 0xFF6FA86Bu);
    Run(12950 - 9700);
    const d3d9test::Pixels end = DrawFrame(tutorial_->entity, 0xFF6FA86Bu);
    if (const char* folder = std::getenv("VR50_SCREENSHOT_DIR"); folder && *folder) {
        d3d9test::WritePng(std::string(folder) + "/score_table_counting.png", middle);
        d3d9test::WritePng(std::string(folder) + "/score_table_end.png", end);
    }
    d3d9test::ExpectMatchesReference(middle, "score_table_counting", 4, 600);
    d3d9test::ExpectMatchesReference(end, "score_table_end", 4, 600);
}

// The lost table in its two columns on the lose card, once the counting is over.
TEST_F(ScoreScreenTest, LostTableFrame) {
    auto stage = Start();
    const auto data = stage->getGameData();
    Score(stage, 1, 2);
    data->addTokens(5);
    stage->addCustomerServed();
    Pause(stage);
    data->advanceClock(200000.0f);
    tutorial_->entity->removeChild(stage);
    // Where the lose dialog puts its card, 540 x 520.
    AddCard(TVec2(100, 0), 540, 520);
    stage->buildScoreScreen(popUp_, "lose", false);
    tutorial_->entity->addMessage([stage, this] { stage->countRemainingTime(popUp_, "lose"); },
                                  3300, 1, "");
    (void)WaitLoaded("misc/tokenhud");
    Run(13000);
    WaitTreeLoaded(tutorial_->entity);
    const d3d9test::Pixels frame = DrawFrame(tutorial_->entity, 0xFF6FA86Bu);
    if (const char* folder = std::getenv("VR50_SCREENSHOT_DIR"); folder && *folder) {
        d3d9test::WritePng(std::string(folder) + "/score_table_lost.png", frame);
    }
    d3d9test::ExpectMatchesReference(frame, "score_table_lost", 4, 600);
}

}  // namespace
