// Script dialogs in the running engine: the real window manager, buttons and modal levels, with
// clicks and keys injected as platform input on the null backend. The main window's script runs
// in the script coroutine; dialogs opened from button commands wait inside it.
#include <memory>
#include <string>
#include <vector>

#include "core/assets/AssetManager.h"
#include "core/files/Settings.h"
#include "oslayer/win32/win32_null.h"
#include "platform/EngineHarness.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowScript.h"

namespace {

using namespace platform_test;
using namespace VR50;

// A movie host that plays until stopped; records what happened to it.
struct MovieRecord {
    // One entry per recorded call, in call order, such as "make intro.swf" or "start 10".
    std::vector<std::string> calls;
};

// Stands in for a real movie player. It writes to a record owned by the test, because the engine
// destroys the host before the test compares the calls.
class TFakeMovieHost : public TScriptMovieHost {
public:
    TFakeMovieHost(MovieRecord* record, const str& movie) : record_(record) {
        record_->calls.push_back(std::string("make ") + movie.c_str());
    }
    bool Start(bool translate, bool allowInput) override {
        // The two flags become two digits: translate on and input off is written as "start 10".
        record_->calls.push_back(std::string("start ") + (translate ? "1" : "0") +
                                 (allowInput ? "1" : "0"));
        playing_ = true;
        return true;
    }
    void Stop() override {
        record_->calls.push_back("stop");
        playing_ = false;
    }
    bool IsPlaying() const override { return playing_; }
    bool IsAvailable() const override { return true; }
    str GetVariable(const str& name, const str& fallback) override {
        // Only "frame" has a value of its own; another name gives back the caller's fallback, so a
        // test can tell the two paths apart. Reads are not recorded.
        return name == "frame" ? str("12") : fallback;
    }
    void SetVariable(const str& name, const str& value) override {
        record_->calls.push_back(std::string("set ") + name.c_str() + "=" + value.c_str());
    }

private:
    // Not owned. It must outlive the host, which the shared pointer held by the test's factory
    // ensures.
    MovieRecord* record_;
    bool playing_ = false;
};

// Runs each test inside a live engine. A test writes its Lua files with Asset, enters WithEngine,
// starts a script with StartMain, drives it with Click, Char and Frame, and compares the text that
// the script left through its Log function. Nothing moves between these calls, since the test
// itself pumps messages and runs frames.
class DialogEngineTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Hands platform events on to the window manager; injected clicks and keys reach the
        // windows through here.
        game_.event = [](TPlatformEvent& e) {
            TWindowManager::Instance()->HandleEvent(e);
            return true;
        };
    }

    void TearDown() override {
        // The factory is static and would otherwise carry over into the next test, so it is
        // cleared before the engine fixture goes down.
        TWindowScript::SetMovieHostFactory(nullptr);
        EngineTest::TearDown();
    }

    // Writes a file into the assets folder (before the engine starts, so the file layer sees it).
    void Asset(const std::string& name, const std::string& text) {
        const size_t slash = name.rfind('/');
        // Only names with a folder need one made: "images/a.png" creates "assets/images" first.
        if (slash != std::string::npos) MakeDirs(program_ + "assets/" + name.substr(0, slash));
        WriteFile(program_ + "assets/" + name, text);
    }

    // Runs body inside the game's init with a 640x480 screen, then shuts down.
    void WithEngine(const std::function<void()>& body) {
        // The body runs within Run, while the engine is up. Capturing it by reference is fine
        // because Run returns before WithEngine does.
        game_.init = [&](const char*) {
            Open();
            // A failed ASSERT in Open leaves only Open, so the failure is checked here before the
            // body uses a manager or script that may be null.
            if (!HasFatalFailure()) body();
            // False tells the engine not to go on to its main loop, which is why tests call Frame
            // themselves.
            return false;
        };
        Run("");
    }

    void Open() {
        TPlatform::Get()->SetDisplayMode(640, 480, false, false, 0);
        Pump();
        ASSERT_NE(Manager(), nullptr);
        ASSERT_NE(Script(), nullptr);
        // Log joins its arguments with spaces into one entry. It counts them with select('#', ...)
        // so that nil arguments are kept and written as "nil", and the extra parentheses around
        // select(i, ...) cut its result to a single value for tostring.
        ASSERT_EQ(Script()->DoLuaString(
                      "log = {} function Log(...) local p = {} "
                      "for i = 1, select('#', ...) do p[i] = tostring((select(i, ...))) end "
                      "table.insert(log, table.concat(p, ' ')) end"),
                  0);
    }

    static TWindowManager* Manager() { return TWindowManager::Instance(); }
    static TWindowScript* Script() { return Manager()->GetWindowScript(); }
    static win32::HWND Window() { return TPlatform::Get()->GetData()->GetWindow(); }

    static void Pump() {
        win32::MSG m;
        // Platform messages are drained first and the engine's events dispatched afterwards, so
        // events that the messages gave rise to go out in the same call.
        while (win32::PeekMessage(&m, nullptr, 0, 0, win32::PM_REMOVE)) {
            win32::TranslateMessage(&m);
            win32::DispatchMessage(&m);
        }
        TPlatform::Get()->GetData()->DispatchEvents();
    }

    // One frame of the game's update: timers, message delivery, deletions.
    static void Frame(unsigned ms = 0) {
        // With 0 the clock stays put, so frames run only to settle work cannot end a timed pause.
        if (ms != 0) win32::null::AdvanceClock(ms);
        (void)Manager()->Update(0.0f);
    }

    static void Click(int x, int y) {
        using namespace win32;
        // The pointer moves to the spot before the press. The button-down message carries
        // MK_LBUTTON because the button is held then; the release carries 0.
        null::InjectInput(Window(), WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        null::InjectInput(Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        null::InjectInput(Window(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        Pump();
        // Two frames, so that work started by the first has another one to finish in before the
        // test checks the result.
        Frame();
        Frame();
    }

    static void Char(unsigned code) {
        // Sends the character alone, without key-down or key-up, so it suits keys that are handled
        // as text input, such as 13 for Enter.
        win32::null::InjectInput(Window(), win32::WM_CHAR, code, 0);
        Pump();
        Frame();
        Frame();
    }

    // Starts the main window's script: the file runs in a modal level of its own.
    static void StartMain(const char* file) {
        // The string returns a function instead of calling DoMainWindow directly: the returned
        // function is what runs in the script coroutine, where it may wait. "main ended" is logged
        // only once DoMainWindow returns. The file name is pasted between single quotes, so it
        // must not contain a quote or a backslash.
        Manager()->RunStringInWindow(
            Manager()->GetRootWindow(),
            str("return function() DoMainWindow(") + "'" + file + "'" + ") Log('main ended') end");
    }

    // Joins the entries with "|", so "a b|c" means two Log calls, the first with two arguments.
    // The log is never cleared, and later checks in a test repeat the earlier entries.
    static std::string Log() {
        lua_State* state = Script()->GetOwnState();
        lua_getglobal(state, "log");
        std::string out;
        // A missing log table counts as empty, so the function still returns instead of indexing a
        // nil value.
        const int n = lua_istable(state, -1) ? static_cast<int>(lua_objlen(state, -1)) : 0;
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(state, -1, i);
            if (!out.empty()) out += "|";
            out += lua_tostring(state, -1) != nullptr ? lua_tostring(state, -1) : "?";
            // Takes off the entry just read, so that the table is back at -1 for the next
            // lua_rawgeti. The pop after the loop removes the table itself.
            lua_pop(state, 1);
        }
        lua_pop(state, 1);
        return out;
    }

    static std::string TopName() {
        TModalWindow* top = Manager()->GetTopModal();
        // Without a level the result is an empty string, so a comparison fails instead of
        // dereferencing null.
        return top != nullptr ? top->GetName().c_str() : "";
    }
};

// A dialog with two closing buttons; Enter presses the default one.
constexpr const char* kYesNo = R"lua(
MakeDialog{
    Button{ name = "yes", x = 10, y = 10, w = 50, h = 20, close = true, default = true },
    Button{ name = "no", x = 70, y = 10, w = 50, h = 20, close = true },
    Button{ name = "more", x = 130, y = 10, w = 50, h = 20,
            command = function() Log("inner", DoModal("inner.lua")) end },
}
)lua";

// The button covers x 300 to 340 and y 300 to 320, away from the buttons of the dialogs below it,
// so a click meant for one level cannot hit a button of another.
constexpr const char* kInner = R"lua(
MakeDialog{ Button{ name = "ok", x = 300, y = 300, w = 40, h = 20, close = true } }
)lua";

