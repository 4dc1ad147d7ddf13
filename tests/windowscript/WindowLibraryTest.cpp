// The Lua window library and the script functions that need no window manager: constants,
// styles, helpers, string and hot-key functions, window types and building windows from tables.
#include "WindowScriptTestSupport.h"
#include "core/base/Log.h"
#include "platform/window/Window.h"
#include "platform/window/WindowHost.h"
#include "platform/window/WindowStyle.h"

namespace windowscript_test {
namespace {

// Runs a Lua text and answers its one result as text.
std::string Eval(ScriptFixture& fixture, lua_State* state, const std::string& expression) {
    (void)fixture;
    // The "return " prefix lets a bare expression act as a chunk: "gCurID" is compiled as "return
    // gCurID". Text made of statements does not compile this way and comes back as "error: ...",
    // so statements belong in Lua() instead.
    const std::string text = "return " + expression;
    // Both ways out restore the stack to this height, so a caller's own values on the same state
    // stay where they were.
    const int top = lua_gettop(state);
    // The call asks for exactly one result: Lua drops extra ones and fills in nil when there are
    // none. No result and a nil result therefore look alike here, which is why tests that care
    // count them with select('#', ...).
    if (luaL_loadbuffer(state, text.data(), text.size(), "eval") != 0 ||
        lua_pcall(state, 0, 1, 0) != 0) {
        // The message is copied before the stack is cut back, because the pointer from
        // lua_tostring is only good while its value stays on the stack.
        std::string error = lua_tostring(state, -1) ? lua_tostring(state, -1) : "?";
        lua_settop(state, top);
        return "error: " + error;
    }
    // Nil and booleans are tested first because lua_tostring gives null for both. Numbers become
    // their Lua text, so 80000 reads "80000", and a table or function falls through to its type
    // name.
    std::string out = lua_isnil(state, -1)       ? "nil"
                      : lua_isboolean(state, -1) ? (lua_toboolean(state, -1) ? "true" : "false")
                      : lua_tostring(state, -1)  ? lua_tostring(state, -1)
                                                 : luaL_typename(state, -1);
    lua_settop(state, top);
    return out;
}

class LibraryTest : public ScriptFixture {
protected:
    // Evaluates on the main state, outside the script coroutine. A Lua error becomes part of the
    // returned text, so a failed comparison shows the message.
    std::string E(const std::string& expression) { return Eval(*this, Main(), expression); }
};

TEST_F(LibraryTest, ConstantsAndGlobals) {
    // Expected values are compared as text, so false is "false" and an empty string is "". The
    // CommitQueuedSaves row counts results, because nil would not show whether the function
    // returned nothing at all.
    const struct {
        const char* expression;
        const char* value;
    } cases[] = {
        {"kCenter", "80000"},
        {"kMax", "160000"},
        {"kPushButtonAlignment", "5"},
        {"kRadioButtonAlignment", "4"},
        {"kGeneric", "0"},
        {"kModalClosed", "6"},
        {"kCommandOnly", "8"},
        {"kLowMemoryWarning", "13"},
        {"kUserMessageBase", "1000"},
        {"kTimeDefault", "-2"},
        {"kSystemMode", "systemmode"},
        {"kGameVersion", "version"},
        {"kInstallKey", "installkey"},
        {"kHiscoreAnonymous", "hiscoreanon"},
        {"gCurID", "100"},
        {"gBeginGroup", "0"},
        {"type(gAnimData)", "table"},
        {"type(gCommandQueue)", "table"},
        {"gReturnValue", "nil"},
        {"FB_GetTopModalWindow()", ""},
        {"GetGlobalIntPreference('x')", "0"},
        {"IsModalWindowOpen()", "false"},
        {"select('#', CommitQueuedSaves())", "0"},
        {"type(Slider) .. type(Bitmap) .. type(TextEdit) .. type(Window)",
         "functionfunctionfunctionfunction"},
    };
    for (const auto& c : cases) {
        // The rows share one EXPECT line, so the trace is what tells which expression failed.
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(E(c.expression), c.value);
    }
}

// Rows run in order on one script, so globals set by one row are still there for the next; a row
// that depends on a global sets it itself. Worked values: DistributeX(3) with a width of 400 steps
// by 400 / (3 + 1) = 100 and leaves 4 in the global divisor, and Color turns 51 into 51 / 255 =
// 0.2. Returnsub goes back to the key after the saved one, so kf = 3 gives jumpto 4. GetString
// pads its arguments to six, with empty strings in place of nil.
TEST_F(LibraryTest, HelpersFollowTheirContracts) {
    const struct {
        const char* setup;
        const char* expression;
        const char* value;
    } cases[] = {
        {"", "table.concat(Color(255, 0, 51), ',')", "1,0,0.2,1"},
        {"", "Color(0, 0, 0, 51)[4]", "0.2"},
        {"", "FColor(0.5, 0, 0, false)[4]", "1"},
        {"gDialogWidth = 400", "table.concat(DistributeX(3), ',') .. ' ' .. divisor",
         "100,200,300 4"},
        {"", "#DistributeX(0)", "0"},
        {"gDialogHeight = 90", "table.concat(DistributeY(2), ',')", "30,60"},
        {"gParent = {} Push('a') Push('b')", "gParent[1] .. gParent[2]", "ba"},
        {"gParent = {} Push('a') Push('b') Pop()", "gParent[1] .. #gParent", "a1"},
        {"gCurrentDefaultStyle = {font = 'f', parent = {size = 3}}", "GetTag({}, 'size')", "3"},
        {"gCurrentDefaultStyle = {}", "tostring(GetTag({parent = {size = 3}}, 'size'))", "nil"},
        {"gCurrentDefaultStyle = {size = 2}", "GetTag({size = 5}, 'size')", "5"},
        {"local s = {x = 1} AppendStyle(s)() AppendStyle(s)()",
         "tostring(gCurrentDefaultStyle.parent ~= gCurrentDefaultStyle)", "true"},
        {"gCurrentDefaultStyle = {a = 1} ModifyStyle({b = 2})()",
         "gCurrentDefaultStyle.a + gCurrentDefaultStyle.b", "3"},
        {"local base = {k = 'base'} SetStyle(base)() AppendStyle({})() PopStyle()()",
         "gCurrentDefaultStyle.k", "base"},
        {"BeginGroup()()", "gBeginGroup", "1"},
        {"gReturnValue = 'kept' CloseWindow()", "gReturnValue", "kept"},
        {"gReturnValue = 'kept' CloseWindow(false)", "gReturnValue", "kept"},
        {"CloseWindow('ok')", "gReturnValue", "ok"},
        {"function _GetString(...) got = {...} return 'x' end GetString('label', nil, 3)",
         "table.concat(got, ',') .. '#' .. #got", "label,,3,,,#6"},
        {"function _SetBitmap(...) got = {...} end SetBitmap('n', 'i')", "table.concat(got, ',')",
         "n,i,1"},
        {"function _SetState(...) got = {...} end SetState('k', true)", "got[1] .. got[2]", "k1"},
        {"function _Unload(f, l) Log('unload', f, l) end "
         "DelayedUnload('a.lua', 'A') DelayedUnload('b.lua') Flush() Flush()",
         "table.concat(log, ';')", "unload a.lua A;unload b.lua "},
        {"f2 = GetClosure(function(...) return select('#', ...) end, 'a', nil, nil)", "f2()", "3"},
        {"f1 = GetClosure(function(a, b) return a .. b end, 'x', 'y') GetClosure(print, 'z')",
         "f1()", "xy"},
        {"thisAnim = {stack = {}, current = {a = 'walk', kf = 3}} Gosub('jump', 2)",
         "thisAnim.switchtotimeline .. thisAnim.jumpto .. #thisAnim.stack", "jump21"},
        {"thisAnim = {stack = {{a = 'walk', kf = 3}}} Returnsub()",
         "thisAnim.switchtotimeline .. thisAnim.jumpto .. #thisAnim.stack", "walk40"},
        {"thisAnim = {stack = {}} Returnsub()", "tostring(thisAnim.switchtotimeline)", "nil"},
        {"thisAnim = {} GotoTimeline('run')", "thisAnim.timeline .. thisAnim.switchtotimeline",
         "runrun"},
        {"", "GetTimer()", "1000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setup);
        // A setup that fails ends the test, since its expression would then read what earlier rows
        // left behind. A wrong value only marks its own row and lets the others run.
        ASSERT_EQ(Lua(c.setup), 0);
        EXPECT_EQ(E(c.expression), c.value);
    }
}

// TagHotKey ignores case when it looks for the key but keeps the label's own letter, so 's' marks
// the S of Start, and a leading '@' on the key is skipped. StripKeyFromLabel answers the label and
// '@' plus the letter after '&'; a second argument takes the place of the first. The comma in
// "Plain," shows that a missing key is an empty string, since table.concat would leave out a nil.
// A label whose marked letter is not ASCII loses its '&' but gets no key.
TEST_F(LibraryTest, LabelsAndHotKeys) {
    const struct {
        const char* expression;
        const char* value;
    } cases[] = {
        {"TagHotKey('x', 'Exit')", "E<u>x</u>it"},
        {"TagHotKey('s', 'Start')", "<u>S</u>tart"},
        {"TagHotKey('@x', 'Exit')", "E<u>x</u>it"},
        {"TagHotKey('', 'Exit')", "Exit"},
        {"TagHotKey('q', 'Exit')", "Exit"},
        {"table.concat({StripKeyFromLabel('E&xit')}, ',')", "Exit,@x"},
        {"table.concat({StripKeyFromLabel('Quit&')}, ',')", "Quit,@"},
        {"table.concat({StripKeyFromLabel('Plain')}, ',')", "Plain,"},
        {"table.concat({StripKeyFromLabel('ignored', '&Go')}, ',')", "Go,@G"},
        {"table.concat({StripKeyFromLabel('&\xC3\xA9t\xC3\xA9')}, ',')", "\xC3\xA9t\xC3\xA9,"},
        {"_GetString('#literal')", "literal"},
        // A name shown as written: its "<" and "\" each behind a backslash.
        {"EscapeMarkup('<b>Zed\\\\')", "\\<b>Zed\\\\"},
        {"EscapeMarkup('Plain')", "Plain"},
        {"GetConfig('nosuchsetting', 'fallback')", "fallback"},
        {"IsEnabled('nosuchsetting')", "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(E(c.expression), c.value);
    }
}

TEST_F(LibraryTest, MessageValuesReadTypeAndNameOnly) {
    // The fraction is cut off, not rounded: 3.9 gives 3, where rounding would give 4.
    EXPECT_EQ(E("CreateNamedMessage(3.9, 'n').type"), "3");
    EXPECT_EQ(E("CreateNamedMessage(3, 'n').name"), "n");
    EXPECT_EQ(E("tostring(CreateNamedMessage(3, 'n').value)"), "nil");
    // No current window: the close message has an empty name.
    EXPECT_EQ(E("CreateCloseMessage().type .. '[' .. CreateCloseMessage().name .. ']'"), "1[]");
}

TEST_F(LibraryTest, DisplayDialogWithoutAScriptReportsAndReturns) {
    // A count of "0" shows two things: nothing was returned and no error was raised, as an error
    // would have come back as text.
    EXPECT_EQ(E("select('#', DisplayDialog({''}))"), "0");
    EXPECT_EQ(E("select('#', DisplayDialog({}))"), "0");
}

// ---- Window types and building -----------------------------------------------------------

// A window that refuses to be attached.
class TRefusingWindow : public TWindow {
public:
    static TWindow* Create() { return new TRefusingWindow(); }
    bool OnAttach() override { return false; }
};

// Counts the windows it makes, so the test can tell factories apart.
int gSecondFactoryCalls = 0;
// A plain function has no object to keep a count in, so the counter is a global and the test
// clears it before building.
TWindow* SecondFactory() {
    ++gSecondFactoryCalls;
    return new TWindow();
}

// Gives the script a 640 x 480 root as its current window, so what a Lua table builds at the top
// level lands in root_ and can be found by name.
class BuildTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // The host is set before the first window exists and removed after the last is gone, so
        // window code that calls TWindowHost::Get() in between finds one.
        TWindowHost::Set(&host_);
        root_ = new TWindow();
        root_->SetName("root");
        root_->SetSize(640, 480);
        // The root becomes the only entry of the parent stack, which is why tests expect a size of
        // 1 once a build has finished.
        script_->ResetParentStack(root_);
    }
    void TearDown() override {
        // The script goes first because its parent stack still points at root_ and perhaps at
        // windows below it. The base TearDown resets script_ again, which does nothing on an empty
        // pointer.
        script_.reset();
        delete root_;
        // Windows still queued are deleted while the host is in place.
        host_.DeleteQueued();
        TWindowHost::Set(nullptr);
        LibraryTest::TearDown();
    }

    // Looks below the direct children too, so a nested window such as "inner" is found from the
    // root. The result is null when no window has the name.
    TWindow* Child(const char* name) { return root_->FindChildWindow(name, -1); }

    TWindowHost host_;
    TWindow* root_ = nullptr;
};

TEST_F(BuildTest, TablesBuildTheirWindowsIntoTheCurrentWindow) {
    ASSERT_EQ(Lua("MakeDialog{ Window{ name = 'panel', x = 10, y = 20, w = 300, h = 200, "
                  "  Window{ name = 'inner', w = 50, h = 40 }, "
                  "  BeginGroup(), Window{ name = 'grouped' }, "
                  "  function() Log(gDialogWidth, gDialogHeight) end }, "
                  "Window{ name = 'sibling', x = kCenter, w = 100 } }"),
              0);
    TWindow* panel = Child("panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetParent(), root_);
    // The rectangle holds edges, not sizes: right is 10 + 300 = 310 and bottom is 20 + 200 = 220.
    EXPECT_EQ(panel->GetRect(), TRect(10, 20, 310, 220));
    ASSERT_NE(Child("inner"), nullptr);
    EXPECT_EQ(Child("inner")->GetParent(), panel);
    // Each window's size is published as it is built.
    EXPECT_EQ(Log(), "0 0");
    // The logging function ran straight after "grouped", which gives no size, hence "0 0" and not
    // the panel's 300 by 200. The sibling was built last, so its width is the one that remains.
    EXPECT_EQ(E("gDialogWidth"), "100");
    ASSERT_NE(Child("sibling"), nullptr);
    // kCenter is resolved against the parent's width: (640 - 100) / 2 = 270.
    EXPECT_EQ(Child("sibling")->GetRect().left, 270);
    // Init and PostChildrenInit have both run.
    EXPECT_EQ(panel->GetFlags() & (kWindowInitPending | kWindowPostInitPending), 0u);
    // BeginGroup() inside the panel raised this flag during the build; it must be down again
    // afterwards, or it would carry over into the next dialog.
    EXPECT_EQ(E("gBeginGroup"), "0");
    // The current window is the root again.
    EXPECT_EQ(script_->GetCurrentWindow(), root_);
    EXPECT_EQ(script_->GetParentStackSize(), 1);
}

TEST_F(BuildTest, AnUnknownTypeBuildsIntoTheEnclosingWindow) {
    // The null factory still gives Lua a callable Ghost, so the table below runs, but there is
    // nothing to make a window with.
    script_->AddWindowType("Ghost", nullptr);
    ASSERT_EQ(Lua("MakeDialog{ Window{ name = 'outer', Ghost{ name = 'renamed', "
                  "  Window{ name = 'child' } } } }"),
              0);
    // The ghost made nothing: its name and child went to the enclosing window.
    EXPECT_EQ(Child("outer"), nullptr);
    TWindow* renamed = Child("renamed");
    ASSERT_NE(renamed, nullptr);
    ASSERT_NE(Child("child"), nullptr);
    EXPECT_EQ(Child("child")->GetParent(), renamed);
    // A table whose type name has no entry makes none either.
    ASSERT_EQ(Lua("MakeDialog{ Window{ name = 'w' }, function() "
                  "  DoWindow{ typename = 'NoSuchType', name = 'nothing' } end }"),
              0);
    // Building from an unknown name must not register it as a side effect.
    EXPECT_EQ(script_->FindWindowType("NoSuchType"), nullptr);
}

TEST_F(BuildTest, ARefusedWindowIsReplacedByAPlainOne) {
    script_->AddWindowType("Refusing", &TRefusingWindow::Create);
    ASSERT_EQ(Lua("MakeDialog{ Refusing{ name = 'stand-in', w = 30, h = 10, "
                  "  Window{ name = 'kid' } } }"),
              0);
    // The replacement is set up from the same table, so it carries the name, the size and the
    // child meant for the refused window.
    TWindow* standIn = Child("stand-in");
    ASSERT_NE(standIn, nullptr);
    EXPECT_TRUE(standIn->IsClass(TWindow::ClassId()));
    EXPECT_EQ(standIn->GetWidth(), 30);
    EXPECT_EQ(Child("kid")->GetParent(), standIn);
    EXPECT_EQ(host_.IsQueued(standIn), false);
}

// A parent that takes no children at all.
class TChildless : public TWindow {
public:
    // A refused child is handed to the host and not given back, so a caller that gets false must
    // not go on using the pointer.
    bool AddChild(TWindow* child, bool) override {
        TWindowHost::Get()->SafeDestroyWindow(child);
        return false;
    }
};

TEST_F(BuildTest, AParentRefusingEveryChildGetsNoEndlessStandIns) {
    auto* childless = new TChildless();
    (void)root_->AddChild(childless, false);
    // Pushing makes this the current window, so the dialog below offers its window to a parent
    // that refuses it.
    script_->PushWindow(childless);
    ASSERT_EQ(Lua("MakeDialog{ Window{ name = 'refused' } }"), 0);
    // The window and one stand-in were refused; the table's name went to the parent.
    ASSERT_EQ(host_.IsQueued(childless), false);
    EXPECT_EQ(childless->GetName(), "refused");
    EXPECT_TRUE(childless->GetChildren().empty());
    // The entry pushed by the test is gone as well: after the build the stack is back at the root.
    EXPECT_EQ(script_->GetCurrentWindow(), root_);
}

// Runs Lua in the window script while it initialises (as windows that start animations do),
// then reads its table again.
class TLuaRunningWindow : public TWindow {
public:
    static TWindow* Create() { return new TLuaRunningWindow(); }
    // The Lua call comes before TWindow::Init reads the style. If running Lua upset the access to
    // the table, the name and width read next would be lost.
    void Init(TWindowStyle& style) override {
        TScript* script = TScript::FromState(style.GetLuaTable()->GetLuaState());
        if (script != nullptr) (void)script->DoLuaString("ranDuringInit = true");
        TWindow::Init(style);
    }
    void PostChildrenInit(TWindowStyle& style) override {
        TScript* script = TScript::FromState(style.GetLuaTable()->GetLuaState());
        if (script != nullptr) (void)script->DoLuaString("ranDuringPostInit = true");
        TWindow::PostChildrenInit(style);
        // The suffix is read after Lua has run a second time, so the new name proves that the
        // table can still be read at this late stage: "busy" becomes "busy-done". A table without
        // a suffix, like the inner one, gets the empty default and keeps its name.
        SetName(GetName() + style.GetString("suffix", str()));
    }
};

TEST_F(BuildTest, LuaRunDuringInitLeavesTheTableUsable) {
    script_->AddWindowType("Busy", &TLuaRunningWindow::Create);
    ASSERT_EQ(Lua("MakeDialog{ Busy{ name = 'busy', suffix = '-done', w = 12, "
                  "  Busy{ name = 'inner' } } }"),
              0);
    ASSERT_NE(Child("busy-done"), nullptr);
    // The width comes from the table after Init has run Lua, so 12 shows that the read went to the
    // right table.
    EXPECT_EQ(Child("busy-done")->GetWidth(), 12);
    EXPECT_NE(Child("inner"), nullptr);
    EXPECT_EQ(Global("ranDuringInit"), "true");
    EXPECT_EQ(Global("ranDuringPostInit"), "true");
}

TEST_F(BuildTest, RegisteringATypeAgainKeepsTheSecondFactory) {
    script_->AddWindowType("Panel", TWindow::ClassId());
    script_->AddWindowType("Panel", &SecondFactory);
    // The counter outlives a single test, so it is cleared here to count this build alone.
    gSecondFactoryCalls = 0;
    ASSERT_EQ(Lua("MakeDialog{ Panel{ name = 'p' } }"), 0);
    EXPECT_EQ(gSecondFactoryCalls, 1);
    // Calling the type's function writes the type name into the table it is given. The wrapping
    // function is needed because E accepts only an expression, not statements.
    EXPECT_EQ(E("(function() local t = {} Panel(t) return t.typename end)()"), "Panel");
}

TEST_F(BuildTest, TypeNamesReachLuaAsValues) {
    // A name that would be code if it were pasted into Lua source stays a name.
    const char* odd = "X( t ) end os = nil; function Y";
    script_->AddWindowType(odd, TWindow::ClassId());
    // Read through the C API, because this name cannot be written as an identifier in a Lua
    // expression.
    lua_getglobal(Main(), odd);
    EXPECT_TRUE(lua_isfunction(Main(), -1));
    lua_pop(Main(), 1);
    // Y would exist only if the text after the semicolon had been run as code.
    EXPECT_EQ(E("type(Y)"), "nil");
}

TEST_F(BuildTest, WindowFunctionsActOnTheCurrentWindow) {
    // Entries are handled in order, so FitToChildren must follow the child it measures, and the
    // function that renames the box comes last.
    ASSERT_EQ(Lua("MakeDialog{ Window{ name = 'box', w = 10, h = 10, "
                  "  Window{ name = 'a', x = 40, y = 5, w = 20, h = 30 }, "
                  "  FitToChildren(), "
                  "  function() SetWindowName('box2') DestroyWindow('a') end } }"),
              0);
    TWindow* box = Child("box2");
    ASSERT_NE(box, nullptr);
    // The box grows from 10 x 10 to the child's far edges: 40 + 20 = 60 wide and 5 + 30 = 35 high.
    EXPECT_EQ(box->GetWidth(), 60);
    EXPECT_EQ(box->GetHeight(), 35);
    // Without a window manager DestroyWindow has no one to hand the window to.
    EXPECT_NE(Child("a"), nullptr);
    // Popping more often than was pushed must leave the bottom entry, or later builds would have
    // no window to go into.
    ASSERT_EQ(Lua("PopWindow() PopWindow()"), 0);
    EXPECT_EQ(script_->GetCurrentWindow(), root_);
}

TEST_F(BuildTest, PostCreateIgnoresItsTypeName) {
    ASSERT_EQ(Lua("MakeDialog{ Window{ name = 'holder', function() "
                  "  PostCreate({ x = 7 }, 'NotAType') end } }"),
              0);
    // The table was applied to the current window, the holder, although the second argument names
    // no known type.
    EXPECT_EQ(Child("holder")->GetRect().left, 7);
}

TEST_F(BuildTest, ForgottenSubtreesLeaveTheParentStack) {
    auto* a = new TWindow();
    auto* b = new TWindow();
    (void)root_->AddChild(a, false);
    (void)a->AddChild(b, false);
    script_->PushWindow(a);
    script_->PushWindow(b);
    a->GetParent()->RemoveChild(a);
    // Called after a has left the root but while it still holds b, so both entries can be found
    // from a. It has to come before the delete, as the stack would otherwise point at freed
    // windows.
    script_->ForgetSubtree(a);
    EXPECT_EQ(script_->GetCurrentWindow(), root_);
    delete a;

    // A deleted window leaves the stack by itself; the entries below it stay.
    auto* c = new TWindow();
    script_->PushWindow(c);
    // Pushed twice on purpose: forgetting c must remove both entries, since one left behind would
    // make a deleted window current.
    script_->PushWindow(c);
    script_->ForgetWindow(c);
    delete c;
    EXPECT_EQ(script_->GetCurrentWindow(), root_);
    EXPECT_EQ(script_->GetParentStackSize(), 1);
}

// ---- Movies --------------------------------------------------------------------------------

struct MovieLog {
    // Calls are appended in the order they happen, each ended by ";", so one comparison checks
    // both their order and their number.
    std::string calls;
    bool startSucceeds = true;
};

class TRecordingMovie : public TScriptMovieHost {
public:
    // The log is borrowed and must outlive the movie; that lets a test read what was recorded
    // after the script has destroyed its host.
    TRecordingMovie(MovieLog* log, const str& name) : log_(log), name_(name.c_str()) {}
    bool Start(bool, bool) override {
        log_->calls += "start " + name_ + ";";
        // A start that fails leaves the movie not playing, in line with the false it returns.
        playing_ = log_->startSucceeds;
        return playing_;
    }
    void Stop() override {
        log_->calls += "stop " + name_ + ";";
        playing_ = false;
    }
    bool IsPlaying() const override { return playing_; }
    bool IsAvailable() const override { return true; }
    str GetVariable(const str&, const str& fallback) override { return fallback; }
    void SetVariable(const str&, const str&) override {}

private:
    MovieLog* log_;
    std::string name_;
    bool playing_ = false;
};

class MovieTest : public LibraryTest {
protected:
    void SetUp() override {
        // Installed before the base SetUp creates the script. The factory captures the fixture, so
        // it may not stay installed longer than the fixture lives.
        TWindowScript::SetMovieHostFactory(
            [this](const str& name) { return std::make_unique<TRecordingMovie>(&log_, name); });
        LibraryTest::SetUp();
    }
    void TearDown() override {
        // The script goes first because destroying it can still stop a movie, which writes to
        // log_. Only then is the factory cleared.
        LibraryTest::TearDown();
        TWindowScript::SetMovieHostFactory(nullptr);
    }
    MovieLog log_;
};

TEST_F(MovieTest, ANewMovieStopsTheOldOneAndAFailedStartLeavesNone) {
    EXPECT_EQ(E("_StartMovie('a.swf', false, false)"), "true");
    EXPECT_EQ(E("_StartMovie('b.swf', false, false)"), "true");
    // The old movie is stopped before the new one starts, so two are not playing at once.
    EXPECT_EQ(log_.calls, "start a.swf;stop a.swf;start b.swf;");
    log_.startSucceeds = false;
    EXPECT_EQ(E("_StartMovie('c.swf', false, false)"), "false");
    // The failed host is dropped, so the calls below have no movie to ask: reading a variable
    // gives the caller's fallback and setting one reports false.
    EXPECT_FALSE(script_->HasMovieHost());
    EXPECT_EQ(E("_IsMoviePlaying()"), "false");
    EXPECT_EQ(E("_GetMovieVariable('v', 'dflt')"), "dflt");
    EXPECT_EQ(E("_SetMovieVariable('v', 'x')"), "false");
}

TEST_F(MovieTest, DestroyingTheScriptStopsAPlayingMovie) {
    EXPECT_EQ(E("_StartMovie('a.swf', false, false)"), "true");
    // The script is destroyed inside the test so that the log can be checked; the reset in
    // TearDown then finds nothing to do.
    script_.reset();
    EXPECT_EQ(log_.calls, "start a.swf;stop a.swf;");
}

TEST_F(MovieTest, StopMovieAndTheCloseRequestLeaveNoHost) {
    EXPECT_EQ(E("_StartMovie('a.swf', false, false)"), "true");
    ASSERT_EQ(Lua("StopMovie()"), 0);
    EXPECT_FALSE(script_->HasMovieHost());
    EXPECT_EQ(E("_StartMovie('b.swf', false, false)"), "true");
    // The 5 is a marker on the stack: StopCurrentMovie, called here straight from C++, must leave
    // the main state's stack as it found it.
    lua_pushinteger(Main(), 5);
    script_->StopCurrentMovie();
    EXPECT_EQ(lua_tointeger(Main(), -1), 5);
    lua_pop(Main(), 1);
    EXPECT_EQ(log_.calls, "start a.swf;stop a.swf;start b.swf;stop b.swf;");
}

TEST_F(LibraryTest, MisuseRaisesLuaErrors) {
    // pcall answers false and the message; select(2, ...) keeps the message, and find gives nil
    // when the text is not in it. The test checks a part of the message, as the rest may hold a
    // position.
    EXPECT_EQ(E("select(2, pcall(FillRect, 5, {})):find('must be tables') ~= nil"), "true");
    // Waiting needs the script coroutine.
    EXPECT_EQ(E("select(2, pcall(HandleGetMessage, 10)):find('script coroutine') ~= nil"), "true");
    // Without a renderer it draws nothing, and fails nothing.
    EXPECT_EQ(E("pcall(FillRect, {0, 0, 10, 10}, {1, 0, 0, 1})"), "true");
}

}  // namespace
}  // namespace windowscript_test
