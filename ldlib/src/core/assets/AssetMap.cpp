/*
 * Stores asset handles under names whose backslashes are first turned into forward slashes, so
 * both spellings reach one entry. Adding uses the caller's handle or, when that is empty, asks the
 * asset manager for one. Lookups never start a load.
 */
#include "core/assets/AssetMap.h"

#include "core/assets/AssetManager.h"
#include "core/base/Log.h"
#include "core/base/TypedFormat.h"

namespace VR50 {

namespace {

str WithForwardSlashes(const str& name) {
    str result = name;
    if (name.View().find('\\') != std::string_view::npos) result.Replace(str("\\"), str("/"), 2);
    return result;
}

}  // namespace

TAssetMap::TAssetMap() = default;

TAssetMap::~TAssetMap() = default;

void TAssetMap::AddAsset(const str& nameIn, const TAssetHandle& asset, bool quiet) {
    const str name = WithForwardSlashes(nameIn);
    if (asset) {
        assets_[name] = asset;
        return;
    }
    TAssetManager* manager = TAssetManager::Instance();
    // Without a manager this counts as a failed load, and a handle already stored under the name
    // stays.
    TAssetHandle loaded = manager != nullptr ? manager->LoadAsset(name, false, false) : nullptr;
    if (loaded) {
        assets_[name] = std::move(loaded);
        return;
    }
    if (!quiet) WriteLogLine(TypedFormat(str("TAssetMap::AddAsset: Error loading %s"), name));
}

void TAssetMap::AddAssets(const char* const* names) {
    if (names == nullptr) return;
    for (; *names != nullptr; ++names) AddAsset(str(*names), TAssetHandle(), false);
}

TAssetHandle TAssetMap::GetSoundAsset(const str& nameIn) {
    const str name = WithForwardSlashes(nameIn);
    // Indexing inserts a missing name, so GetSize counts it from then on and Find answers its
    // empty handle.
    const TAssetHandle& entry = assets_[name];
    if (!entry) WriteLogLine(TypedFormat(str("Sound asset not found: %s"), name));
    return entry;
}

TAssetHandle TAssetMap::Find(const str& nameIn) const {
    auto it = assets_.find(WithForwardSlashes(nameIn));
    return it == assets_.end() ? TAssetHandle() : it->second;
}

}  // namespace VR50