// Log in the "open" command runs only after DoModal has returned, so the depth it prints is the
// one after the dialog is gone. The "slow" command pauses, takes two messages and only then opens
// its dialog. "b1" and "b2" have no command and just post their presses.
constexpr const char* kMain = R"lua(
MakeDialog{
    Button{ name = "open", x = 0, y = 100, w = 100, h = 40,
            command = function() Log("result", DoModal("yesno.lua"), GetWindowDepth()) end },
    Button{ name = "slow", x = 200, y = 100, w = 100, h = 40,
            command = function()
                Pause(100)
                Log("paused", WaitForMessage().name, WaitForMessage().name)
                Log("after pause", DoModal("yesno.lua"))
            end },
    Button{ name = "b1", x = 0, y = 200, w = 50, h = 20 },
    Button{ name = "b2", x = 100, y = 200, w = 50, h = 20 },
}
)lua";

TEST_F(DialogEngineTest, ADialogOpenedByAButtonCommandReturnsTheClickedButton) {
    Asset("main.lua", kMain);
    Asset("yesno.lua", kYesNo);
    Asset("inner.lua", kInner);
    WithEngine([&] {
        StartMain("main.lua");
        EXPECT_EQ(TopName(), "main.lua");
        // The main window's script is suspended in its message wait, so a button command can run
        // in it at once.
        EXPECT_EQ(Script()->GetWaitState(), TWindowScript::kWaiting);

        Click(10, 110);  // "open": its command opens the dialog and waits in it
        EXPECT_EQ(TopName(), "yesno.lua");
        // The root window, the main window's level and the dialog.
        EXPECT_EQ(Manager()->GetModalCount(), 3);

        Click(80, 15);  // "no" closes the dialog
        // DoModal returns the name of the button that closed the dialog, and the depth is back to
        // 2: root and main window.
        EXPECT_EQ(Log(), "result no 2");
        EXPECT_EQ(TopName(), "main.lua");

        // Enter presses the default button.
        Click(10, 110);
        ASSERT_EQ(TopName(), "yesno.lua");
        Char(13);
        // The log grows: the first entry is from the click on "no", the second from Enter choosing
        // "yes".
        EXPECT_EQ(Log(), "result no 2|result yes 2");
    });
}

