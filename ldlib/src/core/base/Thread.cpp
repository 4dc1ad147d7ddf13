#include "core/base/Thread.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/base/Log.h"
#include "core/base/str.h"

namespace VR50 {

namespace {

std::atomic<int> gNextThreadNumber{0};
// A plain thread_local rather than a TLdTLS slot: it needs no teardown, so threads that outlive
// static destruction at exit still read their number safely.
thread_local int tThreadNumber = 0;

uint32_t CurrentOsThreadId() {
    return static_cast<uint32_t>(::gettid());
}

// Applies the engine's priority levels to the calling thread. Linux has no per-thread priority
// classes for normal threads; niceness per thread and SCHED_IDLE are the nearest equivalents.
void ApplyPriority(int priority) {
    const id_t tid = static_cast<id_t>(::gettid());
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, tid);
    if (nice == -1 && errno != 0) return;
    switch (priority) {
        case -2: {
            sched_param param{};
            if (::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param) != 0)
                LogWarning("thread: cannot set idle priority");
            break;
        }
        case -1:
            if (::setpriority(PRIO_PROCESS, tid, nice + 5) != 0)
                LogWarning("thread: cannot lower priority");
            break;
        case 1:
            // Raising needs CAP_SYS_NICE or RLIMIT_NICE; without them the thread stays normal.
            (void)::setpriority(PRIO_PROCESS, tid, nice - 5);
            break;
        default:
            break;
    }
}

}  // namespace

int AssignThreadNumber() {
    tThreadNumber = gNextThreadNumber.fetch_add(1);
    return tThreadNumber;
}

int GetThreadNumber() {
    return tThreadNumber;
}

// ---------------------------------------------------------------------------------------------
// TThread

struct TThread::TThreadRecord {
    uint32_t threadId = 0;
    std::thread handle;
    std::shared_ptr<std::atomic<bool>> stopFlag = std::make_shared<std::atomic<bool>>(false);
    // Cleared by the thread itself when Run has returned.
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
    std::mutex idMutex;
    std::condition_variable idReady;
    bool started = false;  // a thread was started: its id comes
    bool idKnown = false;
    int threadNumber = 0;  // of the last started thread, taken by Start
};

TThread::TThread() : record_(new TThreadRecord) {}

TThread::~TThread() {
    Stop();
    if (record_->handle.joinable()) record_->handle.join();
    delete record_;
    record_ = nullptr;
}

void TThread::ThreadProc(TThread* self, std::shared_ptr<std::atomic<bool>> stopFlag,
                         std::shared_ptr<std::atomic<bool>> running, int priority) {
    tThreadNumber = self->record_->threadNumber;
    ApplyPriority(priority);
    {
        TThreadRecord* rec = self->record_;
        std::lock_guard<std::mutex> lock(rec->idMutex);
        rec->threadId = CurrentOsThreadId();
        rec->idKnown = true;
        rec->idReady.notify_all();
    }
    // Our own references keep the flags alive even while the object is being destroyed.
    self->Run(stopFlag.get());
    running->store(false);
}

bool TThread::Start(int priority) {
    TThreadRecord* rec = record_;
    if (rec->handle.joinable()) {
        if (rec->running->load()) {
            LogWarning("thread: Start while the previous run is still going");
            return false;
        }
        rec->handle.join();
    }
    {
        std::lock_guard<std::mutex> lock(rec->idMutex);
        rec->started = false;
        rec->idKnown = false;
        rec->threadId = 0;
    }
    rec->running->store(true);
    // Taken here, so that threads are numbered in the order they were started.
    rec->threadNumber = gNextThreadNumber.fetch_add(1);
    try {
        rec->handle =
            std::thread(&TThread::ThreadProc, this, rec->stopFlag, rec->running, priority);
    } catch (const std::system_error& e) {
        rec->running->store(false);
        LogError(__func__, "cannot create thread: %s", e.what());
        return false;
    }
    // The id is waited for by GetThreadId, not here: the caller goes on without waiting for the
    // new thread to be scheduled.
    std::lock_guard<std::mutex> lock(rec->idMutex);
    rec->started = true;
    return true;
}

void TThread::RequestStop() {
    if (record_) record_->stopFlag->store(true);
}

bool TThread::IsStopRequested() const {
    return record_ == nullptr || record_->stopFlag->load();
}

bool TThread::IsRunning() const {
    return record_ != nullptr && record_->running->load();
}

uint32_t TThread::GetThreadId() const {
    TThreadRecord* rec = record_;
    // Callers may ask right after Start, as they could with the OS call's result.
    std::unique_lock<std::mutex> lock(rec->idMutex);
    rec->idReady.wait(lock, [rec] { return !rec->started || rec->idKnown; });
    return rec->threadId;
}

void TThread::Stop() {
    TThreadRecord* rec = record_;
    if (rec == nullptr || !rec->handle.joinable()) return;
    RequestStop();
    // Joining returns as soon as Run has returned; no polling interval to wait out.
    rec->handle.join();
    rec->stopFlag->store(false);
}

