/*
 * Reads Lua table fields through TWindowStyle and checks which source answers: the table itself,
 * the global gCurrentDefaultStyle, that default's parent, or the fallback passed by the caller. A
 * test evaluates a table in the fixture's Lua state, wraps its raw pointer in a style and calls
 * the typed getters. Stack heights are compared around many of the reads, because a getter that
 * left a value behind could still return the right answer.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/script/LuaObjectWrapper.h"
#include "window/WindowTestSupport.h"

namespace window_test {
namespace {

class WindowStyleTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a test may replace the default style
    // without affecting the next one.
    void SetUp() override {
        lua_.Run(
            "gCurrentDefaultStyle = { k1 = 'default', flag = true, font = 'Sans',"
            "  parent = { k2 = 'grand', deep = 3 } }");
    }
    TLua lua_;
};

TEST_F(WindowStyleTest, LookupFallsBackThroughDefaultAndItsParents) {
    // k3 exists only in the table's own parent, which a lookup does not visit while a default
    // style is set; k2 comes from the default's parent.
    auto table = lua_.Table("{ own = 5, parent = { k3 = 'ignored' } }");
    TWindowStyle style(table.get());
    const int before = lua_gettop(lua_.State());
    EXPECT_EQ(style.GetString("k1", "none"), str("default"));
    EXPECT_EQ(style.GetString("k2", "none"), str("grand"));
    EXPECT_EQ(style.GetString("k3", "none"), str("none"));
    EXPECT_EQ(style.GetInt("own", 0), 5);
    EXPECT_EQ(style.GetInt("deep", 0), 3);
    EXPECT_EQ(style.GetInt("absent", 42), 42);
    EXPECT_EQ(lua_gettop(lua_.State()), before);
}

TEST_F(WindowStyleTest, FalseHidesDefault) {
    auto table = lua_.Table("{ flag = false }");
    TWindowStyle style(table.get());
    // A stored false counts as found and ends the search before the default's true.
    EXPECT_FALSE(style.GetBool("flag", true));
    auto other = lua_.Table("{}");
    TWindowStyle plain(other.get());
    EXPECT_TRUE(plain.GetBool("flag", false));
}

TEST_F(WindowStyleTest, NoDefaultStyleMeansOnlyTheTable) {
    // A number in place of the default table acts like no default, so k1 ends at the fallback.
    lua_.Run("gCurrentDefaultStyle = 7");
    auto table = lua_.Table("{ a = 1 }");
    TWindowStyle style(table.get());
    EXPECT_EQ(style.GetInt("a", 0), 1);
    EXPECT_EQ(style.GetString("k1", "none"), str("none"));
}

TEST_F(WindowStyleTest, PushValueWithoutDefaultFollowsOwnParents) {
    auto table = lua_.Table("{ parent = { up = 'x' } }");
    TWindowStyle style(table.get());
    lua_State* L = lua_.State();
    const int before = lua_gettop(L);
    table->Push();
    // With false as second argument the default is left out. A hit leaves one value for the caller
    // to pop and a miss leaves none, so just the pushed table remains, at before + 1.
    ASSERT_TRUE(style.PushValue("up", false));
    EXPECT_STREQ(lua_tostring(L, -1), "x");
    lua_pop(L, 1);
    EXPECT_FALSE(style.PushValue("k1", false));
    EXPECT_EQ(lua_gettop(L), before + 1);
    lua_settop(L, before);
}

TEST_F(WindowStyleTest, TypedConversions) {
    auto table = lua_.Table(
        "{ pos = 2.9, neg = -2.9, text = '12.5', word = 'abc', c = {1, 0.5, 0},"
        "  yes = 'true', n = 0, nn = 3, fn = function() return 1 end, t = { 4 },"
        "  huge = 1e123, tiny = -1e123, inf = math.huge, nan = 0/0 }");
    TWindowStyle style(table.get());
    const int before = lua_gettop(lua_.State());
    EXPECT_EQ(style.GetInt("pos", 0), 2);
    // Truncation is towards zero; rounding down would give -3.
    EXPECT_EQ(style.GetInt("neg", 0), -2);
    // Script numbers past int's range clamp (the sanitizer reports the plain cast).
    EXPECT_EQ(style.GetInt("huge", 0), std::numeric_limits<int>::max());
    EXPECT_EQ(style.GetInt("inf", 0), std::numeric_limits<int>::max());
    EXPECT_EQ(style.GetInt("tiny", 0), std::numeric_limits<int>::min());
    // NaN is a present value, so it reads as 0 and not as the fallback 7; 'abc' below likewise
    // gives 0, not 9.
    EXPECT_EQ(style.GetInt("nan", 7), 0);
    EXPECT_DOUBLE_EQ(style.GetNumber("text", 0), 12.5);
    EXPECT_DOUBLE_EQ(style.GetNumber("word", 9), 0);
    EXPECT_EQ(style.GetString("pos", ""), str("2.9"));
    // The table has three entries, so alpha reads as 0 and not as the fallback's 9.
    const TColorF c = style.GetColor("c", TColorF(9, 9, 9, 9));
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 0.5f);
    EXPECT_FLOAT_EQ(c.b, 0.0f);
    EXPECT_FLOAT_EQ(c.a, 0.0f);
    EXPECT_FLOAT_EQ(style.GetColor("none", TColorF(9, 9, 9, 9)).a, 9.0f);
    EXPECT_FALSE(style.GetBool("n", true));
    EXPECT_TRUE(style.GetBool("nn", false));

    TLogCapture log;
    // The text is not parsed: 'true' reads as false and leaves a warning.
    EXPECT_FALSE(style.GetBool("yes", true));
    EXPECT_EQ(log.Count("PopBool used on lua string true"), 1);
    EXPECT_FALSE(style.GetBool("fn", true));
    EXPECT_EQ(log.Count("PopBool used on a type that isn't a number, a boolean, or nil. (type: 6)"),
              1);

    std::unique_ptr<TLuaTable> sub(style.GetTable("t"));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetNumber(1.0, 0), 4);
    EXPECT_EQ(style.GetTable("missing"), nullptr);
    // A value that is not a table gives no table, and the build hears why once.
    str error;
    (void)TakeLuaReadError(error);
    // The pending error was taken just above, so the next one must come from this read.
    EXPECT_EQ(style.GetTable("word"), nullptr);
    ASSERT_TRUE(TakeLuaReadError(error));
    EXPECT_EQ(error, str("style field 'word' is a string value, not a table"));
    // A colour that is not a table reads as all zeros.
    EXPECT_FLOAT_EQ(style.GetColor("word", TColorF(9, 9, 9, 9)).a, 0.0f);
    std::unique_ptr<TLuaObjectWrapper> fn(style.GetLuaValue("fn"));
    ASSERT_NE(fn, nullptr);
    fn->Push();
    EXPECT_TRUE(lua_isfunction(lua_.State(), -1));
    lua_pop(lua_.State(), 1);
    EXPECT_EQ(lua_gettop(lua_.State()), before);
}

}  // namespace
}  // namespace window_test
