// The level's end on the real stage, map, built content and the game's tutorial layer with its
// dialog data: the end test, the lose and win dialogs with the final score and the profile
// values they write, the hard-mode unlock and blocked messages, the win transitions, and frames
// of both dialogs. Levels are memory files where a test needs a level number or goals of its
// own. The game-state values the end writes go to the hub, which needs the running engine: the
// game's result runs (GameResultsTest) see them there.
#include <lua.hpp>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/files/StringTable.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameLogic.h"
#include "game/garden/MapObjectTestSupport.h"
#include "game/gardener/KPlayerHandler.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/hud/KButton.h"
#include "game/level/KGameData.h"
#include "game/level/KLevelClock.h"
#include "game/results/StageTestSupport.h"
#include "game/screen/KPopUpTutorial.h"
#include "game/screen/KTutorial.h"
#include "game/sprite/KFxFactory.h"
#include "game/sprite/KGameAudio.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/TFxSpriteAnimTask.h"
#include "game/stage/KStage.h"
#include "platform/sound/OggDataSource.h"
#include "platform/sound/SoundManager.h"
#include "platform/text/TextRenderer.h"
#include "sound/SoundTestSupport.h"

namespace {

using garden_test::SetGlobal;
using stage_test::StageWorldTest;
using stage_test::TextOf;
using stage_test::WaitTreeLoaded;
using VR50::str;
using VR50::TVec2;

// One plant kind and one harvest goal of it; "" for a level without goals.
const char* const kGoal = R"(
    <plants><p id="basil"><color>blue</color><request/></p></plants>
    <goalHarvest><basil count="1" scores="100" time="0" duration="90"/></goalHarvest>)";

class EndTest : public StageWorldTest {
protected:
    EndTest() {
        script_ =
            "gCommandQueue = {}\n"
            "shown = {}\n"
            "function showPopUp(title, text, path) shown[#shown + 1] = path .. '|' .. text end\n"
            "function Serve()\n"
            "  while #gCommandQueue > 0 do table.remove(gCommandQueue, 1)() end\n"
            "end\n";
        withSound_ = true;
        withStrings_ = true;
    }

    void SetUp() override {
        StageWorldTest::SetUp();
        if (HasFatalFailure()) return;
        tutorial_ = KTutorial::make();
        ASSERT_TRUE(tutorial_->hasState("WIN"));
    }

    void TearDown() override {
        tutorial_.reset();
        KTutorial::destroyInstance();
        StageWorldTest::TearDown();
    }

    // The same level for both difficulties: 100 s, expert within 60 %, base score 250.
    void AddLevel(int level, const std::string& sections) {
        const std::string text =
            "<Level><globalVenue><levelsPVenue>10</levelsPVenue></globalVenue><duration>100"
            "</duration><durationExpert>60</durationExpert><baseScore>250</baseScore>" +
            sections + "</Level>";
        AddFile("levels/level" + std::to_string(level) + ".xml", text);
        AddFile("levels/level" + std::to_string(level) + "_hard.xml", text);
        // The venue's shipped maps bag plants this level, which has none, does not know.
        ClearDesignerMaps((level - 1) / 10 * 10 + 1, level);
    }

    // The level's stage under the tutorial, as the game main starts it, in play.
    std::shared_ptr<KStage> Start(int level) {
        auto stage = MakeStage(level, nullptr, tutorial_);
        tutorial_->addShadeSprite(stage);
        tutorial_->addChild(stage, 0);
        EXPECT_TRUE(stage->startLevel(false));
        EXPECT_FALSE(stage->isLevelFailed());
        // The intro belongs to the level's opening, not to its end.
        tutorial_->removeMessage("showPopUpIntro");
        stage->startPlay();
        stage->getGameData()->setClockPaused(false);
        return stage;
    }

    void Run(int ms) {
        for (int t = 0; t < ms; t += 16) tutorial_->update(16);
    }