TEST_F(DialogEngineTest, NestedDialogsEachReturnTheirOwnValue) {
    Asset("main.lua", kMain);
    Asset("yesno.lua", kYesNo);
    Asset("inner.lua", kInner);
    WithEngine([&] {
        StartMain("main.lua");
        Click(10, 110);
        Click(140, 15);  // "more" opens the inner dialog from inside the outer one
        EXPECT_EQ(TopName(), "inner.lua");
        // Root, main window, outer dialog and inner dialog. Two DoModal calls are now waiting, one
        // inside the other.
        EXPECT_EQ(Manager()->GetModalCount(), 4);
        Click(310, 305);  // "ok"
        // Only the inner call has returned. The command of "open" still waits in the outer dialog,
        // so it has logged nothing yet.
        EXPECT_EQ(Log(), "inner ok");
        EXPECT_EQ(TopName(), "yesno.lua");
        Click(20, 15);  // "yes"
        // The outer call returns its own button, not the "ok" left by the inner dialog.
        EXPECT_EQ(Log(), "inner ok|result yes 2");
        EXPECT_EQ(Manager()->GetModalCount(), 2);
    });
}

TEST_F(DialogEngineTest, APauseInsideACommandKeepsTheClicksForLater) {
    Asset("main.lua", kMain);
    Asset("yesno.lua", kYesNo);
    WithEngine([&] {
        StartMain("main.lua");
        Click(210, 110);  // "slow": pauses 100 ms first
        // The command is still in its pause, so its dialog has not been opened.
        EXPECT_EQ(TopName(), "main.lua");
        // Presses that arrive during the pause stay queued, in arrival order.
        Click(10, 205);
        Click(110, 205);
        // The presses must not be handled during the pause; they only go into the queue.
        EXPECT_EQ(Log(), "");
        // The button with the command posted its own press as well.
        ASSERT_EQ(Script()->DoLuaString("Log('queued', #gMessageQueue, gMessageQueue[1].name, "
                                        "gMessageQueue[2].name, gMessageQueue[3].name)"),
                  0);
        // The clock reaches the end of the 100 ms. The queue holds slow, b1, b2, and the two waits
        // take from its end: first b2, then b1. The press of "slow" itself is not taken by them.
        Frame(100);
        // Taken from the queue newest first once the pause is over.
        EXPECT_EQ(Log(), "queued 3 slow b1 b2|paused b2 b1");
        ASSERT_EQ(TopName(), "yesno.lua");
        Click(20, 15);
        EXPECT_EQ(Log(), "queued 3 slow b1 b2|paused b2 b1|after pause yes");
    });
}

