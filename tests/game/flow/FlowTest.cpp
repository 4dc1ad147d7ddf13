// The level's in-level flow on the real stage, map, level files and built content: pause and
// resume with the venue's music and ambience, timed sounds, night at the expert time, score
// pop-ups and bonus-time stars, the intro dialog and the hand-over from the shop to play. The
// tutorial and the game main are stand-ins that record what the stage asks of them; sounds play
// on the engine's virtual sound device, where playing instances are counted.
#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/anim/AnimTask.h"
#include "core/anim/Clock.h"
#include "core/files/PrefsDB.h"
#include "core/files/StringTable.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameLogic.h"
#include "game/core/ScriptBinding.h"
#include "game/entity/KEntityInput.h"
#include "game/garden/KMap.h"
#include "game/garden/KPot.h"
#include "game/gardener/KPlayerHandler.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/hud/KPopUpScore.h"
#include "game/level/KGameData.h"
#include "game/level/KLevelClock.h"
#include "game/results/StageTestSupport.h"
#include "game/sprite/KFxFactory.h"
#include "game/sprite/KGameAsset.h"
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

using stage_test::StageWorldTest;
using stage_test::TextOf;
using stage_test::WaitTreeLoaded;
using VR50::str;
using VR50::TVec2;

// The tutorial: its entity runs the timers and tweens; the "INTRO" pop-up is the card with the
// two text children the stage fills, as the tutorial data builds it.
class FakeTutorial : public KStageTutorial {
public:
    std::shared_ptr<KEntityUpdate> getEntity() override { return entity; }
    std::shared_ptr<KEntityDisplay> showPopUp(const str& kind) override {
        shown.push_back(kind.c_str());
        if (!withPopUp) return nullptr;
        if (!popUp) {
            popUp = std::make_shared<KEntityInput>();
            if (auto card = CreateSpriteFromAsset("popups/intro_card")) popUp->addChild(card, -10);
            auto title = CreateTextSprite(
                "", "fonts/highlander.mvec", 34, VR50::TRect(-150, -24, 150, 24), 1,
                VR50::TColorF(1, 1, 1, 1), true, 2, VR50::TColorF(0.56f, 0.15f, 0.33f, 1));
            popUp->addChildNamed(title, "intro_title", 10);
            title->setPositionXY(0, -206);
            auto text = CreateTextSprite(
                "", "fonts/coaster_black.mvec", 24, VR50::TRect(-165, -90, 165, 90), 1,
                VR50::TColorF(0.36f, 0.22f, 0.08f, 1), false, 0, VR50::TColorF(0, 0, 0, 0));
            popUp->addChildNamed(text, "intro_text", 10);
            text->setPositionXY(149, -72);
            if (auto button = CreateSpriteFromAsset("buttons/button1")) {
                popUp->addChild(button, 10);
                button->setPositionXY(149, 156);
                if (auto start = CreateTextSprite("Start!", "fonts/highlander.mvec", 30,
                                                  VR50::TRect(-80, -22, 80, 22), 1,
                                                  VR50::TColorF(1, 1, 1, 1), true, 2,
                                                  VR50::TColorF(0.16f, 0.33f, 0.09f, 1))) {
                    popUp->addChild(start, 11);
                    start->setPositionXY(149, 154);
                }
            }
            entity->addChild(popUp, 100);
        }
        return popUp;
    }
    void closePopUp(const str& kind) override {
        closed.push_back(kind.c_str());
        if (popUp) entity->removeChild(popUp);
    }
    void setStateCallback(const str& state, std::function<void()> callback) override {
        callbacks[state.c_str()] = std::move(callback);
    }
    void onEvent(const str& event) override { events.push_back(event.c_str()); }
    void runLevelTutorial(int level) override { levelTutorials.push_back(level); }

    void enterState(const std::string& state) {
        if (callbacks[state]) callbacks[state]();
    }

    std::shared_ptr<KEntityInput> entity = std::make_shared<KEntityInput>();
    std::shared_ptr<KEntityInput> popUp;
    bool withPopUp = true;
    std::vector<std::string> shown, closed, events;
    std::vector<int> levelTutorials;
    std::map<std::string, std::function<void()>> callbacks;
};

class FakeMain : public KStageMain {
public:
    void createSkipButton() override { calls.push_back("skip button"); }
    void startTutorial(const str& state, int delay, std::shared_ptr<KEntityUpdate> owner) override {
        calls.push_back(std::string("tutorial ") + state.c_str() + " " + std::to_string(delay) +
                        (owner ? " on the stage" : ""));
    }
    void startEditing() override { calls.push_back("editing"); }
    void endTutorial(bool finish) override {
        calls.push_back(finish ? "end tutorial" : "keep tutorial");
    }
    std::vector<std::string> calls;
};

class FlowTest : public StageWorldTest {
protected:
    FlowTest() {
        withSound_ = true;
        withStrings_ = true;
    }

    void TearDown() override {
        tutorial_.reset();
        main_.reset();
        StageWorldTest::TearDown();
    }

    // The level's stage under the tutorial entity, started as the game main starts it.
    std::shared_ptr<KStage> Start(int level) {
        return StartStage(level, tutorial_->entity, tutorial_, main_);
    }

    // Runs the tutorial entity (and the stage under it) for ms in 16 ms ticks.
    void Run(int ms) {
        for (int t = 0; t < ms; t += 16) tutorial_->entity->update(16);
    }

    std::shared_ptr<FakeTutorial> tutorial_ = std::make_shared<FakeTutorial>();
    std::shared_ptr<FakeMain> main_ = std::make_shared<FakeMain>();
};

