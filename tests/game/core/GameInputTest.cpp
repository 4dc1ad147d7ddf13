// The input recorder: event names, the record file (every key byte survives; damaged files are
// refused whole), playback timing, hover, and a headless run that records scripted input and
// frame times and replays it with the same event and random-number traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "core/files/XmlParse.h"
#include "game/core/KGameInput.h"
#include "game/core/KGameKeyEvent.h"
#include "game/core/KGameLogic.h"
#include "game/core/KGameMouseEvent.h"
#include "platform/app/PlatformEvent.h"

namespace {

using VR50::TPlatformEvent;

// A game object that logs what reaches it and draws from the game's random generator, the way
// gameplay does (on clicks and keys, and every few ticks on its own).
class Player : public KEntityInput {
public:
    // Input can reach this object from the platform or from a playback, and its logs are what the
    // tests compare between the two.
    ~Player() override = default;

    bool onMouseDown(int x, int y) override { return Log("down", x, y); }
    bool onMouseUp(int x, int y) override { return Log("up", x, y); }
    bool onMouseRightDown(int x, int y) override { return Log("rightdown", x, y); }
    // Moves get their own counter and draw no random number. If they drew one, a recorded run with
    // moves and its playback without them would drift apart in the random sequence.
    bool onMouseMove(int x, int y) override {
        ++moves;  // live only: moves are never recorded
        (void)x;
        (void)y;
        return true;
    }
    // The cast through unsigned char keeps the logged code in 0 to 255, so byte 0xA0 shows as 160
    // even where char is signed. Keys have no second value, hence the 0.
    bool onKeyDown(char key) override { return Log("keydown", static_cast<unsigned char>(key), 0); }
    bool onKeyUp(char key) override { return Log("keyup", static_cast<unsigned char>(key), 0); }
    void onMouseLeave() override { ++leaves; }
    // Draws on ticks 3, 6, 9 and so on, counted from the creation of this object. The random log
    // therefore depends on how many ticks ran as well as on the input.
    void onUpdate(int /*dt*/) override {
        if (++ticks % 3 == 0) randoms.push_back(KGameInput::getInstance()->getRandom().Next());
    }

    std::vector<std::string> events;
    std::vector<unsigned> randoms;
    int ticks = 0;
    int moves = 0;
    int leaves = 0;

private:
    // Each logged event costs one random draw and starts with the logic time and a space, as in
    // "80 down 412,305". The replay test cuts the string at that first space, so the format must
    // stay.
    bool Log(const char* what, int a, int b) {
        const unsigned r = KGameInput::getInstance()->getRandom().Next();
        randoms.push_back(r);
        events.push_back(std::to_string(KGameInput::getInstance()->getLogicTime()) + " " + what +
                         " " + std::to_string(a) + "," + std::to_string(b));
        return true;
    }
};

// For kEventOtherButton the code selects the button or wheel action, and for keys it carries the
// key. The other events in these tests pass 0.
TPlatformEvent Ev(int type, int code, int x = 0, int y = 0) {
    TPlatformEvent e;
    e.type = type;
    e.code = code;
    e.x = x;
    e.y = y;
    return e;
}

// Taking the array by reference keeps its length. Building the string from a plain char pointer
// would stop at the first NUL and lose the rest of the text.
template <size_t N>
std::string WithNul(const char (&bytes)[N]) {
    // N counts the terminator that the compiler adds to a literal, so one byte is dropped while
    // NULs inside the text stay.
    return std::string(bytes, N - 1);
}

class GameInputTest : public ::testing::Test {
protected:
    // The user folder points to a temporary directory, so "user:" names land there. The recorder
    // and the logic map are both dropped before new ones are fetched, because they outlive a
    // single test and would carry over mode, events and logic time.
    void SetUp() override {
        dir_ = game_test::MakeTempDir("record");
        VR50::ClearPathTable();
        VR50::SetSpecialFolders(dir_.c_str(), "", "");
        KGameInput::releaseInstance();
        KGameLogic::clearInstances();
        input_ = KGameInput::getInstance();
        NewTree();
    }
    void TearDown() override {
        KGameInput::releaseInstance();
        KGameLogic::clearInstances();
    }

