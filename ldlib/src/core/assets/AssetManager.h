#pragma once

// The process-wide registry of assets by name and the one entry point for loading an asset from
// a name. It turns a name into a file (trying a fixed list of extensions when nothing exists
// under the name itself), picks the asset kind from the file's extension, registers the result
// under the name and its short forms and passes load requests to the loader thread.
//
// The registry holds weak references only: an asset lives while some holder keeps its handle.
// Asset kinds plug in by registering a factory for their kind (textures, animated textures,
// sounds, 3D container files); compiled scripts are built in.
//
// Threads: every operation may be called from any thread. One recursive registry lock, shared by
// all asset managers of the process, guards the registry; LoadAsset never holds it across a file
// lookup or a factory call.

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "core/assets/Asset.h"
#include "core/base/str.h"

namespace VR50 {

class TLoader;

class TAssetManagerBase {
public:
    virtual void RestoreAll() = 0;
    virtual void ReleaseAll() = 0;
    virtual void Load(const TAssetHandle& asset, bool immediate) = 0;
    virtual void HandOver(const TAssetHandle& asset) = 0;
    virtual ~TAssetManagerBase();
};

class TAssetManager : public TAssetManagerBase {
public:
    // What a file extension makes (compared exactly, case included).
    enum class TAssetKind {
        kTexture,          // "jpg", "png", "jp2", "pvr"
        kAnimatedTexture,  // "xml", "anm"
        kSound,            // "ogg", "spx"
        kScript,           // "lua"
        kContainer,        // "p3d", "dae"
    };
    // Answers the asset registered under the key, or creates, registers and queues a new one;
    // empty when it cannot be made.
    using TAssetFactory = std::function<TAssetHandle(const str& key)>;
    // Answers the member of a loaded 3D container named by a member part ("<name>", brackets
    // included), or an empty handle.
    using TMemberLookup =
        std::function<TAssetHandle(const TAssetHandle& container, const str& memberPart)>;

    // Extensions tried, in this order, when no file exists under a bare name.
    static constexpr const char* kSearchExtensions[] = {".xml", ".anm", ".jpg", ".jp2",
                                                        ".png", ".spx", ".ogg", ".mesh",
                                                        ".lua", ".p3d", ".dae", ".pvr"};

    // Becomes Instance(). The loader is made by the first FlushLoader (or the first request).
    TAssetManager();
    TAssetManager(const TAssetManager&) = delete;
    TAssetManager& operator=(const TAssetManager&) = delete;
    // ReleaseAll, then stops and deletes the loader, then drops the registry.
    ~TAssetManager() override;

    // The live asset manager (the platform data's), or null.
    static TAssetManager* Instance();

    // Process-wide factories by kind; an empty function removes one. The script kind has a
    // built-in factory.
    static void SetAssetFactory(TAssetKind kind, TAssetFactory factory);
    static void SetContainerMemberLookup(TMemberLookup lookup);
    // False when the extension (without ".") makes no asset.
    static bool KindOfExtension(const str& extension, TAssetKind* kind);

    // The asset registered under exactly that name, or empty (not registered, or gone).
    TAssetHandle FindAsset(const str& name) const;
    // Points the name at the asset. With alsoShortNames also registers the name without its
    // options (when it has any) and, unless that ends in "]", that without its extension.
    void AddAsset(const str& name, const TAssetHandle& asset, bool alsoShortNames);
    // Erases exactly that name; its short names stay.
    void RemoveAsset(const str& name);
    // Finds or makes the asset of a name (see the file lookup above). Missing file: a log line
    // unless quiet, and an empty handle; a kind nothing makes: an empty handle. With immediate,
    // an asset not loaded yet is loaded before this returns.
    TAssetHandle LoadAsset(const str& name, bool immediate, bool quiet);

    // Makes the loader on the first call (starting its thread), then releases the loader's
    // finished list on this thread (nothing on the loader thread).
    void FlushLoader();
    // Platform teardown: stops the loader thread and releases what it finished.
    void StopLoader();
    // Device reset or display-mode change: assets loaded meanwhile are loaded again.
    void SetDeviceChanged();
    // The loader, or null before the first FlushLoader or request.
    TLoader* GetLoader() const;

    // Visits a copy of the registry in name order, calling RestoreResources on every live asset
    // without the lock held (restoring may queue loads and register names).
    void RestoreAll() override;
    // Under the registry lock: erases entries whose asset is gone and calls ReleaseResources on
    // every live asset, in name order.
    void ReleaseAll() override;
    // Hands the asset to the loader (queued, or waited for with immediate).
    void Load(const TAssetHandle& asset, bool immediate) override;
    // Appends the handle to the loader's finished list; an empty handle is ignored.
    void HandOver(const TAssetHandle& asset) override;

    // True when the calling thread holds the registry lock (a loader-thread load may need it, so
    // such a thread must not wait for one).
    static bool IsRegistryLockHeld();

    // Registered names, for diagnostics (entries whose asset is gone included).
    size_t GetRegistrySize() const;

private:
    class TCodeStore;

    TLoader* EnsureLoader();

    std::map<str, std::weak_ptr<TAsset>> registry_;
    mutable std::mutex loaderMutex_;
    std::unique_ptr<TLoader> loader_;
    std::unique_ptr<TCodeStore> codeStore_;
};

}  // namespace VR50