TEST_F(DialogEngineTest, ClosingTheMainWindowEndsItsScript) {
    Asset("main.lua",
          "MakeDialog{ Button{ name = 'quit', x = 0, y = 0, w = 80, h = 20, "
          "command = function() CloseWindow('bye') end } }");
    WithEngine([&] {
        StartMain("main.lua");
        Click(5, 5);
        // CloseWindow makes DoMainWindow return, and the function from StartMain then runs on to
        // its last Log.
        EXPECT_EQ(Log(), "main ended");
        // Only the root window is left.
        EXPECT_EQ(Manager()->GetModalCount(), 1);
        // The value given to CloseWindow can still be read from this global after the window is
        // gone.
        ASSERT_EQ(Script()->DoLuaString("Log(gReturnValue)"), 0);
        EXPECT_EQ(Log(), "main ended|bye");
    });
}

TEST_F(DialogEngineTest, LabelsVisibilityAndToggleStatesByName) {
    Asset("main.lua", R"lua(
MakeDialog{
    Text{ name = "caption", x = 0, y = 0, w = 200, h = 20, label = "Hello" },
    Button{ name = "check", x = 0, y = 40, w = 50, h = 20, type = kToggle },
    Window{ name = "plain" },
}
)lua");
    Asset("dlg.lua",
          "MakeDialog{ Button{ name = 'check', x = 0, y = 0, w = 50, h = 20, "
          "type = kToggle } }");
    WithEngine([&] {
        StartMain("main.lua");
        // Runs as one chunk outside the coroutine, so it uses PushModal and ReadFile, not DoModal,
        // which would have to wait. GetLabel reports a missing or unsuitable window as text in its
        // result, while SetWindowVisible returns false for an unknown name.
        const char* kChecks = R"lua(
            Log(GetLabel("caption"), GetLabel("nothing"), GetLabel("plain"))
            SetLabel("caption", "Bye") Log(GetLabel("caption"))
            Log(SetWindowVisible("caption", false), SetWindowVisible("nothing", true))
            PushModal("dlg.lua") ReadFile("dlg.lua")
            Log(SetWindowVisible("plain", true), GetWindowDepth())
            SetButtonToggleState("check", true)
            Log(GetButtonToggleState("check"))
            PopModal("dlg.lua")
            Log(GetButtonToggleState("check"), GetWindowDepth())
        )lua";
        ASSERT_EQ(Script()->DoLuaString(kChecks), 0);
        // "plain" is found while a second level covers the main window, so the search by name is
        // not limited to the top level. Both levels have a "check" button; the last entry is read
        // after the upper level was popped, so the toggle state has reached the main window's own
        // button.
        EXPECT_EQ(Log(),
                  "Hello nothing_is_not_found plain_is_not_a_TText_window_or_TButton|Bye|"
                  "true false|true 3|true|true 2");
        TWindow* caption = Manager()->GetTopModal()->FindChildWindow("caption", -1);
        ASSERT_NE(caption, nullptr);
        // Hiding clears only the flag: the window stays in the tree and can still be found by
        // name.
        EXPECT_EQ(caption->GetFlags() & kWindowVisible, 0u);
    });
}

