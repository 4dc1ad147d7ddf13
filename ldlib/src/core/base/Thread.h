// Threads and locks of the engine: engine thread numbers, a worker-thread base class, a
// recursive timed mutex with a scoped holder, a thread-local slot and a counting semaphore.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace VR50 {

class str;

// Gives the calling thread the next engine thread number (0 for the first caller, which is the
// main thread during pre-initialisation) and returns it. Every TThread calls it on entry.
int AssignThreadNumber();
// The calling thread's engine number; 0 for a thread that never got one.
int GetThreadNumber();

// Worker-thread base. A subclass supplies Run, which loops until *stopFlag turns true.
// Subclasses call Stop() in their own destructor: by the time ~TThread runs, the subclass part
// that Run uses is already gone.
class TThread {
public:
    TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;
    virtual ~TThread();

    // The thread body. The flag stays valid for the whole call, even while the object dies.
    virtual void Run(const std::atomic<bool>* stopFlag) = 0;
    // Sets the stop flag; a subclass may also wake its thread.
    virtual void RequestStop();

    // Starts the thread. Priority: -2 idle, -1 below normal, 1 above normal, anything else
    // normal. Returns false (and logs) when the thread cannot be created or a previous run is
    // still going; a finished run is cleaned up first.
    bool Start(int priority = 0);
    // Asks the thread to stop and waits for Run to return, then clears the flag so Start may
    // run it again. Returns at once when the thread was never started.
    void Stop();

    bool IsStopRequested() const;
    // True from Start until Run has returned.
    bool IsRunning() const;
    // The operating system's id of the last started thread (0 before the first start).
    uint32_t GetThreadId() const;

private:
    struct TThreadRecord;
    static void ThreadProc(TThread* self, std::shared_ptr<std::atomic<bool>> stopFlag,
                           std::shared_ptr<std::atomic<bool>> running, int priority);

    TThreadRecord* record_;
};

// Recursive lock with a time-out. The owning thread may lock again; each Lock needs its Unlock.
class TMutex {
public:
    TMutex();
    TMutex(const TMutex&) = delete;
    TMutex& operator=(const TMutex&) = delete;
    virtual ~TMutex();

    // Waits up to timeoutMs milliseconds (-1: no limit, 0: only try). True when acquired.
    [[nodiscard]] bool Lock(int timeoutMs = -1);
    // Releases one level. A thread that does not own the mutex is logged and ignored.
    void Unlock();

    // True when the calling thread holds the mutex (GetLockCount() then gives its depth).
    bool IsHeldByCurrentThread() const;

    // Diagnostics; readable from any thread.
    const str& GetName() const;
    int GetLockCount() const { return lockCount_.load(); }
    int GetOwnerThreadNumber() const { return ownerThread_.load(); }
    // Result of the last wait: kWaitAcquired, kWaitTimeout or kWaitFailed.
    uint32_t GetLastWaitResult() const;

    static constexpr uint32_t kWaitAcquired = 0;
    static constexpr uint32_t kWaitTimeout = 258;
    static constexpr uint32_t kWaitFailed = 0xFFFFFFFF;

private:
    struct TMutexData;
    TMutexData* data_;
    std::atomic<int> lockCount_{0};
    std::atomic<int> ownerThread_{0};
};

// Scoped holder: locks with a time-out and unlocks at the end of its scope only when the lock
// succeeded.
class TMutexLock {
public:
    explicit TMutexLock(TMutex* mutex, int timeoutMs = -1);
    explicit TMutexLock(TMutex& mutex, int timeoutMs = -1) : TMutexLock(&mutex, timeoutMs) {}
    TMutexLock(const TMutexLock&) = delete;
    TMutexLock& operator=(const TMutexLock&) = delete;
    ~TMutexLock();

    bool IsLocked() const { return acquired_; }

private:
    TMutex* mutex_;
    bool acquired_;
};

// A thread-local slot holding one pointer-sized value per thread (null until Set).
class TLdTLS {
public:
    TLdTLS();
    TLdTLS(const TLdTLS&) = delete;
    TLdTLS& operator=(const TLdTLS&) = delete;
    virtual ~TLdTLS();

    // False when no slot could be allocated; Set then does nothing and Get answers null.
    bool IsValid() const { return slot_ != nullptr; }
    void Set(void* value);
    void* Get() const;

private:
    struct TSlot;
    TSlot* slot_;
};

// Counting semaphore: initial count 0, maximum 10000000.
class TLdSemaphore {
public:
    TLdSemaphore();
    TLdSemaphore(const TLdSemaphore&) = delete;
    TLdSemaphore& operator=(const TLdSemaphore&) = delete;
    virtual ~TLdSemaphore();

    // Adds 1 to the count; false (logged) when the count is already at its maximum.
    bool Release();
    // Waits without a time limit for the count to be above 0 and takes 1. A failed wait is
    // logged and returns without having taken anything.
    void Acquire();

    static constexpr int kMaxCount = 10000000;

private:
    struct TSem;
    TSem* sem_;
};

}  // namespace VR50
