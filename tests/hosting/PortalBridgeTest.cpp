// The portal bridge over the host channel: how texts are cut into messages, what the wrapper's
// commands do, the bridge's silence, and a host pause leaving the platform timer.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "HostingSupport.h"
#include "oslayer/win32/win32_null.h"
#include "platform/EngineHarness.h"
#include "platform/app/GameState.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"
#include "platform/sound/SoundManager.h"
#include "support/Waiting.h"

using hosting_test::TextOf;
using hosting_test::WrapperEnd;
using VR50::TTarnetOrvaneHandler;

namespace {

// Plays the wrapper at the far end of a host channel and checks both directions: the messages the
// bridge posts, and what numbered wrapper commands change in the handler's answers. SetUp selects
// the null backend, opens the channel to the wrapper's path, accepts it and only then gives it to
// the bridge. Commands go in as the "windowmessage" key or as raw channel records, and posted
// texts come back through Received. The host mode is process-wide state, so it is reset on both
// sides of a test. A second fixture repeats some of this inside a running engine.
class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win32::SelectBackend("null"));
        // One test puts "-tarnet -pq=1" here and TearDown does not clear it, so each test starts
        // by emptying it.
        VR50::SetCommandLineText("");
        VR50::ResetHostModes();
        dir_ = hosting_test::MakeTempDir();
        ASSERT_FALSE(dir_.empty());
        wrapper_ = std::make_unique<WrapperEnd>(dir_);
        // The wrapper's end must exist first because its path is what gets opened; Accept can then
        // pick up the connection.
        channel_ = win32::OpenHostChannel(wrapper_->Path().c_str());
        ASSERT_NE(channel_, nullptr);
        ASSERT_TRUE(wrapper_->Accept());
        VR50::SetPortalHostWindow(channel_);
    }
    void TearDown() override {
        // The bridge lets go of the window before the channel is closed, so it never holds a
        // closed handle. The backend goes last of the window calls, since closing the channel
        // still needs it.
        VR50::SetPortalHostWindow(nullptr);
        if (channel_) (void)win32::CloseHostChannel(channel_);
        VR50::ResetHostModes();
        VR50::TGameState::Destroy();
        wrapper_.reset();
        win32::ShutdownBackend();
        hosting_test::RemoveDir(dir_);
    }

    // Every record the wrapper has been sent so far.
    std::vector<WrapperEnd::Record> Received() {
        std::vector<WrapperEnd::Record> records;
        WrapperEnd::Record r;
        // Posts are sent before the call that makes them returns: a short wait finds them all.
        while (wrapper_->Take(&r, 100)) records.push_back(r);
        return records;
    }

    std::string dir_;
    std::unique_ptr<WrapperEnd> wrapper_;
    win32::HWND channel_ = nullptr;
};