TEST(FlowNames, VenueMusicLetterFollowsTheLevelNumber) {
    const std::pair<int, const char*> music[] = {
        {1, "audio/music/hd_a_venue1"},  {3, "audio/music/hd_a_venue1"},
        {4, "audio/music/hd_b_venue1"},  {6, "audio/music/hd_b_venue1"},
        {7, "audio/music/hd_c_venue1"},  {9, "audio/music/hd_c_venue1"},
        {10, "audio/music/hd_a_venue1"}, {11, "audio/music/hd_a_venue2"},
        {15, "audio/music/hd_a_venue2"}, {24, "audio/music/hd_a_venue3"},
        {41, "audio/music/hd_a_venue5"}, {50, "audio/music/hd_a_venue5"}};
    for (const auto& m : music) {
        SCOPED_TRACE(m.first);
        EXPECT_STREQ(KStage::getVenueMusic(m.first).c_str(), m.second);
    }
    const std::pair<int, const char*> ambience[] = {{1, "audio/sfx/br_enviro1_1"},
                                                    {10, "audio/sfx/br_enviro1_1"},
                                                    {11, "audio/sfx/br_enviro2_1"},
                                                    {30, "audio/sfx/br_enviro3_1"},
                                                    {40, "audio/sfx/br_enviro4_1"},
                                                    {41, ""},
                                                    {50, ""}};
    for (const auto& a : ambience) {
        SCOPED_TRACE(a.first);
        EXPECT_STREQ(KStage::getVenueAmbience(a.first).c_str(), a.second);
    }
}

TEST(FlowNames, IntroPictureFaceAndLabelTables) {
    const std::pair<int, int> pictures[] = {{1, 1},   {9, 9},   {10, 13}, {13, 10}, {14, 17},
                                            {17, 14}, {16, 27}, {27, 16}, {15, 15}, {50, 50}};
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.first);
        EXPECT_EQ(KStage::getIntroPicture(p.first), p.second);
    }
    const std::pair<int, const char*> faces[] = {
        {1, "marenface1"},  {2, "marenface2"},  {13, "marenface2"}, {14, "marenface1"},
        {15, "marenface2"}, {16, "marenface1"}, {20, "marenface1"}, {21, "marenface2"},
        {24, "marenface1"}, {27, "marenface2"}, {35, "marenface2"}, {42, "marenface2"},
        {43, "marenface1"}};
    for (const auto& f : faces) {
        SCOPED_TRACE(f.first);
        EXPECT_STREQ(KStage::getIntroFace(f.first).c_str(), f.second);
    }
    const std::pair<int, const char*> labels[] = {{1, ""},
                                                  {3, "intro_rain_label"},
                                                  {12, "intro_wind_label"},
                                                  {22, "intro_dog_label"},
                                                  {42, "intro_barbacue_label"},
                                                  {43, ""}};
    for (const auto& l : labels) {
        SCOPED_TRACE(l.first);
        EXPECT_STREQ(KStage::getIntroLabel(l.first).c_str(), l.second);
    }
}

TEST_F(FlowTest, PlayStartsTheVenueSoundAndPauseAndResumeFollowTheRunState) {
    auto stage = Start(1);
    ASSERT_EQ(Playing(), 0u);
    stage->startPlay();
    EXPECT_STREQ(audio_->getBackgroundMusic().c_str(), "audio/music/hd_a_venue1");
    EXPECT_EQ(Playing(), 2u) << "the music and the venue's ambience";
    EXPECT_EQ(audio_->getKeptSoundCount(), 1u) << "the ambience is kept for a resume";

    TFxSpriteAnimTask* task = CreateFxAnimTask();
    VR50::TClockHandle clock = KGameLogic::getClock();
    ASSERT_TRUE(task && clock);
    stage->getGameState()->setState(1);
    EXPECT_TRUE(clock->IsPaused());
    EXPECT_FALSE(task->HasWakeUp());
    EXPECT_EQ(Playing(), 1u) << "the effects stop, the music plays on";

    stage->getGameState()->setState(0);
    EXPECT_FALSE(clock->IsPaused());
    EXPECT_TRUE(task->HasWakeUp());
    EXPECT_EQ(task->GetInterval(), 15);
    EXPECT_EQ(Playing(), 2u) << "the ambience is back, once";
    stage->getGameState()->setState(0);
    EXPECT_EQ(Playing(), 2u) << "running again is no new entry";

    // The stage goes: its ambience stops and is no longer kept; the music is the game's.
    tutorial_->entity->removeChild(stage);
    stage.reset();
    EXPECT_EQ(Playing(), 1u);
    EXPECT_EQ(audio_->getKeptSoundCount(), 0u);
}

TEST_F(FlowTest, LastVenueHasNoAmbience) {
    // Levels past 40 have no level file yet; the sound start needs only the level number.
    auto stage = Start(1);
    lua_pushnumber(state_, 44);
    lua_setglobal(state_, "gCurrentLevel");
    stage->chooseLevel();
    stage->startVenueSound();
    EXPECT_STREQ(audio_->getBackgroundMusic().c_str(), "audio/music/hd_a_venue5");
    EXPECT_EQ(Playing(), 1u);
    EXPECT_EQ(audio_->getKeptSoundCount(), 0u);
}

