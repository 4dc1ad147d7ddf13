/*
 * Loads 3D files into containers of cameras, meshes, models and animations and finds those items
 * by name. TContainerFile::Get looks in the asset manager first, then makes a TP3dFile or
 * TDaeFile, registers it and starts its load. LoadData fills the four lists before it marks the
 * container loaded, and the list accessors trigger the load if it has not happened yet. The asset
 * manager reaches this code through two callbacks installed at start-up; without a manager,
 * loading runs on the calling thread.
 */
#include "platform/model/ContainerFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/assets/AssetManager.h"
#include "core/base/Log.h"
#include "core/base/TypedFormat.h"
#include "core/files/File.h"
#include "core/files/XmlParse.h"
#include "core/model/P3dIo.h"
#include "p3d/p3dfile.pb.h"
#include "platform/model/DaeReader.h"
#include "platform/model/ItemBuilders.h"

namespace VR50 {

namespace {

// Returns a copy of the first match and skips empty entries, so of two items with one name the
// earlier in the list wins. No match gives an empty pointer.
template <class TList>
auto FindByName(TList& list, const str& name) -> std::remove_reference_t<decltype(list.Front())> {
    for (auto it = list.Begin(); it != list.End(); ++it) {
        if (*it && (*it)->GetName() == name) return *it;
    }
    return {};
}

template <class TList>
void RegisterList(TAssetManager& manager, const str& baseName, TList& list) {
    for (auto it = list.Begin(); it != list.End(); ++it) {
        if (*it) manager.AddAsset(MakeContainedName(baseName, (*it)->GetName()), *it, false);
    }
}

// The second argument must be lower case already, since only the first is converted. The cast is
// needed because tolower is undefined for negative values other than EOF.
bool SameNoCase(char a, char lowerB) {
    return std::tolower(static_cast<unsigned char>(a)) == lowerB;
}

// Extensions compare without case: exporters write ".DAE" as often as ".dae".
bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(), text.end() - std::ptrdiff_t(tail.size()),
                      [](char lowerB, char a) { return SameNoCase(a, lowerB); });
}

bool Contains(std::string_view text, std::string_view word) {
    return std::search(text.begin(), text.end(), word.begin(), word.end(),
                       [](char a, char lowerB) { return SameNoCase(a, lowerB); }) != text.end();
}

// Loads the container on the calling thread when there is no asset manager to hand it to.
void LoadWithoutManager(TAsset& asset) {
    const bool loaded = asset.LoadData();
    if (loaded) {
        asset.SetLoadState(TAsset::kLoaded);
    } else if (asset.GetLoadState() != TAsset::kLoaded) {
        asset.SetLoadState(TAsset::kLoadFailed);
    }
}

}  // namespace

// ---- TContainerFile ----

TContainerFile::TContainerFile() = default;
TContainerFile::~TContainerFile() = default;

const char* TContainerFile::GetClassName() const {
    return "TContainerFile";
}

bool TContainerFile::IsKindOf(TClassId id) const {
    return id == ClassId() || TAsset::IsKindOf(id);
}

bool TContainerFile::IsClass(TClassId id) const {
    return IsKindOf(id);
}

// The function's own address serves as the id: it differs for each class and needs no table of
// numbers.
TAsset::TClassId TContainerFile::ClassId() {
    return reinterpret_cast<TClassId>(&TContainerFile::ClassId);
}

std::shared_ptr<TCamera> TContainerFile::GetCamera(const str& name) {
    return FindByName(GetCameras(), name);
}

std::shared_ptr<TMesh> TContainerFile::GetMesh(const str& name) {
    return FindByName(GetMeshes(), name);
}

std::shared_ptr<TModel> TContainerFile::GetModel(const str& name) {
    return FindByName(GetModels(), name);
}

std::shared_ptr<TAnimation> TContainerFile::GetAnimation(const str& name) {
    return FindByName(GetAnimations(), name);
}