TEST_F(Bridge, TextsGoOutInEightByteMessages) {
    VR50::SetTarnetHostMode();
    VR50::PortalSendGameEnd();
    const auto records = Received();
    // The text has 32 characters and its closing zero makes 33 bytes, which takes five messages of
    // eight.
    ASSERT_EQ(records.size(), 5u);
    for (const auto& r : records) EXPECT_EQ(r[0], win32::WM_USER);
    const std::string text = "GameEnd(\"<gamedata></gamedata>\")";
    // The comparison stops just after the zero byte; whatever fills the rest of the last message
    // is left open.
    EXPECT_EQ(TextOf(records).substr(0, text.size() + 1), text + std::string(1, '\0'));
    // Little-endian words: "Game" and "End(".
    EXPECT_EQ(records[0][1], 0x656d6147u);
    EXPECT_EQ(records[0][2], 0x28646e45u);

    struct Case {
        const char* text;
        size_t messages;
    };
    // The zero byte counts: "Restart" is 7 + 1 = 8 bytes and fits one message, "Restart!" is 9 and
    // needs a second, and an empty text still sends one.
    const Case cases[] = {{"Restart", 1}, {"Restart!", 2}, {"", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        VR50::HostBridgeSend(c.text, false);
        const auto sent = Received();
        ASSERT_EQ(sent.size(), c.messages);
        EXPECT_EQ(TextOf(sent).substr(0, std::strlen(c.text) + 1),
                  std::string(c.text) + std::string(1, '\0'));
    }
}

TEST_F(Bridge, WithPqNothingIsPostedAndTheSessionStarts) {
    VR50::SetCommandLineText("-tarnet -pq=1");
    VR50::SetTarnetHostMode();
    VR50::PortalSendSessionReady();
    EXPECT_TRUE(Received().empty());
    // The same call leaves the bridge muted in the next test, where no session has started; here
    // -pq lets PortalSendSessionReady start one by itself.
    VR50::UpdatePortalHostMute();
    EXPECT_FALSE(VR50::PortalIsMuted());  // the session is active: no reason to stay silent
}

TEST_F(Bridge, CommandsSevenEightAndOne) {
    VR50::SetTarnetHostMode();
    TTarnetOrvaneHandler handler;
    VR50::UpdatePortalHostMute();
    EXPECT_TRUE(VR50::PortalIsMuted());  // Tarnet: silent until a session starts

    // Command 7 starts a session and lifts the silence at once, without another
    // UpdatePortalHostMute.
    EXPECT_TRUE(handler.SetState("windowmessage", "7"));
    EXPECT_FALSE(VR50::PortalIsMuted());
    EXPECT_FALSE(handler.QueryRestartMode());  // the first start is fresh

    EXPECT_TRUE(handler.SetState("windowmessage", "7"));
    EXPECT_TRUE(handler.QueryRestartMode());  // a later start is a restart, taken once
    EXPECT_FALSE(handler.QueryRestartMode());

    // Command 8 asks for a restart directly. Like the others, the request is cleared by the query
    // that reports it.
    EXPECT_TRUE(handler.SetState("windowmessage", "8"));
    EXPECT_TRUE(handler.QueryRestartMode());
    EXPECT_FALSE(handler.QueryRestartMode());

    EXPECT_FALSE(handler.QueryJumpToMenu());
    EXPECT_TRUE(handler.SetState("windowmessage", "1"));
    EXPECT_TRUE(handler.QueryJumpToMenu());
    EXPECT_FALSE(handler.QueryJumpToMenu());
    EXPECT_TRUE(VR50::PortalIsMuted());  // the jump ended the session

    EXPECT_TRUE(handler.SetState("windowmessage", "7"));  // fresh again after the menu
    EXPECT_FALSE(handler.QueryRestartMode());
    EXPECT_FALSE(VR50::PortalIsMuted());

    // Commands 2 and 3 switch muting on and off. This is a lasting state, unlike the restart and
    // menu requests.
    EXPECT_TRUE(handler.SetState("windowmessage", "2"));
    EXPECT_TRUE(handler.QueryMuteGame());
    EXPECT_TRUE(handler.SetState("windowmessage", "3"));
    EXPECT_FALSE(handler.QueryMuteGame());
    EXPECT_TRUE(Received().empty());  // commands send nothing back
}

TEST_F(Bridge, WithoutAModeCommandsAndMuteDoNothing) {
    TTarnetOrvaneHandler handler;
    EXPECT_TRUE(handler.SetState("windowmessage", "1"));
    EXPECT_FALSE(handler.QueryJumpToMenu());
    EXPECT_TRUE(handler.SetState("mute", "1"));  // taken, without effect
    EXPECT_FALSE(handler.QueryMuteGame());
    // The command line is passed on to others, yet the handler remembers it: "-quillo" is what
    // makes it answer "systemmode" below.
    EXPECT_FALSE(handler.SetState("cmdline", "game -quillo"));
    EXPECT_STREQ(handler.GetState("systemmode", ""), "quillo");
    // The same key sends two texts once a mode is set, as the next test shows; here nothing may go
    // out.
    EXPECT_FALSE(handler.SetState("gameover", ""));
    EXPECT_TRUE(Received().empty());
}

TEST_F(Bridge, GameOverSendsScoreSubmitThenGameEnd) {
    VR50::SetTarnetHostMode();
    TTarnetOrvaneHandler handler;
    handler.SetState("windowmessage", "7");
    EXPECT_FALSE(handler.SetState("gameover", "1"));
    const std::string text = TextOf(Received());
    const std::string submit = "ScoreSubmit(\"<game><score>0</score><time>0</time></game>\")";
    ASSERT_GE(text.size(), submit.size());
    EXPECT_EQ(text.substr(0, submit.size()), submit);
    // GameEnd begins in a new message, after the first text's zero byte and filling, so it is
    // searched for rather than expected right behind the first text.
    EXPECT_NE(text.find("GameEnd(\"<gamedata></gamedata>\")"), std::string::npos);
    EXPECT_TRUE(handler.QueryPauseGame());  // GameEnd waits for the wrapper
}

// Every number that follows tag in the text, in order.
std::vector<int> NumbersAfter(const std::string& text, const std::string& tag) {
    std::vector<int> numbers;
    // Continuing one character further finds each later tag. atoi stops at the next "<", so
    // "<breakpoint>2</breakpoint>" gives 2.
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        numbers.push_back(std::atoi(text.c_str() + at + tag.size()));
    }
    return numbers;
}

