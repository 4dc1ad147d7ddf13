// The metrics recorder with a fake platform timer and a fixed local time: record lines byte for
// byte, blocks that become due across runs, and the names the output file may take.
#include <memory>

#include "HostingSupport.h"
#include "core/anim/Clock.h"
#include "core/files/Settings.h"
#include "platform/hosting/MetricsHandler.h"

using hosting_test::FakeNow;
using hosting_test::ReadFile;
using VR50::TEarlyLookHandler;

namespace {

// Drives a TEarlyLookHandler through SetState, GetState and the Query calls, then compares the
// files it leaves in a temporary user folder. Time moves only when a test changes FakeNow, and the
// local time is fixed, so the expected rows can be written out in full. SetUp installs both time
// sources before a handler exists, and a handler knows its folder only once it gets "userdatadir".
// Status rows are there as soon as their block closes, while blocks waiting for play time appear
// after a later Query call. Destroying the handler and starting another on the same folder stands
// for a new run.
class Metrics : public ::testing::Test {
protected:
    void SetUp() override {
        FakeNow() = 1000;
        VR50::SetPlatformTimerSource(hosting_test::FakeTimer);
        VR50::SetMetricsLocalTimeSource(hosting_test::FixedLocalTime);
        dir_ = hosting_test::MakeTempDir();
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        VR50::SetPlatformTimerSource(nullptr);
        VR50::SetMetricsLocalTimeSource(nullptr);
        VR50::ClearSettings();
        hosting_test::RemoveDir(dir_);
    }

    // A handler as the platform installs it, with the user folder set as start-up sets it.
    std::unique_ptr<TEarlyLookHandler> Start() {
        auto handler = std::make_unique<TEarlyLookHandler>();
        // False means the key is not taken, although the handler does use the folder from here on.
        EXPECT_FALSE(handler->SetState("userdatadir", dir_.c_str()));
        return handler;
    }

    // Feeds pairs; each answer must be what the parser is expected to say.
    static void Feed(TGameStateHandler& handler,
                     const std::vector<std::pair<const char*, const char*>>& pairs, bool taken) {
        for (const auto& [key, value] : pairs) {
            SCOPED_TRACE(key);
            // The answer is checked pair by pair because it depends on the parser's state: the
            // same key can be taken inside a block and passed on outside it.
            EXPECT_EQ(handler.SetState(key, value), taken);
        }
    }

    // Each run has to feed this definition again; what carries over between runs is the played
    // time and the fact that the row was written.
    static void DefineProgress15(TGameStateHandler& handler) {
        Feed(handler,
             {{"begin-elapsed(15)", "Progress-15"},
              {"add-value", "P15"},
              {"add-state", "LatestLevel"},
              {"end-elapsed(15)", "Progress-15"}},
             true);
    }

    std::string Output() const { return ReadFile(dir_ + "/metrics.txt"); }

