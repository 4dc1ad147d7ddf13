#include "core/assets/AssetLoader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include "core/assets/AssetManager.h"
#include "core/assets/RendererData.h"
#include "core/files/Settings.h"

namespace VR50 {

namespace {

std::atomic<TLoader*> gLoader{nullptr};
std::atomic<TLoader::TNoDeviceQuery> gNoDeviceQuery{nullptr};
std::atomic<bool> gQueueHeld{false};
// The loader whose thread this is; thread numbers cannot tell (threads not started through
// TThread all read 0, like the main thread).
thread_local const TLoader* tLoaderOfThisThread = nullptr;

constexpr auto kPollInterval = std::chrono::milliseconds(5);

// Signalled whenever the loader thread has handled an asset, so that an immediate request
// waiting for it wakes at once rather than at its next poll.
std::mutex gHandledMutex;
std::condition_variable gHandled;
uint64_t gHandledCount = 0;

void SignalHandled() {
    {
        std::lock_guard<std::mutex> lock(gHandledMutex);
        ++gHandledCount;
    }
    gHandled.notify_all();
}

// The loader's LoadData takes the render lock for device access, so a thread waiting for a load
// while holding it would wait for ever: it lets go of every level for the wait and takes them
// back after.
class TRenderLockSetAside {
public:
    TRenderLockSetAside()
        : lock_(TRendererData::sInstance != nullptr ? &TRendererData::sInstance->GetRenderLock()
                                                    : nullptr) {
        if (lock_ == nullptr || !lock_->IsHeldByCurrentThread()) return;
        released_ = lock_->GetLockCount();
        for (int i = 0; i < released_; ++i) lock_->Unlock();
    }
    ~TRenderLockSetAside() {
        for (int i = 0; i < released_; ++i) (void)lock_->Lock(-1);
    }
    TRenderLockSetAside(const TRenderLockSetAside&) = delete;
    TRenderLockSetAside& operator=(const TRenderLockSetAside&) = delete;

private:
    TMutex* lock_;
    int released_ = 0;
};

}  // namespace

TLoader::TLoader() {
    gLoader.store(this);
    (void)Start(-1);
}

TLoader::~TLoader() {
    Stop();
    gQueueHeld.store(false);
    TLoader* self = this;
    gLoader.compare_exchange_strong(self, nullptr);
}

TLoader* TLoader::Instance() {
    return gLoader.load();
}

void TLoader::SetNoDeviceQuery(TNoDeviceQuery query) {
    gNoDeviceQuery.store(query);
}

void TLoader::HoldQueue(bool held) {
    gQueueHeld.store(held);
    if (TLoader* loader = gLoader.load()) {
        TMutexLock queue(loader->queueLock_);
        loader->ReleaseParkedLocked();
    }
}

bool TLoader::IsQueueHeld() {
    return gQueueHeld.load();
}

bool TLoader::DeviceAbsent() {
    const TNoDeviceQuery query = gNoDeviceQuery.load();
    if (query != nullptr && query()) return true;
    return GetSetting(str("shutdown"), str("")) == "1";
}

bool TLoader::IsLoaderThread() const {
    return tLoaderOfThisThread == this;
}

void TLoader::Run(const std::atomic<bool>* stopFlag) {
    tLoaderOfThisThread = this;
    loaderThreadNumber_.store(GetThreadNumber());
    while (!stopFlag->load()) {
        wakeUp_.Acquire();
        if (stopFlag->load()) break;
        TMutexLock work(workLock_);
        HandleOne();
    }
    tLoaderOfThisThread = nullptr;
}

void TLoader::RequestStop() {
    TThread::RequestStop();
    wakeUp_.Release();
}

void TLoader::HandleOne() {
    {
        TMutexLock queue(queueLock_);
        if (urgent_) {
            current_ = std::move(urgent_);
            urgent_.reset();
        } else if (!queue_.empty()) {
            if (gQueueHeld.load()) {
                // The wake-up is owed to the queue: the end of the hold gives it back.
                ++parked_;
                ++heldPasses_;
                return;
            }
            current_ = std::move(queue_.front());
            queue_.pop_front();
        }
    }
    // Only this thread changes current_, so it is read here without the lock. No handle is
    // copied: once current_ moves to the finished list, another thread may drop the last one.
    TAsset* asset = current_.get();
    if (asset == nullptr) return;
    {
        TMutexLock queue(queueLock_);
        if (IsLoadingBesideLocked(asset)) {
            // A waiting thread is loading it: it goes back in the queue when that load ends.
            metWhileBeside_.push_back(std::move(current_));
            current_.reset();
            return;
        }
    }
    (void)RunLoadData(*asset);

    {
        TMutexLock queue(queueLock_);
        if (!deviceChanged_.load() && loadingEnabled_.load()) {
            finished_.push_back(std::move(current_));
        } else {
            // Loaded across a device change or while the device was unusable: load it again
            // later.
            asset->SetLoadState(TAsset::kNotLoaded);
            queue_.push_back(std::move(current_));
            ++parked_;
        }
        current_.reset();
    }
    // Once the handle has left this thread: a waiter may drop its last reference at once.
    SignalHandled();
}

void TLoader::ReleaseParkedLocked() {
    if (!loadingEnabled_.load() || deviceChanged_.load() || gQueueHeld.load()) return;
    for (; parked_ > 0; --parked_) (void)wakeUp_.Release();
}

void TLoader::SetLoadingEnabled(bool enabled) {
    TMutexLock queue(queueLock_);
    loadingEnabled_.exchange(enabled);
    ReleaseParkedLocked();
}

void TLoader::SetDeviceChanged(bool changed) {
    TMutexLock queue(queueLock_);
    deviceChanged_.store(changed);
    ReleaseParkedLocked();
}

uint32_t TLoader::RunLoadData(TAsset& asset) {
    if (asset.GetLoadState() == TAsset::kNotLoaded && asset.LoadData()) {
        asset.SetLoadState(TAsset::kLoaded);
    }
    if (asset.GetLoadState() != TAsset::kLoaded) asset.SetLoadState(TAsset::kLoadFailed);
    return asset.GetLoadState();
}

uint32_t TLoader::LoadOnCallingThread(TAsset& asset) {
    TMutexLock work(workLock_);
    return RunLoadData(asset);
}

bool TLoader::TakeOutOfLine(const TAssetHandle& asset) {
    TMutexLock queue(queueLock_);
    if (asset == current_) return false;
    // A thread waiting for it as urgent sees the state change when it is loaded here. The
    // wake-ups released for the removed entries find nothing and cost one empty pass each.
    if (urgent_ == asset) urgent_.reset();
    queue_.erase(std::remove(queue_.begin(), queue_.end(), asset), queue_.end());
    return true;
}

void TLoader::Request(const TAssetHandle& asset, bool immediate) {
    if (!asset) return;
    if (!immediate) {
        TMutexLock queue(queueLock_);
        deviceChanged_.store(false);
        queue_.push_back(asset);
        if (gQueueHeld.load()) {
            // Owed, not given: the loader thread would wake only to find the queue held (a
            // start queues the catalogue's ~150 assets so, each a wake-up and a thread switch
            // on the start's cores). The end of the hold gives it.
            ++parked_;
        } else {
            (void)wakeUp_.Release();
        }
        ReleaseParkedLocked();
        return;
    }

    if (IsLoaderThread()) {
        // From inside another asset's LoadData: waiting here would wait for ourselves. The asset
        // being handled right now is not loaded into itself. One a waiting thread is loading is
        // waited for, unless this thread holds the registry lock that load may need.
        if (IsLoadingBeside(asset.get())) {
            if (!TAssetManager::IsRegistryLockHeld()) WaitForLoadBeside(asset.get());
            return;
        }
        if (asset != current_) (void)LoadOnCallingThread(*asset);
        return;
    }
    // The loader thread needs the work lock for every asset and the registry lock for names its
    // LoadData registers: a caller holding either would wait for ever.
    if (!IsRunning() || workLock_.IsHeldByCurrentThread()) {
        if (IsLoadingBeside(asset.get())) WaitForLoadBeside(asset.get());
        // The loader thread is not handling anything now, so nothing can be current.
        (void)TakeOutOfLine(asset);
        (void)LoadOnCallingThread(*asset);
        return;
    }
    if (TAssetManager::IsRegistryLockHeld()) {
        // The loader may be blocked on that lock inside its current LoadData while it holds the
        // work lock, so the work lock cannot be waited for either. An asset being loaded by the
        // loader right now is left to it.
        if (TakeOutOfLine(asset)) (void)RunLoadData(*asset);
        return;
    }

    if (asset->LoadsBesideTheLoader() && LoadBesideTheLoader(asset)) return;

    {
        TMutexLock queue(queueLock_);
        deviceChanged_.store(false);
        // Made urgent even while it is current: Load has set its state back to 0, and if the
        // loader had already recorded its outcome, nothing else would ever load it again. When
        // the current load ends in state 1 instead, the urgent pass finds it loaded and skips it.
        if (urgent_ && urgent_ != asset) {
            // Another thread is waiting for that one: it goes first in the queue instead of
            // being dropped.
            queue_.push_front(std::move(urgent_));
        }
        urgent_ = asset;
        auto it = std::find(queue_.begin(), queue_.end(), asset);
        if (it != queue_.end()) queue_.erase(it);
        (void)wakeUp_.Release();
        ReleaseParkedLocked();
    }
    WaitFor(asset);
}

void TLoader::MoveToFront(const std::vector<TAssetHandle>& assets) {
    TMutexLock queue(queueLock_);
    std::deque<TAssetHandle> front;
    for (const TAssetHandle& asset : assets) {
        auto it = std::find(queue_.begin(), queue_.end(), asset);
        if (it == queue_.end()) continue;
        front.push_back(std::move(*it));
        queue_.erase(it);
    }
    queue_.insert(queue_.begin(), std::make_move_iterator(front.begin()),
                  std::make_move_iterator(front.end()));
}

bool TLoader::IsLoadingBesideLocked(const TAsset* asset) const {
    return std::find(besideLoads_.begin(), besideLoads_.end(), asset) != besideLoads_.end();
}

bool TLoader::IsLoadingBeside(const TAsset* asset) const {
    TMutexLock queue(queueLock_);
    return IsLoadingBesideLocked(asset);
}

bool TLoader::LoadBesideTheLoader(const TAssetHandle& asset) {
    bool another = false;
    {
        TMutexLock queue(queueLock_);
        another = IsLoadingBesideLocked(asset.get());
        if (!another) {
            // The waiting thread would sit idle meanwhile, and the loader thread runs below
            // normal priority. The asset the loader is loading right now is waited for; across
            // a device change or while loading is off the ordinary path decides.
            if (current_ == asset || !loadingEnabled_.load() || deviceChanged_.load()) {
                return false;
            }
            if (urgent_ == asset) urgent_.reset();
            queue_.erase(std::remove(queue_.begin(), queue_.end(), asset), queue_.end());
            besideLoads_.push_back(asset.get());
        }
    }
    if (another) {
        // Another waiting thread is loading it.
        WaitForLoadBeside(asset.get());
        return asset->GetLoadState() != TAsset::kNotLoaded;
    }

    (void)RunLoadData(*asset);

    bool kept = true;
    {
        TMutexLock queue(queueLock_);
        if (deviceChanged_.load() || !loadingEnabled_.load()) {
            // As on the loader thread: loaded across a device change, so loaded again (the
            // caller goes on to the ordinary immediate path).
            asset->SetLoadState(TAsset::kNotLoaded);
            kept = false;
        } else {
            // As if the loader thread had handled it: the finished list keeps it until the next
            // flush, so a caller dropping it at once does not make the next one load it again.
            finished_.push_back(asset);
        }
        besideLoads_.erase(std::find(besideLoads_.begin(), besideLoads_.end(), asset.get()));
        for (auto it = metWhileBeside_.begin(); it != metWhileBeside_.end();) {
            if (it->get() == asset.get()) {
                queue_.push_back(std::move(*it));
                (void)wakeUp_.Release();
                it = metWhileBeside_.erase(it);
            } else {
                ++it;
            }
        }
    }
    SignalHandled();
    return kept;
}

void TLoader::WaitForLoadBeside(const TAsset* asset) {
    const TRenderLockSetAside setAside;
    while (IsLoadingBeside(asset)) {
        std::unique_lock<std::mutex> lock(gHandledMutex);
        const uint64_t handled = gHandledCount;
        lock.unlock();
        if (!IsLoadingBeside(asset)) break;
        lock.lock();
        gHandled.wait_for(lock, kPollInterval, [&] { return gHandledCount != handled; });
    }
}

void TLoader::WaitForState(const TAssetHandle& asset) {
    while (asset->GetLoadState() == TAsset::kNotLoaded && !DeviceAbsent()) {
        uint64_t handled = 0;
        {
            std::lock_guard<std::mutex> lock(gHandledMutex);
            handled = gHandledCount;
        }
        if (TAssetManager* manager = TAssetManager::Instance()) {
            manager->FlushLoader();
        } else {
            ReleaseFinished();
        }
        if (asset->GetLoadState() != TAsset::kNotLoaded) break;
        if (!IsRunning()) {
            // Stopped while we waited: nothing else will load it.
            (void)LoadOnCallingThread(*asset);
            break;
        }
        // The poll stays as the bound: other threads may load the asset without a signal.
        std::unique_lock<std::mutex> lock(gHandledMutex);
        gHandled.wait_for(lock, kPollInterval, [&] { return gHandledCount != handled; });
    }
}

void TLoader::WaitFor(const TAssetHandle& asset) {
    const TRenderLockSetAside setAside;

    // A load that ends across a device change or while loading is off shows as loaded for a
    // moment before the loader puts it back in the queue: wait again until it stays loaded.
    do {
        WaitForState(asset);
        // The loader marks an asset loaded before it hands the handle over: wait for the
        // hand-over and release it here, so that once this returns the caller's references are
        // the only ones.
        if (IsLoaderThread()) break;
        while (IsHandling(asset.get())) {
            std::unique_lock<std::mutex> lock(gHandledMutex);
            gHandled.wait_for(lock, kPollInterval);
        }
        ReleaseFinished();
    } while (asset->GetLoadState() == TAsset::kNotLoaded && !DeviceAbsent());
}

bool TLoader::IsHandling(const TAsset* asset) const {
    TMutexLock queue(queueLock_);
    return current_.get() == asset;
}

void TLoader::ReleaseFinished() {
    if (IsLoaderThread()) return;
    std::vector<TAssetHandle> done;
    {
        TMutexLock queue(queueLock_);
        done.swap(finished_);
    }
    // Released outside the queue lock: a destructor may call back into the registry or loader.
    done.clear();
}

void TLoader::HandOver(const TAssetHandle& asset) {
    if (!asset) return;
    TMutexLock queue(queueLock_);
    finished_.push_back(asset);
}

size_t TLoader::GetQueueLength() const {
    TMutexLock queue(queueLock_);
    return queue_.size() + (urgent_ ? 1 : 0);
}

size_t TLoader::GetFinishedCount() const {
    TMutexLock queue(queueLock_);
    return finished_.size();
}

bool TLoader::IsUrgent(const TAsset* asset) const {
    TMutexLock queue(queueLock_);
    return urgent_.get() == asset;
}

bool TLoader::IsQueued(const TAsset* asset) const {
    TMutexLock queue(queueLock_);
    for (const TAssetHandle& queued : queue_) {
        if (queued.get() == asset) return true;
    }
    return false;
}

int TLoader::GetOwedWakeUps() const {
    TMutexLock queue(queueLock_);
    return parked_;
}

}  // namespace VR50
