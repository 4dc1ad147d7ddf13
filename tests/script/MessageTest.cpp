/*
 * Tests how engine messages cross into Lua and back. PushMessage hands a heap message to the Lua
 * state, ToMessage reads it back from a stack slot, and TLuaMessageWrapper takes one off the stack
 * and holds on to it from the C++ side. Two C functions registered as Lua globals let scripts
 * create and describe messages, while a shared count of live test messages shows when garbage
 * collection really deletes one. The last test checks class names and ids without the fixture.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/script/Message.h"
#include "core/script/Script.h"

namespace VR50 {
namespace {

int gLiveMessages = 0;

// Counts itself in and out, so a test can see a deletion made by Lua's collector. The destructor
// is virtual in the base, so deleting through a TMessage pointer still lowers the count.
struct TCountedMessage : TMessage {
    TCountedMessage(int type, str name, int value) : TMessage(type, name, value) {
        ++gLiveMessages;
    }
    ~TCountedMessage() override { --gLiveMessages; }
};

// Script-side factory for the tests: NewMessage(type, name, value).
int NewMessage(lua_State* state) {
    // PushMessage leaves the new userdata on top of the stack, and the returned 1 makes it the
    // script's result.
    PushMessage(state, new TCountedMessage(LuaToInt(nullptr, state, 1), LuaToStr(nullptr, state, 2),
                                           LuaToInt(nullptr, state, 3)));
    return 1;
}

// Script-side reader: Describe(value) answers "type:name:value", or "none".
int Describe(lua_State* state) {
    const TMessage* message = ToMessage(nullptr, state, 1);
    if (message == nullptr) {
        lua_pushstring(state, "none");
    } else {
        lua_pushfstring(state, "%d:%s:%d", message->type_, message->name_.c_str(), message->value_);
    }
    return 1;
}

class MessageTest : public ::testing::Test {
protected:
    // Each test gets its own TScript, but the counter is global to the process and has to be
    // zeroed here.
    void SetUp() override {
        gLiveMessages = 0;
        state_ = script_.GetOwnState();
        RegisterMessageMetatable(state_);
        lua_register(state_, "NewMessage", NewMessage);
        lua_register(state_, "Describe", Describe);
    }
    void Collect() { lua_gc(state_, LUA_GCCOLLECT, 0); }
    void RunLua(const char* source) {
        // On failure this leaves only RunLua, not the calling test. Values a chunk returns stay on
        // the stack, so callers must pop or consume them.
        ASSERT_EQ(luaL_dostring(state_, source), 0) << lua_tostring(state_, -1);
    }

    TScript script_;
    lua_State* state_ = nullptr;
};

TEST_F(MessageTest, EngineMessageReadsInLuaAndIsDeletedWhenCollected) {
    PushMessage(state_, new TCountedMessage(TMessage::kButtonPress, "okButton", 3));
    lua_setglobal(state_, "msg");
    EXPECT_EQ(gLiveMessages, 1);
    // The message's value is 3, yet msg.value reads as nil; only Describe, which goes through the
    // C++ object, shows it.
    RunLua("t, n, v, other = msg.type, msg.name, msg.value, msg.whatever d = Describe(msg)");
    EXPECT_EQ(script_.GetGlobalNumber("t"), 3);
    EXPECT_STREQ(script_.GetGlobalString("n").c_str(), "okButton");
    EXPECT_STREQ(script_.GetGlobalString("d").c_str(), "3:okButton:3");
    RunLua("return v == nil and other == nil");
    EXPECT_TRUE(lua_toboolean(state_, -1)) << "only type and name are readable";
    lua_pop(state_, 1);

    RunLua("msg = nil");
    Collect();
    EXPECT_EQ(gLiveMessages, 0) << "Lua owns a pushed message";
}

TEST_F(MessageTest, WrapperCopiesTheLuaMessageAndKeepsItAlive) {
    RunLua("return NewMessage(1001, 'slider', -4)");
    // The constructor consumes the stack top, so no stack slot keeps the message alive during the
    // collection below.
    auto wrapper = std::make_unique<TLuaMessageWrapper>(state_);
    EXPECT_EQ(lua_gettop(state_), 0);
    Collect();
    EXPECT_EQ(gLiveMessages, 1) << "the wrapper holds the only reference";
    EXPECT_EQ(wrapper->type_, 1001);
    EXPECT_STREQ(wrapper->name_.c_str(), "slider");
    EXPECT_EQ(wrapper->value_, -4);

    // The wrapped userdata still reads back as the same message in Lua.
    wrapper->luaMessage_.Push();
    lua_setglobal(state_, "again");
    // Clearing the global matters: left set, it would keep the message alive after the wrapper is
    // reset, and the final count would be 1.
    RunLua("d = Describe(again) again = nil");
    EXPECT_STREQ(script_.GetGlobalString("d").c_str(), "1001:slider:-4");

    wrapper.reset();
    Collect();
    EXPECT_EQ(gLiveMessages, 0);
}

TEST_F(MessageTest, OnlyMessageUserdataReadsAsMessage) {
    struct Case {
        const char* source;
        const char* description;
    };
    // The last source falls back to newproxy when the io library is not loaded.
    const Case cases[] = {
        {"return nil", "nil"},
        {"return {}", "a table"},
        {"return 'text'", "a string"},
        {"return newproxy(true)", "a userdata with another metatable"},
        {"return newproxy(false)", "a userdata without metatable"},
        {"return io and io.stdout or newproxy(true)", "a library userdata"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        RunLua(c.source);
        EXPECT_EQ(ToMessage(nullptr, state_, -1), nullptr);
        lua_pop(state_, 1);
    }
    RunLua("return NewMessage(5, 'q', 0)");
    const TMessage* message = ToMessage(nullptr, state_, -1);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->type_, TMessage::kQuitNow);
    lua_pop(state_, 1);

    // A wrapper made from something else copies nothing.
    lua_newtable(state_);
    TLuaMessageWrapper stray(state_);
    EXPECT_EQ(stray.type_, 0);
    EXPECT_TRUE(stray.name_.IsEmpty());
}

TEST(MessageIdentity, KindAndIdentityTests) {
    // Declared before the wrapper, so the wrapper is destroyed while the Lua state still exists.
    TScript script;
    lua_State* state = script.GetOwnState();
    PushMessage(state, TMessage::Create());
    TLuaMessageWrapper wrapper(state);
    const TMessage plain(TMessage::kGeneric, str(), 0);

    EXPECT_STREQ(plain.GetClassName(), "TMessage");
    EXPECT_STREQ(wrapper.GetClassName(), "TLuaMessageWrapper");
    EXPECT_NE(TMessage::ClassId(), TLuaMessageWrapper::ClassId());
    EXPECT_TRUE(plain.IsKindOf(TMessage::ClassId()));
    EXPECT_FALSE(plain.IsKindOf(TLuaMessageWrapper::ClassId()));
    EXPECT_TRUE(wrapper.IsKindOf(TMessage::ClassId()));
    EXPECT_TRUE(wrapper.IsKindOf(TLuaMessageWrapper::ClassId()));
    // IsClass matches a wrapper to TMessage's id and not its own, whereas IsKindOf accepts both.
    EXPECT_TRUE(wrapper.IsClass(TMessage::ClassId()));
    EXPECT_FALSE(wrapper.IsClass(TLuaMessageWrapper::ClassId()));
}

}  // namespace
}  // namespace VR50
