// Shared pieces of the asset tests: a fake asset kind whose loading the tests steer, factories
// that plug it into the asset manager, a temporary assets folder and a log reader.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/assets/Asset.h"
#include "core/assets/AssetLoader.h"
#include "core/assets/AssetManager.h"
#include "core/assets/RendererData.h"
#include "core/base/Log.h"
#include "core/files/File.h"

namespace VR50::test {

namespace fs = std::filesystem;

// A latch the tests open to let a blocked LoadData go on.
class TGate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // Returns once some thread waits at the gate.
    void WaitUntilEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool entered_ = false;
};

// Records the order in which fake assets were loaded, across threads.
class TLoadLog {
public:
    void Add(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        names_.push_back(name);
    }
    std::vector<std::string> Names() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return names_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> names_;
};

class TFakeAsset : public TAsset {
public:
    explicit TFakeAsset(std::string name, std::string kind = "fake")
        : name_(std::move(name)), kind_(std::move(kind)) {}
    ~TFakeAsset() override {
        if (destroyedOn != nullptr) *destroyedOn = std::this_thread::get_id();
    }

    static TClassId ClassId() { return reinterpret_cast<TClassId>(&TFakeAsset::ClassId); }
    const char* GetClassName() const override { return "TFakeAsset"; }
    bool IsKindOf(TClassId id) const override { return id == ClassId() || TAsset::IsKindOf(id); }
    bool IsClass(TClassId id) const override { return IsKindOf(id); }

    bool LoadData() override {
        {
            std::lock_guard<std::mutex> lock(threadMutex_);
            loadThread_ = std::this_thread::get_id();
        }
        loads.fetch_add(1);
        if (log != nullptr) log->Add(name_);
        if (gate != nullptr) gate->Wait();
        if (takeRenderLock && TRendererData::sInstance != nullptr) {
            // As a texture filling its device data would.
            TMutex& render = TRendererData::sInstance->GetRenderLock();
            if (render.Lock(-1)) render.Unlock();
        }
        if (onLoad) onLoad(*this);
        return succeed;
    }
    bool LoadsBesideTheLoader() const override { return besideLoader; }
    void ReleaseResources() override {
        releases.fetch_add(1);
        if (onRelease) onRelease(*this);
    }
    void RestoreResources() override {
        restores.fetch_add(1);
        if (requeueOnRestore) Load(false);
    }

    std::thread::id LoadThread() const {
        std::lock_guard<std::mutex> lock(threadMutex_);
        return loadThread_;
    }
    const std::string& Name() const { return name_; }
    const std::string& Kind() const { return kind_; }

    // Steering; set before the asset is requested.
    bool succeed = true;
    bool takeRenderLock = false;
    bool requeueOnRestore = false;
    bool besideLoader = false;
    TGate* gate = nullptr;
    TLoadLog* log = nullptr;
    std::thread::id* destroyedOn = nullptr;
    std::function<void(TFakeAsset&)> onLoad;
    std::function<void(TFakeAsset&)> onRelease;

    std::atomic<int> loads{0};
    std::atomic<int> releases{0};
    std::atomic<int> restores{0};

private:
    std::string name_;
    std::string kind_;
    mutable std::mutex threadMutex_;
    std::thread::id loadThread_;
};

using TFakeHandle = std::shared_ptr<TFakeAsset>;

inline TFakeHandle AsFake(const TAssetHandle& asset) {
    return CastToAsset<TFakeAsset>(asset);
}

// A factory as an asset class would write it: the registered asset, or a new one registered
// under the key and queued.
inline TAssetManager::TAssetFactory FakeFactory(const std::string& kind) {
    return [kind](const str& key) -> TAssetHandle {
        TAssetManager* manager = TAssetManager::Instance();
        if (TAssetHandle found = manager->FindAsset(key)) return found;
        auto asset = std::make_shared<TFakeAsset>(key.c_str(), kind);
        manager->AddAsset(key, asset, false);
        asset->Load(false);
        return asset;
    };
}

inline void InstallFakeFactories() {
    using K = TAssetManager::TAssetKind;
    TAssetManager::SetAssetFactory(K::kTexture, FakeFactory("texture"));
    TAssetManager::SetAssetFactory(K::kAnimatedTexture, FakeFactory("animation"));
    TAssetManager::SetAssetFactory(K::kSound, FakeFactory("sound"));
    TAssetManager::SetAssetFactory(K::kContainer, FakeFactory("container"));
}

inline void RemoveFakeFactories() {
    using K = TAssetManager::TAssetKind;
    for (K kind : {K::kTexture, K::kAnimatedTexture, K::kSound, K::kContainer}) {
        TAssetManager::SetAssetFactory(kind, nullptr);
    }
    TAssetManager::SetContainerMemberLookup(nullptr);
}

// Waits (without a time limit: a hang is the failure) until the asset has left state 0.
inline void WaitUntilHandled(const TAsset& asset) {
    while (asset.GetLoadState() == TAsset::kNotLoaded) std::this_thread::yield();
}

// Lets the loader pass every asset requested so far to its finished list (requests are handled
// in order, so a marker requested last is handled last), then releases that list here.
inline void WaitUntilFinishedAndFlush(const std::weak_ptr<TAsset>& watched) {
    if (TAssetHandle asset = watched.lock()) WaitUntilHandled(*asset);
    auto marker = std::make_shared<TFakeAsset>("marker");
    marker->Load(false);
    WaitUntilHandled(*marker);
    TAssetManager::Instance()->FlushLoader();
}

// A fresh folder below the test temp dir, removed with the object.
class TTempFolder {
public:
    TTempFolder() {
        std::string pattern = (fs::path(::testing::TempDir()) / "vr50assets.XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
    }
    ~TTempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Makes the given files (contents do not matter) in a temporary assets folder and points the
// file layer at it; the debug log goes to the same folder.
class TAssetFolder {
public:
    explicit TAssetFolder(const std::vector<std::string>& files = {}) {
        assets_ = temp_.Path() / "assets";
        fs::create_directories(assets_);
        for (const std::string& file : files) Write(file);
        Rescan();
        OpenLogFile((temp_.Path() / "log").string().c_str());
    }
    ~TAssetFolder() {
        OpenLogFile(nullptr);
        ClearPathTable();
        SetAssetsFolder(str("assets"));
    }
    TAssetFolder(const TAssetFolder&) = delete;
    TAssetFolder& operator=(const TAssetFolder&) = delete;

    void Write(const std::string& file, const std::string& content = "x") {
        fs::create_directories((assets_ / file).parent_path());
        std::ofstream(assets_ / file, std::ios::binary) << content;
    }
    void Remove(const std::string& file) { fs::remove(assets_ / file); }
    void Rescan() {
        ClearPathTable();
        SetAssetsFolder(str(assets_.string().c_str()));
        ScanFolder(str(assets_.string().c_str()), str(""));
    }
    // Everything logged since the folder was made.
    std::string Log() const {
        std::ifstream in(GetLogFilePath().c_str(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    int CountLines(const std::string& text) const {
        const std::string log = Log();
        int count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

private:
    TTempFolder temp_;
    fs::path assets_;
};

}  // namespace VR50::test
