/*
 * Turns names into assets: LoadAsset looks in a map of weak references, and failing that finds a
 * file, maps its extension to a kind, calls that kind's factory and registers the result under the
 * name and its short forms. Background work goes to one loader object made on first need, through
 * which loads, hand-overs and flushes pass. The recursive registry lock guards the name map and
 * the code store's chunks, while separate plain mutexes guard the kind table and the loader
 * pointer. On teardown the loader goes first, then device resources are released, then the
 * registry is emptied.
 */
#include "core/assets/AssetManager.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/assets/AssetLoader.h"
#include "core/base/Log.h"
#include "core/base/Thread.h"
#include "core/base/TypedFormat.h"
#include "core/files/File.h"
#include "core/script/Script.h"

namespace VR50 {

namespace {

using TAssetKind = TAssetManager::TAssetKind;

// Shared by every asset manager of the process; recursive, so an asset's ReleaseResources may
// call back into the registry from inside ReleaseAll.
TMutex& RegistryLock() {
    static TMutex lock;
    return lock;
}

std::atomic<TAssetManager*> gInstance{nullptr};

// The factories are indexed by the numeric value of TAssetKind, so the array size must grow with
// the enum. An empty entry means that nothing is registered for that kind.
struct TKindTable {
    std::mutex mutex;
    TAssetManager::TAssetFactory factories[5];
    TAssetManager::TMemberLookup memberLookup;
};

TKindTable& Kinds() {
    static TKindTable table;
    return table;
}

struct TExtensionKind {
    const char* extension;
    TAssetKind kind;
};

// Extensions must be written here in lower case: KindOfExtension folds only the text it is asked
// about, not these entries.
constexpr TExtensionKind kExtensionKinds[] = {
    {"jpg", TAssetKind::kTexture},         {"png", TAssetKind::kTexture},
    {"jp2", TAssetKind::kTexture},         {"pvr", TAssetKind::kTexture},
    {"xml", TAssetKind::kAnimatedTexture}, {"anm", TAssetKind::kAnimatedTexture},
    {"ogg", TAssetKind::kSound},           {"spx", TAssetKind::kSound},
    {"lua", TAssetKind::kScript},          {"p3d", TAssetKind::kContainer},
    {"dae", TAssetKind::kContainer},
};

// The script kind's built-in factory: the compiled chunk, made once per file; the code store
// below registers it under its path.
TAssetHandle MakeScriptAsset(const str& key) {
    str error;
    return TScript::LoadScript(key, &error, false);
}

// The length is passed along because a view cut out of a longer name has no terminating zero of
// its own.
str FromView(std::string_view bytes) {
    return str(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

// Keeps compiled chunks for the manager's lifetime, so each file is compiled once per run, and
// registers them as assets under their path.
class TAssetManager::TCodeStore : public TScriptCodeStore {
public:
    explicit TCodeStore(TAssetManager& manager) : manager_(manager) {}

    TScriptCodeHandle Find(const str& path) override {
        TMutexLock lock(RegistryLock());
        // The registry is asked first. The chunk map still answers when the path was removed from
        // the registry, or now names something that is not a script chunk. FindAsset takes the
        // same lock again, which works because it is recursive.
        if (TScriptCodeHandle code = CastToAsset<TScriptCode>(manager_.FindAsset(path))) {
            return code;
        }
        auto it = chunks_.find(path);
        return it == chunks_.end() ? TScriptCodeHandle() : it->second;
    }

    void Add(const str& path, const TScriptCodeHandle& code) override {
        if (!code) return;
        TMutexLock lock(RegistryLock());
        // This strong handle is what keeps the chunk alive, as the registry entry made next is
        // only a weak reference.
        chunks_[path] = code;
        manager_.AddAsset(path, code, false);
    }

private:
    TAssetManager& manager_;
    std::map<str, TScriptCodeHandle> chunks_;
};

TAssetManagerBase::~TAssetManagerBase() = default;

// Touching the registry lock here finishes its construction before the manager's own, so for a
// manager with static lifetime the lock is destroyed after it and the destructor can still use it.
TAssetManager::TAssetManager() : codeStore_(std::make_unique<TCodeStore>(*this)) {
    (void)RegistryLock();
    gInstance.store(this);
    SetScriptCodeStore(codeStore_.get());
}

TAssetManager::~TAssetManager() {
    // The loader stops first: releasing device resources while it still loads one races with it.
    {
        // The loader is moved out under the mutex but destroyed after the mutex is free, since a
        // load still running may call back into the manager and would block on it.
        std::unique_ptr<TLoader> loader;
        {
            std::lock_guard<std::mutex> lock(loaderMutex_);
            loader.swap(loader_);
        }
        loader.reset();
    }
    ReleaseAll();
    TAssetManager* self = this;
    // Only the current instance clears the pointer and the script code store. If a newer manager
    // has taken over, both already belong to it and stay.
    if (gInstance.compare_exchange_strong(self, nullptr)) SetScriptCodeStore(nullptr);
    TMutexLock lock(RegistryLock());
    registry_.clear();
}

TAssetManager* TAssetManager::Instance() {
    return gInstance.load();
}

void TAssetManager::SetAssetFactory(TAssetKind kind, TAssetFactory factory) {
    TKindTable& kinds = Kinds();
    std::lock_guard<std::mutex> lock(kinds.mutex);
    kinds.factories[static_cast<int>(kind)] = std::move(factory);
}

void TAssetManager::SetContainerMemberLookup(TMemberLookup lookup) {
    TKindTable& kinds = Kinds();
    std::lock_guard<std::mutex> lock(kinds.mutex);
    kinds.memberLookup = std::move(lookup);
}

// Leaves *kind untouched when it answers false, and kind may be null when only the yes or no
// matters. An empty extension matches nothing, because the lengths must agree first.
bool TAssetManager::KindOfExtension(const str& extension, TAssetKind* kind) {
    const std::string_view text = extension.View();
    for (const TExtensionKind& entry : kExtensionKinds) {
        const std::string_view known = entry.extension;
        // Extensions compare without case: "teapot.DAE" is a COLLADA file.
        const bool same = text.size() == known.size() &&
                          std::equal(text.begin(), text.end(), known.begin(), [](char a, char b) {
                              // The cast matters: std::tolower is undefined for negative values,
                              // which a plain char can hold for bytes above 127.
                              return std::tolower(static_cast<unsigned char>(a)) == b;
                          });
        if (same) {
            if (kind != nullptr) *kind = entry.kind;
            return true;
        }
    }
    return false;
}

TAssetHandle TAssetManager::FindAsset(const str& name) const {
    TMutexLock lock(RegistryLock());
    auto it = registry_.find(name);
    // An entry whose asset has died answers the same empty handle as a name never registered; the
    // entry itself stays until it is overwritten, removed or swept by ReleaseAll.
    return it == registry_.end() ? TAssetHandle() : it->second.lock();
}

// With short names, "wall.png?x" is entered as "wall.png?x", "wall.png" and "wall", while
// "wall.png[2]" gets only its full name. Existing entries are overwritten, so when "wall.jpg" is
// added later, "wall" points at that one.
void TAssetManager::AddAsset(const str& name, const TAssetHandle& asset, bool alsoShortNames) {
    TMutexLock lock(RegistryLock());
    registry_[name] = asset;
    if (!alsoShortNames) return;
    const std::string_view whole = name.View();
    std::string_view plain = whole;
    const size_t question = whole.find('?');
    if (question != std::string_view::npos) {
        plain = whole.substr(0, question);
        registry_[FromView(plain)] = asset;
    }
    if (!plain.empty() && plain.back() == ']') return;
    const size_t dot = plain.rfind('.');
    if (dot != std::string_view::npos) plain = plain.substr(0, dot);
    registry_[FromView(plain)] = asset;
}

void TAssetManager::RemoveAsset(const str& name) {
    TMutexLock lock(RegistryLock());
    registry_.erase(name);
}

bool TAssetManager::IsRegistryLockHeld() {
    return RegistryLock().IsHeldByCurrentThread();
}

size_t TAssetManager::GetRegistrySize() const {
    TMutexLock lock(RegistryLock());
    return registry_.size();
}

TAssetHandle TAssetManager::LoadAsset(const str& name, bool immediate, bool quiet) {
    if (TAssetHandle found = FindAsset(name)) {
        // Only kNotLoaded triggers a load; an asset in any other state is returned as it is.
        if (immediate && found->GetLoadState() == TAsset::kNotLoaded) found->EnsureLoaded();
        return found;
    }

    // Split: base, then the member part from the first "<", then options from the first "?".
    const std::string_view whole = name.View();
    // For "car.p3d<wheel>?low" the question mark is at 14 and the bracket at 7, giving base
    // "car.p3d", member "<wheel>" and options "?low". A "<" after the "?" belongs to the options.
    // When a mark is absent, npos makes substr keep the whole text.
    const size_t question = whole.find('?');
    const std::string_view options =
        question == std::string_view::npos ? std::string_view() : whole.substr(question);
    std::string_view base = whole.substr(0, question);
    const size_t bracket = base.find('<');
    const std::string_view member =
        bracket == std::string_view::npos ? std::string_view() : base.substr(bracket);
    base = base.substr(0, bracket);

    str path;
    const str baseText = FromView(base);
    if (FileExists(baseText)) {
        path = baseText;
    } else {
        // The first hit wins, so with both wall.xml and wall.png on disk the name "wall" opens
        // wall.xml.
        for (const char* extension : kSearchExtensions) {
            const str candidate = baseText + extension;
            if (FileExists(candidate)) {
                path = candidate;
                break;
            }
        }
    }
    if (path.IsEmpty()) {
        if (!quiet) {
            WriteLogLine(TypedFormat(str("TAssetManager::LoadAsset: Failed to find assetName %s "
                                         "with any standard extension "
                                         "(jpg/jp2/png/anm/xml/ogg/mod/p3d/dae)"),
                                     name));
        }
        return TAssetHandle();
    }

    const std::string_view pathView = path.View();
    const size_t dot = pathView.rfind('.');
    const str extension =
        dot == std::string_view::npos ? str() : FromView(pathView.substr(dot + 1));
    TAssetKind kind;
    if (!KindOfExtension(extension, &kind)) {
        if (!quiet) {
            WriteLogLine(TypedFormat(str("TAssetManager::LoadAsset: %s is not loaded: no loader "
                                         "reads files with the extension \"%s\""),
                                     path, extension));
        }
        return TAssetHandle();
    }
    if (!member.empty() && kind != TAssetKind::kContainer) {
        // Only 3D container files have members.
        if (!quiet) {
            WriteLogLine(TypedFormat(
                str("TAssetManager::LoadAsset: %s names a member of a file that has none"), name));
        }
        return TAssetHandle();
    }

    // Both functions are copied so that the table's mutex is free while they run. It is not
    // recursive, and a factory that registered another one would otherwise deadlock.
    TAssetFactory factory;
    TMemberLookup memberLookup;
    {
        TKindTable& kinds = Kinds();
        std::lock_guard<std::mutex> lock(kinds.mutex);
        factory = kinds.factories[static_cast<int>(kind)];
        memberLookup = kinds.memberLookup;
    }
    // The built-in script factory is only a fallback: one registered for the kind takes
    // precedence.
    if (!factory && kind == TAssetKind::kScript) factory = MakeScriptAsset;
    if (!factory) {
        if (!quiet) {
            WriteLogLine(TypedFormat(str("TAssetManager::LoadAsset: no loader for %s"), path));
        }
        return TAssetHandle();
    }

    // The key carries the file name actually found, so "wall?x" can become "wall.png?x", and it
    // leaves out the member part.
    const str key = path + FromView(options);
    TAssetHandle asset = factory(key);
    if (!asset) return TAssetHandle();
    if (immediate && asset->GetLoadState() == TAsset::kNotLoaded) asset->EnsureLoaded();

    if (member.empty()) {
        AddAsset(name, asset, true);
        return asset;
    }
    // The container goes under the name without its member part: the full name belongs to the
    // member, which the container also registers under it when it loads.
    AddAsset(FromView(whole.substr(0, bracket)) + FromView(options), asset, true);
    // An empty answer is not registered under the member name, and the caller gets an empty handle
    // although the container stays registered for as long as someone holds it.
    TAssetHandle found = memberLookup ? memberLookup(asset, FromView(member)) : TAssetHandle();
    if (found) AddAsset(name, found, false);
    return found;
}

// Check and creation share one lock, so two first callers get the same loader. The raw pointer
// stays valid after the lock is released because only the destructor takes the loader away.
TLoader* TAssetManager::EnsureLoader() {
    std::lock_guard<std::mutex> lock(loaderMutex_);
    if (!loader_) loader_ = std::make_unique<TLoader>();
    return loader_.get();
}

TLoader* TAssetManager::GetLoader() const {
    std::lock_guard<std::mutex> lock(loaderMutex_);
    return loader_.get();
}

void TAssetManager::FlushLoader() {
    EnsureLoader()->ReleaseFinished();
}

// Never makes a loader just to stop it. The stopped object stays in place, so later requests reach
// it and no second loader is made.
void TAssetManager::StopLoader() {
    TLoader* loader = GetLoader();
    if (loader == nullptr) return;
    loader->Stop();
    loader->RequestStop();
    loader->ReleaseFinished();
}

void TAssetManager::SetDeviceChanged() {
    EnsureLoader()->SetDeviceChanged(true);
}

void TAssetManager::RestoreAll() {
    std::vector<std::pair<str, std::weak_ptr<TAsset>>> copy;
    {
        TMutexLock lock(RegistryLock());
        copy.assign(registry_.begin(), registry_.end());
    }
    for (const auto& entry : copy) {
        // An asset registered under several names is visited once for each, so RestoreResources
        // must bear repeated calls. The handle is held just for the call, and an asset that died
        // since the copy is skipped.
        if (TAssetHandle asset = entry.second.lock()) asset->RestoreResources();
    }
}

void TAssetManager::ReleaseAll() {
    TMutexLock lock(RegistryLock());
    // Live assets are collected first: ReleaseResources may add or remove names, which would
    // invalidate a walk over the map itself.
    std::vector<TAssetHandle> live;
    // Erasing yields the next iterator, so only the branch that keeps an entry advances.
    for (auto it = registry_.begin(); it != registry_.end();) {
        if (TAssetHandle asset = it->second.lock()) {
            live.push_back(std::move(asset));
            ++it;
        } else {
            it = registry_.erase(it);
        }
    }
    // As in RestoreAll, an asset with several names is called once per name. The list was declared
    // after the lock and is destroyed before it, so handles dropped here go while the registry
    // lock is still held.
    for (const TAssetHandle& asset : live) asset->ReleaseResources();
}

void TAssetManager::Load(const TAssetHandle& asset, bool immediate) {
    if (!asset) return;
    EnsureLoader()->Request(asset, immediate);
}

void TAssetManager::HandOver(const TAssetHandle& asset) {
    if (!asset) return;
    EnsureLoader()->HandOver(asset);
}

}  // namespace VR50