TEST_F(Bridge, ScoreBroadcastsAtMostEveryFiveSeconds) {
    VR50::SetTarnetHostMode();
    TTarnetOrvaneHandler handler;
    handler.SetState("windowmessage", "7");
    win32::null::AdvanceClock(10000);
    VR50::PortalSendScoreBroadcast(1);
    win32::null::AdvanceClock(4999);
    VR50::PortalSendScoreBroadcast(2);  // 4.999 s after the last: dropped
    // Now exactly 5000 ms have passed since broadcast 1, which is enough. Only 1 ms has passed
    // since the dropped one, so a dropped broadcast must not restart the wait.
    win32::null::AdvanceClock(1);
    VR50::PortalSendScoreBroadcast(3);
    const std::string text = TextOf(Received());
    EXPECT_EQ(NumbersAfter(text, "ScoreBroadcast(\"<game><score>"), (std::vector<int>{1, 3}));
}

TEST_F(Bridge, BreaksAreCountedPerSession) {
    VR50::SetTarnetHostMode();
    TTarnetOrvaneHandler handler;
    handler.SetState("windowmessage", "7");
    VR50::PortalSendGameBreak();
    // The break leaves the game paused for the host, so command 5 ends that pause before the next
    // break is sent.
    handler.SetState("windowmessage", "5");  // the wrapper resumes the game
    VR50::PortalSendGameBreak();
    handler.SetState("windowmessage", "5");
    handler.SetState("windowmessage", "7");  // a new session counts from 1 again
    VR50::PortalSendGameBreak();
    const std::string text = TextOf(Received());
    EXPECT_EQ(NumbersAfter(text, "<breakpoint>"), (std::vector<int>{1, 2, 1}));
}

TEST_F(Bridge, LongModeNamesAreRefused) {
    VR50::SetTarnetHostMode();
    // 255 characters is the longest name that still goes out; one more and the whole message is
    // refused, not shortened.
    const std::string longest(255, 'm');
    VR50::PortalSendGameReady(longest.c_str());
    const std::string text = TextOf(Received());
    EXPECT_EQ(text.find("GameReady(\"<data><mode>" + longest + "</mode></data>\")"), 0u);
    // A sent GameReady starts a host pause. It is ended here so that the last check can only see a
    // pause begun by the refused call.
    VR50::PortalHostResume();

    const std::string tooLong(256, 'm');
    VR50::PortalSendGameReady(tooLong.c_str());
    EXPECT_TRUE(Received().empty());
    EXPECT_FALSE(VR50::PortalIsHostPaused());
}