TEST_F(FlowTest, TimedSoundIsReplayedOnlyWithinItsTimeAndStopsWhenItIsUp) {
    auto stage = Start(1);
    // The intro (and its jingle) stays away: a caller may cancel it by name.
    tutorial_->entity->removeMessage("showPopUpIntro");
    stage->forgetTimedSound(nullptr);  // nothing happens
    stage->playTimedSound("audio/sfx/ui_score_total", true, 1000);
    EXPECT_EQ(Playing(), 1u);
    EXPECT_EQ(audio_->getKeptSoundCount(), 1u);

    // A pause and a resume within its time play it on.
    stage->getGameState()->setState(1);
    EXPECT_EQ(Playing(), 0u);
    Run(496);
    stage->getGameState()->setState(0);
    EXPECT_EQ(Playing(), 1u);

    // Its timer runs on the tutorial: when the time is up the counting loop stops.
    Run(512);
    EXPECT_EQ(Playing(), 0u) << "a looping count must not go on until the stage dies";
    EXPECT_EQ(audio_->getKeptSoundCount(), 0u);
    stage->getGameState()->setState(1);
    stage->getGameState()->setState(0);
    EXPECT_EQ(Playing(), 0u) << "a resume after its time does not bring it back";

    // Started twice, it lasts until the later time is up.
    stage->playTimedSound("audio/sfx/ui_score_total", true, 300);
    Run(160);
    stage->playTimedSound("audio/sfx/ui_score_total", true, 300);
    Run(160);
    EXPECT_GE(Playing(), 1u);
    Run(160);
    EXPECT_EQ(Playing(), 0u);

    // The stage stops a timed sound whose time still runs when it goes.
    stage->playTimedSound("audio/sfx/ui_score_total", true, 5000);
    tutorial_->entity->removeChild(stage);
    stage.reset();
    EXPECT_EQ(Playing(), 0u);
    EXPECT_EQ(audio_->getKeptSoundCount(), 0u);
    Run(5008);  // the orphaned timer finds no stage
}

TEST_F(FlowTest, ScriptedRunFromTheIntroToPlay) {
    auto stage = Start(2);
    EXPECT_TRUE(tutorial_->shown.empty()) << "the intro waits for the tutorial's next update";
    Run(16);
    ASSERT_EQ(tutorial_->shown, std::vector<std::string>{"INTRO"});
    const auto popUp = tutorial_->popUp;
    ASSERT_TRUE(popUp);
    EXPECT_TRUE(stage->findChild("dialogshadow", 2));
    EXPECT_EQ(TextOf(popUp, "intro_title"), "Level 2");
    EXPECT_EQ(TextOf(popUp, "intro_text"),
              "Word is getting round: more neighbours want grapes, and now basil too. Keep the "
              "watering can close.");
    EXPECT_TRUE(audio_->getTimedFlag());
    // The picture of level 2 and Maren's second face at her placement.
    int pictures = 0;
    for (const auto& child : *popUp->getChildren()) {
        if (child.second->getPosition() == TVec2(-512, -399)) ++pictures;
    }
    EXPECT_EQ(pictures, 1);
    EXPECT_FALSE(popUp->findChild("intro_rain_label", -1));
    // The card slides in from above within 500 ms, the stage's own state aside.
    stage->getGameState()->setState(1);
    Run(240);
    EXPECT_GT(popUp->getPosition().y, -384.0f);
    EXPECT_LT(popUp->getPosition().y, 384.0f);
    Run(320);
    EXPECT_EQ(popUp->getPosition(), TVec2(512, 384));
    stage->getGameState()->setState(0);

    // Dismissed: the shadow goes, the skip button, the shop welcome and the shop come.
    tutorial_->enterState("doneIntro");
    EXPECT_FALSE(stage->findChild("dialogshadow", -1));
    EXPECT_EQ(tutorial_->closed, std::vector<std::string>{"INTRO"});
    EXPECT_EQ(main_->calls, (std::vector<std::string>{
                                "skip button", "tutorial TUTORIAL_UPGRADE_WELCOME 0", "editing"}));
    EXPECT_FALSE(stage->isPlaying());

    // The shop's finish: play starts, the tutorial phase ends and level 2's steps begin.
    main_->calls.clear();
    stage->startPlay();
    stage->onUpgradesDone();
    EXPECT_TRUE(stage->isPlaying());
    EXPECT_EQ(tutorial_->events, std::vector<std::string>{"done_upgrades"});
    EXPECT_EQ(tutorial_->levelTutorials, std::vector<int>{2});
    EXPECT_EQ(main_->calls, (std::vector<std::string>{
                                "end tutorial", "tutorial TUTORIAL_SOIL_LEVEL2 100 on the stage"}));
    EXPECT_STREQ(audio_->getBackgroundMusic().c_str(), "audio/music/hd_a_venue1");
}

TEST_F(FlowTest, LevelOneStartsItsFirstStepAfterTheStagesNextUpdate) {
    auto stage = Start(1);
    Run(16);
    tutorial_->enterState("doneIntro");
    EXPECT_EQ(main_->calls, (std::vector<std::string>{"skip button", "editing"}));
    main_->calls.clear();
    stage->startPlay();
    stage->onUpgradesDone();
    EXPECT_EQ(main_->calls, std::vector<std::string>{"end tutorial"});
    Run(16);
    EXPECT_EQ(main_->calls, (std::vector<std::string>{
                                "end tutorial", "tutorial TUTORIAL_START0 500 on the stage"}));
    stage->endTutorial();
    EXPECT_EQ(main_->calls.back(), "end tutorial");
}

TEST_F(FlowTest, WithoutAnIntroPopUpTheLevelGoesOnToTheShop) {
    tutorial_->withPopUp = false;
    auto stage = Start(3);
    Run(16);
    EXPECT_FALSE(stage->findChild("dialogshadow", -1));
    EXPECT_EQ(main_->calls, (std::vector<std::string>{"skip button", "editing"}));
}

TEST_F(FlowTest, IntroOfTheRainLevel) {
    auto stage = Start(3);
    Run(16 * 40);
    const auto popUp = tutorial_->popUp;
    ASSERT_TRUE(popUp);
    const auto label = popUp->findChild("intro_rain_label", -1);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->getPosition(), TVec2(149, 66));
    WaitTreeLoaded(tutorial_->entity, stage);
    const d3d9test::Pixels frame = DrawFrame(tutorial_->entity, 0xFF000000u);
    if (const char* folder = std::getenv("VR50_SCREENSHOT_DIR"); folder && *folder) {
        d3d9test::WritePng(std::string(folder) + "/intro_level3.png", frame);
    }
    d3d9test::ExpectMatchesReference(frame, "intro_level3", 4, 600);
}