// If a camera and a model share a name, this returns the camera; GetModel still reaches the model.
TAssetHandle TContainerFile::GetAsset(const str& name) {
    if (TAssetHandle found = GetCamera(name)) return found;
    if (TAssetHandle found = GetMesh(name)) return found;
    if (TAssetHandle found = GetModel(name)) return found;
    return GetAnimation(name);
}

std::shared_ptr<TContainerFile> TContainerFile::Get(const str& name, bool loadNow) {
    TAssetManager* manager = TAssetManager::Instance();
    if (manager != nullptr) {
        // An asset already registered is reused. With loadNow, one still at kNotLoaded is loaded
        // before returning; a failed one comes back as it is, without a second try.
        if (TAssetHandle found = manager->FindAsset(name)) {
            if (loadNow && found->GetLoadState() == kNotLoaded) found->EnsureLoaded();
            return CastToAsset<TContainerFile>(found);
        }
    }

    std::shared_ptr<TContainerFile> container;
    const std::string_view text = name.View();
    if (Contains(text, ".p3d")) {
        container = std::make_shared<TP3dFile>(name);
    } else if (Contains(text, ".dae")) {
        container = std::make_shared<TDaeFile>(name);
    } else {
        if (manager == nullptr) return container;
        // Loaded (or queued) by the asset manager already; nothing more to do here.
        return CastToAsset<TContainerFile>(manager->LoadAsset(name, loadNow, false));
    }

    // Without a manager there is no loader to queue for, so the file is read here even if loadNow
    // is false. The container comes back after a failed load too; its load state tells the
    // difference.
    if (manager == nullptr) {
        LoadWithoutManager(*container);
        return container;
    }
    // Registered before loading starts, so a second request finds this container.
    manager->AddAsset(name, container, false);
    if (loadNow) {
        if (container->GetLoadState() == kNotLoaded) container->EnsureLoaded();
    } else {
        container->Load(false);
    }
    return container;
}

// ---- TContainerFileImpl ----

TContainerFileImpl::TContainerFileImpl() = default;
TContainerFileImpl::~TContainerFileImpl() = default;

const char* TContainerFileImpl::GetClassName() const {
    return "TContainerFileImpl";
}

bool TContainerFileImpl::IsKindOf(TClassId id) const {
    return id == ClassId() || TContainerFile::IsKindOf(id);
}

bool TContainerFileImpl::IsClass(TClassId id) const {
    return IsKindOf(id);
}

TAsset::TClassId TContainerFileImpl::ClassId() {
    return reinterpret_cast<TClassId>(&TContainerFileImpl::ClassId);
}

// Loads only from kNotLoaded. After a failure the accessors do not try again and return the lists
// as they are: empty or, for a TDaeFile, perhaps partly filled.
void TContainerFileImpl::EnsureLoadedForRead() {
    if (GetLoadState() != kNotLoaded) return;
    if (TAssetManager::Instance() != nullptr) {
        EnsureLoaded();
    } else {
        LoadWithoutManager(*this);
    }
}

TCameraList& TContainerFileImpl::GetCameras() {
    EnsureLoadedForRead();
    return cameras_;
}

TMeshList& TContainerFileImpl::GetMeshes() {
    EnsureLoadedForRead();
    return meshes_;
}

TModelList& TContainerFileImpl::GetModels() {
    EnsureLoadedForRead();
    return models_;
}

TAnimationList& TContainerFileImpl::GetAnimations() {
    EnsureLoadedForRead();
    return animations_;
}

// Cuts at '?', then at '<', then drops the extensions in a fixed order: scenes/hall.p3d<Table>?x
// becomes scenes/hall.p3d<Table>, scenes/hall.p3d and at last scenes/hall. Because .dae goes
// first, a.p3d.dae ends as a, while a.dae.p3d ends as a.dae.
str TContainerFileImpl::GetBaseName() const {
    const str fileName = GetFileName();
    std::string_view text = fileName.View();
    text = text.substr(0, text.find('?'));
    text = text.substr(0, text.find('<'));
    if (EndsWith(text, ".dae")) text.remove_suffix(4);
    if (EndsWith(text, ".p3d")) text.remove_suffix(4);
    return str(text);
}