TEST_F(Bridge, ChannelCommandsReachTheGameWindowOnlyAsUserMessages) {
    // The window procedure must be a plain function pointer, so its lambda cannot capture and
    // needs a static list. Being static, the list is cleared in case the test runs again in the
    // same process.
    static std::vector<std::pair<win32::UINT, win32::WPARAM>> got;
    got.clear();
    win32::WNDCLASSEX wc;
    wc.lpfnWndProc = [](win32::HWND hwnd, win32::UINT message, win32::WPARAM w,
                        win32::LPARAM l) -> win32::LRESULT {
        // WM_CLOSE is recorded too, so that one slipping through the channel would show up in the
        // comparison.
        if (message == win32::WM_USER || message == win32::WM_CLOSE) got.emplace_back(message, w);
        return win32::DefWindowProc(hwnd, message, w, l);
    };
    wc.lpszClassName = "GameWindow";
    ASSERT_NE(win32::RegisterClassEx(&wc), 0);
    win32::HWND game = win32::CreateWindowEx(0, "GameWindow", "game", 0, 0, 0, 64, 64, nullptr,
                                             nullptr, nullptr, nullptr);
    ASSERT_NE(game, nullptr);
    win32::SetHostChannelTarget(channel_, game);
    EXPECT_TRUE(win32::IsWindow(channel_));

    wrapper_->Send(win32::WM_CLOSE, 0, 0);  // not a wrapper command: dropped
    // The bytes start with 0x0400, which is WM_USER, followed by 7: a valid command except for its
    // length.
    const unsigned char shortRecord[8] = {0x00, 0x04, 0, 0, 7, 0, 0, 0};
    wrapper_->SendRaw(shortRecord, sizeof(shortRecord));  // wrong size: dropped
    // The good commands are sent last, so once they have arrived the two bad records have already
    // been passed over.
    wrapper_->Send(win32::WM_USER, 7, 0);
    wrapper_->Send(win32::WM_USER, 8, 0);
    (void)test_support::WaitUntil([&] {
        // Delivery takes real time, so messages are pumped until both are in. The wait's result is
        // ignored because the comparison below fails anyway if one is missing.
        win32::MSG m;
        while (win32::PeekMessage(&m, nullptr, 0, 0, win32::PM_REMOVE)) win32::DispatchMessage(&m);
        return got.size() >= 2;
    });
    EXPECT_EQ(got, (std::vector<std::pair<win32::UINT, win32::WPARAM>>{{win32::WM_USER, 7},
                                                                       {win32::WM_USER, 8}}));
    win32::DestroyWindow(game);
}

// Adds nothing to the engine fixture; it only gives these tests a suite name of their own.
class HostedEngine : public platform_test::EngineTest {};

TEST_F(HostedEngine, HostPauseRollsThePlatformTimerBack) {
    unsigned before = 0, during = 0, after = 0, later = 0;
    bool pausedAnswer = false;
    game_.init = [&](const char*) {
        VR50::TGameState* hub = VR50::TGameState::Instance();
        VR50::TPlatform* platform = VR50::TPlatform::Get();
        before = unsigned(platform->GetTimer());
        hub->SetState("breaknow", "");  // GameBreak waits for the wrapper: the host pause begins
        pausedAnswer = VR50::PortalIsHostPaused();
        win32::null::AdvanceClock(3000);
        during = unsigned(platform->GetTimer());
        // Command 5 is the wrapper's resume. With the timer at T before the break, it reads T +
        // 3000 during it, T right after this line and T + 100 at the end, so the game sees no jump
        // in time.
        hub->SetState("windowmessage", "5");
        after = unsigned(platform->GetTimer());
        win32::null::AdvanceClock(100);
        later = unsigned(platform->GetTimer());
        return false;
    };
    Run("-tarnet");
    EXPECT_TRUE(pausedAnswer);
    EXPECT_EQ(during, before + 3000);  // the timer runs on while the pause lasts
    EXPECT_EQ(after, before);          // and falls back by its length when it ends
    EXPECT_EQ(later, before + 100);
}

TEST_F(HostedEngine, QuilloAloneAnswersSystemModeAndKeepsTheVolume) {
    std::string mode;
    // A volume of -1 cannot pass for a measured one, so the check fails if the callback never ran.
    float volume = -1.0f;
    game_.init = [&](const char*) {
        VR50::TGameState* hub = VR50::TGameState::Instance();
        mode = hub->GetState("systemmode").c_str();
        // Set before the mute key, so that any muting would show as a value other than 0.7.
        VR50::TSoundManager::Instance()->SetMasterVolume(0.7f);
        hub->SetState("mute", "1");  // the bridge takes it and, with no mode, does nothing
        volume = VR50::TSoundManager::Instance()->GetVolume(-1);
        return false;
    };
    Run("-quillo");
    EXPECT_EQ(mode, "quillo");
    EXPECT_FLOAT_EQ(volume, 0.7f);
}

}  // namespace
