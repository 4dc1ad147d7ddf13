/*
 * Checks when timed tasks fall due and how a task list runs, keeps and deletes its tasks. The
 * timed tests move a TManualTimer by hand and read GetLateness, which is the current time minus
 * the scheduled wake-up: negative while waiting, zero or more once due, and -1 for a parked task.
 * The list tests compare a shared journal with the expected order of runs and deletions. A task's
 * return value steers the list: true keeps it, false ends it. A task given to Add belongs to the
 * list until Remove hands it back.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ManualTimer.h"
#include "core/anim/AnimTask.h"
#include "core/anim/Clock.h"
#include "core/anim/TaskList.h"

namespace VR50 {
namespace {

using test::TManualTimer;

// A timed task that counts its steps; a step hook may end it or change its schedule.
class TCountingTask : public TAnimTask {
public:
    // Without a clock the handle is empty and the task is scheduled on the engine timer, which the
    // tests drive through TManualTimer.
    explicit TCountingTask(TClockHandle clock = TClockHandle()) : TAnimTask(std::move(clock)) {}
    bool Step() override {
        // Counted before the hook is called, so a hook that tests steps == 2 acts during the
        // second step.
        ++steps;
        return onStep ? onStep(*this) : true;
    }
    int steps = 0;
    std::function<bool(TCountingTask&)> onStep;
};

// Records what the list did with it in a shared journal: "name" per run, "~name" when deleted.
class TJournalTask : public TTask {
public:
    // The journal is held by reference and written to from the destructor, so it must outlive the
    // task. The tests therefore declare the journal before the list, which makes the list and its
    // tasks die first.
    TJournalTask(std::string name, std::vector<std::string>& journal,
                 std::function<bool()> body = {})
        : name_(std::move(name)), journal_(journal), body_(std::move(body)) {}
    ~TJournalTask() override { journal_.push_back("~" + name_); }
    bool Run() override {
        // Recorded before the body runs, so a body that sees a journal size of 1 knows it is in
        // the very first run.
        journal_.push_back(name_);
        return body_ ? body_() : true;
    }

private:
    std::string name_;
    std::vector<std::string>& journal_;
    std::function<bool()> body_;
};

using TJournal = std::vector<std::string>;

// ---- Timed tasks ------------------------------------------------------------------------

TEST(AnimTask, LatenessAcrossModes) {
    struct Case {
        const char* what;
        int mode;
        int interval;
        int late;           // ms past the scheduled wake-up when the pass runs
        int steps;          // Step calls in that pass
        int latenessAfter;  // GetLateness right after the pass
    };
    // With interval 100 and 350 ms late, catch-up moves the wake-up on by 100 per step: 350, 250,
    // 150, 50, -50, so four steps. Fixed rate makes one such move and stays 250 late. Relative
    // counts 100 from now and ends at -100. Beyond 1000 ms the backlog is dropped first, as if the
    // task were exactly on time; 1000 itself is still worked off, in ten steps down to 0.
    const Case cases[] = {
        {"catch-up on time", 3, 100, 0, 1, -100},
        {"catch-up steps every missed interval", 3, 100, 350, 4, -50},
        {"catch-up at exactly 1000 ms late still steps through", 3, 100, 1000, 10, 0},
        {"catch-up beyond 1000 ms resynchronises", 3, 100, 1001, 1, -100},
        {"fixed rate steps once and keeps the backlog", 2, 100, 350, 1, 250},
        {"fixed rate resynchronises beyond 1000 ms", 2, 100, 1500, 1, -100},
        {"relative schedules from the run", 1, 100, 350, 1, -100},
        {"relative resynchronised", 1, 100, 1500, 1, -100},
        {"once: due at every pass afterwards", 0, 100, 350, 1, 350},
        {"once resynchronised", 0, 100, 1500, 1, 0},
        {"unknown mode acts as fixed rate", 7, 100, 350, 1, 250},
        {"catch-up without interval steps once", 3, 0, 500, 1, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TManualTimer timer;
        TCountingTask task;
        task.SetInterval(c.interval, c.mode);
        ASSERT_EQ(task.GetLateness(), -c.interval);
        // The wake-up lies one interval ahead, so advancing by the interval plus c.late leaves the
        // task exactly c.late ms overdue. With c.late at 0 it is already ready, so being due
        // includes the wake-up instant itself.
        timer.Advance(c.interval + c.late);
        ASSERT_EQ(task.GetLateness(), c.late);
        ASSERT_TRUE(task.IsReady(TTask::kUpdatePass));
        EXPECT_TRUE(task.Run());
        EXPECT_EQ(task.steps, c.steps);
        EXPECT_EQ(task.GetLateness(), c.latenessAfter);
    }
}

TEST(AnimTask, FixedRateWorksOffTheBacklogOneStepPerPass) {
    TManualTimer timer;
    TCountingTask task;
    task.SetInterval(100, TAnimTask::kModeFixed);
    // The wake-up is at 100, so the task is 350 late. The passes bring that to 250, 150, 50 and
    // then -50, where it is no longer ready.
    timer.Advance(450);
    int passes = 0;
    // The limit of 10 keeps a task that never catches up from hanging the test.
    while (task.IsReady(TTask::kUpdatePass) && passes < 10) {
        (void)task.Run();
        ++passes;
    }
    EXPECT_EQ(passes, 4);
    EXPECT_EQ(task.steps, 4);
    EXPECT_EQ(task.GetLateness(), -50) << "back on its fixed grid";
}

TEST(AnimTask, DueAtOnceAndFollowsItsClock) {
    TManualTimer timer;
    TClockHandle clock = TClock::Create();
    TCountingTask task(clock);
    EXPECT_TRUE(task.IsReady(TTask::kUpdatePass)) << "a new task is due at once";
    // Relative to the clock's own time, which stands still until Resume. The 500 ms that pass on
    // the timer therefore do not count, and the task falls due 50 ms after the clock starts.
    task.SetInterval(50, TAnimTask::kModeRelative);
    timer.Advance(500);
    EXPECT_FALSE(task.IsReady(TTask::kUpdatePass)) << "the clock has not been started";
    clock->Resume();
    timer.Advance(50);
    EXPECT_TRUE(task.IsReady(TTask::kUpdatePass));
    (void)clock->Pause();
    timer.Advance(5000);
    EXPECT_EQ(task.GetLateness(), 0) << "a paused clock holds its tasks back";
}

TEST(AnimTask, StopTimerParksTheTask) {
    TManualTimer timer;
    TCountingTask task;
    task.SetRunOnDraw(true);
    task.StopTimer();
    // A task due in 1 ms would also report -1. Only the check after another 10000 ms shows that
    // this one is parked and does not wake up with time.
    EXPECT_EQ(task.GetLateness(), -1);
    EXPECT_FALSE(task.IsReady(TTask::kUpdatePass));
    EXPECT_FALSE(task.IsReady(TTask::kDrawPass)) << "the run-on-draw flag goes too";
    timer.Advance(10000);
    EXPECT_FALSE(task.IsReady(TTask::kUpdatePass));

    // Not scheduled: a fixed-rate interval counts from now.
    task.SetInterval(30, TAnimTask::kModeFixed);
    EXPECT_EQ(task.GetLateness(), -30);
}

TEST(AnimTask, FixedRateIntervalCountsFromTheScheduledWakeUp) {
    TManualTimer timer;
    TCountingTask task;  // due at 10000
    timer.Advance(70);
    // The time is now 10070 and the wake-up moves from 10000 to 10100, hence -30. The relative
    // call below ignores that schedule and sets 10170, hence -100.
    task.SetInterval(100, TAnimTask::kModeFixed);
    EXPECT_EQ(task.GetLateness(), -30) << "100 after the wake-up already scheduled";
    task.SetInterval(100, TAnimTask::kModeRelative);
    EXPECT_EQ(task.GetLateness(), -100);
}

TEST(AnimTask, StepEndsTheTaskOrItsCatchUp) {
    TManualTimer timer;
    TCountingTask ending;
    ending.onStep = [](TCountingTask&) { return false; };
    // Run passes on the false from Step, which is how a list learns that the task is finished.
    EXPECT_FALSE(ending.Run());
    EXPECT_EQ(ending.steps, 1);

    // A step that parks the task ends the catch-up too: -1 is not below now as unsigned.
    TCountingTask parking;
    parking.SetInterval(100, TAnimTask::kModeCatchUp);
    // This leaves the task 500 late, enough for five catch-up steps, so stopping at two is the
    // work of the hook.
    timer.Advance(600);
    parking.onStep = [](TCountingTask& t) {
        if (t.steps == 2) t.StopTimer();
        return true;
    };
    EXPECT_TRUE(parking.Run());
    EXPECT_EQ(parking.steps, 2);
    EXPECT_EQ(parking.GetLateness(), -1);

    // Catching up without a positive interval would never pass now: one step per pass.
    for (const int interval : {0, -50}) {
        SCOPED_TRACE(interval);
        TCountingTask still;
        still.SetInterval(interval, TAnimTask::kModeCatchUp);
        timer.Advance(300);
        EXPECT_TRUE(still.Run());
        EXPECT_EQ(still.steps, 1);
    }
}

TEST(AnimTask, RunOnDrawDecidesTheDrawPass) {
    TManualTimer timer;
    TCountingTask task;
    // Parking the task takes the wake-up out of play, so the two draw-pass answers depend on the
    // flag alone.
    task.StopTimer();
    EXPECT_FALSE(task.IsReady(TTask::kDrawPass));
    task.SetRunOnDraw(true);
    EXPECT_TRUE(task.IsReady(TTask::kDrawPass)) << "the draw pass ignores the wake-up";
}

TEST(AnimTask, SetClockKeepsTheLateness) {
    TManualTimer timer;
    TCountingTask task;
    task.SetInterval(30, TAnimTask::kModeRelative);  // due in 30 ms on the engine timer
    TClockHandle clock = TClock::Create();
    clock->Resume();
    // The clock is set to a time far from the timer's, so a wake-up copied over unchanged would
    // give a wrong lateness. The switch has to translate it: 30 ms ahead becomes 5030 on the
    // clock.
    clock->SetTime(5000);
    task.SetClock(clock);
    EXPECT_EQ(task.GetClock(), clock);
    EXPECT_EQ(task.GetLateness(), -30) << "still due in 30 ms, now on the clock";
    timer.Advance(30);
    EXPECT_TRUE(task.IsReady(TTask::kUpdatePass));

    task.StopTimer();
    // Parking has to survive the translation. Shifting the -1 like an ordinary wake-up time would
    // put the task back on a schedule.
    task.SetClock(TClockHandle());
    EXPECT_EQ(task.GetLateness(), -1) << "a parked task stays parked";
}

TEST(AnimTask, SchedulesAcrossTheSignBoundaryOfTheTimer) {
    // Starts 20 ms below INT_MAX, so the wake-up 100 ms later lies 80 above it. Read as a signed
    // number it would be negative and look long past, making the task ready at once instead of
    // after the full 100 ms.
    TManualTimer timer(static_cast<unsigned>(INT_MAX) - 20);
    TCountingTask task;
    task.SetInterval(100, TAnimTask::kModeCatchUp);
    timer.Advance(99);
    EXPECT_FALSE(task.IsReady(TTask::kUpdatePass));
    timer.Advance(1);
    EXPECT_TRUE(task.IsReady(TTask::kUpdatePass));
    EXPECT_TRUE(task.Run());
    EXPECT_EQ(task.steps, 1);
    EXPECT_EQ(task.GetLateness(), -100);
}

// ---- Task list --------------------------------------------------------------------------

TEST(TaskList, FinishedTaskIsDeletedAndTheOthersStillRun) {
    TJournal journal;
    TTaskList list;
    list.Add(new TJournalTask("a", journal));
    list.Add(new TJournalTask("b", journal, [] { return false; }));
    list.Add(new TJournalTask("c", journal));
    list.Run(TTask::kUpdatePass);
    list.Run(TTask::kUpdatePass);
    // "~b" stands before "c": a finished task is deleted right after its run, and the walk still
    // goes on to the next one.
    EXPECT_EQ(journal, (TJournal{"a", "b", "~b", "c", "a", "c"}));
    EXPECT_EQ(list.GetCount(), 2);
}

TEST(TaskList, RemoveDuringAWalkHandsTheTaskBackWhenTheWalkEnds) {
    TJournal journal;
    TTaskList list;
    TTask* later = new TJournalTask("later", journal);
    // Declared ahead of the task and captured by reference, because the body needs the pointer
    // that the construction below has yet to produce.
    TTask* self = nullptr;
    bool removedSelf = false;
    bool removedLater = false;
    self = new TJournalTask("self", journal, [&] {
        removedSelf = list.Remove(self);
        removedLater = list.Remove(later);
        (void)list.Remove(later);  // named twice, erased once
        EXPECT_FALSE(list.Contains(later));
        EXPECT_EQ(list.GetCount(), 3) << "erased only when the walk ends";
        return true;
    });
    list.Add(new TJournalTask("first", journal));
    list.Add(self);
    list.Add(later);
    list.Run(TTask::kUpdatePass);

    EXPECT_TRUE(removedSelf);
    EXPECT_TRUE(removedLater);
    EXPECT_EQ(journal, (TJournal{"first", "self"})) << "removed tasks neither run nor die";
    // Three tasks less the two removed. Had the repeated Remove counted twice, "first" would be
    // lost as well.
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_FALSE(list.Contains(self));
    delete self;
    delete later;
    EXPECT_EQ(journal, (TJournal{"first", "self", "~self", "~later"}));
}

TEST(TaskList, RemoveOutsideAWalk) {
    TJournal journal;
    TTaskList list;
    // Lives on the stack and is never added, so the list must not take ownership of it.
    TJournalTask outsider("outsider", journal);
    EXPECT_FALSE(list.Remove(&outsider));
    auto* task = new TJournalTask("t", journal);
    list.Add(task);
    EXPECT_TRUE(list.Remove(task));
    EXPECT_FALSE(list.Remove(task));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_TRUE(journal.empty()) << "Remove never deletes";
    delete task;
}

TEST(TaskList, DeleteAllFromATaskStopsTheWalkAndDeletesEverythingAfterIt) {
    TJournal journal;
    TTaskList list;
    list.Add(new TJournalTask("a", journal));
    list.Add(new TJournalTask("killer", journal, [&] {
        list.DeleteAll();
        // The size is 2 because "a" and "killer" were written as they ran. An early deletion would
        // have added a "~" entry and destroyed the task whose body is still executing.
        EXPECT_TRUE(journal.size() == 2) << "nothing is deleted during the walk";
        return true;
    }));
    list.Add(new TJournalTask("c", journal));
    list.Run(TTask::kUpdatePass);
    // "c" is deleted without having run, and the deletions follow list order.
    EXPECT_EQ(journal, (TJournal{"a", "killer", "~a", "~killer", "~c"}));
    EXPECT_TRUE(list.IsEmpty());
}

TEST(TaskList, DeleteAllByATaskThatAlsoFinishesDeletesItOnce) {
    TJournal journal;
    TTaskList list;
    list.Add(new TJournalTask("killer", journal, [&] {
        list.DeleteAll();
        // Two reasons for deletion meet here, the finished task and DeleteAll, and they must lead
        // to a single delete.
        return false;
    }));
    list.Add(new TJournalTask("b", journal));
    list.Run(TTask::kUpdatePass);
    EXPECT_EQ(journal, (TJournal{"killer", "~killer", "~b"}));
    EXPECT_TRUE(list.IsEmpty());
}

TEST(TaskList, TaskAddedDuringAWalkRunsInItUnlessTheLastTaskAddedIt) {
    TJournal journal;
    TTaskList list;
    list.Add(new TJournalTask("early", journal, [&] {
        // The size test limits the adding to the first run; otherwise the list would grow with
        // every pass.
        if (journal.size() == 1) list.Add(new TJournalTask("fromEarly", journal));
        return true;
    }));
    list.Add(new TJournalTask("last", journal));
    list.Run(TTask::kUpdatePass);
    EXPECT_EQ(journal, (TJournal{"early", "last", "fromEarly"}));
    // Empties the journal so that the size test in the next body works from 1 again.
    journal.clear();

    TTaskList tail;
    tail.Add(new TJournalTask("only", journal, [&] {
        if (journal.size() == 1) tail.Add(new TJournalTask("added", journal));
        return true;
    }));
    tail.Run(TTask::kUpdatePass);
    // "only" was the last task when it added another, so the new one waits for the following pass.
    // Above, "early" still had "last" after it, and its addition ran in the same walk.
    EXPECT_EQ(journal, (TJournal{"only"}));
    tail.Run(TTask::kUpdatePass);
    EXPECT_EQ(journal, (TJournal{"only", "only", "added"}));
}

TEST(TaskList, DrawPassRunsPlainTasksAndTimedTasksOnlyWhenAskedTo) {
    TManualTimer timer;
    TJournal journal;
    TTaskList list;
    list.Add(new TJournalTask("plain", journal));
    auto* timed = new TCountingTask;  // due in the update pass
    list.Add(timed);
    list.Run(TTask::kDrawPass);
    EXPECT_EQ(journal, (TJournal{"plain"}));
    EXPECT_EQ(timed->steps, 0);
    timed->SetRunOnDraw(true);
    list.Run(TTask::kDrawPass);
    EXPECT_EQ(timed->steps, 1);
    // No time has passed since the draw pass, yet the task steps again: with no interval set it
    // stays due.
    list.Run(TTask::kUpdatePass);
    EXPECT_EQ(timed->steps, 2);
}

TEST(TaskList, TimedTaskWhoseStepEndsIsDeletedAfterThatPass) {
    TManualTimer timer;
    TTaskList list;
    bool deleted = false;
    struct TEnding : TCountingTask {
        // Points to a variable outside the task, since the task itself is gone when the result is
        // checked.
        bool* flag;
        explicit TEnding(bool* f) : flag(f) {}
        ~TEnding() override { *flag = true; }
        bool Step() override { return false; }
    };
    list.Add(new TEnding(&deleted));
    list.Run(TTask::kUpdatePass);
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(TaskList, RefusesWhatWouldCorruptIt) {
    TJournal journal;
    TTaskList list;
    auto* task = new TJournalTask("t", journal, [&] {
        // Without the refusal this body would call itself through the list without end.
        list.Run(TTask::kUpdatePass);  // a nested walk is refused
        return true;
    });
    list.Add(nullptr);
    list.Add(task);
    list.Add(task);  // would be deleted twice
    EXPECT_EQ(list.GetCount(), 1);
    list.Run(TTask::kUpdatePass);
    EXPECT_EQ(journal, (TJournal{"t"}));
}

TEST(TaskList, RemoveAfterDeleteAllInAWalkHandsTheTaskBack) {
    TJournal journal;
    TTaskList list;
    auto* keeper = new TJournalTask("keeper", journal);
    list.Add(new TJournalTask("killer", journal, [&] {
        list.DeleteAll();
        // Remove takes precedence over the pending DeleteAll. The keeper neither runs nor dies,
        // and the caller has to delete it.
        EXPECT_TRUE(list.Remove(keeper));
        return true;
    }));
    list.Add(keeper);
    list.Run(TTask::kUpdatePass);
    EXPECT_EQ(journal, (TJournal{"killer", "~killer"})) << "the removed task is the caller's";
    delete keeper;
}

TEST(TaskList, TaskReaddedAfterDeleteAllInAWalkStays) {
    TJournal journal;
    TTaskList list;
    TTask* self = nullptr;
    self = new TJournalTask("self", journal, [&] {
        if (journal.size() == 1) {
            list.DeleteAll();
            // Adding the task again cancels its pending deletion, so it survives the walk and runs
            // in the next pass.
            list.Add(self);
        }
        return true;
    });
    list.Add(self);
    list.Run(TTask::kUpdatePass);
    EXPECT_TRUE(list.Contains(self));
    list.Run(TTask::kUpdatePass);
    EXPECT_EQ(journal, (TJournal{"self", "self"}));
}

TEST(TaskList, DestructorDeletesTheTasksAndThoseTheirDestructorsAdd) {
    TJournal journal;
    {
        TTaskList list;
        struct TSpawner : TJournalTask {
            TSpawner(TTaskList& l, TJournal& j) : TJournalTask("spawner", j), list(l), j_(j) {}
            // Adds to the list while the list's own destructor is at work, so that destructor must
            // go on until nothing is left. The new task goes to the end and dies after "b".
            ~TSpawner() override { list.Add(new TJournalTask("spawned", j_)); }
            TTaskList& list;
            TJournal& j_;
        };
        list.Add(new TSpawner(list, journal));
        list.Add(new TJournalTask("b", journal));
    }
    EXPECT_EQ(journal, (TJournal{"~spawner", "~b", "~spawned"}));
}

}  // namespace
}  // namespace VR50
