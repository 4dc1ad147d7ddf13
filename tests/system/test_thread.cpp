/*
 * Exercises the thread wrapper, thread numbering, recursive mutex, scoped lock, thread-local slot
 * and semaphore on real Linux threads. TProbeThread records what it sees from inside Run and then
 * raises started, so a test calls Start, then WaitUntilStarted, and only then reads the recorded
 * values. Questions that need a second thread without a TThread go through OnOtherThread or a
 * plain std::thread. The thread number counter is shared by the whole process, so outside the
 * death test numbers given out by Start are compared with one another and not with fixed values.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "core/base/Thread.h"
#include "core/base/str.h"

namespace {

using VR50::TMutex;
using VR50::TMutexLock;
using VR50::TThread;

// Runs a callback once inside Run, then idles until asked to stop.
class TProbeThread : public TThread {
public:
    explicit TProbeThread(std::function<void()> body = {}) : body_(std::move(body)) {}
    // Stop has to come here and not only in the base class: Run uses the members of this class,
    // which are destroyed before the base destructor begins.
    ~TProbeThread() override { Stop(); }

    void Run(const std::atomic<bool>* stopFlag) override {
        threadNumber = VR50::GetThreadNumber();
        errno = 0;
        // On Linux the nice value belongs to the single thread, so the kernel's thread id is
        // passed.
        nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
        policy = ::sched_getscheduler(0);
        if (body_) body_();
        runs.fetch_add(1);
        // Raised last, so a thread that sees it set also sees the values stored above.
        started.store(true);
        while (!stopFlag->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void WaitUntilStarted() {
        while (!started.load()) std::this_thread::yield();
    }

    std::atomic<int> threadNumber{-1};
    std::atomic<int> nice{0};
    std::atomic<int> policy{-1};
    std::atomic<int> runs{0};
    // Stays true after the thread has ended; a test that starts the same object again must clear
    // it first.
    std::atomic<bool> started{false};

private:
    std::function<void()> body_;
};

// Runs fn on a fresh thread and waits for it.
template <class Fn>
auto OnOtherThread(Fn fn) -> decltype(fn()) {
    // Needs a result type that can be default-constructed, so fn cannot return void. Reading it
    // without a lock is fine because join comes first.
    decltype(fn()) result{};
    std::thread t([&] { result = fn(); });
    t.join();
    return result;
}

// Numbers are handed out process-wide, so the absolute values are checked in a fresh process
// where this test is the first to ask.
TEST(ThreadNumberDeathTest, FirstCallerGetsZeroThenCounterGoesUp) {
    // This style runs the test program anew for the child process, so the number counter there
    // starts fresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto check = [] {
        // Later checks overwrite earlier ones, so the exit code names the last check that failed.
        int failed = 0;
        if (VR50::GetThreadNumber() != 0) failed = 1;
        if (VR50::AssignThreadNumber() != 0 || VR50::GetThreadNumber() != 0) failed = 2;
        int unassigned = -1;
        // A plain std::thread that never asks for a number reads 0, the same value the first
        // numbered thread holds. Reading must not use up a number either: the next thread to be
        // assigned one still gets 1.
        std::thread([&] { unassigned = VR50::GetThreadNumber(); }).join();
        if (unassigned != 0) failed = 3;
        int second = -1;
        std::thread([&] {
            VR50::AssignThreadNumber();
            second = VR50::GetThreadNumber();
        }).join();
        if (second != 1) failed = 4;
        TProbeThread worker;
        if (!worker.Start()) failed = 5;
        worker.WaitUntilStarted();
        if (worker.threadNumber.load() != 2) failed = 6;
        // std::exit does not destroy local objects, so the worker is stopped by hand.
        worker.Stop();
        std::exit(failed);
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

TEST(ThreadNumber, ThreadsStartedBackToBackAreNumberedInStartOrder) {
    // Start does not wait for the new thread to run, so the number must not depend on which
    // thread the system schedules first.
    TProbeThread a, b, c;
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(c.Start());
    // The ids are there as soon as Start has returned, as the OS call's result would be.
    EXPECT_NE(c.GetThreadId(), 0u);
    EXPECT_NE(a.GetThreadId(), c.GetThreadId());
    a.WaitUntilStarted();
    b.WaitUntilStarted();
    c.WaitUntilStarted();
    EXPECT_EQ(b.threadNumber.load(), a.threadNumber.load() + 1);
    EXPECT_EQ(c.threadNumber.load(), b.threadNumber.load() + 1);
}

TEST(ThreadNumber, EachStartedThreadTakesTheNextNumber) {
    TProbeThread a, b;
    ASSERT_TRUE(a.Start());
    a.WaitUntilStarted();
    ASSERT_TRUE(b.Start());
    b.WaitUntilStarted();
    EXPECT_GE(a.threadNumber.load(), 0);
    EXPECT_EQ(b.threadNumber.load(), a.threadNumber.load() + 1);
    // Numbers come from Start or AssignThreadNumber; a plain std::thread has neither and reads 0.
    EXPECT_EQ(OnOtherThread([] { return VR50::GetThreadNumber(); }), 0);
}

TEST(Thread, StopEndsRunClearsTheFlagAndAllowsARestart) {
    TProbeThread t;
    t.Stop();  // never started: returns at once
    EXPECT_FALSE(t.IsStopRequested());
    EXPECT_FALSE(t.IsRunning());

    ASSERT_TRUE(t.Start());
    t.WaitUntilStarted();
    EXPECT_TRUE(t.IsRunning());
    EXPECT_NE(t.GetThreadId(), 0u);
    // The id must be that of the new thread and not of the one that called Start.
    EXPECT_NE(t.GetThreadId(), static_cast<uint32_t>(::syscall(SYS_gettid)));
    EXPECT_FALSE(t.Start()) << "a second run must not start while the first is going";
    t.Stop();
    EXPECT_FALSE(t.IsRunning());
    EXPECT_FALSE(t.IsStopRequested());

    // Left over from the first run, the flag would let WaitUntilStarted return before the second
    // Run has begun.
    t.started.store(false);
    ASSERT_TRUE(t.Start());
    t.WaitUntilStarted();
    t.Stop();
    EXPECT_EQ(t.runs.load(), 2);
}

TEST(Thread, RequestStopIsSeenByRun) {
    TProbeThread t;
    ASSERT_TRUE(t.Start());
    t.WaitUntilStarted();
    t.RequestStop();
    EXPECT_TRUE(t.IsStopRequested());
    while (t.IsRunning()) std::this_thread::yield();  // Run returns on its own
    // Run has already returned, but Stop is still called: it is what clears the request.
    t.Stop();
    EXPECT_FALSE(t.IsStopRequested());
}

TEST(Thread, Priorities) {
    errno = 0;
    const int baseNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    const int basePolicy = ::sched_getscheduler(0);
    {
        TProbeThread t;
        ASSERT_TRUE(t.Start(5));  // not a priority level: stays normal
        t.WaitUntilStarted();
        EXPECT_EQ(t.nice.load(), baseNice);
        EXPECT_EQ(t.policy.load(), basePolicy);
    }
    // Nice values end at 19 on Linux and a higher one means less priority. A process that is
    // already close to the end may have no room for the increase, so the check is left out there.
    if (baseNice <= 14) {
        TProbeThread t;
        ASSERT_TRUE(t.Start(-1));
        t.WaitUntilStarted();
        EXPECT_GT(t.nice.load(), baseNice);
    }
    {
        TProbeThread t;
        ASSERT_TRUE(t.Start(-2));
        t.WaitUntilStarted();
        EXPECT_EQ(t.policy.load(), SCHED_IDLE);
    }
}

TEST(Mutex, RecursiveLockNeedsAsManyUnlocks) {
    TMutex m;
    ASSERT_TRUE(m.Lock(-1));
    // A wait of 0 only tries the lock. It succeeds because the same thread already holds the
    // mutex, and raises the count to 2.
    ASSERT_TRUE(m.Lock(0));
    EXPECT_EQ(m.GetLockCount(), 2);
    EXPECT_TRUE(m.IsHeldByCurrentThread());
    EXPECT_FALSE(OnOtherThread([&m] { return m.IsHeldByCurrentThread(); }));
    EXPECT_EQ(m.GetOwnerThreadNumber(), VR50::GetThreadNumber());
    // The attempt must come from another thread, since the holder would get in again. A successful
    // attempt is undone at once to leave the mutex as it was.
    auto tryFromOther = [&m] {
        return OnOtherThread([&m] {
            const bool got = m.Lock(0);
            if (got) m.Unlock();
            return got;
        });
    };
    EXPECT_FALSE(tryFromOther());
    // The wait result is kept in the mutex and not per thread: this thread reads the outcome of
    // the other one's attempt.
    EXPECT_EQ(m.GetLastWaitResult(), TMutex::kWaitTimeout);
    m.Unlock();
    EXPECT_FALSE(tryFromOther()) << "one unlock of two must keep the mutex held";
    m.Unlock();
    EXPECT_EQ(m.GetLockCount(), 0);
    EXPECT_TRUE(tryFromOther());
    EXPECT_EQ(m.GetLastWaitResult(), TMutex::kWaitAcquired);
}

TEST(Mutex, TimedAndUnlimitedWaits) {
    TMutex m;
    ASSERT_TRUE(m.Lock());
    EXPECT_FALSE(OnOtherThread([&m] { return m.Lock(30); }));

    std::atomic<bool> waiting{false};
    bool acquired = false;
    std::thread waiter([&] {
        // Shows only that the waiter is about to lock. Whether the Unlock below comes before or
        // during its wait, it must get the mutex in the end.
        waiting.store(true);
        acquired = m.Lock(-1);
        if (acquired) m.Unlock();
    });
    while (!waiting.load()) std::this_thread::yield();
    m.Unlock();
    waiter.join();
    EXPECT_TRUE(acquired);
}

TEST(Mutex, UnlockByAThreadThatDoesNotHoldItIsIgnored) {
    TMutex m;
    ASSERT_TRUE(m.Lock());
    std::thread([&m] { m.Unlock(); }).join();
    // The foreign Unlock must not lower the count, or another thread could enter while this one
    // still believes it holds the mutex.
    EXPECT_EQ(m.GetLockCount(), 1);
    EXPECT_FALSE(OnOtherThread([&m] { return m.Lock(0); }));
    m.Unlock();
    // If this pushed the count below zero, the next Lock and Unlock would no longer balance.
    m.Unlock();  // one too many: ignored as well
    EXPECT_TRUE(OnOtherThread([&m] {
        const bool got = m.Lock(0);
        if (got) m.Unlock();
        return got;
    }));
}

TEST(Mutex, NamesAreDistinctAndFormatted) {
    TMutex a, b;
    const std::string nameA = a.GetName().c_str();
    EXPECT_NE(nameA, std::string(b.GetName().c_str()));
    ASSERT_EQ(nameA.size(), std::strlen("VireoMutex.") + 8);
    EXPECT_EQ(nameA.rfind("VireoMutex.", 0), 0u);
    // The prefix is 11 characters long, so this covers the remaining 8, which must be lowercase
    // hexadecimal digits.
    for (char c : nameA.substr(11)) EXPECT_TRUE(std::isxdigit(c) && !std::isupper(c)) << nameA;
}

TEST(MutexLock, ReleasesOnlyWhatItAcquired) {
    TMutex m;
    {
        TMutexLock lock(m, -1);
        EXPECT_TRUE(lock.IsLocked());
        EXPECT_EQ(m.GetLockCount(), 1);
    }
    EXPECT_EQ(m.GetLockCount(), 0);

    ASSERT_TRUE(m.Lock());
    const bool otherGotIt = OnOtherThread([&m] {
        TMutexLock lock(&m, 0);  // times out; its end must not unlock our hold
        return lock.IsLocked();
    });
    EXPECT_FALSE(otherGotIt);
    EXPECT_EQ(m.GetLockCount(), 1);
    EXPECT_FALSE(OnOtherThread([&m] { return m.Lock(0); }));
    m.Unlock();
}

TEST(ThreadLocalSlot, EachThreadSeesItsOwnValue) {
    VR50::TLdTLS slot;
    ASSERT_TRUE(slot.IsValid());
    int mine = 1, theirs = 2;
    EXPECT_EQ(slot.Get(), nullptr);
    slot.Set(&mine);
    void* seenByOther = OnOtherThread([&] {
        // Read before the other thread sets anything: it must be null although the main thread has
        // already stored &mine.
        void* before = slot.Get();
        slot.Set(&theirs);
        return before;
    });
    EXPECT_EQ(seenByOther, nullptr);
    EXPECT_EQ(slot.Get(), &mine);
}

TEST(Semaphore, CountsReleasesAndWaitsForTheNext) {
    VR50::TLdSemaphore sem;
    EXPECT_TRUE(sem.Release());
    EXPECT_TRUE(sem.Release());
    // Two releases have brought the count to 2, and these two calls take it back to 0, so the
    // waiter below has to block.
    sem.Acquire();  // both return without waiting
    sem.Acquire();

    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        sem.Acquire();
        acquired.store(true);
    });
    // A slow start of the waiter cannot make the next check fail, since the flag is then still
    // false. The pause only gives an Acquire that wrongly returns the time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(acquired.load()) << "the count was 0; Acquire must wait";
    EXPECT_TRUE(sem.Release());
    waiter.join();
    EXPECT_TRUE(acquired.load());
}

}  // namespace
