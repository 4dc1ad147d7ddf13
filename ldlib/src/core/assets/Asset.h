#pragma once

// The base of every resource the engine loads by name and shares between holders (textures,
// sounds, animations, 3D files, compiled scripts), and the option grammar of asset names.
//
// An asset is always owned through a TAssetHandle. The asset manager keeps only weak references,
// so an asset lives exactly as long as some holder keeps a handle. The loader runs the asset's
// LoadData, usually on the loader thread, and records the outcome in the load state.
//
// Asset names: an engine path, optionally a member part in angle brackets naming one object of a
// 3D container file, optionally options after the first "?", separated by "," or "?".

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>

#include "core/base/str.h"

namespace VR50 {

class TAsset;
using TAssetHandle = std::shared_ptr<TAsset>;

class TAsset : public std::enable_shared_from_this<TAsset> {
public:
    // A class identifier is the address of the class's own ClassId function: unique per class
    // without any registry.
    using TClassId = void (*)();

    static constexpr uint32_t kNotLoaded = 0;  // new, queued or being loaded
    static constexpr uint32_t kLoaded = 1;
    static constexpr uint32_t kLoadFailed = 2;

    TAsset();
    TAsset(const TAsset&) = delete;
    TAsset& operator=(const TAsset&) = delete;

    virtual const char* GetClassName() const;
    // True for this class's identifier and those of its bases.
    virtual bool IsKindOf(TClassId id) const;
    virtual bool IsClass(TClassId id) const;
    virtual ~TAsset();
    // Drops what the asset keeps in device memory (device lost or destroyed, manager teardown).
    virtual void ReleaseResources();
    // Brings that data back, typically by queuing a new load (device reset).
    virtual void RestoreResources();
    // Does the actual loading; runs on the loader thread for queued loads and must take the
    // render lock itself around any device access. The base has nothing to load and fails.
    [[nodiscard]] virtual bool LoadData();
    // True when LoadData may run on a thread waiting for this asset while the loader thread
    // loads another one: it changes nothing another asset's LoadData changes except under the
    // engine's own locks (asset registry, render lock). Such an asset does not wait behind the
    // loader's current asset; the base answers false.
    virtual bool LoadsBesideTheLoader() const { return false; }

    static TClassId ClassId();

    // Sets the state to kNotLoaded and hands the asset to the asset manager's loader. Queued
    // (immediate false): returns at once. Immediate: returns when the load has finished (the
    // caller's render lock is released completely meanwhile and restored afterwards). The
    // asset must already be owned by a handle; a bare object is logged and left alone.
    void Load(bool immediate);
    // Load(true). Callers test GetLoadState() == kNotLoaded first.
    void EnsureLoaded() { Load(true); }

    // Readable from any thread without a lock; a loaded state makes what LoadData wrote visible.
    uint32_t GetLoadState() const { return loadState_.load(std::memory_order_acquire); }
    // Written by the loader after LoadData and by subclasses that build their data in memory.
    void SetLoadState(uint32_t state) { loadState_.store(state, std::memory_order_release); }

private:
    std::atomic<uint32_t> loadState_{kNotLoaded};
};

// Converts a handle to a derived asset class when the asset is of that kind (IsKindOf with
// T::ClassId()); empty for an empty handle or another kind. Shares ownership with the original.
template <class T>
std::shared_ptr<T> CastToAsset(const TAssetHandle& asset) {
    if (!asset || !asset->IsKindOf(T::ClassId())) return std::shared_ptr<T>();
    return std::static_pointer_cast<T>(asset);
}

// ---- Option grammar ----------------------------------------------------------------------------

// Options without duplicates, ordered by the engine text's comparison with no flags.
using TAssetOptionSet = std::set<str>;

// The text before the first "?"; the whole name when it has none.
str StripAssetOptions(const str& name);
// Adds the name's options to the set: each piece after the first "?" cut at every "," and "?",
// an empty piece between two separators included; a separator at the very end adds nothing.
void ParseAssetOptions(const str& name, TAssetOptionSet& options);
// "" for an empty set, else "?" and the options in set order joined by ",".
str JoinAssetOptions(const TAssetOptionSet& options);
// The name with the options of optionText (written without "?", joined by ",") added, or removed;
// the result's options are always in set order.
str AddAssetOptions(const str& name, const str& optionText);
str RemoveAssetOptions(const str& name, const str& optionText);

}  // namespace VR50
