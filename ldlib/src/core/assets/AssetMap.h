#pragma once

// A small named collection of assets that its owner keeps alive for its own lifetime: the owner
// lists a few sound or image names once, the map loads them through the asset manager and holds
// strong handles, and the owner fetches them later by the same names. "\" and "/" in names are
// the same separator.
//
// The texture and sound conversions are templates over the class they answer, so that this file
// needs neither class; use them where TTexture or TSound is complete.

#include <map>
#include <memory>

#include "core/assets/Asset.h"
#include "core/base/str.h"

namespace VR50 {

class TTexture;
class TSound;

// A handle to the same object when the asset is a texture; empty for an empty handle or another
// kind.
template <class T = TTexture>
std::shared_ptr<T> CastToTexture(const TAssetHandle& asset) {
    return CastToAsset<T>(asset);
}

// A handle to the same object when the asset is a sound; empty otherwise.
template <class T = TSound>
std::shared_ptr<T> CastToSound(const TAssetHandle& asset) {
    return CastToAsset<T>(asset);
}

class TAssetMap {
public:
    TAssetMap();
    TAssetMap(const TAssetMap&) = delete;
    TAssetMap& operator=(const TAssetMap&) = delete;
    // Releases every handle.
    virtual ~TAssetMap();

    // Stores the handle under the name; with an empty handle, queues a load of the name through
    // the asset manager and stores what comes back. Nothing to store: the line
    // "TAssetMap::AddAsset: Error loading <name>" unless quiet.
    void AddAsset(const str& name, const TAssetHandle& asset, bool quiet);
    // AddAsset(name, empty, false) for each name of a list ended by a null pointer.
    void AddAssets(const char* const* names);

    // The sound stored under the name. A name that holds nothing logs "Sound asset not found:
    // <name>" and keeps an empty entry; an asset of another kind answers empty without a line.
    template <class T = TSound>
    std::shared_ptr<T> GetSound(const str& name) {
        return CastToSound<T>(GetSoundAsset(name));
    }
    // GetSound's lookup and logging, without the conversion.
    TAssetHandle GetSoundAsset(const str& name);

    // The entry under the name without adding one; empty when there is none.
    TAssetHandle Find(const str& name) const;
    size_t GetSize() const { return assets_.size(); }

private:
    std::map<str, TAssetHandle> assets_;
};

}  // namespace VR50
