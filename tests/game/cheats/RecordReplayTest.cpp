// The level's input record and its replay: every level start records into the level's own file
// in the user folder, or plays that file back when the replay flag is on; a played record gives
// the level the same random numbers and the same scoring as the run that made it.
#include <fstream>
#include <sstream>

#include "core/base/Rect.h"
#include "game/core/CheatMode.h"
#include "game/core/KGameEvent.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPot.h"
#include "game/level/KGameData.h"
#include "game/results/StageTestSupport.h"

namespace stage_test {
namespace {

// Takes the key Q (no developer key) and draws a number from the game's recorded random source.
class DrawProbe : public KEntityInput {
public:
    bool onKeyDown(char key) override {
        if (key != 'Q') return false;
        draws.push_back(KGameInput::getInstance()->getRandom().RandomRange(0, 1000000));
        return true;
    }
    std::vector<int> draws;
};

// What a run of the level left: the probe's draws, the stage's scoring and the next draws.
struct Outcome {
    std::vector<int> probeDraws;
    // What the stage counted while scoring: chain, colour matches, points lost, bonuses.
    std::vector<int> scoring;
    int score = 0;
    std::vector<int> nextDraws;
};

class RecordReplayTest : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        if (HasFatalFailure()) return;
        logic_->addChild(probe_, -10);
        input_ = KGameInput::getInstance();
    }
    void TearDown() override {
        game_test::SetCheatMode(false);
        input_.reset();
        StageTest::TearDown();
    }

    // A point of the object that its own hit test takes.
    static TVec2 ClickPoint(const std::shared_ptr<KMapObject>& object) {
        const TVec2 at = object->getWorldPosition();
        for (int dy = 0; dy < 200; dy += 4) {
            for (int dx = 0; dx < 200; dx += 4) {
                if (object->hitTest(int(at.x) + dx, int(at.y) + dy)) return at + TVec2(dx, dy);
            }
        }
        ADD_FAILURE() << "no point of the object of type " << object->getType() << " takes a click";
        return at;
    }

    std::shared_ptr<KPot> EmptyPot(const std::shared_ptr<KStage>& stage) {
        for (const auto& object : stage->getMap()->getObjects(22, -1)) {
            auto pot = std::dynamic_pointer_cast<KPot>(object);
            if (pot && pot->getState() == KPot::stEmpty) return pot;
        }
        return nullptr;
    }

    // 12 s of play in ticks; live, the player's input is handed to the recorder at fixed times
    // as the game's event callback hands it; replayed, only the ticks run.
    Outcome Play(const std::shared_ptr<KStage>& stage, bool live) {
        // The soil station takes clicks on its picture's pixels, as a drawn frame shows them.
        EXPECT_TRUE(WaitLoaded("mapitems/soil"));
        (void)DrawFrame(logic_, 0);
        const auto soil = stage->getMap()->findObject(3, -1);
        const auto pot = EmptyPot(stage);
        EXPECT_TRUE(soil);
        EXPECT_TRUE(pot);
        const TVec2 soilAt = soil ? ClickPoint(soil) : TVec2();
        const TVec2 potAt = pot ? ClickPoint(pot) : TVec2();
        auto key = [this](char k) {
            input_->handleKeyEvent(KGameEvent::kKeyDown, k);
            input_->handleKeyEvent(KGameEvent::kKeyUp, k);
        };
        auto click = [this](TVec2 down, TVec2 up) {
            input_->handleMouseEvent(KGameEvent::kMouseDown, int(down.x), int(down.y));
            input_->handleMouseEvent(KGameEvent::kMouseMove, int(up.x), int(up.y));
            input_->handleMouseEvent(KGameEvent::kMouseUp, int(up.x), int(up.y));
        };
        for (int t = 0; t < 12000; t += KGameLogic::kTickLength) {
            if (live) {
                if (t == 160) key('9');
                if (t == 320) key('Q');
                if (t == 480) click(soilAt, potAt);
                if (t == 800) click(potAt, potAt);
                if (t == 1008) key('Q');
                if (t == 6000) key('Q');
            }
            logic_->update(KGameLogic::kTickLength);
        }
        Outcome outcome;
        outcome.probeDraws = probe_->draws;
        outcome.scoring = {stage->getChainLength(), stage->getColourMatches(),
                           stage->getPointsLost(), stage->getChainBonus(),
                           stage->getCheckoutBonus()};
        outcome.score = stage->getGameData()->getScore();
        for (int i = 0; i < 3; ++i) outcome.nextDraws.push_back(input_->getRandom().Next());
        return outcome;
    }