TEST_F(FlowTest, NightFallsOnceAtTheExpertTime) {
    auto stage = Start(1);
    Run(16);
    tutorial_->enterState("doneIntro");
    stage->startPlay();
    stage->onUpgradesDone();
    (void)WaitLoaded("map/venue1/night");
    (void)WaitLoaded("misc/nightmask");
    const auto gameData = stage->getGameData();
    ASSERT_TRUE(gameData);
    ASSERT_EQ(gameData->getExpertTimePercent(), 60.0);
    WaitTreeLoaded(stage, stage);
    // The gardener's idle animation runs on the wall clock; her own frame test covers her.
    stage->getPlayerHandler()->getPlayer()->setVisible(false);
    const d3d9test::Pixels day = DrawFrame(stage, 0xFF000000u);

    // Each advance moves the clock 2850 ms of its 240 s; the night comes 100 ms after the first
    // advance that passes 60 %, and only once.
    int advances = 0;
    while (gameData->getLevelClock()->getFractionDone() < 0.6f) {
        EXPECT_FALSE(stage->isNightShown());
        stage->advanceClock();
        ++advances;
        Run(16);
    }
    EXPECT_EQ(advances, 51);
    stage->advanceClock();
    stage->advanceClock();
    Run(112);
    EXPECT_TRUE(stage->isNightShown());
    const auto root = stage->getMap()->getSceneryRoot();
    EXPECT_FALSE(root->findChild("daylight", -1));
    int skies = 0;
    for (const auto& child : *root->getChildren()) skies += child.first == -90 ? 1 : 0;
    EXPECT_EQ(skies, 1) << "later calls change nothing";
    Run(2016);
    const d3d9test::Pixels night = DrawFrame(stage, 0xFF000000u);
    if (const char* folder = std::getenv("VR50_SCREENSHOT_DIR"); folder && *folder) {
        d3d9test::WritePng(std::string(folder) + "/night_before.png", day);
        d3d9test::WritePng(std::string(folder) + "/night_after.png", night);
    }
    // The mask covers the whole screen: every corner is darker than by day.
    for (const auto& at : {std::pair<int, int>{4, 4}, {1019, 4}, {4, 763}, {1019, 763}}) {
        const uint32_t d = day.At(uint32_t(at.first), uint32_t(at.second));
        const uint32_t n = night.At(uint32_t(at.first), uint32_t(at.second));
        const auto luma = [](uint32_t c) {
            return int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF);
        };
        EXPECT_LT(luma(n), luma(d) - 60) << at.first << "," << at.second;
    }
    d3d9test::ExpectMatchesReference(day, "night_before", 4, 600);
    d3d9test::ExpectMatchesReference(night, "night_after", 4, 600);
}

TEST_F(FlowTest, ScorePopUpsAreClampedAndAddToTheScore) {
    auto stage = Start(1);
    struct Case {
        TVec2 asked, shown;
    };
    const Case cases[] = {{TVec2(100, 800), TVec2(150, 718)},
                          {TVec2(500, 300), TVec2(500, 300)},
                          {TVec2(1000, 10), TVec2(974, 70)},
                          {TVec2(150, 718), TVec2(150, 718)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked.x);
        EXPECT_EQ(KStage::clampScorePopUp(c.asked), c.shown);
    }
    const auto gameData = stage->getGameData();
    stage->showScorePopup(40, TVec2(100, 800), "+40", VR50::TColorF(1, 1, 0, 1),
                          VR50::TColorF(0.4f, 0.2f, 0, 1));
    EXPECT_EQ(gameData->getScore(), 40);
    int popUps = 0;
    for (const auto& child : *stage->getChildren()) {
        if (child.first != 200) continue;
        ++popUps;
        EXPECT_EQ(child.second->getPosition(), TVec2(150, 718));
    }
    EXPECT_EQ(popUps, 1);
    stage->showScorePopup(-100, TVec2(500, 300), "-100", VR50::TColorF(1, 0, 0, 1),
                          VR50::TColorF(1, 1, 1, 1));
    EXPECT_EQ(gameData->getScore(), 0) << "never below 0";
    Run(2512);
    popUps = 0;
    for (const auto& child : *stage->getChildren()) popUps += child.first == 200 ? 1 : 0;
    EXPECT_EQ(popUps, 0) << "gone after their 2500 ms";
}

TEST_F(FlowTest, StarsHoldTheLevelUntilTheyLandAndHandOverTheirSeconds) {
    auto stage = Start(1);
    stage->startPlay();
    stage->showHaltTimeDisplay();
    stage->showHaltTimeDisplay();  // once
    int displays = 0;
    for (const auto& child : *stage->getChildren()) displays += child.first == 500 ? 1 : 0;
    EXPECT_EQ(displays, 2);

    stage->releaseHaltTime(TVec2(600, 400), 2.5f);
    Run(496);
    stage->releaseHaltTime(TVec2(300, 200), 0.0f);
    EXPECT_EQ(stage->getStarsInFlight(), 2);
    Run(1008);
    EXPECT_EQ(stage->getStarsInFlight(), 1) << "the first star has landed";
    EXPECT_EQ(stage->getFlow().totalHaltTimeText->getText(), str("Total Halt Time: 2.500000"));
    Run(512);
    EXPECT_EQ(stage->getStarsInFlight(), 0);
    // The first halt counts down over 2000 ms (its whole seconds) from 2.5; the second star's
    // 0 seconds leave it.
    EXPECT_EQ(stage->getFlow().totalHaltTime, 2.5f);
    Run(2016);
    EXPECT_EQ(stage->getFlow().haltTimeText->getText(), str("Time halt: 0.000000"));
}

TEST_F(FlowTest, HaltTimeWithoutTheDisplayChangesNothing) {
    auto stage = Start(1);
    stage->addHaltTime(2.5f);
    EXPECT_EQ(stage->getFlow().haltTime, 0.0f);
    stage->showHaltTimeDisplay();
    stage->addHaltTime(0.5f);
    EXPECT_EQ(stage->getFlow().haltTimeText->getText(), str("Time halt: 0.000000"))
        << "under a second has no countdown to run";
}

