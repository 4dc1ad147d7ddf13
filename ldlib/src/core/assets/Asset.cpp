/*
 * Starts the loading of an asset and edits the options in asset names. Load resets the state, then
 * either passes the asset to the manager or, without one, loads it on the calling thread. The
 * option functions work on text alone: names are parsed into a set, changed there and joined
 * again, which drops duplicates and fixes the order.
 */
#include "core/assets/Asset.h"

#include <string_view>

#include "core/assets/AssetManager.h"
#include "core/base/Log.h"

namespace VR50 {

TAsset::TAsset() = default;

TAsset::~TAsset() = default;

const char* TAsset::GetClassName() const {
    return "TAsset";
}

bool TAsset::IsKindOf(TClassId id) const {
    return id == ClassId();
}

bool TAsset::IsClass(TClassId id) const {
    return id == ClassId();
}

void TAsset::ReleaseResources() {}

void TAsset::RestoreResources() {}

bool TAsset::LoadData() {
    return false;
}

TAsset::TClassId TAsset::ClassId() {
    return reinterpret_cast<TClassId>(&TAsset::ClassId);
}

void TAsset::Load(bool immediate) {
    // Empty for an object no shared_ptr owns, a constructor's own object included; otherwise it
    // keeps the asset alive during the call.
    TAssetHandle self = weak_from_this().lock();
    if (!self) {
        LogError(__func__, "%s is not owned by a handle; not loaded", GetClassName());
        return;
    }
    // Needed for a reload: TLoader::RunLoadData calls LoadData only in this state.
    SetLoadState(kNotLoaded);
    if (TAssetManager* manager = TAssetManager::Instance()) {
        manager->Load(self, immediate);
        return;
    }
    // No manager, hence no loader thread: nothing would ever run a queued load.
    if (LoadData()) SetLoadState(kLoaded);
    // The state is read back, so a LoadData that set kLoaded itself counts as loaded whatever it
    // returned.
    if (GetLoadState() != kLoaded) SetLoadState(kLoadFailed);
}

// ---- Option grammar ----------------------------------------------------------------------------

namespace {

str StrFromView(std::string_view bytes) {
    return str(bytes.data(), static_cast<int>(bytes.size()));
}

// Names are UTF-8: "?" and "," never occur inside a multi-byte sequence, so bytes are searched.
}  // namespace

str StripAssetOptions(const str& name) {
    const std::string_view whole = name.View();
    const size_t question = whole.find('?');
    if (question == std::string_view::npos) return name;
    return StrFromView(whole.substr(0, question));
}

void ParseAssetOptions(const str& name, TAssetOptionSet& options) {
    const std::string_view whole = name.View();
    const size_t question = whole.find('?');
    if (question == std::string_view::npos) return;
    size_t start = question + 1;
    // For a?x,,y?z, the pieces are x, an empty one, y and z; the last comma leaves nothing to add.
    for (size_t i = start; i < whole.size(); ++i) {
        if (whole[i] == ',' || whole[i] == '?') {
            options.insert(StrFromView(whole.substr(start, i - start)));
            start = i + 1;
        }
    }
    if (start < whole.size()) options.insert(StrFromView(whole.substr(start)));
}

str JoinAssetOptions(const TAssetOptionSet& options) {
    if (options.empty()) return str("");
    str joined("?");
    bool first = true;
    for (const str& option : options) {
        if (!first) joined += ",";
        joined += option;
        first = false;
    }
    return joined;
}

str AddAssetOptions(const str& name, const str& optionText) {
    TAssetOptionSet options;
    ParseAssetOptions(name, options);
    // The parser ignores text before the first question mark, so one is put in front of the bare
    // option list.
    ParseAssetOptions(str("?") + optionText, options);
    return StripAssetOptions(name) + JoinAssetOptions(options);
}

str RemoveAssetOptions(const str& name, const str& optionText) {
    TAssetOptionSet options;
    ParseAssetOptions(name, options);
    TAssetOptionSet removed;
    ParseAssetOptions(str("?") + optionText, removed);
    // Options the name does not have are ignored: a?x,y without y,q gives a?x, and taking x away
    // as well leaves plain a.
    for (const str& option : removed) options.erase(option);
    return StripAssetOptions(name) + JoinAssetOptions(options);
}

}  // namespace VR50