// ---------------------------------------------------------------------------------------------
// TMutex

struct TMutex::TMutexData {
    str name;
    std::mutex guard;
    std::condition_variable released;
    std::thread::id owner;
    int depth = 0;
    std::atomic<uint32_t> lastWait{kWaitAcquired};
};

TMutex::TMutex() : data_(new TMutexData) {
    char name[32];
    std::snprintf(name, sizeof name, "VireoMutex.%08x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(data_) & 0xFFFFFFFFu));
    data_->name = str(name);
}

TMutex::~TMutex() {
    delete data_;
    data_ = nullptr;
}

bool TMutex::Lock(int timeoutMs) {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(data_->guard);
    if (data_->owner != me) {
        auto isFree = [this] { return data_->depth == 0; };
        if (timeoutMs < 0) {
            data_->released.wait(lock, isFree);
        } else if (!data_->released.wait_for(lock, std::chrono::milliseconds(timeoutMs), isFree)) {
            data_->lastWait.store(kWaitTimeout);
            return false;
        }
        data_->owner = me;
    }
    ++data_->depth;
    data_->lastWait.store(kWaitAcquired);
    ownerThread_.exchange(GetThreadNumber());
    lockCount_.fetch_add(1);
    return true;
}

void TMutex::Unlock() {
    std::unique_lock<std::mutex> lock(data_->guard);
    if (data_->owner != std::this_thread::get_id() || data_->depth == 0) {
        lock.unlock();
        LogError(__func__, "%s unlocked by a thread that does not hold it", data_->name.c_str());
        return;
    }
    lockCount_.fetch_sub(1);
    if (--data_->depth == 0) {
        data_->owner = std::thread::id();
        lock.unlock();
        data_->released.notify_one();
    }
}

bool TMutex::IsHeldByCurrentThread() const {
    std::lock_guard<std::mutex> lock(data_->guard);
    return data_->depth > 0 && data_->owner == std::this_thread::get_id();
}

const str& TMutex::GetName() const {
    return data_->name;
}

uint32_t TMutex::GetLastWaitResult() const {
    return data_->lastWait.load();
}

// ---------------------------------------------------------------------------------------------
// TMutexLock

TMutexLock::TMutexLock(TMutex* mutex, int timeoutMs)
    : mutex_(mutex), acquired_(mutex != nullptr && mutex->Lock(timeoutMs)) {}

TMutexLock::~TMutexLock() {
    if (acquired_) mutex_->Unlock();
    acquired_ = false;
}

// ---------------------------------------------------------------------------------------------
// TLdTLS

struct TLdTLS::TSlot {
    pthread_key_t key;
};

TLdTLS::TLdTLS() : slot_(new TSlot) {
    if (::pthread_key_create(&slot_->key, nullptr) != 0) {
        LogError(__func__, "no thread-local slot left");
        delete slot_;
        slot_ = nullptr;
    }
}

TLdTLS::~TLdTLS() {
    if (slot_) {
        ::pthread_key_delete(slot_->key);
        delete slot_;
        slot_ = nullptr;
    }
}

void TLdTLS::Set(void* value) {
    if (slot_) ::pthread_setspecific(slot_->key, value);
}

void* TLdTLS::Get() const {
    return slot_ ? ::pthread_getspecific(slot_->key) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TLdSemaphore

struct TLdSemaphore::TSem {
    sem_t sem;
};

TLdSemaphore::TLdSemaphore() : sem_(new TSem) {
    if (::sem_init(&sem_->sem, 0, 0) != 0) {
        LogError(__func__, "sem_init failed: %s", std::strerror(errno));
        delete sem_;
        sem_ = nullptr;
    }
}

TLdSemaphore::~TLdSemaphore() {
    if (sem_) {
        ::sem_destroy(&sem_->sem);
        delete sem_;
        sem_ = nullptr;
    }
}

bool TLdSemaphore::Release() {
    if (!sem_) return false;
    int value = 0;
    // The check and the post are not one step; the cap only needs to stop runaway counts.
    if (::sem_getvalue(&sem_->sem, &value) == 0 && value >= kMaxCount) {
        LogWarning("semaphore: count already at its maximum");
        return false;
    }
    if (::sem_post(&sem_->sem) != 0) {
        LogWarning("semaphore: post failed: %s", std::strerror(errno));
        return false;
    }
    return true;
}

void TLdSemaphore::Acquire() {
    int code = EINVAL;
    if (sem_) {
        for (;;) {
            if (::sem_wait(&sem_->sem) == 0) return;
            code = errno;
            if (code != EINTR) break;  // a signal is not a failed wait; wait again
        }
    }
    char text[256];
    std::snprintf(text, sizeof text, "Acquire error # %d: %s", code, std::strerror(code));
    WriteLogLine(str(text));
}

}  // namespace VR50