// ---- action scoring ----

// A score pop-up as the player sees it: its label (the line under the empty points line) and
// its colours.
struct ShownPopUp {
    std::string text;
    VR50::TColorF colour, outline;
};

class ScoreTest : public FlowTest {
protected:
    // The score pop-ups the stage shows that were not there at the last ClearShown: those over
    // the garden (a scored action's) first, then those under it (a lost plant's), each in the
    // order they came, which is the order the stage makes them in.
    std::vector<ShownPopUp> Shown(const std::shared_ptr<KStage>& stage) const {
        std::vector<std::pair<int, ShownPopUp>> found;
        for (const auto& child : *stage->getChildren()) {
            const auto popUp = std::dynamic_pointer_cast<KPopUpScore>(child.second);
            if (!popUp || !popUp->getText() || seen_.count(popUp.get()) != 0) continue;
            const std::string text = popUp->getText()->getText().c_str();
            const size_t lineBreak = text.find('\n');
            found.emplace_back(
                child.first,
                ShownPopUp{lineBreak == std::string::npos ? text : text.substr(lineBreak + 1),
                           popUp->getText()->getColour(), popUp->getText()->getOutlineColour()});
        }
        std::stable_sort(found.begin(), found.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<ShownPopUp> shown;
        for (const auto& entry : found) shown.push_back(entry.second);
        return shown;
    }
    void ClearShown(const std::shared_ptr<KStage>& stage) {
        for (const auto& child : *stage->getChildren()) seen_.insert(child.second.get());
    }

    static void SetGlobal(const char* name, const char* value) {
        KGameGlobal::getInstance()->setValue(name, value);
    }

    // A pot of the level's pot record (record n holds n + 1 plants) on the stage's map.
    std::shared_ptr<KPot> MakePot(const std::shared_ptr<KStage>& stage, int record, TVec2 at) {
        auto pot = std::make_shared<KPot>(at, record);
        stage->getMap()->addChild(pot, pot->getSortDepth());
        pot->setup();
        return pot;
    }

    std::set<const KEntityDisplay*> seen_;
};

TEST_F(ScoreTest, ActionsScoreByTheTableAndChainsGrowAndBreak) {
    auto stage = Start(1);
    SetGlobal("haltTimeChaining3", "2");
    const auto gameData = stage->getGameData();
    gameData->setScore(0);
    const str chain = "Time bonus!<br>Chain";
    struct Case {
        const char* what;
        int kind, count, subtype;
        int points, chainLength;
        std::string text;
        float haltBefore, haltAfter;  // collected halt before the call's own, and after it
        int stars;                    // stars flown by this call
    };
    // Scores file of level 1: soil 10, water 15, scissor 20, trash 5, lost plant -50.
    const Case cases[] = {
        {"soil", 0, 1, 0, 10, 0, "", 0, 0, 0},
        {"first water", 3, 1, 5, 15, 0, "Time bonus!<br>Chain X1", 0, 2, 0},
        {"second water", 3, 1, 5, 30, 1, "Time bonus!<br>Chain X2", 2, 4, 0},
        {"soil keeps the chain, hands over the halt", 0, 1, 0, 10, 1, "", 4, 0, 1},
        {"third water", 3, 1, 5, 45, 2, "Time bonus!<br>Chain X3", 0, 2, 0},
        {"scissor breaks it", 3, 1, 9, 20, 0, "Time bonus!<br>Chain X1", 2, 2, 1},
        {"one item thrown away", 6, 1, 0, 5, 0, "", 2, 0, 1},
        {"three items at once", 6, 3, 0, 15, 0, "Time bonus!<br>Chain X3", 0, 2, 0},
        {"second scissor", 3, 1, 9, 40, 1, "Time bonus!<br>Chain X2", 2, 4, 0},
        {"lost plant", 8, 1, 0, -50, 1, "", 4, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = gameData->getScore();
        const int starsBefore = stage->getStarsInFlight();
        ClearShown(stage);
        EXPECT_FLOAT_EQ(stage->getAccumulatedHalt(), c.haltBefore);
        stage->scoreAction(c.kind, TVec2(400, 300), c.count, c.subtype, "",
                           VR50::TColorF(0, 0, 0, 0), nullptr);
        EXPECT_EQ(gameData->getScore() - before, c.points);
        EXPECT_EQ(stage->getChainLength(), c.chainLength);
        EXPECT_FLOAT_EQ(stage->getAccumulatedHalt(), c.haltAfter);
        EXPECT_EQ(stage->getStarsInFlight() - starsBefore, c.stars);
        ASSERT_GE(Shown(stage).size(), 1u);
        EXPECT_EQ(Shown(stage)[0].text, c.text);
    }
    EXPECT_EQ(stage->getPointsLost(), -50);
    // The whole halt seconds of every chain step: two waters, three items, the second scissor.
    EXPECT_EQ(stage->getChainBonus(), 8);
}

// A chain lives within its level. A level started after one that ended in the middle of a run
// of waterings starts with none: its first water scores the base once with " X1", its second
// X2, and the chain bonus counts from nothing.
TEST_F(ScoreTest, EveryLevelStartsWithoutAChain) {
    const auto water = [this](const std::shared_ptr<KStage>& stage) {
        const int before = stage->getGameData()->getScore();
        ClearShown(stage);
        stage->scoreAction(3, TVec2(400, 300), 1, 5, "", VR50::TColorF(0, 0, 0, 0), nullptr);
        const std::vector<ShownPopUp> shown = Shown(stage);
        return std::make_pair(stage->getGameData()->getScore() - before,
                              shown.empty() ? std::string() : shown[0].text);
    };
    auto first = Start(1);
    SetGlobal("haltTimeChaining3", "2");
    for (int n = 0; n < 3; ++n) (void)water(first);
    ASSERT_EQ(first->getChainLength(), 2);
    ASSERT_GT(first->getChainBonus(), 0);
    tutorial_->entity->removeChild(first);
    first.reset();
    seen_.clear();  // the old level's pop-ups are gone; their addresses may come again

    auto next = Start(1);
    EXPECT_EQ(next->getChainLength(), 0);
    EXPECT_EQ(next->getChainBonus(), 0);
    EXPECT_EQ(water(next), std::make_pair(15, std::string("Time bonus!<br>Chain X1")));
    EXPECT_EQ(water(next), std::make_pair(30, std::string("Time bonus!<br>Chain X2")));
}

TEST_F(ScoreTest, RunsStopAtSixteenTimesTheBase) {
    auto stage = Start(1);
    const auto gameData = stage->getGameData();
    for (int n = 1; n <= 18; ++n) {
        SCOPED_TRACE(n);
        const int before = gameData->getScore();
        ClearShown(stage);
        stage->scoreAction(3, TVec2(400, 300), 1, 5, "", VR50::TColorF(0, 0, 0, 0), nullptr);
        const int multiplier = std::min(n, 16);
        EXPECT_EQ(gameData->getScore() - before, 15 * multiplier);
        ASSERT_EQ(Shown(stage).size(), 1u);
        EXPECT_EQ(Shown(stage)[0].text, "Time bonus!<br>Chain X" + std::to_string(multiplier));
        EXPECT_EQ(Shown(stage)[0].outline, VR50::TColorF(0.42f, 0.176f, 0.086f, 1.0f));
    }
    EXPECT_EQ(stage->getChainLength(), 15);
}

// The time bonus and chain texts rise over the pale house, the path and the clouds: they come in
// the score gold with a dark terracotta outline, never white with a black rim.
TEST_F(ScoreTest, BonusTextsAreScoreGoldWithADarkOutline) {
    auto stage = Start(1);
    const VR50::TColorF gold(1.0f, 0.82f, 0.25f, 1.0f);
    const VR50::TColorF rim(0.42f, 0.176f, 0.086f, 1.0f);
    for (const char* what : {"first water, X1", "second water, X2", "three thrown away, X3"}) {
        SCOPED_TRACE(what);
        ClearShown(stage);
        if (what[0] == 't') {
            stage->scoreAction(6, TVec2(400, 300), 3, 0, "", VR50::TColorF(0, 0, 0, 0), nullptr);
        } else {
            stage->scoreAction(3, TVec2(400, 300), 1, 5, "", VR50::TColorF(0, 0, 0, 0), nullptr);
        }
        ASSERT_EQ(Shown(stage).size(), 1u);
        EXPECT_NE(Shown(stage)[0].text.find("Time bonus!"), std::string::npos);
        EXPECT_EQ(Shown(stage)[0].colour, gold);
        EXPECT_EQ(Shown(stage)[0].outline, rim);
    }
    if (const char* folder = std::getenv("VR50_SCREENSHOT_DIR"); folder && *folder) {
        // Over the house and over the path, as the player reads them.
        for (const TVec2 at : {TVec2(220, 150), TVec2(512, 420)}) {
            stage->scoreAction(3, at, 1, 5, "", VR50::TColorF(0, 0, 0, 0), nullptr);
        }
        stage->getPlayerHandler()->getPlayer()->setVisible(false);
        WaitTreeLoaded(stage, stage);
        Run(300);
        d3d9test::WritePng(std::string(folder) + "/bonus_texts.png", DrawFrame(stage, 0xFF000000u));
    }
}

TEST_F(ScoreTest, ZeroScoresSwitchAnActionOff) {
    auto stage = Start(1);
    const auto gameData = stage->getGameData();
    gameData->setScoreValue(0, 0, 0, false, "soil");
    stage->scoreAction(3, TVec2(400, 300), 1, 5, "", VR50::TColorF(0, 0, 0, 0), nullptr);
    stage->scoreAction(3, TVec2(400, 300), 1, 5, "", VR50::TColorF(0, 0, 0, 0), nullptr);
    const int score = gameData->getScore();
    const float halt = stage->getAccumulatedHalt();
    ClearShown(stage);
    stage->scoreAction(0, TVec2(400, 300), 1, 0, "", VR50::TColorF(0, 0, 0, 0), nullptr);
    // A count of 0 (no item thrown away) does nothing either.
    stage->scoreAction(6, TVec2(400, 300), 0, 0, "", VR50::TColorF(0, 0, 0, 0), nullptr);
    EXPECT_TRUE(Shown(stage).empty());
    EXPECT_EQ(gameData->getScore(), score);
    EXPECT_EQ(stage->getAccumulatedHalt(), halt) << "no release";
    EXPECT_EQ(stage->getStarsInFlight(), 0);
    stage->scoreAction(3, TVec2(400, 300), 1, 5, "", VR50::TColorF(0, 0, 0, 0), nullptr);
    EXPECT_EQ(stage->getChainLength(), 2) << "the chain did not notice";
}

TEST_F(ScoreTest, ThirdSowingOfOneColourIsAColourMatch) {
    auto stage = Start(1);
    SetGlobal("haltTimeColorMatch", "2");
    auto pot = MakePot(stage, 0, TVec2(400, 360));
    const auto gameData = stage->getGameData();
    const VR50::TColorF red(0.9f, 0.2f, 0.2f, 1);
    const int before = gameData->getScore();
    stage->scoreAction(1, TVec2(420, 420), 1, 0, "", red, pot);
    EXPECT_EQ(gameData->getScore() - before, 20);
    ASSERT_EQ(Shown(stage).size(), 1u);
    EXPECT_EQ(Shown(stage)[0].text, "") << "a first sowing has no multiplier";
    EXPECT_EQ(stage->getStarsInFlight(), 0) << "and earns no halt";
    EXPECT_EQ(stage->getColourMatches(), 0);

    const size_t playing = Playing();
    stage->scoreAction(1, TVec2(420, 420), 3, 0, "", red, pot);
    EXPECT_EQ(gameData->getScore() - before, 20 + 60);
    ASSERT_EQ(Shown(stage).size(), 2u);
    EXPECT_EQ(Shown(stage)[1].text, "Time bonus!<br>Colour match X3");
    EXPECT_EQ(Shown(stage)[1].colour, red);
    EXPECT_EQ(Shown(stage)[1].outline, VR50::TColorF(0, 0, 0, 1));
    EXPECT_EQ(stage->getColourMatches(), 1);
    EXPECT_EQ(stage->getStarsInFlight(), 1) << "the 2 x 2 s go at once";
    EXPECT_EQ(stage->getAccumulatedHalt(), 0.0f);
    EXPECT_FLOAT_EQ(gameData->getHaltTotal(3), 4.0f) << "the level's colour-match statistic";
    EXPECT_GT(Playing(), playing) << "the colour sound";
    std::shared_ptr<KEntityDisplay> burst;
    for (const auto& child : *stage->getChildren()) {
        if (child.first == KStage::kColourMatchDepth) burst = child.second;
    }
    ASSERT_TRUE(burst);
    auto sprite = std::dynamic_pointer_cast<KGameSprite>(burst);
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->getDrawSpec().tint, red);
    EXPECT_EQ(burst->getWorldPosition(), pot->getWorldPosition() + TVec2(-115, -140));
    Run(1504);
    EXPECT_EQ(stage->getChainLength(), 0) << "sowing never touches the chain";
    Run(1504);
    for (const auto& child : *stage->getChildren()) {
        EXPECT_NE(child.first, KStage::kColourMatchDepth) << "gone after 3000 ms";
    }
}

TEST_F(ScoreTest, ALostPlantCountsItsLossOnceAndSaysSo) {
    auto stage = Start(1);
    const auto gameData = stage->getGameData();
    gameData->setScore(500);
    stage->scoreAction(8, TVec2(60, 760), 1, 0, "", VR50::TColorF(0, 0, 0, 0), nullptr);
    stage->scoreAction(8, TVec2(60, 760), 1, 0, "", VR50::TColorF(0, 0, 0, 0), nullptr);
    EXPECT_EQ(gameData->getScore(), 400);
    EXPECT_EQ(stage->getPointsLost(), -100);
    // Each loss: its score pop-up over the garden, and "Wasted!" in red under it.
    const std::vector<ShownPopUp> shown = Shown(stage);
    ASSERT_EQ(shown.size(), 4u);
    for (size_t i : {2u, 3u}) {
        EXPECT_EQ(shown[i].text, "Wasted!");
        EXPECT_EQ(shown[i].colour, VR50::TColorF(1, 0, 0, 1));
    }
    int wasted = 0;
    for (const auto& child : *stage->getChildren()) {
        if (child.first != 0 || !std::dynamic_pointer_cast<KEntityUpdate>(child.second)) continue;
        if (child.second->getPosition() == TVec2(150, 718)) ++wasted;
    }
    EXPECT_EQ(wasted, 2) << "kept inside the screen";
}

TEST_F(ScoreTest, ChainTimerAndPotSizesSetTheHalt) {
    auto stage = Start(1);
    SetGlobal("haltTimeChaining1", "1");
    SetGlobal("haltTimeChaining3", "2");
    SetGlobal("haltTimeCheckOut1", "3.5");
    stage->setCutChain(true, 1000);
    auto pot = MakePot(stage, 0, TVec2(400, 360));
    ASSERT_EQ(pot->getCapacity(), 1);
    stage->scoreAction(3, TVec2(420, 440), 1, 5, "", VR50::TColorF(0, 0, 0, 0), pot);
    EXPECT_EQ(stage->getAccumulatedHalt(), 1.0f) << "a pot of one reads haltTimeChaining1";
    EXPECT_TRUE(stage->isHaltPending());
    stage->scoreAction(3, TVec2(420, 440), 1, 5, "", VR50::TColorF(0, 0, 0, 0), nullptr);
    EXPECT_EQ(stage->getAccumulatedHalt(), 3.0f) << "no pot reads haltTimeChaining3";
    Run(992);
    EXPECT_EQ(stage->getStarsInFlight(), 0);
    Run(16);
    EXPECT_EQ(stage->getStarsInFlight(), 1) << "the timer sends the run's halt";
    EXPECT_EQ(stage->getAccumulatedHalt(), 0.0f);

    // A checkout counts its own halt as bonus seconds; the halt it earns is the chaining one.
    stage->scoreAction(3, TVec2(420, 440), 1, 13, "", VR50::TColorF(0, 0, 0, 0), pot);
    EXPECT_EQ(stage->getCheckoutBonus(), 3);
    // The level's halt statistics: the checkout's own, and the chaining of all three requests.
    EXPECT_FLOAT_EQ(stage->getGameData()->getHaltTotal(1), 3.5f);
    EXPECT_FLOAT_EQ(stage->getGameData()->getHaltTotal(2), 1.0f + 2.0f + 1.0f);
    EXPECT_EQ(stage->getAccumulatedHalt(), 1.0f);
    EXPECT_EQ(stage->getStarsInFlight(), 1);
    Run(1504);
    EXPECT_EQ(stage->getStarsInFlight(), 1) << "the first star landed, the timer sent another";

    // With the time run out, the level still waits for the star.
    const auto gameData = stage->getGameData();
    gameData->setClockPaused(false);
    gameData->advanceClock(1.0e7f);
    ASSERT_TRUE(gameData->isTimeUp());
    EXPECT_FALSE(stage->isLevelOver());
    Run(1504);
    EXPECT_EQ(stage->getStarsInFlight(), 0);
    EXPECT_TRUE(stage->isLevelOver());
}

TEST_F(ScoreTest, AColourMatchBurstsOverThePotInTheSeedColour) {
    // The engine timer held, so that the picture shows the same moment of the burst however
    // long the loads before it took.
    VR50::soundtest::TFakeTimer timer(VR50::soundtest::TFakeTimer::kHeldNow);
    auto stage = Start(1);
    Run(16);
    tutorial_->enterState("doneIntro");
    stage->startPlay();
    stage->onUpgradesDone();
    SetGlobal("haltTimeColorMatch", "2");
    auto pot = MakePot(stage, 0, TVec2(440, 420));
    (void)WaitLoaded("misc/colormatch.map");
    const VR50::TColorF red(0.93f, 0.25f, 0.33f, 1);
    stage->scoreAction(1, pot->getImageCentre() + TVec2(0, 60), 3, 0, "", red, pot);
    Run(304);
    // The gardener's idle animation runs on the wall clock; her own frame test covers her.
    stage->getPlayerHandler()->getPlayer()->setVisible(false);
    WaitTreeLoaded(stage, stage);
    // The burst's animation runs on the game clock, which follows the engine timer: its first
    // frame step comes 100 ms after it starts, and the picture shows it running.
    timer.Advance(150);
    const d3d9test::Pixels frame = DrawFrame(stage, 0xFF000000u);
    if (const char* folder = std::getenv("VR50_SCREENSHOT_DIR"); folder && *folder) {
        d3d9test::WritePng(std::string(folder) + "/colour_match.png", frame);
    }
    d3d9test::ExpectMatchesReference(frame, "colour_match", 4, 600);
}

TEST_F(ScoreTest, AScorePopUpRisesGrowsAndFadesOverTheGarden) {
    auto stage = Start(1);
    Run(16);
    tutorial_->enterState("doneIntro");
    stage->startPlay();
    stage->onUpgradesDone();
    stage->getPlayerHandler()->getPlayer()->setVisible(false);
    WaitTreeLoaded(stage, stage);
    // The lost plant's pop-up, in its colours, near the middle of the lawn.
    stage->showScorePopup(0, TVec2(512, 460), "Wasted!", VR50::TColorF(1, 0, 0, 1),
                          VR50::TColorF(0, 0, 0, 1));
    std::shared_ptr<KPopUpScore> popUp;
    for (const auto& child : *stage->getChildren()) {
        if (auto found = std::dynamic_pointer_cast<KPopUpScore>(child.second)) popUp = found;
    }
    ASSERT_TRUE(popUp);
    struct Seen {
        int top = 768, bottom = -1, left = 1024, right = -1;
        int strongest = 0;
    };
    // Where the frame differs from the same moment without the pop-up (customers come and go).
    const auto look = [](const d3d9test::Pixels& with, const d3d9test::Pixels& without) {
        Seen seen;
        for (uint32_t y = 0; y < with.height; ++y) {
            for (uint32_t x = 0; x < with.width; ++x) {
                const int d = d3d9test::ColorDistance(with.At(x, y), without.At(x, y));
                seen.strongest = std::max(seen.strongest, d);
                if (d <= 12) continue;
                seen.top = std::min(seen.top, int(y));
                seen.bottom = std::max(seen.bottom, int(y));
                seen.left = std::min(seen.left, int(x));
                seen.right = std::max(seen.right, int(x));
            }
        }
        return seen;
    };
    // Fresh, half-way and late in its 2500 ms.
    const int ages[] = {16, 1248, 2080};
    const char* const names[] = {"popup_fresh", "popup_half", "popup_late"};
    std::vector<Seen> seen;
    std::vector<float> strength;
    int ran = 0;
    for (int i = 0; i < 3; ++i) {
        Run(ages[i] - ran);
        ran = ages[i];
        ASSERT_EQ(popUp->getParent(), stage);
        const d3d9test::Pixels frame = DrawFrame(stage, 0xFF000000u);
        popUp->setVisible(false);
        const d3d9test::Pixels bare = DrawFrame(stage, 0xFF000000u);
        popUp->setVisible(true);
        // How strong the text would stand out here unfaded.
        const float alpha = popUp->getHolder()->getAlpha();
        popUp->getHolder()->setAlpha(1.0f);
        const d3d9test::Pixels opaque = DrawFrame(stage, 0xFF000000u);
        popUp->getHolder()->setAlpha(alpha);
        // Summed over the unfaded text's pixels: how much of its contrast is left.
        long left = 0;
        long full = 0;
        for (size_t p = 0; p < bare.argb.size(); ++p) {
            const int whole = d3d9test::ColorDistance(opaque.argb[p], bare.argb[p]);
            if (whole <= 12) continue;
            full += whole;
            left += d3d9test::ColorDistance(frame.argb[p], bare.argb[p]);
        }
        strength.push_back(float(left) / float(std::max(1L, full)));
        if (const char* folder = std::getenv("VR50_SCREENSHOT_DIR"); folder && *folder) {
            d3d9test::WritePng(std::string(folder) + "/" + names[i] + ".png", frame);
        }
        if (i == 1) d3d9test::ExpectMatchesReference(frame, "popup_half", 4, 600);
        seen.push_back(look(frame, bare));
        ASSERT_GT(seen.back().right, 0) << names[i];
    }
    // It rises 1.6 px an update, grows to about 1.34 times and fades.
    EXPECT_LT(seen[1].top, seen[0].top - 80);
    EXPECT_LT(seen[2].top, seen[1].top - 80);
    EXPECT_GT(seen[1].right - seen[1].left, (seen[0].right - seen[0].left) * 6 / 5);
    EXPECT_GT(seen[1].bottom - seen[1].top, (seen[0].bottom - seen[0].top) * 6 / 5);
    EXPECT_GT(seen[0].strongest, 200);
    // About the fade's alpha: 1, 0.57 and 0.11.
    EXPECT_GT(strength[0], 0.95f);
    EXPECT_NEAR(strength[1], 0.57f, 0.12f);
    EXPECT_NEAR(strength[2], 0.11f, 0.08f);
    Run(500);
    EXPECT_FALSE(popUp->getParent()) << "the pop-up leaves after its lifetime";
}

}  // namespace