    std::string dir_;
};

TEST_F(Metrics, RecordLinesAreByteExact) {
    VR50::SetSetting("specs", "<specs><cpu>Test CPU</cpu><memory>8192</memory><none/></specs>");
    auto handler = Start();
    Feed(*handler, {{"LevelTime", "restart"}}, false);
    FakeNow() += 65000;
    // These values cover the quoting rules: 125 stays bare, "12,5" is quoted because of its comma,
    // an empty value becomes a pair of quotes, and inner quotes are doubled.
    Feed(*handler,
         {{"EndState", "won"},
          {"ChainBonus", "12,5"},
          {"ColorBonus", "125"},
          {"PointsLost", ""},
          {"Quote", "say \"hi\""}},
         false);
    // Inside a block even unknown keys are taken. NeverSet is written like an empty value and
    // NoTimer as 0. A block also closes on "end-whatever", and without fields its row stops after
    // the seconds.
    Feed(*handler,
         {{"begin-status", "LevelExit"},
          {"add-state", "EndState"},
          {"add-state", "ChainBonus"},
          {"add-state", "ColorBonus"},
          {"add-state", "PointsLost"},
          {"add-state", "Quote"},
          {"add-state", "NeverSet"},
          {"add-timer", "LevelTime"},
          {"add-timer", "NoTimer"},
          {"add-value", "7"},
          {"anything", "ignored inside a block"},
          {"end-status", ""},
          {"begin-status", "Empty"},
          {"end-whatever", ""},
          {"begin-session", "SessionData"},
          {"add-timer", "LevelTime"},
          {"end-session", "SessionData"}},
         true);
    // The answer is right-aligned in twelve characters: seven blanks and then 65000. A key the
    // handler does not know gives back the caller's second argument.
    EXPECT_STREQ(handler->GetState("elapsed-time:LevelTime", "x"), "       65000");
    EXPECT_STREQ(handler->GetState("other", "x"), "x");
    // The session block is closed already, yet its row shows 67 for both the total and LevelTime:
    // 65 s plus these 2 s. Its values are therefore read when the row is written, not when the
    // block ends.
    FakeNow() += 2000;
    handler->Flush();
    handler.reset();

    // The specs setting becomes two rows, element names first and their contents second, with the
    // same quoting rules; the empty element none gives an empty quoted field.
    const std::string expected =
        "LevelExit,07.03.2011,14:03:09,65,\"won\",\"12,5\",125,\"\",\"say \"\"hi\"\"\",\"\",65,0,7"
        "\r\n"
        "Empty,07.03.2011,14:03:09,65\r\n"
        "SessionData,07.03.2011,14:03:09,67,67\r\n"
        "ComputerSpecFields,07.03.2011,14:03:09,67,\"cpu\",\"memory\",\"none\"\r\n"
        "ComputerSpecs,07.03.2011,14:03:09,67,\"Test CPU\",8192,\"\"\r\n";
    EXPECT_EQ(Output(), expected);
    // The total is stored as a little-endian 32-bit number, 0x000105b8. The explicit length of 4
    // is needed because the last byte is zero and would otherwise end the string early.
    EXPECT_EQ(ReadFile(dir_ + "/time.dat"), std::string("\xb8\x05\x01\x00", 4));  // 67000 ms
}

TEST_F(Metrics, TimerRules) {
    auto handler = Start();
    struct Step {
        const char* value;  // set for "GameplayTime"; null: only time passes
        unsigned advance;
        int expectMs;
    };
    const Step steps[] = {
        {"1", 1000, 1000},        // starts running
        {"1", 500, 1500},         // a second start keeps the first
        {"0", 700, 1500},         // stopped: time passes without it
        {"1", 250, 1750},         // continues from the stopped milliseconds
        {"restart", 300, 300},    // from zero again
        {"restarted", 200, 200},  // any value beginning with "restart"
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.value);
        handler->SetState("GameplayTime", s.value);
        FakeNow() += s.advance;
        // atoi skips the blanks that pad the answer on the left.
        EXPECT_EQ(std::atoi(handler->GetState("elapsed-time:GameplayTime", "")), s.expectMs);
    }
    // The same key name also sets a timer. The second that passes next must not show, and the read
    // uses a dot where the write used a colon, so both separators have to work.
    handler->SetState("elapsed-time:GameplayTime", "4242");  // a stopped timer with that value
    FakeNow() += 1000;
    EXPECT_STREQ(handler->GetState("elapsed-time.GameplayTime", ""), "        4242");
}

TEST_F(Metrics, ElapsedBlockFiresOnceAcrossRuns) {
    // First run: 14 minutes of play, too few.
    auto run = Start();
    DefineProgress15(*run);
    Feed(*run, {{"LatestLevel", "3"}}, false);
    FakeNow() += 14 * 60000;
    EXPECT_FALSE(run->QueryMuteGame());
    // The handler has to be destroyed before the next one starts, so that its 14 minutes are on
    // disk for the second run to add to.
    run.reset();
    EXPECT_EQ(Output().find("Progress-15"), std::string::npos);

    // Second run: the total reaches 15 minutes one minute in.
    FakeNow() = 5000;
    run = Start();
    DefineProgress15(*run);
    Feed(*run, {{"LatestLevel", "4"}}, false);
    // 14 minutes are 840000 ms; with 59999 more the total is 899999, one millisecond short of the
    // 15 minutes.
    FakeNow() += 59999;
    EXPECT_FALSE(run->QueryRestartMode());
    EXPECT_EQ(Output().find("Progress-15"), std::string::npos);
    FakeNow() += 1;
    EXPECT_FALSE(run->QueryRestartMode());
    // The row holds 900 seconds and the level of this run, 4, not the 3 set in the first.
    EXPECT_EQ(Output(), "Progress-15,07.03.2011,14:03:09,900,\"P15\",4\r\n");
    run.reset();

    // Third run: reported already; the definition is skipped up to its end.
    FakeNow() = 5000;
    run = Start();
    DefineProgress15(*run);
    // The definition's own keys were still taken while being skipped. This false shows that the
    // skipping stopped at end-elapsed and did not swallow later keys.
    EXPECT_FALSE(run->SetState("LatestLevel", "5"));
    FakeNow() += 60 * 60000;
    EXPECT_FALSE(run->QueryJumpToMenu());
    run.reset();
    EXPECT_EQ(Output(), "Progress-15,07.03.2011,14:03:09,900,\"P15\",4\r\n");
}