    int Queued() {
        lua_getglobal(state_, "gCommandQueue");
        const int count = int(lua_objlen(state_, -1));
        lua_pop(state_, 1);
        return count;
    }
    // The pop-ups queued so far, as "path|text".
    std::vector<std::string> Shown() {
        EXPECT_EQ(luaL_dostring(state_, "Serve()"), 0);
        return ScriptList("shown");
    }

    int ChildrenNamed(const std::shared_ptr<KEntityDisplay>& root, const char* name) {
        int count = 0;
        for (const auto& child : *root->getChildren()) {
            count += child.second->getName() == str(name) ? 1 : 0;
        }
        return count;
    }

    void ExpectFrame(const std::shared_ptr<KStage>& stage, const char* name) {
        stage->getPlayerHandler()->getPlayer()->setVisible(false);
        WaitTreeLoaded(tutorial_, stage);
        const d3d9test::Pixels frame = DrawFrame(tutorial_, 0xFF000000u);
        if (const char* folder = std::getenv("VR50_SCREENSHOT_DIR"); folder && *folder) {
            d3d9test::WritePng(std::string(folder) + "/" + name + ".png", frame);
        }
        d3d9test::ExpectMatchesReference(frame, name, 4, 600);
    }

    std::shared_ptr<KTutorial> tutorial_;
};

