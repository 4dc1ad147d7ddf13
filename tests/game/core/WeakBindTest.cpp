/*
 * Checks that callbacks and Lua globals bound to an object keep no share in it, run its methods
 * while it lives, and fall silent once the last shared_ptr is gone. Counter offers methods with
 * different argument and result types, and LuaState runs a chunk and turns its first result into
 * text. The Lua test can therefore send one table of chunks through the same bindings twice,
 * before and after the object is released.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <lua.hpp>

#include "game/core/WeakBind.h"

namespace {

class Counter {
public:
    virtual ~Counter() = default;
    void add(int amount) { total += amount; }
    int addTwo(int a, int b) { return total += a + b; }
    VR50::str label(VR50::str prefix, bool loud) const {
        return prefix + (loud ? "COUNTER" : "counter");
    }
    float half(float value) const { return value / 2; }
    bool isKey(char key) const { return key == 'k'; }
    void fail() { throw std::runtime_error("counter broke"); }
    // Takes the Lua state itself and answers how many results it pushed. lua_gettop is read before
    // the first push, so it gives the number of arguments.
    int raw(lua_State* state) {
        lua_pushinteger(state, lua_gettop(state));
        lua_pushstring(state, "raw");
        return 2;
    }

    int total = 0;
};

class LuaState {
public:
    LuaState() : state_(luaL_newstate()) { luaL_openlibs(state_); }
    ~LuaState() { lua_close(state_); }
    lua_State* get() const { return state_; }
    // Runs the chunk and answers its first result as text ("nil", "error: ..." on failure).
    std::string eval(const std::string& chunk) {
        // A chunk that fails to compile is never called, and either failure leaves its message on
        // top of the stack. Asking for exactly one result pads an empty answer with nil, which is
        // why add, a void method, reads as "nil".
        if (luaL_loadstring(state_, chunk.c_str()) != 0 || lua_pcall(state_, 0, 1, 0) != 0) {
            std::string message = std::string("error: ") + lua_tostring(state_, -1);
            lua_pop(state_, 1);
            return message;
        }
        std::string out;
        if (lua_isnil(state_, -1)) {
            out = "nil";
        } else if (lua_isboolean(state_, -1)) {
            out = lua_toboolean(state_, -1) ? "true" : "false";
        } else {
            // The text belongs to Lua, so it is copied before the pop.
            out = lua_tostring(state_, -1);
        }
        lua_pop(state_, 1);
        return out;
    }

private:
    lua_State* state_;
};

TEST(WeakBind, CallbackDoesNothingOnceTheObjectIsGone) {
    auto counter = std::make_shared<Counter>();
    std::function<void()> addFive = weakBind(counter, &Counter::add, 5);
    std::function<void(int)> add = weakBind(counter, &Counter::add);
    std::function<void()> viaLambda = weakCall(counter, [](Counter& c) { c.total *= 10; });
    addFive();
    add(2);
    viaLambda();
    // (5 + 2) * 10 = 70, so each callback ran once and in order.
    EXPECT_EQ(counter->total, 70);
    EXPECT_EQ(counter.use_count(), 1);  // the callbacks hold no share

    std::weak_ptr<Counter> watch = counter;
    counter.reset();
    EXPECT_TRUE(watch.expired());
    // No expectation follows: these calls pass by returning without touching the freed object.
    addFive();
    add(1);
    viaLambda();
}

TEST(WeakBind, LuaGlobalsAnswerNilOnceTheObjectIsGone) {
    LuaState lua;
    auto counter = std::make_shared<Counter>();
    bindWeakGlobal(lua.get(), "add", counter, &Counter::add);
    bindWeakGlobal(lua.get(), "addTwo", counter, &Counter::addTwo);
    bindWeakGlobal(lua.get(), "label", counter, &Counter::label);
    bindWeakGlobal(lua.get(), "half", counter, &Counter::half);
    bindWeakGlobal(lua.get(), "isKey", counter, &Counter::isKey);
    bindWeakGlobal(lua.get(), "fail", counter, &Counter::fail);
    bindWeakGlobal(lua.get(), "raw", counter, &Counter::raw);
    EXPECT_EQ(counter.use_count(), 1);

    struct Case {
        const char* chunk;
        const char* alive;
        const char* gone;
    };
    // The rows depend on their order: add(3) leaves 3, so addTwo(4, 5) answers 12. For raw, select
    // counts two results while the object lives and the single nil afterwards.
    const Case cases[] = {
        {"return add(3)", "nil", "nil"},
        {"return addTwo(4, 5)", "12", "nil"},
        {"return label('my ', true)", "my COUNTER", "nil"},
        {"return half(5)", "2.5", "nil"},
        {"return isKey('k')", "true", "nil"},
        {"return select('#', raw(1, 2, 3))", "2", "1"},
        {"return fail()", "error: counter broke", "nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(lua.eval(c.chunk), c.alive);
    }
    EXPECT_EQ(counter->total, 12);

    counter.reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("gone: ") + c.chunk);
        EXPECT_EQ(lua.eval(c.chunk), c.gone);
    }
}

}  // namespace
