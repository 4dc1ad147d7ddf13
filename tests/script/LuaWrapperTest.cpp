/*
 * Checks how the engine reads Lua values, holds on to them and hands its own functions to scripts.
 * Most tests run a short Lua chunk that leaves a value on the stack, let a wrapper take it off,
 * and then check the stack height, since a leaked slot would shift later reads. Lifetimes are
 * observed through a weak table named weak: its entry turns nil once no wrapper holds the value.
 * The last tests convert single stack slots and call C++ functions from Lua.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "core/script/LuaFunction.h"
#include "core/script/LuaTable.h"
#include "core/script/Script.h"
#include "script/TestSupport.h"

namespace VR50 {
namespace {

// Runs Lua source that must succeed.
void RunLua(lua_State* state, const char* source) {
    // Values the source returns stay on the stack, where the next wrapper picks them up. On
    // failure the message is on top instead, and the ASSERT leaves only this helper.
    ASSERT_EQ(luaL_dostring(state, source), 0) << lua_tostring(state, -1);
}

// A weak entry doesn't keep its value alive, so after full collections a nil slot means that no
// strong reference is left. A copy still on the Lua stack would count as one. Both pushed values
// are popped, so the check itself holds nothing and leaves the stack level.
bool IsCollected(lua_State* state, const char* weakSlot) {
    lua_gc(state, LUA_GCCOLLECT, 0);
    lua_gc(state, LUA_GCCOLLECT, 0);
    lua_getglobal(state, "weak");
    lua_getfield(state, -1, weakSlot);
    const bool gone = lua_isnil(state, -1);
    lua_pop(state, 2);
    return gone;
}

class LuaWrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        state_ = script_.GetOwnState();
        RunLua(state_, "weak = setmetatable({}, {__mode = 'v'})");
    }
    // Owns the Lua state; state_ only borrows it.
    TScript script_;
    lua_State* state_ = nullptr;
};

// A script's text past its bound is refused where it becomes an engine text, with a log line,
// instead of a throw through the script's call (past str::kMaxBytes); the bound itself is taken.
TEST_F(LuaWrapperTest, TextPastTheTextLimitIsRefusedAndTold) {
    // One text exactly at the bound and one a single byte longer, so an off-by-one in the
    // comparison fails one of the rows.
    const struct {
        std::size_t bytes;
        bool taken;
    } cases[] = {{kMaxScriptTextBytes, true}, {kMaxScriptTextBytes + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Calls string.rep to build the text inside Lua. The call takes the function and its two
        // arguments off the stack and leaves the text on top, above the string library table.
        lua_getglobal(state_, "string");
        lua_getfield(state_, -1, "rep");
        lua_pushstring(state_, "x");
        lua_pushnumber(state_, double(c.bytes));
        ASSERT_EQ(lua_pcall(state_, 2, 1, 0), 0) << lua_tostring(state_, -1);
        const test::TLogCapture log;
        // A refused text comes back empty, so its length is 0 rather than the bound: nothing is
        // cut short.
        EXPECT_EQ(std::size_t(LuaToStr(nullptr, state_, -1).ByteLength()), c.taken ? c.bytes : 0);
        EXPECT_EQ(log.Contains("refused"), !c.taken) << log.Text();
        // Drops the large text and collects it before the next round builds another.
        lua_settop(state_, 0);
        lua_gc(state_, LUA_GCCOLLECT, 0);
    }
}

TEST_F(LuaWrapperTest, WrapperKeepsValueAliveUntilEveryCopyIsGone) {
    RunLua(state_, "local t = {} weak.t = t return t");
    auto first = std::make_unique<TLuaTable>(state_);
    // The constructor has taken the table off the stack, so from here only the wrapper keeps it
    // alive.
    EXPECT_EQ(lua_gettop(state_), 0);
    auto second = std::make_unique<TLuaTable>(*first);

    EXPECT_FALSE(IsCollected(state_, "t"));
    first.reset();
    EXPECT_FALSE(IsCollected(state_, "t")) << "the copy still holds the table";
    second.reset();
    EXPECT_TRUE(IsCollected(state_, "t"));
}

TEST_F(LuaWrapperTest, FunctionWrapperReleasesItsFunction) {
    RunLua(state_, "local f = function() return 7 end weak.f = f return f");
    auto function = std::make_unique<TLuaFunction>(state_);
    EXPECT_FALSE(IsCollected(state_, "f"));
    // Push puts the function itself on the stack and the call consumes it, so no stray reference
    // can keep it alive for the last check.
    function->Push();
    ASSERT_EQ(lua_pcall(state_, 0, 1, 0), 0);
    EXPECT_EQ(lua_tonumber(state_, -1), 7);
    lua_pop(state_, 1);
    function.reset();
    EXPECT_TRUE(IsCollected(state_, "f"));
}

// The default stands in for nil only. A value that is present but can't be converted gives 0 or
// the empty text instead, so "word" read as a number is 0, not -9.
TEST_F(LuaWrapperTest, TypedReadersConvertAndDefault) {
    RunLua(state_,
           "return { text12 = '12', yes = true, num = 1.5, sub = {}, word = 'abc',"
           "  [1] = 'first', [2] = {0.5, 2}, [3] = 42 }");
    TLuaTable table(state_);

    struct NumberCase {
        const char* key;
        double expected;
    };
    const NumberCase numbers[] = {
        {"text12", 12},   // a numeric text converts
        {"yes", 0},       // true does not convert
        {"word", 0},      // nor does other text
        {"missing", -9},  // nil gives the default
        {"num", 1.5},
    };
    for (const NumberCase& c : numbers) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(table.GetNumber(c.key, -9), c.expected);
        EXPECT_EQ(lua_gettop(state_), 0);
    }

    struct StringCase {
        const char* key;
        const char* expected;
    };
    const StringCase strings[] = {
        {"num", "1.5"},       // Lua's text form of the number
        {"sub", ""},          // a table gives the empty text
        {"yes", ""},          // so does a boolean
        {"missing", "dflt"},  // nil gives the default
        {"word", "abc"},
    };
    for (const StringCase& c : strings) {
        SCOPED_TRACE(c.key);
        EXPECT_STREQ(table.GetString(c.key, "dflt").c_str(), c.expected);
        EXPECT_EQ(lua_gettop(state_), 0);
    }
    EXPECT_STREQ(table.GetString(1, "").c_str(), "first");
    EXPECT_EQ(table.GetNumber(3, 0), 42);

    float out[4] = {};
    // Entry 2 is {0.5, 2}: the first two floats come from it and the last two stay at the defaults
    // 9 and 10.
    table.GetFloat4(2, 7, 8, 9, 10, out);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 2);
    EXPECT_FLOAT_EQ(out[2], 9) << "missing entries keep their defaults";
    EXPECT_FLOAT_EQ(out[3], 10);
    // Entry 99 doesn't exist, so all four outputs are overwritten with the defaults.
    table.GetFloat4(99, 1, 2, 3, 4, out);
    EXPECT_FLOAT_EQ(out[0], 1);
    EXPECT_FLOAT_EQ(out[3], 4);
    EXPECT_EQ(lua_gettop(state_), 0);

    EXPECT_EQ(table.GetTable("word"), nullptr);
    // GetTable returns a new wrapper that the caller must delete, or null if the value is not a
    // table.
    std::unique_ptr<TLuaTable> sub(table.GetTable("sub"));
    EXPECT_NE(sub, nullptr);
    EXPECT_EQ(lua_gettop(state_), 0);
}

TEST_F(LuaWrapperTest, PushFieldUsesIndexMetamethodAndPushesNothingForNil) {
    RunLua(state_, "return setmetatable({}, {__index = function(t, k) return k .. '!' end})");
    TLuaTable table(state_);
    // On true one value is left on the stack for the caller to pop; on false nothing was pushed,
    // so popping would remove someone else's value.
    ASSERT_TRUE(table.PushField("hey"));
    EXPECT_STREQ(lua_tostring(state_, -1), "hey!");
    lua_pop(state_, 1);

    RunLua(state_, "return {}");
    TLuaTable empty(state_);
    EXPECT_FALSE(empty.PushField("nothing"));
    EXPECT_EQ(lua_gettop(state_), 0);
}

TEST_F(LuaWrapperTest, DeleteLaterWaitsForTheScriptsNextRun) {
    RunLua(state_, "local t = {} weak.later = t return t");
    // No delete follows, because DeleteLater hands the wrapper over and the script's next run
    // destroys it.
    auto* table = new TLuaTable(state_);
    table->DeleteLater();
    EXPECT_FALSE(IsCollected(state_, "later")) << "the wrapper lives until the next run";
    // Leaves an empty function on the stack for RunFunction to run; the run itself is what
    // matters.
    RunLua(state_, "return function() end");
    ASSERT_EQ(script_.RunFunction(0, 0), 0);
    EXPECT_TRUE(IsCollected(state_, "later"));
}

// Engine reads never raise on the state they read: a failing __index reads as nil, and its
// message waits for the engine function that made the read.
TEST_F(LuaWrapperTest, ReadsThatRaiseReadNilAndAreNoted) {
    // A message left by an earlier read is taken and dropped first, so that the checks below see
    // only this test's reads.
    str noted;
    (void)TakeLuaReadError(noted);
    RunLua(state_, "return setmetatable({}, {__index = function(t, k) error('no ' .. k) end})");
    TLuaTable table(state_);
    // Looking up "width" raises "no width", so the read counts as nil and returns the default 5.
    // The read of "name" then fails as well, yet the first message must still be there when it is
    // taken.
    EXPECT_EQ(table.GetNumber("width", 5), 5);
    EXPECT_STREQ(table.GetString("name", "dflt").c_str(), "dflt");
    EXPECT_EQ(lua_gettop(state_), 0);
    ASSERT_TRUE(TakeLuaReadError(noted));
    EXPECT_NE(noted.View().find("no width"), std::string_view::npos) << noted.c_str();
    EXPECT_FALSE(TakeLuaReadError(noted)) << "taken once";
}

// A state no script opened will never run a script's next resume: the wrapper is kept, not
// deleted under a caller that may still read it.
TEST(LuaTableDeleteLater, AStateWithoutAScriptKeepsTheWrapper) {
    lua_State* state = luaL_newstate();
    lua_newtable(state);
    lua_pushnumber(state, 3);
    lua_setfield(state, -2, "kept");
    auto* table = new TLuaTable(state);
    table->DeleteLater();
    EXPECT_EQ(table->GetNumber("kept", 0), 3);
    // The test still owns the wrapper here. It has to go before lua_close, as it releases its hold
    // on the table in a state that must still be open.
    delete table;
    lua_close(state);
}

// The six pushed values fill slots 1 to 6 (-2.7, 2.7, "5", nil, false, a table), and the checks
// refer to them by those numbers.
TEST(LuaConversions, ReadAndPushValues) {
    TScript script;
    lua_State* state = script.GetOwnState();
    lua_pushnumber(state, -2.7);
    lua_pushnumber(state, 2.7);
    lua_pushstring(state, "5");
    lua_pushnil(state);
    lua_pushboolean(state, 0);
    lua_newtable(state);
    EXPECT_EQ(LuaToInt(nullptr, state, 1), -2) << "truncated toward zero";
    EXPECT_EQ(LuaToInt(nullptr, state, 2), 2);
    EXPECT_EQ(LuaToInt(nullptr, state, 3), 5);
    // Outside int's range the value is clamped to the nearest end; NaN reads 0.
    const struct {
        double number;
        int expected;
    } ranges[] = {{1e12, INT_MAX},
                  {-1e12, INT_MIN},
                  {2147483647.9, INT_MAX},
                  {-2147483648.9, INT_MIN},
                  {std::nan(""), 0}};
    // The rows with a fraction truncate to exactly INT_MAX and INT_MIN, while 1e12 lies far
    // outside and is clamped. Each number is popped again, so slots 1 to 6 keep their places.
    for (const auto& c : ranges) {
        SCOPED_TRACE(c.number);
        lua_pushnumber(state, c.number);
        EXPECT_EQ(LuaToInt(nullptr, state, -1), c.expected);
        lua_pop(state, 1);
    }
    // Plain lua_tostring turns a number into a string inside its slot, which would confuse a table
    // traversal if the slot held a key. The type check that follows guards against that.
    EXPECT_STREQ(LuaToStr(nullptr, state, 1).c_str(), "-2.7");
    EXPECT_EQ(lua_type(state, 1), LUA_TNUMBER) << "reading as text leaves the number in place";
    EXPECT_STREQ(LuaToStr(nullptr, state, 6).c_str(), "");
    // Lua's own rule applies: only nil and false count as false, so a number and even an empty
    // table are true.
    EXPECT_TRUE(LuaToBool(nullptr, state, 1));
    EXPECT_TRUE(LuaToBool(nullptr, state, 6));
    EXPECT_FALSE(LuaToBool(nullptr, state, 4));
    EXPECT_FALSE(LuaToBool(nullptr, state, 5));
    lua_settop(state, 0);

    PushStr(state, str("abc"));
    EXPECT_STREQ(lua_tostring(state, -1), "abc");
    PushInt(state, 9);
    PushBool(state, true);
    EXPECT_EQ(lua_tonumber(state, -2), 9);
    EXPECT_EQ(lua_toboolean(state, -1), 1);
}

// State for a bound member function: the total grows from call to call, which shows that Lua calls
// this very object and not a copy. Add returns 1, the number of results it left on the stack.
struct TCounter {
    int Add(lua_State* state) {
        total += LuaToInt(nullptr, state, 1);
        PushInt(state, total);
        return 1;
    }
    int total = 0;
};

// The closure carries a plain void pointer, so the cast is right only if a str was bound with this
// function.
int BoundName(lua_State* state) {
    PushStr(state, *static_cast<str*>(GetClosureObject(state)));
    return 1;
}

int Twice(lua_State* state) {
    PushInt(state, 2 * LuaToInt(nullptr, state, 1));
    return 1;
}

// Remember receives only the text, with no state or object, so its result has to go to a global.
str gLastText;
void Remember(str text) {
    gLastText = text;
}

TEST(LuaThunks, EngineFunctionsAreCalledThroughTheirUpvalues) {
    TScript script;
    lua_State* state = script.GetOwnState();
    TCounter counter;
    str name("bound object");
    RegisterEngineFunction(state, "Twice", Twice);
    RegisterStrFunction(state, "Remember", Remember);
    // Lua keeps only the addresses of counter and name, so both must outlive any call made through
    // these functions.
    PushMemberFunction(state, &counter, &TCounter::Add);
    lua_setglobal(state, "Add");
    PushBoundFunction(state, BoundName, &name);
    lua_setglobal(state, "Name");

    // Twice(21) gives 42. Add(2) brings the total to 2 and Add(3) to 5, so r2 is 5. Remember gets
    // the number 12, not a string.
    RunLua(state, "r1 = Twice(21) Add(2) r2 = Add(3) r3 = Name() Remember(12)");
    EXPECT_EQ(script.GetGlobalNumber("r1"), 42);
    EXPECT_EQ(script.GetGlobalNumber("r2"), 5);
    EXPECT_EQ(counter.total, 5);
    EXPECT_STREQ(script.GetGlobalString("r3").c_str(), "bound object");
    EXPECT_STREQ(gLastText.c_str(), "12") << "the text thunk reads numbers as text";
}

}  // namespace
}  // namespace VR50