    // A new tree starts again at logic time 0 with an empty time account, and its player has empty
    // logs.
    void NewTree() {
        KGameLogic::clearInstances();
        AddPlayer();
    }
    // Kept apart from NewTree because the replay test must let logic time pass and start the
    // recorder before the player exists.
    void AddPlayer() {
        // The old player is released here, so a test that still needs its logs has to copy them
        // first.
        player_ = std::make_shared<Player>();
        KGameLogic::getDefault()->addChild(player_, 0);
    }

    // Gives the path on disk of the file the recorder knows as "user:" plus the same name, so
    // tests can write or read it directly.
    std::string UserFile(const char* name) const { return dir_ + "/" + name; }

    std::string dir_;
    std::shared_ptr<KGameInput> input_;
    // Shared with the tree, so the logs stay readable after the logic map is cleared.
    std::shared_ptr<Player> player_;
};

// Codes 1 to 10 map to names and back. An unknown name gives 11, which itself has no name, and
// neither does 0. The lookup is case-sensitive, so "MouseDown" counts as unknown.
TEST_F(GameInputTest, EventNamesAndCodes) {
    const char* names[] = {"mousedown",      "mouseup",      "mousemove",      "keyup",
                           "keydown",        "randomnumber", "mouserightdown", "mouserightup",
                           "mouserightmove", "mouseleave"};
    for (int code = 1; code <= 10; ++code) {
        SCOPED_TRACE(code);
        EXPECT_STREQ(KGameInput::eventNameFromCode(code).c_str(), names[code - 1]);
        EXPECT_EQ(KGameInput::eventCodeFromName(names[code - 1]), code);
    }
    EXPECT_EQ(KGameInput::eventCodeFromName("MouseDown"), 11);
    EXPECT_EQ(KGameInput::eventCodeFromName(""), 11);
    EXPECT_TRUE(KGameInput::eventNameFromCode(0).IsEmpty());
    EXPECT_TRUE(KGameInput::eventNameFromCode(11).IsEmpty());
}

TEST_F(GameInputTest, OneClickAndOneKeyGiveFiveLines) {
    input_->startRecording("user:record7.txt");
    // The seed has to be read before saveRecord, which replaces it, or the expected first row
    // could not be built.
    const int seed = input_->getSeed();
    // 80 ms are five ticks of 16 ms, so the button goes down at logic time 80. The later update of
    // 16 ms moves the release and the key to 96.
    KGameLogic::getDefault()->update(4128);  // the cap keeps this at 80 ms
    input_->handlePlatformEvent(Ev(VR50::kEventMouseMove, 0, 400, 300));
    input_->handlePlatformEvent(Ev(VR50::kEventLeftDown, 0, 412, 305));
    KGameLogic::getDefault()->update(16);
    input_->handlePlatformEvent(Ev(VR50::kEventMouseMove, 0, 420, 310));
    input_->handlePlatformEvent(Ev(VR50::kEventLeftUp, 0, 412, 305));
    input_->handlePlatformEvent(Ev(VR50::kEventKeyDown, 'P'));
    input_->handlePlatformEvent(Ev(VR50::kEventChar, 'P'));  // not handed on
    input_->handlePlatformEvent(Ev(VR50::kEventKeyUp, 'P'));
    input_->handlePlatformEvent(Ev(VR50::kEventOtherButton, VR50::kWheelForward));  // not either
    input_->saveRecord();

    EXPECT_EQ(input_->getMode(), KGameInput::kIdle);
    EXPECT_TRUE(input_->getEvents()->empty());
    EXPECT_NE(input_->getSeed(), seed) << "a saved record takes a new seed";
    // The whole text is compared, so an extra row for a move, a character or the wheel would fail
    // here. In the key rows 96 is the time and 80 is the code of 'P'.
    EXPECT_EQ(game_test::ReadFileText(UserFile("record7.txt")),
              "seed," + std::to_string(seed) +
                  "\nmousedown,80,412,305\nmouseup,96,412,305\nkeydown,96,80\nkeyup,96,80\n");
    EXPECT_EQ(player_->moves, 2) << "moves still reach the game while recording";
}

// The first call comes while the recorder is idle. The second ends a recording that saw only a
// move and so holds no event: it leaves no file but still returns the recorder to idle.
TEST_F(GameInputTest, SavingWritesNothingOutsideRecordingOrWithoutEvents) {
    input_->saveRecord();
    input_->startRecording("user:record1.txt");
    input_->handlePlatformEvent(Ev(VR50::kEventMouseMove, 0, 1, 2));  // not kept
    input_->saveRecord();
    EXPECT_FALSE(VR50::FileExists("user:record1.txt"));
    EXPECT_EQ(input_->getMode(), KGameInput::kIdle);
}

// Bytes such as 10, 13, 44 and 0 would break a row if written as characters, so the file has to
// hold them as decimal numbers. No tick runs in between, so all events share one time, which the
// reader must accept.
TEST_F(GameInputTest, EveryKeyByteSurvivesTheFile) {
    input_->startRecording("user:record2.txt");
    for (int byte = 0; byte < 256; ++byte) {
        input_->handleKeyEvent(KGameEvent::kKeyDown, static_cast<char>(byte));
    }
    input_->saveRecord();
    ASSERT_TRUE(input_->loadRecord("user:record2.txt"));
    const auto& events = *input_->getEvents();
    ASSERT_EQ(events.size(), 256u);
    int byte = 0;
    for (const auto& event : events) {
        SCOPED_TRACE(byte);
        const auto* key = dynamic_cast<const KGameKeyEvent*>(event.get());
        ASSERT_NE(key, nullptr);
        // The cast undoes the sign that bytes from 128 up take on where char is signed; without it
        // they would compare as negative numbers.
        EXPECT_EQ(static_cast<unsigned char>(key->getKey()), byte);
        EXPECT_EQ(key->getType(), KGameEvent::kKeyDown);
        ++byte;
    }
}

TEST_F(GameInputTest, DamagedRecordsAreRefusedWithOneLogLine) {
    struct Case {
        const char* what;
        std::string text;
    };
    // Each text breaks one rule of the format. Times may repeat but not fall, so 32 followed by 16
    // is refused. The NUL row is split into two literals because "\06" would be read as a single
    // octal escape instead of a NUL and the digit 6.
    const Case cases[] = {
        {"empty file", ""},
        {"only comments", "* nothing here\n\n"},
        // A record may be handed from player to player: the outside budget's bytes at most.
        {"longer than the outside budget",
         "seed,1\n* " + std::string(VR50::kOutsideXmlBudget.maxBytes, 'x') + "\n"},
        {"no seed row", "mousedown,0,1,2\n"},
        {"seed without value", "seed\n"},
        {"seed not a number", "seed,12a\n"},
        {"seed out of range", "seed,99999999999\n"},
        {"seed row twice", "seed,1\nseed,2\n"},
        {"short mouse row", "seed,1\nmousedown,16,5\n"},
        {"long mouse row", "seed,1\nmousedown,16,5,6,7\n"},
        {"short key row", "seed,1\nkeydown,16\n"},
        {"key written as a character", "seed,1\nkeydown,16,P\n"},
        {"key above a byte", "seed,1\nkeydown,16,256\n"},
        {"negative key", "seed,1\nkeyup,16,-1\n"},
        {"negative time", "seed,1\nmouseup,-16,5,6\n"},
        {"time going backwards", "seed,1\nmousedown,32,5,6\nmouseup,16,5,6\n"},
        {"unknown mouse event", "seed,1\nmousewheel,16,5,6\n"},
        {"mouse fields on a key name", "seed,1\nkeymouse,16,5,6\n"},
        {"NUL inside a number", WithNul("seed,1\nmousedown,1\0"
                                        "6,5,6\n")},
        {"blank field", "seed,1\nmousedown,,5,6\n"},
        {"spaces", "seed,1\nmousedown, 16,5,6\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Leave a playable list behind first: a failed load must not play it.
        input_->reset();
        input_->startRecording("user:good.txt");
        input_->handleMouseEvent(KGameEvent::kMouseDown, 1, 1);
        input_->stop();
        // Stopping keeps the recorded click in the list, and the checks below need it there: the
        // failed load itself has to empty the list.
        ASSERT_EQ(input_->getEvents()->size(), 1u);

        game_test::WriteFileText(UserFile("bad.txt"), c.text);
        // The capture begins after the setup steps, so the count below covers only what loadRecord
        // logs.
        game_test::LogCapture log;
        EXPECT_FALSE(input_->loadRecord("user:bad.txt"));
        const std::string lines = log.Text();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
        EXPECT_NE(lines.find("bad.txt"), std::string::npos) << lines;
        EXPECT_EQ(input_->getMode(), KGameInput::kIdle);
        EXPECT_TRUE(input_->getEvents()->empty());
        bool ended = false;
        input_->setEndCallback([&] { ended = true; });
        // Two ticks would be enough to play the leftover click at time 0 and then end, so a
        // playback started by mistake would set the flag.
        KGameLogic::getDefault()->update(32);
        EXPECT_FALSE(ended) << "no playback runs after a refused record";
    }
}

TEST_F(GameInputTest, MissingRecordIsRefused) {
    game_test::LogCapture log;
    EXPECT_FALSE(input_->loadRecord("user:record42.txt"));
    EXPECT_TRUE(log.Contains("record42.txt"));
    EXPECT_EQ(input_->getMode(), KGameInput::kIdle);
}

// Carriage returns, comment lines and blank lines do not disturb the reader, and a negative seed
// is valid. Of the three rows after the seed, two become events, the last being the key.
TEST_F(GameInputTest, ReaderAcceptsCrLfCommentsAndOtherRows) {
    game_test::WriteFileText(UserFile("crlf.txt"),
                             "* made by hand\r\nseed,-5\r\n\r\nrandomnumber,3\r\n"
                             "mouseleave,0,0,0\r\nkeyup,16,44\r\n");
    ASSERT_TRUE(input_->loadRecord("user:crlf.txt"));
    EXPECT_EQ(input_->getSeed(), -5);
    ASSERT_EQ(input_->getEvents()->size(), 2u);
    const auto* key = dynamic_cast<const KGameKeyEvent*>(input_->getEvents()->back().get());
    ASSERT_NE(key, nullptr);
    // Code 44 is the comma, which is also the field separator; it can be read back because the
    // file stores the number.
    EXPECT_EQ(key->getKey(), ',');
    EXPECT_EQ(key->getTime(), 16);
}

// An event runs on the first tick whose logic time has reached its own time. 40 is not a multiple
// of 16, so the ticks at 16 and 32 pass it by and the one at 48 delivers it, logged with 48.
TEST_F(GameInputTest, PlaybackTiming) {
    game_test::WriteFileText(UserFile("timing.txt"),
                             "seed,9\nmousedown,0,1,1\nmouseup,0,2,2\nkeydown,0,65\n"
                             "mousedown,40,3,3\n");
    int ends = 0;
    input_->setEndCallback([&] { ++ends; });
    ASSERT_TRUE(input_->loadRecord("user:timing.txt"));
    EXPECT_EQ(input_->getMode(), KGameInput::kPlaying);
    const auto logic = KGameLogic::getDefault();
    logic->update(16);  // tick at logic time 0: the three events at 0
    EXPECT_EQ(player_->events,
              (std::vector<std::string>{"0 down 1,1", "0 up 2,2", "0 keydown 65,0"}));
    logic->update(32);  // ticks at 16 and 32: nothing due before 40
    EXPECT_EQ(player_->events.size(), 3u);
    logic->update(16);  // tick at 48: the click at 40
    EXPECT_EQ(player_->events.back(), "48 down 3,3");
    EXPECT_EQ(ends, 0);
    logic->update(16);  // the tick after the last event ends the playback
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(input_->getMode(), KGameInput::kIdle);
    // One more tick shows that the end callback runs once per playback and not on each idle tick.
    logic->update(16);
    EXPECT_EQ(ends, 1);
}

TEST_F(GameInputTest, StopAndStartRecordingWhilePlaying) {
    game_test::WriteFileText(UserFile("stop.txt"), "seed,9\nmousedown,100,1,1\n");
    int ends = 0;
    input_->setEndCallback([&] { ++ends; });
    ASSERT_TRUE(input_->loadRecord("user:stop.txt"));
    // The call must leave both the mode and the loaded list alone; clearing the list would lose
    // the playback in progress.
    input_->startRecording("user:other.txt");
    EXPECT_EQ(input_->getMode(), KGameInput::kPlaying) << "recording cannot start while playing";
    EXPECT_EQ(input_->getEvents()->size(), 1u);
    input_->stop();
    // The two updates run ten ticks, at 0 to 144. The click at 100 would have come on the tick at
    // 112 and the end on the next one, so the silence proves the stop.
    KGameLogic::getDefault()->update(80);
    KGameLogic::getDefault()->update(80);
    EXPECT_EQ(ends, 0) << "a stopped playback runs no end callback";
    EXPECT_TRUE(player_->events.empty());
}

TEST_F(GameInputTest, PausedLogicHoldsThePlaybackAndLiveInputIsNotKept) {
    game_test::WriteFileText(UserFile("pause.txt"), "seed,1\nmousedown,16,1,1\n");
    ASSERT_TRUE(input_->loadRecord("user:pause.txt"));
    const auto logic = KGameLogic::getDefault();
    // This tick leaves logic time at 16, exactly when the click is due, so only the pause holds it
    // back.
    logic->update(16);  // tick at 0: nothing due yet
    logic->pause(true);
    logic->update(80);
    logic->update(80);
    EXPECT_TRUE(player_->events.empty()) << "no tick, no playback";
    input_->handleMouseEvent(KGameEvent::kMouseUp, 5, 6);  // live input during playback
    EXPECT_TRUE(player_->events.empty()) << "the paused tree refuses the mouse";
    // Unlike the mouse, a key still reaches the paused tree. It is logged at 16, where logic time
    // stands still; 120 is the code of 'x'.
    input_->handleKeyEvent(KGameEvent::kKeyDown, 'x');
    EXPECT_EQ(player_->events, (std::vector<std::string>{"16 keydown 120,0"}));
    EXPECT_EQ(input_->getEvents()->size(), 1u) << "live input is executed, not kept";
    logic->pause(false);
    // The held click comes on the first tick after resuming and still at logic time 16, because
    // paused time does not count.
    logic->update(16);
    EXPECT_EQ(player_->events.back(), "16 down 1,1");
}

// Setting the same entity again tells nobody, while a change tells the old one. The hovered entity
// is not kept alive by being stored, so once b is released the next change has no one to notify.
TEST_F(GameInputTest, HoverCallsMouseLeaveOnThePreviousEntityOnly) {
    auto a = std::make_shared<Player>();
    auto b = std::make_shared<Player>();
    KEntityInput::setHoveredEntity(a);
    KEntityInput::setHoveredEntity(a);
    EXPECT_EQ(a->leaves, 0);
    KEntityInput::setHoveredEntity(b);
    EXPECT_EQ(a->leaves, 1);
    KEntityInput::setHoveredEntity(nullptr);
    EXPECT_EQ(b->leaves, 1);
    KEntityInput::setHoveredEntity(nullptr);
    EXPECT_EQ(b->leaves, 2) << "an empty pointer is not stored, so b is still the hovered one";
    b.reset();
    KEntityInput::setHoveredEntity(a);  // the stored entity is gone: nobody to tell
    EXPECT_EQ(a->leaves, 1);
}

TEST_F(GameInputTest, RecordedRunReplaysTheSameEventsAndRandomNumbers) {
    // Frame times and platform input of a short play session; the input of a step arrives
    // before that step's frame runs.
    struct Step {
        int frameMs;
        std::vector<TPlatformEvent> input;
    };
    // Ticks since the start of recording give the row times. Frame 16 leads to 16; 17 to 32 with 1
    // ms left; 5 and 3 add no tick; 1000 is capped at 80 and leads to 112; 33 leads to 144 and 16
    // to 160.
    const std::vector<Step> script = {
        {16, {}},
        {17, {Ev(VR50::kEventMouseMove, 0, 100, 100), Ev(VR50::kEventLeftDown, 0, 412, 305)}},
        {5, {Ev(VR50::kEventLeftUp, 0, 412, 305)}},
        {3, {Ev(VR50::kEventKeyDown, 'P'), Ev(VR50::kEventKeyUp, 'P')}},
        {1000, {Ev(VR50::kEventMouseMove, 0, 120, 80)}},
        {33,
         {Ev(VR50::kEventKeyDown, ','), Ev(VR50::kEventKeyDown, '\r'),
          Ev(VR50::kEventKeyDown, '\n'), Ev(VR50::kEventKeyDown, 0),
          Ev(VR50::kEventKeyDown, -96)}},  // F5's engine code: low byte 0xA0
        {16,
         {Ev(VR50::kEventOtherButton, VR50::kButtonRightDown, 7, 9),
          Ev(VR50::kEventOtherButton, VR50::kButtonRightUp, 7, 9)}},
        {16, {Ev(VR50::kEventMouseLeave, 0, 50, 50), Ev(VR50::kEventKeyUp, 0xFF)}},
        {48, {Ev(VR50::kEventLeftDown, 0, 1, 767), Ev(VR50::kEventLeftUp, 0, 1023, 0)}},
        {16, {}},
        {16, {}},
    };
    const int extraFrames = 4;

    // The level's objects are made after the recorder has started, as the stage does.
    KGameLogic::clearInstances();
    // Capped to 80 ms, this puts the start of the recording at logic time 80. The rows checked
    // below count from that start, not from 0.
    KGameLogic::getDefault()->update(500);  // logic time before the level starts
    input_->newSeed();
    input_->startRecording("user:record3.txt");
    // Adding the player after startRecording makes its tick count begin with the recording, so its
    // draws on every third tick fall on the same ticks in the playback.
    AddPlayer();
    for (const Step& step : script) {
        for (const TPlatformEvent& e : step.input) input_->handlePlatformEvent(e);
        KGameLogic::getDefault()->update(step.frameMs);
    }
    // Both runs get the same extra frames; a different number of ticks would change how many
    // random numbers are drawn.
    for (int i = 0; i < extraFrames; ++i) KGameLogic::getDefault()->update(16);
    // Copies are needed because AddPlayer below replaces player_.
    const std::vector<std::string> recordedEvents = player_->events;
    const std::vector<unsigned> recordedRandoms = player_->randoms;
    input_->saveRecord();
    // The right button's release and the mouse leave are in the script too, but the player writes
    // no log entry for them, so they are not among the 13.
    ASSERT_EQ(recordedEvents.size(), 13u) << "clicks, keys and the right button, no moves";
    // The awkward keys are in the file as numbers, each on its own line.
    const std::string file = game_test::ReadFileText(UserFile("record3.txt"));
    // The newline on each side makes a row match only as a whole line. Key code -96 appears as
    // 160, its low byte.
    for (const char* row : {"\nkeydown,112,44\n", "\nkeydown,112,13\n", "\nkeydown,112,10\n",
                            "\nkeydown,112,0\n", "\nkeydown,112,160\n", "\nkeyup,160,255\n",
                            "\nmouserightdown,144,7,9\n", "\nmouseleave,160,0,0\n"}) {
        EXPECT_NE(file.find(row), std::string::npos) << row << " in\n" << file;
    }

    // A fresh game: new tree, another logic time, a new seed; only frame times are fed.
    KGameLogic::clearInstances();
    // Three ticks put this start at 48 instead of 80. Like the 500 ms before, they leave the time
    // account empty; a remainder would shift the tick boundaries of the second run.
    KGameLogic::getDefault()->update(48);
    // With another seed in place, the random numbers can match only if loadRecord restores the one
    // from the file.
    input_->newSeed();
    bool ended = false;
    input_->setEndCallback([&] { ended = true; });
    ASSERT_TRUE(input_->loadRecord("user:record3.txt"));
    AddPlayer();
    for (const Step& step : script) KGameLogic::getDefault()->update(step.frameMs);
    for (int i = 0; i < extraFrames; ++i) KGameLogic::getDefault()->update(16);

    // Logic times differ by the start offset only; compare them relative to the start.
    auto relative = [](const std::vector<std::string>& events, int start) {
        std::vector<std::string> out;
        for (const std::string& e : events) {
            const size_t space = e.find(' ');
            out.push_back(std::to_string(std::stoi(e.substr(0, space)) - start) + e.substr(space));
        }
        return out;
    };
    EXPECT_EQ(relative(player_->events, 48), relative(recordedEvents, 80));
    // Equality needs the same seed and the same number of draws, so a missing event or an extra
    // tick fails here too.
    EXPECT_EQ(player_->randoms, recordedRandoms);
    // No platform input is fed in this run and moves are not in the file, so none may arrive.
    EXPECT_EQ(player_->moves, 0);
    EXPECT_TRUE(ended);
}

}  // namespace
