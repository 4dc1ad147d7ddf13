/*
 * Tests the state machine first on its own, then as the run state inside an entity. A table gives
 * the next state for a pair of state and event; sendEvent looks the pair up, while setState jumps
 * directly. Either way the old state becomes the previous one and the entry callback of the new
 * state runs, except that setting the current state again moves only the previous value. The
 * entity tests check that the pause and resume hooks hang on these entries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EntityProbe.h"
#include "game/entity/KEntityUpdate.h"
#include "game/entity/KGameState.h"

namespace {

// A machine whose entry callbacks write "enter N" into a log.
struct Machine {
    KGameState state;
    std::vector<std::string> entered;

    explicit Machine(int states) {
        for (int s = 0; s < states; ++s) {
            // The callbacks hold this, so a Machine must stay where it was built: a copy's
            // callbacks would still write into the first object's log.
            state.setEntryCallback(s,
                                   [this, s] { entered.push_back("enter " + std::to_string(s)); });
        }
    }
};

TEST(GameState, Transitions) {
    struct Step {
        const char* op;  // "set" or "send"
        int value;
        int current;
        int previous;
        std::vector<std::string> entered;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // Table: 0 -1-> 1, 1 -0-> 2, 2 -2-> 0, 5 -0-> 5.
    const Case cases[] = {
        {"an event without a transition changes nothing",
         {{"send", 3, 0, 0, {}}, {"send", 0, 0, 0, {}}}},
        {"a defined event moves and enters",
         {{"send", 1, 1, 0, {"enter 1"}}, {"send", 0, 2, 1, {"enter 2"}}}},
        {"setting the current state only moves previous",
         {{"send", 1, 1, 0, {"enter 1"}}, {"set", 1, 1, 1, {}}}},
        {"a transition to itself enters again",
         {{"set", 5, 5, 0, {"enter 5"}}, {"send", 0, 5, 5, {"enter 5"}}}},
        {"a state without a row finds nothing", {{"set", 9, 9, 0, {}}, {"send", 0, 9, 0, {}}}},
        {"a negative event finds nothing", {{"send", -1, 0, 0, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Callbacks exist for states 0 to 5 and rows for fewer, so state 9 in the table above has
        // neither: it can be set, but logs nothing and finds no transition.
        Machine m(6);
        m.state.addTransition(0, 1, 1);
        m.state.addTransition(1, 0, 2);
        m.state.addTransition(2, 2, 0);
        m.state.addTransition(5, 0, 5);
        for (const Step& step : c.steps) {
            m.entered.clear();
            if (std::string(step.op) == "set") {
                m.state.setState(step.value);
            } else {
                // The cast turns -1 into the largest unsigned value, which lies beyond any event
                // in the table and so finds nothing.
                m.state.sendEvent(unsigned(step.value));
            }
            EXPECT_EQ(m.state.getCurrent(), step.current);
            EXPECT_EQ(m.state.getPrevious(), step.previous);
            EXPECT_EQ(m.entered, step.entered);
        }
    }
}

TEST(GameState, TableGrowsWithEmptyEntries) {
    KGameState state;
    // A single entry far from the origin makes the table grow in both directions. The pairs in
    // between must count as undefined and not as a move to state 0, which would show from state 1
    // on.
    state.addTransition(7, 3, 1);
    for (int s = 0; s <= 7; ++s) {
        for (unsigned e = 0; e <= 4; ++e) {
            SCOPED_TRACE(std::to_string(s) + "/" + std::to_string(e));
            // Set again for each event, since the one defined pair, 7 and 3, moves the machine to
            // 1.
            state.setState(s);
            state.sendEvent(e);
            EXPECT_EQ(state.getCurrent(), s == 7 && e == 3 ? 1 : s);
        }
    }
}

TEST(GameState, CallbackChangingTheStateFinishesFirst) {
    KGameState state;
    state.addTransition(0, 0, 2);
    std::vector<int> entered;
    state.setEntryCallback(2, [&] {
        entered.push_back(2);
        // Runs while sendEvent is still at work. State 2 must already be current by then, or
        // previous would not end as 2, and nothing may overwrite 3 afterwards.
        state.setState(3);
    });
    state.setEntryCallback(3, [&] { entered.push_back(3); });
    state.sendEvent(0);
    EXPECT_EQ(entered, (std::vector<int>{2, 3}));
    EXPECT_EQ(state.getCurrent(), 3);
    EXPECT_EQ(state.getPrevious(), 2);
}

TEST(GameState, EventNamesAreStoredOnce) {
    KGameState state;
    EXPECT_EQ(state.addEventName("go"), 0);
    EXPECT_EQ(state.addEventName("back"), 1);
    EXPECT_EQ(state.addEventName("go"), 0);
    EXPECT_EQ(state.findEventName("back"), 1);
    EXPECT_EQ(state.findEventName("Back"), -1);

    state.addTransition(0, state.findEventName("back"), 4);
    // An unknown name gives -1, which may be passed on as it is: after the cast it matches no
    // transition.
    state.sendEvent(unsigned(state.findEventName("never")));
    EXPECT_EQ(state.getCurrent(), 0);
    state.sendEvent(unsigned(state.findEventName("back")));
    EXPECT_EQ(state.getCurrent(), 4);
}

TEST(GameState, EntityRunStateHooks) {
    ProbeTree tree;
    auto entity = tree["e"];
    EXPECT_EQ(entity->getGameState()->getCurrent(), 0);
    EXPECT_TRUE(tree.take().empty());  // no onResume at construction

    struct Step {
        const char* what;
        bool send;
        int value;
        int current;
        Trace hooks;
    };
    // The steps share one entity, so each starts from the state the last one left. Entering 1
    // pauses and entering 0 resumes, from whichever state; 3 and 4 run no hook. Event 0 leads back
    // from 3 and 4 but not from 1, which only setState leaves here.
    const Step steps[] = {
        {"set 1 pauses", false, 1, 1, {"e:pause"}},
        {"set 1 again does nothing", false, 1, 1, {}},
        {"state 1 takes no event", true, 0, 1, {}},
        {"set 0 resumes", false, 0, 0, {"e:resume"}},
        {"event 2 goes to 4", true, 2, 4, {}},
        {"event 0 from 4 resumes", true, 0, 0, {"e:resume"}},
        {"event 1 pauses", true, 1, 1, {"e:pause"}},
        {"set 0, event 3 stops in 3", false, 0, 0, {"e:resume"}},
        {"event 3", true, 3, 3, {}},
        {"event 0 from 3 resumes", true, 0, 0, {"e:resume"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.send) {
            entity->getGameState()->sendEvent(unsigned(step.value));
        } else {
            entity->getGameState()->setState(step.value);
        }
        EXPECT_EQ(entity->getGameState()->getCurrent(), step.current);
        EXPECT_EQ(tree.take(), step.hooks);
    }
}

TEST(GameState, MachineOutlivingItsEntityCallsNothing) {
    auto entity = std::make_shared<KEntityUpdate>();
    std::shared_ptr<KGameState> state = entity->getGameState();
    entity.reset();
    // These two calls enter the paused and the running state, the entries that run the entity's
    // hooks while it lives; now they must not reach the destroyed object.
    state->setState(1);
    state->setState(0);
    EXPECT_EQ(state->getCurrent(), 0);
}

}  // namespace