TEST_F(DialogEngineTest, FocusHotKeysAndDestroyingByName) {
    Asset("main.lua", R"lua(
MakeDialog{
    TextEdit{ name = "edit", x = 0, y = 0, w = 100, h = 20 },
    Button{ name = "go", x = 0, y = 40, w = 50, h = 20,
            command = function() Log("go pressed") end },
    Window{ name = "doomed", Window{ name = "child" } },
}
RegisterHotkey("ctrl-g", "go")
)lua");
    WithEngine([&] {
        StartMain("main.lua");
        TModalWindow* top = Manager()->GetTopModal();
        ASSERT_EQ(Script()->DoLuaString("SetFocus('edit')"), 0);
        EXPECT_EQ(Manager()->GetFocusWindow(), top->FindChildWindow("edit", -1));
        ASSERT_EQ(Script()->DoLuaString("SetFocus('nothing')"), 0);
        // An unknown name takes the focus away instead of leaving it on the edit field.
        EXPECT_EQ(Manager()->GetFocusWindow(), nullptr);
        // The letter is stored in upper case, though it was registered as "ctrl-g". The modifier
        // keeps its lower case.
        EXPECT_EQ(top->GetHotKeys().count("ctrl-G"), 1u);
        // Control+G presses the button, whose command runs in the script.
        win32::null::InjectInput(Window(), win32::WM_KEYDOWN, win32::VK_CONTROL, 0);
        // Control goes down before G and comes up after it, so it is held for the whole key press.
        win32::null::InjectInput(Window(), win32::WM_KEYDOWN, 'G', 0);
        win32::null::InjectInput(Window(), win32::WM_KEYUP, 'G', 0);
        win32::null::InjectInput(Window(), win32::WM_KEYUP, win32::VK_CONTROL, 0);
        Pump();
        Frame();
        EXPECT_EQ(Log(), "go pressed");

        ASSERT_EQ(Script()->DoLuaString("DestroyWindow('doomed')"), 0);
        // Windows are deleted during the frame's update, so the lookups come after it. The child
        // goes together with its parent.
        Frame();
        EXPECT_EQ(top->FindChildWindow("doomed", -1), nullptr);
        EXPECT_EQ(top->FindChildWindow("child", -1), nullptr);
    });
}

// An error ends only the command or the dialog it happens in: it is logged with where it
// happened, the dialog's level is taken down, nothing half-built stays, and the script waits on.
TEST_F(DialogEngineTest, AnErrorEndsOnlyItsCommandOrDialog) {
    Asset("main.lua", R"lua(
MakeDialog{
    Button{ name = "bad", x = 0, y = 0, w = 50, h = 20, command = function() error({code = 7}) end },
    Button{ name = "broken", x = 60, y = 0, w = 50, h = 20,
            command = function() Log("broken", DoModal("broken.lua")) end },
    Button{ name = "font", x = 120, y = 0, w = 50, h = 20,
            command = function() Log("font", DoModal("font.lua")) end },
    Button{ name = "add", x = 180, y = 0, w = 50, h = 20,
            command = function()
                MakeDialog{ Window{ name = "box", x = 0, y = 100, w = 100, h = 50,
                    Text{ name = "caption", x = 0, y = 0, w = 100, h = 20, label = "Hi",
                          font = 12 } } }
                Log("added")
            end },
    Button{ name = "ok", x = 240, y = 0, w = 50, h = 20, command = function() Log("ok") end },
}
)lua");
    Asset("broken.lua", "MakeDialog{\n    Button{ name = 'x',\n");
    Asset("font.lua",
          "MakeDialog{ Text{ name = 'caption', x = 0, y = 0, w = 100, h = 20, label = 'Hi', "
          "font = 12 } }");
    WithEngine([&] {
        StartMain("main.lua");
        ASSERT_EQ(TopName(), "main.lua");
        // One click on a faulty button at the given x, with what it must leave behind in each log.
        struct Step {
            const char* what;
            int x;
            const char* logged;  // in the debug log
            const char* log;     // the script's own log after the step
        };
        // The steps share one engine and one growing script log, so their order matters. Each step
        // adds an "ok" from the control click, and a failed dialog adds its name with nil, because
        // DoModal returns nil then. The last step adds only "ok": its error comes before the
        // command reaches Log("added").
        const Step steps[] = {
            {"a command raising a table", 5, "(error object is a table value) at ", "ok"},
            {"a dialog that does not compile", 65, "broken.lua:3:", "ok|broken nil|ok"},
            {"a dialog with a font that is no table", 125,
             "style field 'font' is a number value, not a table", "ok|broken nil|ok|font nil|ok"},
            {"a window built by a command", 185, "style field 'font' is a number value",
             "ok|broken nil|ok|font nil|ok|ok"},
        };
        // Marks the end of the debug log, so that each step searches only the text written since
        // the previous mark and cannot match an earlier step's error.
        size_t logMark = LogText().size();
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            Click(s.x, 5);
            const std::string logged = LogText().substr(logMark);
            logMark = LogText().size();
            EXPECT_NE(logged.find("Lua error: "), std::string::npos) << logged;
            EXPECT_NE(logged.find(s.logged), std::string::npos) << logged;
            // The level of a failed dialog is gone; the main window takes clicks again.
            EXPECT_EQ(TopName(), "main.lua");
            // Root and main window: the level pushed for the failed dialog must not stay on the
            // stack.
            EXPECT_EQ(Manager()->GetModalCount(), 2);
            EXPECT_EQ(Script()->GetWaitState(), TWindowScript::kWaiting);
            // Hits the "ok" button, which covers x 240 to 290. Its entry proves that the coroutine
            // survived the error and still runs commands.
            Click(245, 5);
            EXPECT_EQ(Log(), s.log);
            TModalWindow* top = Manager()->GetTopModal();
            ASSERT_NE(top, nullptr);
            // The last step fails while building the caption inside the box, so neither of them
            // may turn up in the main window.
            EXPECT_EQ(top->FindChildWindow("box", -1), nullptr);
            EXPECT_EQ(top->FindChildWindow("caption", -1), nullptr);
        }
    });
}