TEST_F(Metrics, BlockDueWhileDefinedWaitsForItsEnd) {
    auto handler = Start();
    FakeNow() += 16 * 60000;
    // The limit of 15 minutes has passed before the block is even opened, so writing too early
    // would lose the fields still to come.
    Feed(*handler, {{"begin-elapsed(15)", "Progress-15"}, {"add-value", "late"}}, true);
    EXPECT_EQ(Output(), "");
    Feed(*handler, {{"end-elapsed(15)", "Progress-15"}}, true);
    EXPECT_FALSE(handler->QueryPauseGame());
    // The row carries the real total, 16 * 60 = 960 seconds, not the 900 of the limit.
    EXPECT_EQ(Output(), "Progress-15,07.03.2011,14:03:09,960,\"late\"\r\n");
}

TEST_F(Metrics, ZeroMinutesWritesAnErrorAndSkipsTheBlock) {
    auto handler = Start();
    // A number that is zero and a word that is no number are treated alike: one error row each,
    // and the block's keys are still taken up to its end.
    Feed(*handler,
         {{"begin-elapsed(0)", "Bad"},
          {"add-value", "x"},
          {"add-state", "level"},
          {"end-elapsed(0)", "Bad"},
          {"begin-elapsed(zero)", "Bad"},
          {"end-elapsed", ""},
          {"", "empty keys are taken"}},
         true);
    Feed(*handler, {{"level", "2"}, {"end-status", "outside a block"}}, false);
    FakeNow() += 90 * 60000;
    EXPECT_FALSE(handler->QueryMuteGame());
    // Both rows show 0 seconds, so they were written at the begin keys, before the 90 minutes
    // passed. No row for "Bad" follows.
    EXPECT_EQ(Output(),
              "TEarlyLookHandlerError,07.03.2011,14:03:09,0,"
              "\"Incorrect time value in: begin-elapsed(0)\"\r\n"
              "TEarlyLookHandlerError,07.03.2011,14:03:09,0,"
              "\"Incorrect time value in: begin-elapsed(zero)\"\r\n");
}

TEST_F(Metrics, OutputFileNamesStayInTheUserFolder) {
    struct Case {
        const char* name;
        const char* file;  // where records go; null: refused, they stay in metrics.txt
    };
    // One leading slash is dropped, so "/second.txt" works, while "/tmp/abs.txt" still has a
    // separator after that and is refused.
    const Case cases[] = {
        {"other.txt", "other.txt"},
        {"/second.txt", "second.txt"},
        {"../escape.txt", nullptr},
        {"sub/inner.txt", nullptr},
        {"..", nullptr},
        {"a\\b.txt", nullptr},
        {"/tmp/abs.txt", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each name keeps rows from an earlier case out of metrics.txt, where
        // several refused names would otherwise pile up. The previous handler is gone by now,
        // since it lived only in the loop body.
        hosting_test::RemoveDir(dir_);
        dir_ = hosting_test::MakeTempDir();
        auto handler = Start();
        // The answer is false for accepted and refused names alike; only the file that receives
        // the row tells them apart.
        EXPECT_FALSE(handler->SetState("outputfile", c.name));
        Feed(*handler, {{"begin-status", "Row"}, {"end-status", ""}}, true);
        const std::string target = dir_ + "/" + (c.file ? c.file : "metrics.txt");
        EXPECT_EQ(ReadFile(target), "Row,07.03.2011,14:03:09,0\r\n");
    }
    EXPECT_EQ(ReadFile(dir_ + "/../escape.txt"), "");
}

TEST_F(Metrics, NothingIsWrittenBeforeTheUserFolderArrives) {
    TEarlyLookHandler handler;
    FakeNow() += 20 * 60000;
    Feed(handler, {{"begin-elapsed(15)", "Progress-15"}, {"end-elapsed(15)", ""}}, true);
    // The block is due after 20 minutes, but without a folder it must stay pending rather than be
    // dropped: the same query writes it at the end.
    EXPECT_FALSE(handler.QueryMuteGame());
    EXPECT_FALSE(handler.IsActive());
    EXPECT_FALSE(handler.SetState("userdatadir", dir_.c_str()));
    EXPECT_EQ(Output(), "");  // written at the next call, not by the folder itself
    EXPECT_FALSE(handler.QueryMuteGame());
    EXPECT_EQ(Output(), "Progress-15,07.03.2011,14:03:09,1200\r\n");
}

}  // namespace