TEST_F(EndTest, TheLevelEndsOnlyWithItsClockRunningAndNoStarInFlight) {
    struct Case {
        const char* what;
        bool paused, timeUp, goalOpen;
        int stars;
        const char* dialog;  // nullptr: the level goes on
    };
    const Case cases[] = {
        {"time up, a goal open", false, true, true, 0, "LOSE"},
        {"time up, paused by a tutorial", true, true, true, 0, nullptr},
        {"time up, every goal met", false, true, false, 0, "WIN"},
        {"goals met with time left", false, false, false, 0, "WIN"},
        {"goals met, a star still flying", false, false, false, 1, nullptr},
        {"time up, a star still flying", false, true, true, 2, nullptr},
        {"time left, a goal open", false, false, true, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AddLevel(4, c.goalOpen ? kGoal : "");
        tutorial_ = KTutorial::make();
        auto stage = Start(4);
        stage->getGameData()->setClockPaused(c.paused);
        if (c.timeUp) stage->getGameData()->advanceClock(1.0e7f);
        stage->setStarsInFlight(c.stars);
        Run(32);
        const bool ended = c.dialog != nullptr;
        EXPECT_EQ(stage->isLevelEndShown(), ended);
        EXPECT_EQ(bool(tutorial_->findPopUp("LOSE")), ended && std::string(c.dialog) == "LOSE");
        EXPECT_EQ(bool(tutorial_->findPopUp("WIN")), ended && std::string(c.dialog) == "WIN");
        EXPECT_EQ(stage->isLevelWon(), ended && std::string(c.dialog) == "WIN");
        tutorial_->removeChild(stage);
    }
}

TEST_F(EndTest, FinalScoreWeighsEachTermTruncatedAndClampsLevelsOneAndTwo) {
    SetGlobal("score_remain_time", "2.5");
    SetGlobal("score_color_match", "10.5");
    SetGlobal("score_chaining", "20");
    SetGlobal("score_checkout", "5");
    SetGlobal("score_doneRequest", "100");
    struct Case {
        int level, runMs, colour, chain, checkout, customers, base, score;
    };
    const Case cases[] = {
        {3, 1999, 1, 0, 0, 0, 0, 4 + 10},  // 4.9975 -> 4, 10.5 -> 10
        {3, 60000, 2, 3, 4, 5, 1000, 150 + 21 + 60 + 20 + 500 + 1000},
        {3, -4000, 0, 0, 0, 0, 1000, 990},  // bonus seconds past the duration
        {1, 0, 0, 0, 0, 0, 2500, 3000},     // raised to 3000
        {1, 0, 0, 0, 0, 0, 4500, 4000},     // held at 4000
        {1, 0, 0, 0, 0, 0, 3500, 3500},
        {2, 0, 0, 0, 0, 0, 3999, 4000},
        {2, 0, 0, 0, 0, 0, 5000, 4800},
        {2, -100000, 0, 0, 0, 0, 0, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + std::to_string(c.base));
        EXPECT_EQ(KStage::computeFinalScore(c.level, c.runMs, c.colour, c.chain, c.checkout,
                                            c.customers, c.base),
                  c.score);
    }
}

TEST_F(EndTest, WinWritesTheProfileByDifficultyAndLevel) {
    struct Case {
        int level, difficulty;
        bool expert;
        const char* popUp;
    };
    const Case cases[] = {{49, 0, false, "WIN"},
                          {50, 0, true, "WIN_LEVEL50"},
                          {12, 1, true, "WIN"},
                          {13, 1, false, "WIN"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        KGameGlobal::setUserInt("selected_difficulty", c.difficulty);
        // The venue's hard mode is open already: no message stands before the dialog.
        KGameGlobal::setUserInt("unlocked_handy_5", 1);
        AddLevel(c.level, "");
        tutorial_ = KTutorial::make();
        auto stage = Start(c.level);
        if (!c.expert) stage->getGameData()->advanceClock(75000.0f);
        Run(16);
        EXPECT_TRUE(stage->isLevelWon());
        EXPECT_EQ(stage->getGameState()->getCurrent(), 1) << "paused by the win transition";
        Run(16);
        const std::shared_ptr<KEntityDisplay> popUp = tutorial_->findPopUp(c.popUp);
        ASSERT_TRUE(popUp);

        const int n = c.level;
        const bool hard = c.difficulty == 1;
        const auto key = [&](const char* name) { return str::Format("%s%d", name, n); };
        const int score = stage->getGameData()->getScore();
        EXPECT_EQ(score, 250 + 0) << "the base score; no weights are set";
        EXPECT_EQ(
            KGameGlobal::getUserInt(hard ? "last_level_played_hard" : "last_level_played", -1),
            n < 50 ? n + 1 : -1);
        EXPECT_EQ(
            KGameGlobal::getUserInt(hard ? "last_level_played" : "last_level_played_hard", -1), -1);
        EXPECT_EQ(KGameGlobal::getUserInt("gLastPlayed", -1), n + 1);
        EXPECT_EQ(KGameGlobal::getUserInt(key(hard ? "win_level_hard" : "win_level"), -1), 1);
        EXPECT_EQ(KGameGlobal::getUserInt(key(hard ? "win_level" : "win_level_hard"), -1), -1);
        // The clock stands where the end found it: a tick or so past its mark.
        const int timeLeft =
            KGameGlobal::getUserInt(key(hard ? "time_left_level_hard" : "time_left_level"), -1);
        EXPECT_EQ(timeLeft, int(stage->getGameData()->getTimeLeftFraction() * 100.0f));
        EXPECT_NEAR(timeLeft, c.expert ? 100 : 25, 1);
        EXPECT_EQ(
            KGameGlobal::getUserInt(key(hard ? "score_per_level_hard" : "score_per_level"), -1),
            score);
        EXPECT_EQ(KGameGlobal::getUserInt(
                      str::Format("stress_clock_level%d", KStage::getVenueOfLevel(n)), -1),
                  stage->getGameData()->getTokenRank());
        EXPECT_EQ(KGameGlobal::getUserInt("last_level_full_tokenbar", -1), 0);
        for (const char* name : {"last_level_played", "last_level_played_hard", "gLastPlayed"}) {
            KGameGlobal::setUserInt(name, -1);
        }
        tutorial_->removeChild(stage);
    }
}

TEST_F(EndTest, TheWinDialogIsFilledAndSlidesIn) {
    AddLevel(5, "");
    auto stage = Start(5);
    // After the level's start, which reads the level's own global values afresh.
    SetGlobal("score_doneRequest", "100");
    stage->addCustomerServed();
    Run(16);
    Run(16);
    const std::shared_ptr<KEntityDisplay> popUp = tutorial_->findPopUp("WIN");
    ASSERT_TRUE(popUp);
    EXPECT_EQ(stage->getGameData()->getScore(), 350);
    EXPECT_EQ(ChildrenNamed(stage, "dialogshadow"), 1);
    EXPECT_EQ(ChildrenNamed(stage, "dialogoverlay"), 1);
    const auto background = tutorial_->getPopUpSprite(popUp);
    ASSERT_TRUE(background);
    EXPECT_EQ(background->getPosition(), TVec2(200, 0));
    EXPECT_EQ(background->getDrawSpec().sourceRect, VR50::TRect(0, 0, 500, 750));
    EXPECT_EQ(background->getDrawSpec().flags, 4);
    EXPECT_TRUE(popUp->findChild("win_maren", 2));
    EXPECT_TRUE(popUp->findChild("win_sp_loc", 2));
    EXPECT_EQ(TextOf(popUp, "message_win_loc"), "Every customer went home with a smile.");
    EXPECT_EQ(TextOf(popUp, "message_win2_loc"), "What a lovely day!");
    // One heading says the level is complete: the score table's level line.
    EXPECT_EQ(TextOf(popUp, "win_level_complet"), "Level 5 complete!");
    int completeLines = 0;
    std::vector<std::shared_ptr<KEntityDisplay>> open{popUp};
    while (!open.empty()) {
        const std::shared_ptr<KEntityDisplay> at = open.back();
        open.pop_back();
        if (const auto text = std::dynamic_pointer_cast<KGameTextSprite>(at)) {
            completeLines +=
                std::string(text->getText().c_str()).find("complete") != std::string::npos ? 1 : 0;
        }
        for (const auto& child : *at->getChildren()) open.push_back(child.second);
    }
    EXPECT_EQ(completeLines, 1);
    EXPECT_EQ(TextOf(popUp, "win_title"), "");
    EXPECT_STREQ(KGameAudio::getInstance()->getBackgroundMusic().c_str(),
                 "audio/music/otherscreens");
    // From the left edge to its resting place in 500 ms, the stage standing still.
    EXPECT_LT(popUp->getPosition().x, 0.0f);
    Run(512);
    EXPECT_EQ(popUp->getPosition(), TVec2(462, 384));
    // A second transition (the script's) runs its steps again; the dialog stays one.
    stage->transitionWin();
    Run(32);
    EXPECT_EQ(ChildrenNamed(stage, "dialogshadow"), 1);
}

TEST_F(EndTest, TheLoseStepsRunOnceWhateverTheStageDoesAfterwards) {
    AddLevel(6, kGoal);
    auto stage = Start(6);
    stage->getGameData()->advanceClock(1.0e7f);
    const size_t before = sound_->GetInstanceCount();
    Run(16);
    const std::shared_ptr<KEntityDisplay> popUp = tutorial_->findPopUp("LOSE");
    ASSERT_TRUE(popUp);
    // The venue's music gives way to the menus' and its ambience stops with the level; the lose
    // transition and the dialog's jingle play.
    EXPECT_EQ(sound_->GetInstanceCount(), before + 1);
    EXPECT_EQ(stage->getGameState()->getCurrent(), 1) << "the dialog's data holds the level";
    // Even with the level running again behind the dialog, nothing of the end repeats.
    stage->getGameState()->setState(0);
    for (int i = 0; i < 20; ++i) stage->update(16);
    EXPECT_EQ(sound_->GetInstanceCount(), before + 2) << "the resume's ambience, no jingle again";
    EXPECT_EQ(ChildrenNamed(stage, "dialogshadow"), 1);
    EXPECT_EQ(ChildrenNamed(stage, "dialogoverlay"), 1);

    const auto background = tutorial_->getPopUpSprite(popUp);
    ASSERT_TRUE(background);
    EXPECT_EQ(background->getPosition(), TVec2(100, 0));
    EXPECT_TRUE(popUp->findChild("lose_maren", 2));
    EXPECT_TRUE(popUp->findChild("tryagain", 2));
    EXPECT_EQ(TextOf(popUp, "message_lose_loc"),
              "Not every customer went home happy today. Every gardener has days like these!");
    EXPECT_FALSE(stage->isLevelWon());
    EXPECT_TRUE(KGameGlobal::getUserString("win_level6", "").IsEmpty());
    Run(512);
    EXPECT_EQ(popUp->getPosition(), TVec2(462, 384));
}

TEST_F(EndTest, AVenuesLastLevelUnlocksItsHardModeOrSaysTheNextIsBlocked) {
    struct Case {
        int level, difficulty, unlockedThis, unlockedNext;
        const char* outcome;  // "unlock", "blocked" or "win"
    };
    const Case cases[] = {
        {10, 0, 0, 0, "unlock"}, {10, 0, 1, 0, "win"}, {20, 1, 1, 0, "blocked"},
        {20, 1, 1, 1, "win"},    {50, 1, 1, 0, "win"}, {50, 0, 0, 0, "unlock"},
        {20, 0, 0, 0, "unlock"}, {17, 0, 0, 0, "win"}, {30, 2, 0, 0, "win"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " difficulty " + std::to_string(c.difficulty));
        const int venue = KStage::getVenueOfLevel(c.level);
        KGameGlobal::setUserInt("selected_difficulty", c.difficulty);
        KGameGlobal::setUserInt(str::Format("unlocked_handy_%d", venue), c.unlockedThis);
        KGameGlobal::setUserInt(str::Format("unlocked_handy_%d", venue + 1), c.unlockedNext);
        ASSERT_EQ(luaL_dostring(state_, "shown = {} gUnblockHandy = 0 gUnblockGreen = 0"), 0);
        AddLevel(c.level, "");
        tutorial_ = KTutorial::make();
        auto stage = Start(c.level);
        Run(16);
        const std::string outcome = c.outcome;
        // The message waits for the player: play stops (the time left stays what it was when
        // the level was won), the check repeats (the cheat key calls it too), and still only
        // one message is queued.
        const int timeLeft = stage->getGameData()->getTimeLeft();
        for (int i = 0; i < 10; ++i) stage->update(100);
        stage->checkHardModeUnlock();
        if (outcome != "win") {
            EXPECT_EQ(stage->getGameState()->getCurrent(), 1);
            EXPECT_EQ(stage->getGameData()->getTimeLeft(), timeLeft);
        }
        EXPECT_EQ(Queued(), outcome == "win" ? 0 : 1);
        EXPECT_EQ(ScriptNumber("gUnblockHandy"), outcome == "unlock" ? 1 : 0);
        EXPECT_EQ(ScriptNumber("gUnblockGreen"), outcome == "blocked" ? 1 : 0);
        EXPECT_EQ(stage->isLevelWon(), outcome == "win");
        EXPECT_EQ(KGameGlobal::getUserInt(str::Format("unlocked_handy_%d", venue), -1),
                  outcome == "unlock" ? 1 : c.unlockedThis);
        if (outcome == "unlock") {
            // True whichever venue: hard levels open one after another, so a later venue's
            // first hard level waits for the venue before it.
            EXPECT_EQ(Shown(), std::vector<std::string>{
                                   "scripts/ok.lua|Well done! This venue's hard mode is unlocked. "
                                   "On the map, hard levels open one after another, from the "
                                   "first venue on."});
            ASSERT_EQ(luaL_dostring(state_, "transitionWin()"), 0);
        } else if (outcome == "blocked") {
            EXPECT_EQ(Shown(),
                      std::vector<std::string>{
                          "scripts/ok.lua|Great gardening! The hard mode of the next "
                          "venue is still locked: finish that venue in normal mode first."});
            ASSERT_EQ(luaL_dostring(state_, "transitionBlockedHard()"), 0);
        }
        // However it came, the transition ends play and the dialog follows on the next update.
        EXPECT_TRUE(stage->isLevelWon());
        EXPECT_EQ(stage->getGameState()->getCurrent(), 1);
        EXPECT_EQ(ScriptNumber("gUnblockHandy"), 0);
        EXPECT_EQ(ScriptNumber("gUnblockGreen"), 0);
        Run(16);
        const char* kind = outcome == "blocked" ? "WIN_BLOCKED_HARD"
                           : c.level == 50      ? "WIN_LEVEL50"
                                                : "WIN";
        EXPECT_TRUE(tutorial_->findPopUp(kind)) << kind;
        EXPECT_EQ(stage->isHardModeBlocked(), outcome == "blocked");
        tutorial_->removeChild(stage);
    }
}

// Without the window script's command queue no message can be shown, and nobody could close one:
// the unlock is still written and the level goes on to its win dialog at once.
TEST_F(EndTest, WithoutACommandQueueTheWinTransitionFollowsAtOnce) {
    struct Case {
        int level, difficulty;
        const char* kind;
    };
    const Case cases[] = {{10, 0, "WIN"}, {20, 1, "WIN_BLOCKED_HARD"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const int venue = KStage::getVenueOfLevel(c.level);
        KGameGlobal::setUserInt("selected_difficulty", c.difficulty);
        KGameGlobal::setUserInt(str::Format("unlocked_handy_%d", venue), c.difficulty);
        KGameGlobal::setUserInt(str::Format("unlocked_handy_%d", venue + 1), 0);
        ASSERT_EQ(luaL_dostring(state_, "gCommandQueue = nil gUnblockHandy = 0 gUnblockGreen = 0"),
                  0);
        AddLevel(c.level, "");
        tutorial_ = KTutorial::make();
        auto stage = Start(c.level);
        stage->checkHardModeUnlock();
        EXPECT_TRUE(stage->isLevelWon());
        EXPECT_EQ(KGameGlobal::getUserInt(str::Format("unlocked_handy_%d", venue), -1), 1);
        EXPECT_EQ(ScriptNumber("gUnblockHandy"), 0);
        EXPECT_EQ(ScriptNumber("gUnblockGreen"), 0);
        Run(16);
        EXPECT_TRUE(tutorial_->findPopUp(c.kind)) << c.kind;
        EXPECT_EQ(stage->isHardModeBlocked(), c.difficulty == 1);
        tutorial_->removeChild(stage);
    }
}

TEST_F(EndTest, TransitionGivesBackTheHaltStillWaitingOnce) {
    AddLevel(8, kGoal);
    auto stage = Start(8);
    const auto data = stage->getGameData();
    data->advanceClock(50000.0f);
    // A request's halt waits for the chain timer, which the level's end comes before.
    SetGlobal("haltTimeChaining3", "4");
    stage->setCutChain(true, 100000);
    stage->scoreAction(3, TVec2(400, 300), 1, 5, "", VR50::TColorF(0, 0, 0, 0), nullptr);
    ASSERT_EQ(stage->getAccumulatedHalt(), 4.0f);
    const int left = data->getTimeLeft();
    stage->transitionWin();
    EXPECT_EQ(data->getTimeLeft(), left + 4000);
    EXPECT_EQ(stage->getAccumulatedHalt(), 0.0f);
    stage->transitionWin();
    EXPECT_EQ(data->getTimeLeft(), left + 4000) << "given once";
}

TEST_F(EndTest, TutorialDialogsButtonsAndShade) {
    AddLevel(9, kGoal);
    auto stage = Start(9);
    EXPECT_FALSE(tutorial_->showPopUp("NO_SUCH_DIALOG"));
    const auto box = tutorial_->showPopUp("TIME_BOX");
    ASSERT_TRUE(box);
    EXPECT_EQ(tutorial_->showPopUp("TIME_BOX"), box) << "an open dialog is answered again";
    EXPECT_TRUE(box->findChild("tab_textInfo", 2));
    EXPECT_EQ(stage->getGameState()->getCurrent(), 0) << "an info box leaves the level running";

    std::vector<std::string> entered;
    tutorial_->setStateCallback("retry", [&] { entered.push_back("retry"); });
    tutorial_->setStateCallback("goMetaMap", [&] { entered.push_back("goMetaMap"); });
    const auto lose = tutorial_->showPopUp("LOSE");
    ASSERT_TRUE(lose);
    EXPECT_EQ(stage->getGameState()->getCurrent(), 1) << "the lose dialog holds the level";
    WaitTreeLoaded(lose, nullptr);
    Run(16);
    const auto button = std::dynamic_pointer_cast<KButton>(lose->findChild("lose_menu", 2));
    ASSERT_TRUE(button);
    const TVec2 at = button->getWorldPosition();
    EXPECT_EQ(at, TVec2(462 + 258, 384 + 191));
    EXPECT_TRUE(tutorial_->dispatchMouseDown(int(at.x), int(at.y)));
    EXPECT_TRUE(tutorial_->dispatchMouseUp(int(at.x), int(at.y)));
    EXPECT_EQ(entered, std::vector<std::string>{"goMetaMap"});
    EXPECT_FALSE(tutorial_->isActive()) << "a dialog's button runs its action; no lesson starts";

    tutorial_->closePopUp("LOSE");
    Run(16);
    EXPECT_EQ(stage->getGameState()->getCurrent(), 0) << "the level runs again";
    EXPECT_FALSE(tutorial_->findPopUp("LOSE"));
    tutorial_->onEvent("done_upgrades");
    EXPECT_FALSE(tutorial_->isActive()) << "an idle tutorial without a state IDLE ignores events";
}

// A customer whose goal was met counts as served: the lose dialog says so (and its message does
// not say that every customer left empty-handed), the final score pays for it, and a won level's
// statistics keep it.
TEST_F(EndTest, ACustomerServedBeforeTheLossIsCountedShownSavedAndScored) {
    AddLevel(6,
             R"(<plants><p id="basil"><color>blue</color><request/></p></plants>
                <goalHarvest><basil count="1" scores="100" time="0" duration="90"/>
                <basil count="2" scores="100" time="0" duration="90"/></goalHarvest>)");
    auto stage = Start(6);
    const auto data = stage->getGameData();
    for (int i = 0; i < 200 && data->getActiveGoals().empty(); ++i) Run(16);
    ASSERT_FALSE(data->getActiveGoals().empty()) << "the first customer came";
    const int basil = data->getActiveGoals().front()->plantKind;
    // One plant at a time until one of the two customers has all she asked for.
    for (int i = 0; i < 2 && stage->getCustomersServed() == 0; ++i) data->onHarvest(basil, 1);
    EXPECT_EQ(stage->getCustomersServed(), 1);
    Run(1600);
    // The clock runs out; the served customer's halt time may hold it a moment longer.
    std::shared_ptr<KEntityDisplay> popUp;
    for (int i = 0; i < 400 && !popUp; ++i) {
        data->advanceClock(1.0e7f);
        Run(16);
        popUp = tutorial_->findPopUp("LOSE");
    }
    ASSERT_TRUE(popUp);
    EXPECT_EQ(TextOf(popUp, "lose_customer_val"), "1/2");
    EXPECT_EQ(TextOf(popUp, "message_lose_loc"),
              "Not every customer went home happy today. Every gardener has days like these!");
    if (const char* folder = std::getenv("VR50_SCREENSHOT_DIR"); folder && *folder) {
        Run(600);
        stage->getPlayerHandler()->getPlayer()->setVisible(false);
        WaitTreeLoaded(tutorial_, stage);
        d3d9test::WritePng(std::string(folder) + "/lose_one_customer_served.png",
                           DrawFrame(tutorial_, 0xFF000000u));
    }
    // Only the served customer's term and the base score count here.
    for (const char* term :
         {"score_remain_time", "score_color_match", "score_chaining", "score_checkout"}) {
        SetGlobal(term, "0");
    }
    SetGlobal("score_doneRequest", "100");
    EXPECT_EQ(stage->getFinalScore(), 250 + 100);
    tutorial_->removeChild(stage);
    stage.reset();

    // A won level keeps its served customers in the player's statistics.
    AddLevel(7, kGoal);
    stage = Start(7);
    for (int i = 0; i < 200 && stage->getGameData()->getActiveGoals().empty(); ++i) Run(16);
    ASSERT_FALSE(stage->getGameData()->getActiveGoals().empty());
    stage->getGameData()->onHarvest(stage->getGameData()->getActiveGoals().front()->plantKind, 1);
    stage->transitionWin();
    stage->saveGameData();
    EXPECT_EQ(KGameGlobal::getUserInt("Customer_sec7", -1), 1);
}

TEST_F(EndTest, WinDialogFrame) {
    auto stage = Start(2);
    stage->transitionWin();
    Run(600);
    ASSERT_TRUE(tutorial_->findPopUp("WIN"));
    ExpectFrame(stage, "win_dialog");
}

// The expert label rises and fades over the score table while the card's headings stay in
// sight: the pixels of the headings' band are the same in every frame of its flight as once it
// has gone.
TEST_F(EndTest, TheOutroLabelNeverCoversTheCardsHeadings) {
    auto stage = Start(2);
    ASSERT_TRUE(stage->getGameData()->isBeforeExpertTime());
    stage->transitionWin();
    Run(600);
    const std::shared_ptr<KEntityDisplay> popUp = tutorial_->findPopUp("WIN");
    ASSERT_TRUE(popUp);
    ASSERT_TRUE(popUp->findChild("win_level_complet", 2));
    stage->getPlayerHandler()->getPlayer()->setVisible(false);
    WaitTreeLoaded(tutorial_, stage);
    // The band from the card's top message to the score table's level line, left of the outro
    // clock that comes beside the level line.
    constexpr unsigned kLeft = 470, kRight = 740, kTop = 100, kBottom = 232;
    std::vector<d3d9test::Pixels> flight;
    for (int at = 600; at < 3000; at += 400) {
        flight.push_back(DrawFrame(tutorial_, 0xFF000000u));
        Run(400);
    }
    Run(600);
    const d3d9test::Pixels gone = DrawFrame(tutorial_, 0xFF000000u);
    if (const char* folder = std::getenv("VR50_SCREENSHOT_DIR"); folder && *folder) {
        d3d9test::WritePng(std::string(folder) + "/outro_label_gone.png", gone);
    }
    for (size_t i = 0; i < flight.size(); ++i) {
        int differing = 0;
        for (unsigned y = kTop; y < kBottom; ++y) {
            for (unsigned x = kLeft; x < kRight; ++x) {
                differing += d3d9test::ColorDistance(flight[i].At(x, y), gone.At(x, y)) > 24;
            }
        }
        EXPECT_LT(differing, 40) << "frame " << i << " of the label's flight";
        if (const char* folder = std::getenv("VR50_SCREENSHOT_DIR"); folder && *folder) {
            d3d9test::WritePng(std::string(folder) + "/outro_label_" + std::to_string(i) + ".png",
                               flight[i]);
        }
    }
}

TEST_F(EndTest, LoseDialogFrame) {
    auto stage = Start(3);
    stage->getGameData()->advanceClock(1.0e7f);
    Run(600);
    ASSERT_TRUE(tutorial_->findPopUp("LOSE"));
    ExpectFrame(stage, "lose_dialog");
}

}  // namespace
