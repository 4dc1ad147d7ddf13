// A window script on its own (no platform object, no window manager) with a timer the test moves,
// a Lua log the scripts write to and helpers to make commands and messages.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/anim/Clock.h"
#include "core/script/LuaFunction.h"
#include "core/script/Message.h"
#include "platform/window/WindowScript.h"

namespace windowscript_test {

using namespace VR50;

class ScriptFixture : public ::testing::Test {
protected:
    static unsigned& Now() {
        static unsigned now = 0;
        return now;
    }
    static unsigned ReadNow() { return Now(); }

    void SetUp() override {
        Now() = 1000;
        SetPlatformTimerSource(&ReadNow);
        script_ = std::make_unique<TWindowScript>();
        ASSERT_EQ(Lua("log = {} function Log(...) "
                      "local parts = {} "
                      "for i = 1, select('#', ...) do parts[i] = tostring((select(i, ...))) end "
                      "table.insert(log, table.concat(parts, ' ')) end"),
                  0);
    }

    void TearDown() override {
        script_.reset();
        SetPlatformTimerSource(nullptr);
    }

    lua_State* Main() const { return script_->GetOwnState(); }

    // Runs a Lua text; while the coroutine waits it becomes a command of the coroutine.
    int Lua(const std::string& text) { return script_->DoLuaString(text.c_str()); }

    // Starts the body as the script coroutine (runs until its first wait).
    void Start(const std::string& body) { ASSERT_EQ(Lua("return function() " + body + " end"), 0); }

    // The entries of the Lua table `log` joined by "|", read without running Lua.
    std::string Log() const {
        lua_State* state = Main();
        lua_getglobal(state, "log");
        std::string out;
        const int n = lua_istable(state, -1) ? static_cast<int>(lua_objlen(state, -1)) : 0;
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(state, -1, i);
            if (!out.empty()) out += "|";
            out += lua_tostring(state, -1) != nullptr ? lua_tostring(state, -1) : "?";
            lua_pop(state, 1);
        }
        lua_pop(state, 1);
        return out;
    }

    // A global read on the main state as text ("nil" for nil).
    std::string Global(const char* name) const {
        lua_State* state = Main();
        lua_getglobal(state, name);
        std::string out = lua_isnil(state, -1)       ? "nil"
                          : lua_isboolean(state, -1) ? (lua_toboolean(state, -1) ? "true" : "false")
                          : lua_tostring(state, -1) != nullptr ? lua_tostring(state, -1)
                                                               : luaL_typename(state, -1);
        lua_pop(state, 1);
        return out;
    }

    int QueueLength(const char* queue) const {
        lua_State* state = Main();
        lua_getglobal(state, queue);
        const int n = lua_istable(state, -1) ? static_cast<int>(lua_objlen(state, -1)) : -1;
        lua_pop(state, 1);
        return n;
    }

    // A command: the compiled text as a Lua function, kept by the test.
    std::unique_ptr<TLuaFunction> Command(const std::string& text) {
        lua_State* state = Main();
        EXPECT_EQ(luaL_loadbuffer(state, text.data(), text.size(), "command"), 0);
        return std::make_unique<TLuaFunction>(state);
    }

    void Send(const char* name, int type = TMessage::kButtonPress) {
        (void)script_->QueueMessage(new TMessage(type, name, 0), nullptr);
    }

    // Moves the timer on and runs the script's task when it is due, as the task list would.
    void Tick(unsigned ms) {
        Now() += ms;
        if (script_->IsReady(0)) (void)script_->Run();
    }

    std::unique_ptr<TWindowScript> script_;
};

}  // namespace windowscript_test