TEST_F(DialogEngineTest, RandomNumbersArePassedOnUnsigned) {
    WithEngine([&] {
        // As unsigned 32-bit numbers -5 is 4294967296 - 5 = 4294967291 and -1 is 4294967295. A
        // value outside that range is logged, so a good run of 50 leaves only the final "true".
        ASSERT_EQ(Script()->DoLuaString("for i = 1, 50 do local v = RandRange(-5, -1) "
                                        "if v < 4294967291 or v > 4294967295 then Log(v) end end "
                                        "local f = RandFloat() Log(f >= 0 and f < 1)"),
                  0);
        EXPECT_EQ(Log(), "true");
    });
}

TEST_F(DialogEngineTest, DeferredMovieCallsRunOutsideTheCoroutine) {
    // Shared with the factory, so the record is there for as long as a host can still be made from
    // it.
    auto record = std::make_shared<MovieRecord>();
    TWindowScript::SetMovieHostFactory([record](const str& movie) {
        return std::make_unique<TFakeMovieHost>(record.get(), movie);
    });
    WithEngine([&] {
        // The calls are made from the script coroutine, and their results come back to it as
        // ordinary return values. The closing WaitForMessage(nil) keeps the function from ending
        // before the checks.
        ASSERT_EQ(Script()->DoLuaString(
                      "return function() "
                      "Log(StartMovie('', false, false), StartMovie('intro.swf', true, false)) "
                      "Log(IsMoviePlaying(), GetMovieVariable('frame', 'x'), "
                      "    GetMovieVariable('other', 'dflt'), SetMovieVariable('a', 'b')) "
                      "WaitForMessage(nil) end"),
                  0);
        // "12" comes from the host, while "dflt" is the fallback passed in by the script.
        EXPECT_EQ(Log(), "false true|true 12 dflt true");
        EXPECT_TRUE(Script()->HasMovieHost());
        // A close request stops the movie.
        win32::null::InjectSent(Window(), win32::WM_CLOSE, 0, 0);
        Pump();
        EXPECT_FALSE(Script()->HasMovieHost());
        // Only one host was made, for the second StartMovie call. The record ends with "stop", so
        // the movie was stopped and not merely dropped.
        EXPECT_EQ(record->calls,
                  (std::vector<std::string>{"make intro.swf", "start 10", "set a=b", "stop"}));
    });
}

