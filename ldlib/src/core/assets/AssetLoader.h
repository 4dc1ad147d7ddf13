#pragma once

// The engine's one background loading thread. Assets queued through the asset manager are loaded
// here by their own LoadData, so the main thread keeps drawing while files are read and decoded.
// An immediate request lets its asset jump the queue and waits, with the render lock released,
// until the asset is loaded; an asset that may load beside the loader (LoadsBesideTheLoader) is
// loaded on the waiting thread instead, unless the loader thread is loading it right now: the
// wait then includes neither the rest of the loader's current load nor the loader's lower
// priority. Handled assets pass through a finished list that another thread
// empties, so the last release of an asset nobody else holds happens there, not on the loader.
//
// Locks: the work lock is held by the loader thread while it handles one asset (the renderer
// takes it to keep the loader off the device); the queue lock guards the flags, the queue, the
// urgent slot, the finished list and every change of the current asset. Order: work lock, then
// queue lock; the queue lock is never held while waiting for the work lock or the render lock.

#include <atomic>
#include <deque>
#include <vector>

#include "core/assets/Asset.h"
#include "core/base/Thread.h"

namespace VR50 {

class TLoader : public TThread {
public:
    // Starts the thread below normal priority and publishes the loader in Instance().
    TLoader();
    ~TLoader() override;

    // The loader, or null before the asset manager has made it.
    static TLoader* Instance();

    void Run(const std::atomic<bool>* stopFlag) override;
    // Sets the stop flag and wakes the thread so that it sees it.
    void RequestStop() override;

    // Queued (immediate false): appends the asset and returns. Immediate: the asset jumps the
    // queue (or, if it loads beside the loader, is loaded on the calling thread unless the loader
    // is loading it) and the call returns once its state is no longer kNotLoaded, or at once when
    // there is no device or the setting "shutdown" is "1". The calling thread's render lock is
    // released completely during the wait and taken back as often afterwards.
    //
    // Where the loader thread could never serve the wait, the asset is loaded on the calling
    // thread instead: on the loader thread itself (from inside another asset's LoadData), when
    // the thread is not running, when the caller holds the work lock (the renderer while the
    // device is lost) and when it holds the asset registry's lock (inside ReleaseAll; an asset
    // the loader thread is loading at that moment is then left to it, unwaited).
    void Request(const TAssetHandle& asset, bool immediate);

    // Moves those of the assets that wait in the queue to its front, in the order given: what a
    // loading screen waits for goes before what was queued for later. Assets not queued (loaded,
    // being loaded or urgent) are left as they are.
    void MoveToFront(const std::vector<TAssetHandle>& assets);

    // Empties the finished list, releasing its handles on the calling thread. Does nothing on
    // the loader thread.
    void ReleaseFinished();
    // Appends a handle to the finished list so that it is released on another thread later.
    void HandOver(const TAssetHandle& asset);

    bool IsLoaderThread() const;
    // True while the loader thread holds this asset as its current one.
    bool IsHandling(const TAsset* asset) const;
    // The loader thread's engine thread number; -1 until the thread has started.
    int GetLoaderThreadNumber() const { return loaderThreadNumber_.load(); }

    // The renderer's side: clear loading enabled (then take the work lock) while the device
    // cannot be used; set it again (after releasing the work lock) when the device is back.
    TMutex& GetWorkLock() { return workLock_; }
    void SetLoadingEnabled(bool enabled);
    bool IsLoadingEnabled() const { return loadingEnabled_.load(); }
    // Set when the display mode changes or the device is reset: an asset handled meanwhile is
    // loaded again. Every request clears it.
    void SetDeviceChanged(bool changed);
    bool IsDeviceChanged() const { return deviceChanged_.load(); }

    // Held: the loader thread loads only what an immediate request waits for, and the queue
    // waits until the hold ends. A program holds it while it starts, so that its first screen
    // does not share the processor with the assets queued for later. Process-wide; may be
    // called before the loader exists; a loader's end ends it.
    static void HoldQueue(bool held);
    static bool IsQueueHeld();

    // The renderer's "no device" answer ("gfxnull" is "1"). Without a query the device counts
    // as present.
    using TNoDeviceQuery = bool (*)();
    static void SetNoDeviceQuery(TNoDeviceQuery query);
    // True when the query says there is no device or the game is shutting down: an immediate
    // load then does not wait for the loader thread.
    static bool DeviceAbsent();

    // Runs the asset's LoadData on the calling thread and records the outcome, under the work
    // lock. An asset that is not in state kNotLoaded is left as it is. Answers the final state.
    uint32_t LoadOnCallingThread(TAsset& asset);

    // Diagnostics.
    size_t GetQueueLength() const;
    size_t GetFinishedCount() const;
    bool IsUrgent(const TAsset* asset) const;
    bool IsQueued(const TAsset* asset) const;
    // Queued assets whose wake-up of the loader thread waits for the end of a hold (or for
    // loading to be enabled again), and how often the loader thread woke to find the queue held.
    int GetOwedWakeUps() const;
    int GetHeldPasses() const { return heldPasses_.load(); }

private:
    void HandleOne();
    static uint32_t RunLoadData(TAsset& asset);
    // Removes the asset from the queue and the urgent slot so that only the caller loads it.
    // False (nothing removed) when the loader thread is handling it right now.
    bool TakeOutOfLine(const TAssetHandle& asset);
    // The immediate load of an asset that loads beside the loader: taken out of line and loaded
    // on the calling thread. False when the loader thread is handling this very asset, loading
    // is off or the device changed (nothing done), and when the device changed during the load
    // (the asset is left not loaded): the ordinary immediate path follows.
    bool LoadBesideTheLoader(const TAssetHandle& asset);
    // True while a thread other than the loader's is loading the asset (LoadBesideTheLoader).
    bool IsLoadingBeside(const TAsset* asset) const;
    bool IsLoadingBesideLocked(const TAsset* asset) const;  // queue lock held
    // Waits, with the render lock released, until no other thread is loading the asset.
    void WaitForLoadBeside(const TAsset* asset);
    void WaitFor(const TAssetHandle& asset);
    // Until the asset's state leaves "not loaded", the device goes or the loader stops.
    void WaitForState(const TAssetHandle& asset);
    // Wakes the thread once for every asset put back while loading was off. Queue lock held.
    void ReleaseParkedLocked();

    TMutex workLock_;
    mutable TMutex queueLock_;
    TLdSemaphore wakeUp_;
    std::atomic<int> loaderThreadNumber_{-1};
    std::atomic<bool> loadingEnabled_{true};
    std::atomic<bool> deviceChanged_{false};
    // Changed only by the loader thread, under the queue lock.
    TAssetHandle current_;
    TAssetHandle urgent_;
    std::deque<TAssetHandle> queue_;
    std::vector<TAssetHandle> finished_;
    // Queued assets without a wake-up of their own: put back, or queued while the queue is held.
    int parked_ = 0;
    std::atomic<int> heldPasses_{0};
    // Assets being loaded on a waiting thread, and those the loader thread met meanwhile in its
    // queue: handed back to the queue when that load ends.
    std::vector<const TAsset*> besideLoads_;
    std::vector<TAssetHandle> metWhileBeside_;
};

}  // namespace VR50