// Of the two loaders only TDaeFile's calls this; TP3dFile hands the base name to its item builders
// instead.
void TContainerFileImpl::RegisterAssets() {
    TAssetManager* manager = TAssetManager::Instance();
    if (manager == nullptr) return;
    const str baseName = GetBaseName();
    RegisterList(*manager, baseName, cameras_);
    RegisterList(*manager, baseName, meshes_);
    RegisterList(*manager, baseName, models_);
    RegisterList(*manager, baseName, animations_);
}

// ---- TP3dFile ----

TP3dFile::TP3dFile(const str& name) : fileName_(name) {}
TP3dFile::~TP3dFile() = default;

const char* TP3dFile::GetClassName() const {
    return "TP3dFile";
}

bool TP3dFile::IsKindOf(TClassId id) const {
    return id == ClassId() || TContainerFileImpl::IsKindOf(id);
}

bool TP3dFile::IsClass(TClassId id) const {
    return IsKindOf(id);
}

TAsset::TClassId TP3dFile::ClassId() {
    return reinterpret_cast<TClassId>(&TP3dFile::ClassId);
}

bool TP3dFile::LoadData() {
    // A second call reports the earlier result; building again would append the items twice.
    if (GetLoadState() != kNotLoaded) return GetLoadState() == kLoaded;
    if (fileName_.IsEmpty()) return false;

    // The options belong to the asset name, not to the file.
    TFile file;
    if (!file.Open(StripAssetOptions(fileName_), 0)) {
        SetLoadState(kLoadFailed);
        return false;
    }
    // A negative length gives an empty buffer and then fails the comparison, as 0 is not -1. An
    // empty file passes it and is judged by the parser.
    const int length = file.Length();
    std::vector<char> bytes(size_t(length > 0 ? length : 0));
    const int read = bytes.empty() ? 0 : file.Read(bytes.data(), length);
    file.Close();
    if (read != length) {
        SetLoadState(kLoadFailed);
        return false;
    }

    VrProtoBuf::P3dFile message;
    if (!ParseP3dFile(bytes.data(), bytes.size(), &message)) {
        SetLoadState(kLoadFailed);
        return false;
    }
    bytes.clear();

    const str baseName = GetBaseName();
    for (const auto& element : message.skeletal_animations()) {
        if (auto animation = BuildSkeletalAnimationFromMessage(baseName, element)) {
            animations_.PushBack(animation);
        }
    }
    for (const auto& element : message.cameras()) {
        if (auto camera = TCameraImpl::FromMessage(baseName, element)) cameras_.PushBack(camera);
    }
    // Meshes and skins before models: models find their meshes through the registry.
    for (const auto& element : message.meshes()) {
        if (auto mesh = BuildMeshFromMessage(baseName, element)) meshes_.PushBack(mesh);
    }
    // Skin meshes share the list with plain meshes and follow them, so GetMesh prefers a plain
    // mesh of the same name.
    for (const auto& element : message.skins()) {
        if (auto mesh = BuildSkinMeshFromMessage(baseName, element)) meshes_.PushBack(mesh);
    }
    for (const auto& element : message.models()) {
        auto model = element.has_skeleton() ? BuildModelFromMessage(baseName, element)
                                            : BuildStaticModelFromMessage(baseName, element);
        if (model) models_.PushBack(model);
    }
    // Set last: once the state leaves kNotLoaded, the accessors hand out the lists without
    // loading.
    SetLoadState(kLoaded);
    return true;
}

// ---- TDaeFile ----