TEST_F(DialogEngineTest, LoadersArePerFileAndListAndAverageTheirProgress) {
    // Two lists in one file: the first names a folder with one file in it, the second a folder
    // that does not exist.
    Asset("lists.lua", "filled = { 'images/' } empty = { 'nothing/' }");
    // The bytes are no real image; the file is only there to be found by the listing.
    Asset("images/a.png", std::string(4000, 'x'));
    WithEngine([&] {
        SetSetting("assetloaderdelay", "0");
        EXPECT_EQ(Manager()->GetLoadProgress(), 1.0f);
        // Queued loads stay queued: the filled list cannot finish.
        TAssetManager::Instance()->FlushLoader();
        // Flushing comes first, so that work already queued is done before the loader is stopped
        // for the rest of the test.
        TAssetManager::Instance()->StopLoader();
        ASSERT_EQ(Script()->DoLuaString("Load('lists.lua', 'filled') Load('lists.lua', 'empty') "
                                        "Load('lists.lua', 'filled')"),
                  0);
        // Three calls but two loaders: the third names the same file and list as the first.
        EXPECT_EQ(Script()->GetLoaderCount(), 2);
        EXPECT_EQ(Script()->GetLoaderMapSize(), 2);
        // The filled list stands at 0 and the empty one at 1, so the average is (0 + 1) / 2 = 0.5.
        EXPECT_EQ(Manager()->GetLoadProgress(), 0.5f);

        ASSERT_EQ(Script()->DoLuaString("LoaderReset()"), 0);
        EXPECT_EQ(Manager()->GetLoadProgress(), 1.0f);
        // The reset takes loaders out of the progress but keeps them in the map, where a later
        // Load finds them.
        EXPECT_EQ(Script()->GetLoaderMapSize(), 2);
        // Loading a pair again uses the loader it has, without listing it again; a new pair is
        // listed.
        ASSERT_EQ(Script()->DoLuaString("Load('lists.lua', 'empty') Load('lists.lua') "
                                        "Load('lists.lua', nil)"),
                  0);
        // The "empty" loader is reused and not listed again. The call without a list adds a new
        // pair, and the one with nil names that same pair, so one loader is listed and the map
        // grows from 2 to 3.
        EXPECT_EQ(Script()->GetLoaderCount(), 1);
        EXPECT_EQ(Script()->GetLoaderMapSize(), 3);
        EXPECT_EQ(Manager()->GetLoadProgress(), 1.0f);
        // Unloading "empty" shrinks the map from 3 to 2 but not the list, which it was no longer
        // in. A pair that was never loaded is ignored.
        ASSERT_EQ(Script()->DoLuaString("Unload('lists.lua', 'empty') Unload('lists.lua', 'x')"),
                  0);
        EXPECT_EQ(Script()->GetLoaderCount(), 1);
        EXPECT_EQ(Script()->GetLoaderMapSize(), 2);
        ASSERT_EQ(Script()->DoLuaString("Unload('lists.lua')"), 0);
        EXPECT_EQ(Script()->GetLoaderCount(), 0);
    });
}

TEST_F(DialogEngineTest, DialogTextsReachLuaAsValues) {
    Asset("main.lua", "MakeDialog{ Window{ name = 'idle' } }");
    // The file takes its texts from gDialogTable, so DisplayDialog has to fill that table before
    // the file runs.
    Asset("message.lua", R"lua(
MakeDialog{
    Text{ name = "body", x = 0, y = 0, w = 300, h = 20, label = gDialogTable.body },
    Text{ name = "title", x = 0, y = 30, w = 300, h = 20, label = gDialogTable.title },
    Button{ name = "ok", x = 0, y = 60, w = 50, h = 20, close = true },
}
Log("dialog", gDialogTable.name)
)lua");
    WithEngine([&] {
        StartMain("main.lua");
        // Texts that would end a long-bracket string and run code if they were pasted into
        // Lua source.
        const str body = "]=====] Log('body ran') --[=====[";
        // Goes for other ways of quoting: it would end a double-quoted string as well as a plain
        // long bracket.
        const str title = "x\" ]] .. Log('title ran') .. [[";
        // Shaped to end one argument, slip in a call as the next one and open a new string after
        // it.
        const str name = "]=====], Log('name ran'), [=====[";
        Manager()->DisplayDialog("message.lua", body, title, name);
        ASSERT_EQ(TopName(), "message.lua");
        EXPECT_EQ(Log(), std::string("dialog ") + name.c_str());
        // Compared inside Lua, so the log gets two plain booleans and not the texts themselves.
        ASSERT_EQ(Script()->DoLuaString("Log(GetLabel('body') == gDialogTable.body, "
                                        "GetLabel('title') == gDialogTable.title)"),
                  0);
        Click(10, 65);
        EXPECT_EQ(TopName(), "main.lua");
        // Nothing ran: the log holds only the dialog's own two entries.
        EXPECT_EQ(Log(), std::string("dialog ") + name.c_str() + "|true true");
    });
}

