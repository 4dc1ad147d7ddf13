/*
 * Drives a Lua script host with small Lua sources: opening states, reading globals and the stack,
 * reporting errors, caching compiled files and running coroutine tasks. Scripts leave their
 * results in globals, and the C++ side reads them back. Source that returns a function starts a
 * task; it runs up to its first Wait() during the call that loaded it and goes on when Tick finds
 * it due. The cache of compiled files is not tied to one script, so tests that rewrite a file
 * depend on when it is cleared.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/files/Settings.h"
#include "core/script/LuaFunction.h"
#include "core/script/LuaTable.h"
#include "core/script/Script.h"

namespace VR50 {
namespace {

using test::TLogCapture;

// Script paths carry a "::" prefix in front of the file-system path. Code that writes a file must
// leave the prefix out, while log messages that quote a script path include it.
std::string Fixture(const char* name) {
    return std::string("::") + VR50_TEST_DIR + "/fixtures/lua/" + name;
}

// Wait(): yields the running coroutine from C.
int Wait(lua_State* state) {
    // lua_yield has to be the return expression of a C function. The 0 hands no values to whoever
    // resumed the coroutine.
    return lua_yield(state, 0);
}

// Reads a global array of numbers.
std::vector<int> Numbers(TScript& script, const char* name) {
    std::vector<int> values;
    // GetGlobalTable returns an object the caller owns, or null when the global is not a table;
    // such a global reads as an empty list here.
    std::unique_ptr<TLuaTable> table(script.GetGlobalTable(name));
    if (!table) return values;
    for (int i = 1;; ++i) {
        // 1e9 is the default handed back for an absent entry, so it marks the end of the array.
        // For {1, -1, 2} the fourth read gives 1e9 and the loop stops with three values. An array
        // holding 1e9 itself would be cut short there.
        const double value = table->GetNumber(i, 1e9);
        if (value == 1e9) break;
        values.push_back(static_cast<int>(value));
    }
    return values;
}

// One frame of the task list: run the task when it is due.
void Tick(TScript& script) {
    // The result of Run is dropped on purpose: tests judge a tick by the globals, the log and
    // IsSuspended afterwards, which also covers tasks that fail.
    if (script.IsReady(0)) (void)script.Run();
}

// googletest builds a new fixture object for each test, so globals, package paths and waiting
// coroutines do not carry over from one test to the next.
class ScriptTest : public ::testing::Test {
protected:
    // Registering on the script's own state is enough for tasks too, because a coroutine shares
    // the globals of the state that created it.
    void SetUp() override { lua_register(script_.GetOwnState(), "Wait", Wait); }
    // A failed ASSERT_EQ returns from Do only; the calling test carries on. Tests that need a
    // coroutine to be waiting therefore assert IsSuspended themselves.
    void Do(const char* source) { ASSERT_EQ(script_.DoLuaString(source), 0) << source; }

    TScript script_;
};

TEST_F(ScriptTest, OpensStateWithLibrariesAndSupport) {
    lua_State* state = script_.GetOwnState();
    EXPECT_EQ(TScript::FromState(state), &script_);
    // type() of an unset global gives "nil", so one string checks eleven names in order: three
    // tables, six functions, then io and os, which must be absent.
    Do("kinds = type(string) .. type(table) .. type(package) .. type(_ALERT) .. type(DebugOut) "
       ".. type(toparams) .. type(DumpTable) .. type(Dumptable) .. type(GetClosure) "
       ".. type(io) .. type(os)");
    EXPECT_STREQ(script_.GetGlobalString("kinds").c_str(),
                 "tabletabletablefunctionfunctionfunctionfunctionfunctionfunctionnilnil");
    EXPECT_STREQ(script_.GetPackagePath().c_str(), "?.lua;scripts/?.lua;../?.lua;../../?.lua");
    Do("path = package.path");
    EXPECT_STREQ(script_.GetGlobalString("path").c_str(), script_.GetPackagePath().c_str());
    EXPECT_FALSE(script_.HasWakeUp()) << "no task runs until a coroutine starts";
}

TEST_F(ScriptTest, PackagePathIsAValueNeverSource) {
    // The quote would end a Lua string literal and the rest would run as code if the path were
    // pasted into source text. Reading it back unchanged shows it was set as a plain value.
    const char* path = "x';error('injected')--;?.lua";
    script_.SetPackagePath(path);
    Do("path = package.path");
    EXPECT_STREQ(script_.GetGlobalString("path").c_str(), path);
}

// A script from the game's data reaches no native library: not through package.loadlib, not
// through require with a shared object on a path the script sets itself, in the script's own
// state or after a coroutine thread has opened the libraries again. Lua modules still load.
TEST_F(ScriptTest, RequireLoadsLuaModulesButNoNativeLibrary) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path folder =
        fs::path(::testing::TempDir()) / ("vr50_require_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Not a loadable object: a C searcher that tried it would say so ("error loading module").
    std::ofstream(folder / "native.so") << "not an ELF file";
    std::ofstream(folder / "plain.lua") << "return { answer = 42 }";
    const std::string setup = "package.path = '" + (folder / "?.lua").string() +
                              "' package.cpath = '" + (folder / "?.so").string() + "' ";
    // pcall turns the failed require into a false result and a message. Clearing
    // package.loaded.plain at the end makes the second round load the module from disk again
    // instead of taking it from Lua's module table.
    const char* probe =
        "loadlibKind = type(package.loadlib) "
        "local ok, problem = pcall(require, 'native') "
        "nativeLoaded = ok and 1 or 0 nativeProblem = tostring(problem) "
        "answer = require('plain').answer package.loaded.plain = nil";

    // Declared outside the loop so that the coroutine stays alive while the second round uses its
    // state.
    std::unique_ptr<TLuaThread> thread;
    // The state is fetched through a function so that the thread is created only when its case
    // begins, after the first round has already changed the package settings.
    struct Case {
        const char* what;
        std::function<lua_State*()> state;
    };
    const Case cases[] = {
        {"the script's state", [this] { return script_.GetOwnState(); }},
        {"after a coroutine thread opened the libraries again",
         [&] {
             thread.reset(script_.NewThread(50000));
             return thread->GetState();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lua_State* state = c.state();
        // Read before setup changes it. In the second round this also proves that opening the
        // thread discarded the cpath left by the first round.
        ASSERT_EQ(luaL_dostring(state, "cpathAtStart = package.cpath"), 0);
        EXPECT_STREQ(script_.GetGlobalString("cpathAtStart").c_str(), "");
        ASSERT_EQ(luaL_dostring(state, (setup + probe).c_str()), 0) << lua_tostring(state, -1);
        EXPECT_STREQ(script_.GetGlobalString("loadlibKind").c_str(), "nil");
        EXPECT_EQ(script_.GetGlobalNumber("nativeLoaded"), 0);
        const std::string problem = script_.GetGlobalString("nativeProblem").c_str();
        EXPECT_NE(problem.find("module 'native' not found"), std::string::npos) << problem;
        // A failing require lists the places it tried, so the missing file name shows that the
        // search never turned to the cpath.
        EXPECT_EQ(problem.find("native.so"), std::string::npos) << problem;
        EXPECT_EQ(script_.GetGlobalNumber("answer"), 42);
    }
    fs::remove_all(folder);
}

TEST_F(ScriptTest, ToParamsStopsAtTheTableLength) {
    // With a hole at index 3, Lua may report the length of t as 2 or 4. The count is therefore
    // compared with #t itself and not with a fixed number.
    Do("local t = {} t[1] = 'a' t[2] = 'b' t[4] = 'd' "
       "count, expected = select('#', toparams(t)), #t "
       "p1, p2 = toparams({'x', 'y'}) none = select('#', toparams(5))");
    EXPECT_EQ(script_.GetGlobalNumber("count"), script_.GetGlobalNumber("expected"));
    EXPECT_STREQ(script_.GetGlobalString("p2").c_str(), "y");
    EXPECT_EQ(script_.GetGlobalNumber("none"), 0);
}

TEST_F(ScriptTest, ClosuresKeepTheirOwnArguments) {
    // The second closure binds a nil between two numbers. Its arguments must be kept by count, not
    // up to the first nil, or 30 would be lost or move into b2.
    Do("local function f(a, b, c) return a, b, c end "
       "local one, two = GetClosure(f, 1, 2), GetClosure(f, 10, nil, 30) "
       "a1, b1 = one() a2, b2, c2 = two()");
    EXPECT_EQ(script_.GetGlobalNumber("a1"), 1);
    EXPECT_EQ(script_.GetGlobalNumber("b1"), 2);
    EXPECT_EQ(script_.GetGlobalNumber("a2"), 10);
    EXPECT_TRUE(script_.GetGlobalString("b2").IsEmpty()) << "a nil argument stays in place";
    EXPECT_EQ(script_.GetGlobalNumber("c2"), 30);
}

TEST_F(ScriptTest, DumpTableShowsFiveLevelsThenEllipsis) {
    // Replacing the global DebugOut collects the dump in a string. The source nests six tables:
    // five "k -> {" lines open the inner ones, and the content of the sixth, 'deep', is replaced
    // by the ellipsis.
    Do("out = '' DebugOut = function(s) out = out .. s end "
       "DumpTable({k = {k = {k = {k = {k = {k = 'deep'}}}}}})");
    EXPECT_STREQ(script_.GetGlobalString("out").c_str(),
                 "Dump Table: \n"
                 "  k -> {\n"
                 "    k -> {\n"
                 "      k -> {\n"
                 "        k -> {\n"
                 "          k -> {\n"
                 "            ...\n"
                 "          }\n"
                 "        }\n"
                 "      }\n"
                 "    }\n"
                 "  }\n");
    Do("out = '' DumpTable({7})");
    EXPECT_STREQ(script_.GetGlobalString("out").c_str(), "Dump Table: \n  1 -> 7\n");
}

TEST_F(ScriptTest, GlobalsAndStackReaders) {
    lua_State* state = script_.GetState();
    script_.SetGlobalString("s", "text");
    script_.SetGlobalNumber("n", 2.5);
    EXPECT_STREQ(script_.GetGlobalString("s").c_str(), "text");
    EXPECT_EQ(script_.GetGlobalNumber("n"), 2.5);
    EXPECT_TRUE(script_.GetGlobalString("unset").IsEmpty());
    EXPECT_EQ(script_.GetGlobalNumber("unset"), 0);
    EXPECT_EQ(script_.GetGlobalTable("s"), nullptr);
    // The readers above must leave nothing behind, including the one that found no table.
    EXPECT_EQ(lua_gettop(state), 0);

    // A length of -1 takes the whole text, and 3 asks for three results. They are popped from the
    // top, so the last returned value, 4, comes first and the table last.
    ASSERT_EQ(script_.DoLuaString("return {1, 2}, 'word', 4", -1, 3), 0);
    EXPECT_EQ(script_.PopNumber(), 4);
    EXPECT_STREQ(script_.PopString().c_str(), "word");
    // Filled with 9 so that a slot PopFloat4 failed to write would show up.
    float out[4] = {9, 9, 9, 9};
    script_.PopFloat4(out);
    EXPECT_FLOAT_EQ(out[1], 2);
    EXPECT_FLOAT_EQ(out[2], 0) << "missing entries read 0";
    EXPECT_EQ(lua_gettop(state), 0);

    // A value that is no table reads as four zeros and is popped.
    for (const char* source :
         {"return 'a long enough text to look like a table'", "return 7", "return nil"}) {
        SCOPED_TRACE(source);
        ASSERT_EQ(script_.DoLuaString(source, -1, 1), 0);
        float zeros[4] = {9, 9, 9, 9};
        script_.PopFloat4(zeros);
        for (float v : zeros) EXPECT_EQ(v, 0.0f);
        EXPECT_EQ(lua_gettop(state), 0);
    }
}

TEST_F(ScriptTest, DoLuaStringKeepsTheStackHeight) {
    lua_State* state = script_.GetState();
    // Stands for a value that belongs to the caller: both calls below must leave it as the only
    // entry, and the unrequested result 5 must be dropped.
    lua_pushinteger(state, 1);
    EXPECT_EQ(script_.DoLuaString("return 5"), 0);
    EXPECT_EQ(lua_gettop(state), 1);
    // Five characters cover exactly "y = 4"; the call to error begins after them and is never seen
    // by the compiler.
    EXPECT_EQ(script_.DoLuaString("y = 4 error('not compiled')", 5), 0)
        << "only the given length is compiled";
    EXPECT_EQ(script_.GetGlobalNumber("y"), 4);
    EXPECT_EQ(lua_gettop(state), 1);
}

TEST_F(ScriptTest, SyntaxErrorIsLoggedAndHandedToLuaErrorMessage) {
    // The handler has to be defined by an earlier chunk, because the text that fails to compile
    // cannot run any code of its own.
    Do("seen = '' function LuaErrorMessage(e) seen = e end");
    TLogCapture log;
    const char* source = "x = = 1";
    EXPECT_NE(script_.DoLuaString(source), 0);
    const std::string text = log.Text();
    const str seen = script_.GetGlobalString("seen");
    EXPECT_EQ(seen.View().rfind("Lua Error: ", 0), 0u) << seen.c_str();
    EXPECT_NE(seen.View().find("\n\twhen parsing"), std::string::npos) << seen.c_str();
    // The log entry joins three parts: the call's name, the same message the handler received, and
    // the source text that failed.
    EXPECT_NE(text.find(std::string("DoLuaString ") + seen.c_str() + " " + source),
              std::string::npos)
        << text;
}

TEST_F(ScriptTest, RunTimeErrorGoesThroughAlert) {
    TLogCapture log;
    lua_State* state = script_.GetState();
    const int top = lua_gettop(state);
    EXPECT_NE(script_.DoLuaString("error('kaboom')"), 0);
    EXPECT_TRUE(log.Contains("Lua error: ")) << log.Text();
    EXPECT_TRUE(log.Contains("kaboom")) << log.Text();
    EXPECT_LE(lua_gettop(state), top + 1) << "at most the error value stays";
}

TEST_F(ScriptTest, ErrorValuesThatAreNotTextAreStillReported) {
    struct Case {
        const char* source;
        const char* logged;
    };
    // Lua's error() puts a position only in front of string messages. For a table the report has
    // to add the place itself, hence the "at" part, while a table with __tostring supplies its own
    // text.
    const Case cases[] = {
        {"error({code = 7})", "Lua error: (error object is a table value) at [string \""},
        {"error(setmetatable({}, {__tostring = function() return 'code 7' end}))",
         "Lua error: code 7"},
        {"error()", "Lua error: (error object is a nil value)"},
        {"error(true)", "Lua error: (error object is a boolean value)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // A new capture for each case keeps a message logged by one case from satisfying the next.
        TLogCapture log;
        EXPECT_NE(script_.DoLuaString(c.source), 0);
        EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
    }
    // Raised inside the task's coroutine, where no handler runs.
    TLogCapture log;
    // Do succeeds because the function only runs as far as Wait(); the error is raised during the
    // Tick below.
    Do("return function() Wait() error({code = 7}) end");
    Tick(script_);
    EXPECT_FALSE(script_.IsSuspended());
    EXPECT_TRUE(log.Contains("Lua error: (error object is a table value) at")) << log.Text();
}

TEST_F(ScriptTest, ErrorsInScriptFilesNameFileAndLine) {
    const std::string dir = test::MakeTempDir("lines");
    test::WriteFileText(dir + "/fail.lua",
                        "-- line 1\n"
                        "function Fail(what)\n"
                        "    error(what)\n"
                        "end\n");
    test::WriteFileText(dir + "/stops.lua", "\n\nFail('stopped here')\n");
    test::WriteFileText(dir + "/task.lua", "return function() Wait() Fail({}) end\n");
    ClearScriptCodeCache();
    TLogCapture log;
    ASSERT_TRUE(script_.RunScript(("::" + dir + "/fail.lua").c_str()));
    EXPECT_FALSE(script_.RunScript(("::" + dir + "/stops.lua").c_str()));
    EXPECT_TRUE(log.Contains("fail.lua:3: stopped here")) << log.Text();
    // Counts as a success, since the task is still parked at Wait() and has not failed yet.
    ASSERT_TRUE(script_.RunScript(("::" + dir + "/task.lua").c_str()));
    Tick(script_);  // the coroutine raises a table from line 3
    const std::string text = log.Text();
    const size_t at = text.find("(error object is a table value) at ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string line = text.substr(at, text.find('\n', at) - at);
    // "/fail.lua:3" is 11 characters long. The subtraction cannot wrap, because the line starts
    // with the longer text found above.
    EXPECT_EQ(line.substr(line.size() - 11), "/fail.lua:3") << text;
}

TEST_F(ScriptTest, FailingErrorHandlerDoesNotTakeTheProcessDown) {
    // The handler raises an error while handling one. The outer call must still return a failure
    // code, and the state must accept further scripts.
    Do("function LuaErrorMessage(e) error('handler broke') end");
    EXPECT_NE(script_.DoLuaString("x = = 1"), 0);
    Do("alive = 1");
    EXPECT_EQ(script_.GetGlobalNumber("alive"), 1);
}

TEST_F(ScriptTest, RunScriptSkipsHashLineAndKeepsLineNumbers) {
    ASSERT_TRUE(script_.RunScript(Fixture("hashline.lua").c_str()));
    EXPECT_STREQ(script_.GetGlobalString("value").c_str(), "from file");

    TLogCapture log;
    EXPECT_FALSE(script_.RunScript(Fixture("syntax_error.lua").c_str()));
    EXPECT_TRUE(log.Contains("Lua error: ")) << log.Text();
    EXPECT_TRUE(log.Contains("syntax_error.lua:4:")) << "line 4 as written: " << log.Text();
}

TEST_F(ScriptTest, RunScriptReportsRunFailuresAndIgnoresMissingFiles) {
    {
        TLogCapture log;
        EXPECT_FALSE(script_.RunScript(Fixture("no_such_file.lua").c_str()));
        EXPECT_FALSE(script_.RunScript(str()));
        EXPECT_EQ(log.Text(), "") << "a missing file is no error";
    }
    TLogCapture log;
    const std::string path = Fixture("runtime_error.lua");
    EXPECT_FALSE(script_.RunScript(path.c_str()));
    // The number at the end is the Lua status: 2 is LUA_ERRRUN, a failure while running as opposed
    // to one while compiling.
    EXPECT_TRUE(log.Contains("Failed to run script " + path + ": 2")) << log.Text();
    EXPECT_EQ(lua_gettop(script_.GetState()), 0);
}

TEST(ScriptCode, EachFileIsCompiledOnce) {
    const std::string dir = test::MakeTempDir("code");
    const std::string file = dir + "/once.lua";
    const std::string path = "::" + file;
    test::WriteFileText(file, "v = 1");
    TScript script;
    ASSERT_TRUE(script.RunScript(path.c_str()));
    EXPECT_EQ(script.GetGlobalNumber("v"), 1);

    // The file changes on disk but the cached chunk does not, so the next run sets v to 1 again.
    // Only clearing the cache further down makes the 2 visible.
    test::WriteFileText(file, "v = 2");
    ASSERT_TRUE(script.RunScript(path.c_str()));
    EXPECT_EQ(script.GetGlobalNumber("v"), 1) << "the second run uses the compiled chunk";
    TScriptCodeHandle code = TScript::LoadScript(path.c_str(), nullptr);
    ASSERT_TRUE(code);
    EXPECT_STREQ(code->GetClassName(), "TScriptCode");
    EXPECT_TRUE(code->IsKindOf(TScriptCode::ClassId()));
    EXPECT_EQ(code->GetLoadState(), 1u);
    // Compares the pointers, so it needs one shared object and not two equal compilations.
    EXPECT_EQ(code.get(), TScript::LoadScript(path.c_str(), nullptr).get());

    ClearScriptCodeCache();
    ASSERT_TRUE(script.RunScript(path.c_str()));
    EXPECT_EQ(script.GetGlobalNumber("v"), 2);

    str error;
    EXPECT_FALSE(TScript::LoadScript(str(), &error));
    // RunScript stays silent about a missing file, but LoadScript tells a caller that passes an
    // error string.
    EXPECT_FALSE(TScript::LoadScript(("::" + dir + "/missing.lua").c_str(), &error));
    EXPECT_TRUE(error.IsNotEmpty());
}

TEST_F(ScriptTest, ReturnedFunctionRunsAsTaskYieldingFromCInsidePcall) {
    ASSERT_TRUE(script_.RunScript(Fixture("task.lua").c_str()));
    EXPECT_TRUE(script_.IsSuspended());
    EXPECT_TRUE(script_.HasWakeUp());
    // The first entry is there before any tick, because RunScript itself runs the returned
    // function up to its first wait.
    EXPECT_EQ(Numbers(script_, "ticks"), (std::vector<int>{1}));
    // While the task waits, neither its function nor its coroutine may stay on the script's own
    // stack.
    EXPECT_EQ(lua_gettop(script_.GetOwnState()), 0);

    Tick(script_);
    EXPECT_EQ(Numbers(script_, "ticks"), (std::vector<int>{1, -1, 2}))
        << "resumed inside pcall, once per tick";
    Tick(script_);
    EXPECT_EQ(Numbers(script_, "ticks"), (std::vector<int>{1, -1, 2, -2, 3}));
    EXPECT_EQ(script_.GetGlobalNumber("finished"), 0);
    Tick(script_);
    EXPECT_EQ(Numbers(script_, "ticks"), (std::vector<int>{1, -1, 2, -2, 3, -3}));
    EXPECT_STREQ(script_.GetGlobalString("finished").c_str(), "");
    // The truth test runs in Lua and its outcome is stored as a number, so the check needs only
    // that finished is neither nil nor false.
    Do("done = finished and 1 or 0");
    EXPECT_EQ(script_.GetGlobalNumber("done"), 1);
    EXPECT_FALSE(script_.IsSuspended());
    EXPECT_EQ(script_.GetLateness(), -1) << "the timer stops when the coroutine returns";
    EXPECT_EQ(script_.GetState(), script_.GetOwnState());
}

TEST_F(ScriptTest, FailingCoroutineIsDroppedAndTimerStops) {
    TLogCapture log;
    Do("return function() Wait() error('late failure') end");
    EXPECT_TRUE(script_.IsSuspended());
    Tick(script_);
    // A failed task must end in the same condition as one that returned: nothing suspended, the
    // timer stopped, and GetState back at the script's own state.
    EXPECT_FALSE(script_.IsSuspended());
    EXPECT_EQ(script_.GetLateness(), -1);
    EXPECT_EQ(script_.GetState(), script_.GetOwnState());
    EXPECT_TRUE(log.Contains("late failure")) << log.Text();
}

// A script that queues commands instead of running them in a waiting coroutine.
class TQueueingScript : public TScript {
public:
    // Called while a coroutine is waiting, with the function and its arguments on that coroutine's
    // stack. They are captured in a TLuaFunction, and returning true tells the caller that the
    // call was taken and must not run now.
    bool InjectFunction() override {
        queued.push_back(std::make_unique<TLuaFunction>(GetState()));
        return true;
    }
    // Owns the captured calls. As a member of the derived class it is destroyed before the TScript
    // base.
    std::vector<std::unique_ptr<TLuaFunction>> queued;
};

TEST(ScriptCommands, CallsIntoAWaitingCoroutineAreInjectedAsClosures) {
    TQueueingScript script;
    lua_register(script.GetOwnState(), "Wait", Wait);
    ASSERT_EQ(script.DoLuaString("return function() Wait() resumed = 1 end"), 0);
    ASSERT_TRUE(script.IsSuspended());

    // While a task waits, GetState gives its coroutine and not the script's own state. The
    // function is pushed first and then its three arguments, making the call rawset(_G, "hits",
    // 7).
    lua_State* waiting = script.GetState();
    lua_getglobal(waiting, "rawset");
    lua_getglobal(waiting, "_G");
    lua_pushstring(waiting, "hits");
    lua_pushnumber(waiting, 7);
    EXPECT_EQ(script.RunFunction(3, 0), 0);
    ASSERT_EQ(script.queued.size(), 1u);
    EXPECT_EQ(script.GetGlobalNumber("hits"), 0) << "queued, not run";

    // Push places the closure on the script's own state. It is then called with 0 arguments, since
    // the three values are already bound inside it.
    script.queued[0]->Push();
    ASSERT_EQ(lua_pcall(script.GetOwnState(), 0, 0, 0), 0)
        << lua_tostring(script.GetOwnState(), -1);
    EXPECT_EQ(script.GetGlobalNumber("hits"), 7) << "the closure kept its arguments";

    // Running the queued call elsewhere must not have disturbed the waiting coroutine, which still
    // resumes where it stopped.
    Tick(script);
    EXPECT_EQ(script.GetGlobalNumber("resumed"), 1);
    EXPECT_FALSE(script.IsSuspended());
}

TEST_F(ScriptTest, CallsIntoAWaitingCoroutineRunAtOnceWhenNotTaken) {
    Do("return function() Wait() resumed = 1 end");
    ASSERT_TRUE(script_.IsSuspended());
    // TScript's own InjectFunction does not take the call, so it runs immediately, beside the
    // waiting coroutine and not on it.
    EXPECT_EQ(script_.DoLuaString("hits = 3"), 0);
    EXPECT_EQ(script_.GetGlobalNumber("hits"), 3);
    EXPECT_TRUE(script_.IsSuspended()) << "the waiting coroutine is untouched";
    Tick(script_);
    EXPECT_EQ(script_.GetGlobalNumber("resumed"), 1);
}

TEST_F(ScriptTest, StartingACoroutineKeepsThePackagePath) {
    script_.SetPackagePath("custom/?.lua");
    // The path is read after Wait(), inside the resumed coroutine, so it shows the value that was
    // left once the coroutine had been set up.
    Do("return function() Wait() seen = package.path end");
    ASSERT_TRUE(script_.IsSuspended());
    Tick(script_);
    EXPECT_STREQ(script_.GetGlobalString("seen").c_str(), "custom/?.lua");
}

// Nested(): runs a text that returns a function while the coroutine that called it is running.
int Nested(lua_State* state) {
    // Gets back the pointer that PushBoundFunction stored with the function. It is a plain
    // pointer, so the script must exist for as long as Lua can call this.
    auto* script = static_cast<TScript*>(GetClosureObject(state));
    PushInt(state, script->DoLuaString("return function() end"));
    return 1;
}

TEST_F(ScriptTest, FunctionReturnedInsideTheRunningCoroutineLeavesItRunning) {
    PushBoundFunction(script_.GetOwnState(), Nested, &script_);
    lua_setglobal(script_.GetOwnState(), "Nested");
    // Nested() loads text that returns a function, which would normally start a task. As this
    // coroutine is already running, it must remain the task, so that its own Wait() and the step
    // after it still work.
    Do("return function() nested = Nested() Wait() after = 1 end");
    EXPECT_EQ(script_.GetGlobalNumber("nested"), 0);
    ASSERT_TRUE(script_.IsSuspended()) << "the calling coroutine is still the task";
    Tick(script_);
    EXPECT_EQ(script_.GetGlobalNumber("after"), 1);
}

// The script's own state is no coroutine: a resume without one runs nothing on it.
TEST_F(ScriptTest, ResumeWithoutACoroutineRunsNothing) {
    lua_State* own = script_.GetOwnState();
    // Leaves a compiled chunk on the own state's stack, where a resume of that state would find
    // and run it. Resume has to refuse with LUA_ERRRUN instead.
    ASSERT_EQ(luaL_loadstring(own, "ran = 1"), 0);
    EXPECT_EQ(script_.Resume(0), LUA_ERRRUN);
    EXPECT_EQ(script_.GetGlobalNumber("ran"), 0);
    // Removes the chunk that was never run, along with anything else left on the stack, before the
    // state is used again.
    lua_settop(own, 0);
    Do("alive = 1");
    EXPECT_EQ(script_.GetGlobalNumber("alive"), 1);
}

TEST_F(ScriptTest, ThreadKeepsItsCoroutineAliveWhileItExists) {
    lua_State* own = script_.GetOwnState();
    // Weak keys do not keep their objects alive, so the table can record the coroutine without
    // affecting its lifetime.
    ASSERT_EQ(luaL_dostring(own, "weak = setmetatable({}, {__mode = 'k'})"), 0);
    std::unique_ptr<TLuaThread> thread(script_.NewThread(50000));
    EXPECT_TRUE(thread->IsThread());
    EXPECT_FALSE(script_.IsThread());
    EXPECT_EQ(lua_gettop(own), 0) << "the thread object moved into the registry";

    // weak[coroutine] = true: the entry disappears once the coroutine is collected.
    lua_getglobal(own, "weak");
    // lua_pushthread pushes a coroutine onto its own stack, so it must be moved to the main one.
    // Settable then finds the table at -3 below key and value. Both stacks end without a reference
    // that would keep the coroutine alive.
    lua_pushthread(thread->GetState());
    lua_xmove(thread->GetState(), own, 1);
    lua_pushboolean(own, 1);
    lua_settable(own, -3);
    lua_pop(own, 1);
    auto liveCoroutines = [own] {
        // A full collection has to come before the count, as entries with dead keys vanish only
        // when the collector runs.
        lua_gc(own, LUA_GCCOLLECT, 0);
        EXPECT_EQ(luaL_dostring(own, "local n = 0 for _ in pairs(weak) do n = n + 1 end return n"),
                  0);
        const int count = static_cast<int>(lua_tonumber(own, -1));
        lua_settop(own, 0);
        return count;
    };
    EXPECT_EQ(liveCoroutines(), 1);
    thread.reset();
    EXPECT_EQ(liveCoroutines(), 0) << "released with its owner";
}

// The setting is made before the script is constructed, so the state opens without the jit table.
// A task is then run through a wait and a resume to show that coroutines work without the compiler
// as well.
TEST(ScriptJit, NoJitSettingLeavesTheCompilerOut) {
    // The threadsafe style starts the test binary anew for the child process instead of continuing
    // from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The body runs in a child process, so the nojit setting cannot reach other tests. Its checks
    // are gathered in ok and passed back as the exit code, because expectations failing in the
    // child would not count in the parent.
    EXPECT_EXIT(
        {
            SetSetting("nojit", "1");
            bool ok = IsJitDisabled();
            TScript script;
            lua_register(script.GetOwnState(), "Wait", Wait);
            ok = ok && script.DoLuaString("hasJit = jit and 1 or 0") == 0 &&
                 script.GetGlobalNumber("hasJit") == 0;
            ok = ok && script.DoLuaString("return function() Wait() x = 1 end") == 0 &&
                 script.IsSuspended();
            Tick(script);
            ok = ok && script.GetGlobalNumber("x") == 1;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace VR50