TDaeFile::TDaeFile(const str& name) : fileName_(name) {}
TDaeFile::~TDaeFile() = default;

const char* TDaeFile::GetClassName() const {
    return "TDaeFile";
}

bool TDaeFile::IsKindOf(TClassId id) const {
    return id == ClassId() || TContainerFileImpl::IsKindOf(id);
}

bool TDaeFile::IsClass(TClassId id) const {
    return IsKindOf(id);
}

TAsset::TClassId TDaeFile::ClassId() {
    return reinterpret_cast<TClassId>(&TDaeFile::ClassId);
}

// Unlike in TP3dFile, the early failures here return false with the state unchanged;
// LoadWithoutManager, for one, then sets kLoadFailed.
bool TDaeFile::LoadData() {
    if (GetLoadState() != kNotLoaded) return GetLoadState() == kLoaded;
    TFile file;
    if (fileName_.IsEmpty() || !file.Open(StripAssetOptions(fileName_), 0)) return false;
    const int length = file.Length();
    std::string bytes(size_t(length > 0 ? length : 0), '\0');
    const int read = bytes.empty() ? 0 : file.Read(bytes.data(), length);
    file.Close();
    // Trims the buffer to what was read, so a short read goes on to the parser with the bytes that
    // came, and a failed one as an empty text.
    bytes.resize(size_t(read > 0 ? read : 0));

    TiXmlDocument document;
    (void)ParseXml(document, bytes, fileName_.c_str());
    bytes.clear();
    const TiXmlElement* root = document.FirstChildElement();
    if (root == nullptr) {
        WriteLogLine(TypedFormat(str("ERROR: Collada File %s has no root element."), fileName_));
        return false;
    }
    if (std::strcmp(root->Value(), "COLLADA") != 0) {
        WriteLogLine(
            TypedFormat(str("ERROR: Collada File %s missing 'COLLADA' element."), fileName_));
        return false;
    }
    TDaeReader reader(GetBaseName(), root, str());
    for (auto it = reader.cameras.Begin(); it != reader.cameras.End(); ++it) {
        (void)cameras_.PushBack(*it);
    }
    for (auto it = reader.models.Begin(); it != reader.models.End(); ++it) {
        (void)models_.PushBack(*it);
    }
    for (auto it = reader.meshes.Begin(); it != reader.meshes.End(); ++it) {
        (void)meshes_.PushBack(*it);
    }
    for (auto it = reader.animations.Begin(); it != reader.animations.End(); ++it) {
        (void)animations_.PushBack(*it);
    }
    // Runs even when reader.ok is false, so what was built is listed and registered although the
    // load is then marked failed.
    RegisterAssets();
    SetLoadState(reader.ok ? kLoaded : kLoadFailed);
    return reader.ok;
}

// ---- asset manager ----

void RegisterContainerAssetFactory() {
    // The factory passes loadNow as false, so it creates, registers and queues a container without
    // waiting for its load.
    TAssetManager::SetAssetFactory(
        TAssetManager::TAssetKind::kContainer,
        [](const str& key) -> TAssetHandle { return TContainerFile::Get(key, false); });
    TAssetManager::SetContainerMemberLookup(
        [](const TAssetHandle& asset, const str& memberPart) -> TAssetHandle {
            auto container = CastToAsset<TContainerFile>(asset);
            if (!container) return TAssetHandle();
            std::string_view member = memberPart.View();
            // Each bracket is removed on its own and at most once: <Table> gives Table, and a
            // plain Table passes unchanged.
            if (!member.empty() && member.front() == '<') member.remove_prefix(1);
            if (!member.empty() && member.back() == '>') member.remove_suffix(1);
            return container->GetAsset(str(member));
        });
}

namespace {
// The comma expression runs the registration during static initialisation and yields true, which
// gives the constant its value.
const bool kContainerFactoryRegistered = (RegisterContainerAssetFactory(), true);
}  // namespace

}  // namespace VR50