    std::string UserFile(const char* name) const { return root_ + "/" + name; }

    std::shared_ptr<DrawProbe> probe_ = std::make_shared<DrawProbe>();
    std::shared_ptr<KGameInput> input_;
};

TEST_F(RecordReplayTest, EveryLevelRecordsIntoItsOwnFile) {
    EXPECT_STREQ(KStage::getRecordFileName(7).c_str(), "user:record7.txt");
    EXPECT_STREQ(KStage::getRecordFileName(12).c_str(), "user:record12.txt");
    for (int level : {1, 3}) {
        SCOPED_TRACE(level);
        auto stage = Start(level);
        EXPECT_EQ(input_->getMode(), int(KGameInput::kRecording));
        EXPECT_STREQ(input_->getFileName().c_str(), KStage::getRecordFileName(level).c_str());
        EXPECT_TRUE(tutorial_->shown.empty()) << "recording shows no box";
        Drop(stage);
    }
}

TEST_F(RecordReplayTest, AMissingRecordSaysSoAndTheLevelRunsWithoutRecordOrReplay) {
    KGameGlobal::getInstance()->replay = true;
    auto stage = Start(3);
    EXPECT_EQ(tutorial_->text("CHEAT_TAB"), "Cant find record  user:record3.txt");
    EXPECT_EQ(tutorial_->text("REPLAY_BOX"), "<closed>");
    EXPECT_EQ(input_->getMode(), int(KGameInput::kIdle));
    EXPECT_TRUE(input_->getEvents()->empty());
}

TEST_F(RecordReplayTest, ALevelOneRunReplaysToTheSameDrawsAndScore) {
    game_test::SetCheatMode(true);
    auto stage = Start(1);
    stage->startPlay();
    const Outcome recorded = Play(stage, true);
    ASSERT_EQ(recorded.probeDraws.size(), 3u);
    EXPECT_GE(recorded.score, 200) << "the soil reached the pot and was scored";
    // Written as the crash handler writes it: into the user folder, under the level's name.
    input_->saveRecord();
    Drop(stage);
    std::ifstream file(UserFile("record1.txt"));
    ASSERT_TRUE(file.good());
    std::string firstRow;
    std::getline(file, firstRow);
    EXPECT_EQ(firstRow.rfind("seed,", 0), 0u);

    probe_->draws.clear();
    KGameGlobal::getInstance()->replay = true;
    auto replayed = Start(1);
    EXPECT_EQ(input_->getMode(), int(KGameInput::kPlaying));
    EXPECT_EQ(tutorial_->text("REPLAY_BOX"), "Playing Replay  ");
    replayed->startPlay();
    const Outcome played = Play(replayed, false);
    EXPECT_EQ(played.probeDraws, recorded.probeDraws);
    EXPECT_EQ(played.scoring, recorded.scoring);
    EXPECT_EQ(played.score, recorded.score);
    EXPECT_EQ(played.nextDraws, recorded.nextDraws);
    EXPECT_EQ(input_->getMode(), int(KGameInput::kIdle)) << "the playback has ended";
    EXPECT_EQ(tutorial_->text("REPLAY_BOX"), "<closed>") << "its end closes the notice";
}

TEST_F(RecordReplayTest, TheNextLevelStopsAReplayThatIsStillRunning) {
    game_test::SetCheatMode(true);
    auto stage = Start(3);
    Run(160);
    input_->handleKeyEvent(KGameEvent::kKeyDown, 'Q');
    Run(5000);
    input_->handleKeyEvent(KGameEvent::kKeyDown, 'Q');
    input_->saveRecord();
    Drop(stage);
    ASSERT_TRUE(std::ifstream(UserFile("record3.txt")).good());

    KGameGlobal::getInstance()->replay = true;
    stage = Start(3);
    ASSERT_EQ(input_->getMode(), int(KGameInput::kPlaying));
    Run(480);
    Drop(stage);
    probe_->draws.clear();
    KGameGlobal::getInstance()->replay = false;
    stage = Start(3);
    EXPECT_EQ(input_->getMode(), int(KGameInput::kRecording));
    Run(6000);
    EXPECT_TRUE(probe_->draws.empty()) << "no key of the old record reaches the new level";

    // The replay's end can no longer close a box of a stage that is gone.
    KGameGlobal::getInstance()->replay = true;
    stage = Start(3);
    Drop(stage);
    Run(6000);
}

}  // namespace
}  // namespace stage_test
