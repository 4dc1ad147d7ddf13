// The script coroutine's wait: messages and commands reach it at once while it waits and are
// queued while it is busy, taken newest first; injected functions, deferred commands and
// timeouts.
#include "WindowScriptTestSupport.h"

namespace windowscript_test {
namespace {

constexpr const char* kLogMessages =
    "while true do local m = WaitForMessage() if m then Log(m.name) end end";

TEST_F(ScriptFixture, AMessageResumesTheWaitingCoroutineAtOnce) {
    Start(kLogMessages);
    EXPECT_EQ(script_->GetWaitState(), TWindowScript::kWaiting);
    Send("first");
    EXPECT_EQ(Log(), "first");
    Send("second");
    EXPECT_EQ(Log(), "first|second");
    EXPECT_EQ(QueueLength("gMessageQueue"), 0);
}

TEST_F(ScriptFixture, WorkQueuedWhileBusyComesOutNewestFirst) {
    // Before the coroutine exists nothing waits: two messages and two commands are queued.
    Send("A");
    Send("B");
    auto c1 = Command("Log('C1')");
    auto c2 = Command("Log('C2')");
    (void)script_->QueueMessage(nullptr, c1.get());
    (void)script_->QueueMessage(nullptr, c2.get());
    EXPECT_EQ(QueueLength("gMessageQueue"), 2);
    EXPECT_EQ(QueueLength("gCommandQueue"), 2);

    Start("for i = 1, 4 do local m = WaitForMessage() Log(m and m.name or 'nil') end");
    // The queued messages first, newest first; then the coroutine waits.
    EXPECT_EQ(Log(), "B|A");
    // A message that arrives while commands are pending waits behind the newest command.
    Send("D");
    EXPECT_EQ(Log(), "B|A|C2|D");
    Send("E");
    EXPECT_EQ(Log(), "B|A|C2|D|C1|E");
    EXPECT_EQ(QueueLength("gCommandQueue"), 0);
}

TEST_F(ScriptFixture, AMessageWithACommandRunsTheCommandInstead) {
    Start(kLogMessages);
    auto command = Command("Log('command ran')");
    (void)script_->QueueMessage(new TMessage(TMessage::kCommandOnly, "LuaAction:ok", 0),
                                command.get());
    EXPECT_EQ(Log(), "command ran");
    EXPECT_EQ(script_->GetWaitState(), TWindowScript::kWaiting);
}

TEST_F(ScriptFixture, ACommandAloneArrivesWithAnEmptyCommandOnlyMessage) {
    Start("local m, c = HandleGetMessage() Log(m.type, '[' .. m.name .. ']', type(c), m.value)");
    auto command = Command("return 1");
    (void)script_->QueueMessage(nullptr, command.get());
    EXPECT_EQ(Log(), "8 [] function nil");
    // The coroutine ended: later work is queued.
    EXPECT_EQ(script_->GetWaitState(), TWindowScript::kFinished);
    Send("late");
    EXPECT_EQ(QueueLength("gMessageQueue"), 1);
}

TEST_F(ScriptFixture, ALuaMessageComesBackAsTheSameValue) {
    Start(
        "sent = CreateNamedMessage(kUserMessageBase + 1, 'mine') "
        "local m = WaitForMessage() "
        "Log(rawequal(m, sent), m.type, m.name)");
    lua_getglobal(Main(), "sent");
    (void)script_->QueueMessage(new TLuaMessageWrapper(Main()), nullptr);
    EXPECT_EQ(Log(), "true 1001 mine");
}

TEST_F(ScriptFixture, InjectedFunctionsRunAtOnceOnlyWhileTheCoroutineWaits) {
    // From inside the running coroutine the function is queued, not run.
    lua_pushlightuserdata(Main(), script_.get());
    lua_pushcclosure(
        Main(),
        [](lua_State* state) -> int {
            auto* script = static_cast<TWindowScript*>(lua_touserdata(state, lua_upvalueindex(1)));
            lua_pushvalue(state, 1);
            lua_pushboolean(state, script->InjectFunction() ? 1 : 0);
            return 1;
        },
        1);
    lua_setglobal(Main(), "Inject");
    Start(
        "Log('queued', Inject(function() Log('injected from inside') end), #gCommandQueue) "
        "while true do WaitForMessage() end");
    EXPECT_EQ(Log(), "queued true 1");
    // The next wait takes the queued command only when it is resumed.
    Send("wake");
    EXPECT_EQ(Log(), "queued true 1|injected from inside");

    // From outside while it waits: run at once, inside the coroutine.
    ASSERT_EQ(Lua("Log('from outside', coroutine.running() ~= nil)"), 0);
    EXPECT_EQ(Log(), "queued true 1|injected from inside|from outside true");
}

TEST_F(ScriptFixture, DeferredCommandsRunOutsideTheCoroutineBetweenResumptions) {
    Start(
        "gDeferredCommand = function() return coroutine.running() == nil, 'main' end "
        "local outside = Yield() "
        "gDeferredCommand = function() return 7 end "
        "local second = Yield() "
        "gDeferredCommand = function() error('broken') end "
        "local failed = Yield() "
        "Log(outside, second, failed) "
        "WaitForMessage()");
    // All three ran within the one resume that started the coroutine.
    EXPECT_EQ(Log(), "true 7 nil");
    EXPECT_EQ(Global("gDeferredCommand"), "nil");
    EXPECT_EQ(script_->GetWaitState(), TWindowScript::kWaiting);
}

TEST_F(ScriptFixture, WaitingWithoutATimeoutLooksAgainEveryRun) {
    Start("while true do Log(tostring(WaitForMessage())) end");
    EXPECT_EQ(Log(), "");
    Tick(0);
    Tick(0);
    EXPECT_EQ(Log(), "nil|nil");
}

TEST_F(ScriptFixture, TimeoutsCountFromTheWait) {
    Start("Log(tostring(WaitForMessage(100))) Log('after') WaitForMessage(nil)");
    Tick(99);
    EXPECT_EQ(Log(), "");
    Tick(1);
    EXPECT_EQ(Log(), "nil|after");
}

TEST_F(ScriptFixture, PauseKeepsMessagesAndRunsCommands) {
    Start(
        "Pause(200, true) Log('paused', GetTimer()) "
        "Pause(50) Log('second', GetTimer(), #gMessageQueue) "
        "WaitForMessage(nil)");
    Send("kept");
    auto command = Command("Log('command')");
    (void)script_->QueueMessage(nullptr, command.get());
    Tick(100);
    EXPECT_EQ(Log(), "command");
    // A key press ends the first pause early and is consumed.
    Send("key:x", TMessage::kPressAnyKey);
    EXPECT_EQ(Log(), "command|paused 1100");
    Send("kept too");
    Tick(50);
    EXPECT_EQ(Log(), "command|paused 1100|second 1150 2");
}

TEST_F(ScriptFixture, PauseWithoutStopOnKeyKeepsKeyPresses) {
    Start("Pause(30) Log(#gMessageQueue, gMessageQueue[1].name) WaitForMessage(nil)");
    Send("key:x", TMessage::kPressAnyKey);
    Tick(30);
    EXPECT_EQ(Log(), "1 key:x");
}

TEST_F(ScriptFixture, ACloseSeenWhileWaitingForAnotherEndsItsWaitLater) {
    Start(
        "WaitForCloseMessage('a') Log('a closed') "
        "WaitForCloseMessage('b') Log('b closed') "
        "WaitForMessage(nil)");
    Send("b", TMessage::kModalClosed);
    Send("x", TMessage::kButtonPress);
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(Global("gLastMessage"), "userdata");
    Send("a", TMessage::kModalClosed);
    EXPECT_EQ(Log(), "a closed|b closed");
    ASSERT_EQ(Lua("Log(tostring(gClosedWindows.b))"), 0);
    EXPECT_EQ(Log(), "a closed|b closed|nil");
}

TEST_F(ScriptFixture, FlushMessagesDropsBothQueues) {
    Send("old");
    auto command = Command("Log('never')");
    (void)script_->QueueMessage(nullptr, command.get());
    Start("FlushMessages() Log(#gMessageQueue, #gCommandQueue) WaitForMessage(nil)");
    Tick(1);
    EXPECT_EQ(Log(), "0 0");
}

TEST_F(ScriptFixture, ACloseRequestResumesTheWaitOnce) {
    Start("while true do Log(tostring(WaitForMessage(5000))) end");
    EXPECT_EQ(script_->Resume(0), 1);
    EXPECT_EQ(Log(), "nil");
}

}  // namespace
}  // namespace windowscript_test