TEST_F(DialogEngineTest, ModalLevelFunctions) {
    Asset("main.lua", R"lua(
MakeDialog{
    Window{ name = "old", x = 0, y = 0, w = 100, h = 50 },
    Button{ name = "cmd", x = 0, y = 100, w = 50, h = 20 },
}
)lua");
    Asset("other.lua", "MakeDialog{ Window{ name = 'new', x = 5, y = 5, w = 700, h = 20 } }");
    WithEngine([&] {
        StartMain("main.lua");
        TModalWindow* main = Manager()->GetTopModal();
        // The expression around gsub logs "id" if stripping leading white space changes the value.
        // PushModal's result therefore starts with white space and cannot be mistaken for the
        // plain name "x.lua", and PopModal accepts it. SetCommand on an unknown name does nothing.
        ASSERT_EQ(Script()->DoLuaString(R"lua(
            SetPosition("old", kCenter, kMax - 50)
            SetCommand("cmd", function() Log("new command") end)
            SetCommand("nothing", function() Log("never") end)
            Log(ImageLoaded("old"), ImageLoaded("nothing"))
            local id = PushModal("x.lua")
            Log(CreateCloseMessage().name, GetWindowDepth(), id == id:gsub("^%s+", "") and "name"
                or "id")
            PopModal(id)
            Log(GetWindowDepth())
        )lua"),
                  0);
        TWindow* old = main->FindChildWindow("old", -1);
        ASSERT_NE(old, nullptr);
        // The window is 100 by 50 on a 640 by 480 screen: centred, x is (640 - 100) / 2 = 270, and
        // y is 480 - 50 = 430.
        EXPECT_EQ(old->GetRect(), TRect(270, 430, 370, 480));
        EXPECT_EQ(Log(), "false false|x.lua 3 id|2");
        Click(10, 105);
        EXPECT_EQ(Log(), "false false|x.lua 3 id|2|new command");

        // Replaces what the top level holds but keeps the level object itself, as the last check
        // shows. The old windows are looked up only after a frame, which carries out the
        // deletions.
        ASSERT_EQ(Script()->DoLuaString("SwapToModal('other.lua')"), 0);
        Frame();
        EXPECT_EQ(main->FindChildWindow("old", -1), nullptr);
        ASSERT_NE(main->FindChildWindow("new", -1), nullptr);
        // The new window starts at 5 and is 700 wide, so the level grows to 705, beyond the
        // screen's 640.
        EXPECT_EQ(main->GetWidth(), 705);
        EXPECT_EQ(Manager()->GetTopModal(), main);
    });
}

TEST_F(DialogEngineTest, ASplashWithNothingToShowPopsItsLevelAgain) {
    WithEngine([&] {
        ASSERT_EQ(Script()->DoLuaString("return function() DisplaySplash(nil, nil, 100) "
                                        "Log('splash done', GetWindowDepth()) "
                                        "WaitForMessage(nil) end"),
                  0);
        // Logged before a frame has run or the clock has moved: with no content the splash does
        // not wait out its 100 ms. The depth of 1 is the root window alone.
        EXPECT_EQ(Log(), "splash done 1");
        Frame();
        EXPECT_EQ(Manager()->GetModalCount(), 1);
    });
}

TEST_F(DialogEngineTest, WebAddressMessagesOpenOnlyHttpAndHttps) {
    Asset("main.lua", "MakeDialog{ Window{ name = 'idle' } }");
    WithEngine([&] {
        StartMain("main.lua");
        (void)win32::null::TakeOpenedUrls();
        // All the messages carry the same "http=" prefix, so it is the address after it that
        // decides whether something is opened.
        ASSERT_EQ(Script()->DoLuaString(R"lua(
            for _, address in ipairs({ "https://example.com/a?b=1", "http://example.com/",
                                       "file:///etc/passwd", "javascript:alert(1)",
                                       "-e x", "" }) do
                PostMessage(CreateNamedMessage(kGeneric, "http=" .. address))
            end
        )lua"),
                  0);
        // Posted messages are delivered in the frame's update.
        Frame();
        // The list was emptied before the messages were posted, so it holds only what they opened,
        // in posting order.
        EXPECT_EQ(win32::null::TakeOpenedUrls(),
                  (std::vector<std::string>{"https://example.com/a?b=1", "http://example.com/"}));
        EXPECT_EQ(Log(), "");
    });
}

}  // namespace
