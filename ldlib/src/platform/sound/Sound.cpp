/*
 * Turns a sound name into a shared, registered asset and plays it as instances. Get parses the
 * name, looks it up, resolves the file and creates the sound; loading builds the data source, and
 * Play wraps the sound in an instance that is handed to the sound manager. The load state decides
 * what the other methods may do: dataSource_ is given out only in state kLoaded, and a failed load
 * is not tried again by Play or GetLength.
 */
#include "platform/sound/Sound.h"

#include "core/assets/AssetManager.h"
#include "core/base/Log.h"
#include "platform/sound/SoundInstance.h"
#include "platform/sound/SoundManager.h"

namespace VR50 {

// Options are searched as text after the first "?": "a.ogg?group=1,inmemory" gives file "a.ogg",
// group 1 and inMemory true. The 6 skips the length of "group=".
TSoundName ParseSoundName(const str& name) {
    TSoundName parsed;
    parsed.fileName = name;
    const int question = name.FindChar('?');
    if (question < 0) return parsed;
    const int group = name.Find("group=", 0, question);
    if (group >= 0) parsed.group = name.ToInt(group + 6);
    parsed.inMemory = name.Find("inmemory", 0, question) >= 0;
    parsed.fileName = name.Substr(0, question);
    return parsed;
}

TSoundHandle TSound::Get(const str& name, bool loadNow) {
    if (name.IsEmpty()) return nullptr;
    const TSoundName parsed = ParseSoundName(name);
    // Looked up by the full name, options included, so "a.ogg" and "a.ogg?group=1" are two sounds
    // over one file. A sound found is returned as it stands, even if loadNow is set and it is not
    // loaded yet.
    if (TSoundHandle found = Find(name)) return found;
    const str fileName = ResolveSoundFileName(parsed.fileName);
    if (fileName.IsEmpty()) return nullptr;
    TSoundHandle sound = Create(name, fileName, parsed.group, parsed.inMemory);
    if (loadNow) {
        if (sound->GetLoadState() == kNotLoaded) sound->EnsureLoaded();
    } else {
        sound->Load(false);
    }
    return sound;
}

TSoundHandle TSound::Find(const str& name) {
    TAssetManager* manager = TAssetManager::Instance();
    if (!manager) return nullptr;
    // Another kind of asset under the same name is not a sound.
    return CastToSound(manager->FindAsset(name));
}

TSoundHandle TSound::Create(const str& name, const str& fileName, int group, bool inMemory) {
    auto sound = std::make_shared<TSound>(fileName, group, inMemory);
    if (TAssetManager* manager = TAssetManager::Instance()) manager->AddAsset(name, sound, false);
    return sound;
}

// The address of this function serves as the class id: unique in the program and needing no table.
TAsset::TClassId TSound::ClassId() {
    return reinterpret_cast<TClassId>(&TSound::ClassId);
}

TSound::TSound(const str& fileName, int group, bool inMemory)
    : group_(group), fileName_(fileName), inMemory_(inMemory) {}

TSound::~TSound() = default;

const char* TSound::GetClassName() const {
    return "TSound";
}

bool TSound::IsKindOf(TClassId id) const {
    return id == ClassId() || TAsset::IsKindOf(id);
}

bool TSound::IsClass(TClassId id) const {
    return IsKindOf(id);
}

bool TSound::LoadData() {
    dataSource_ = CreateSoundDataSource(fileName_, !inMemory_);
    if (!dataSource_) {
        WriteLogLine("TSound Loader: No valid sound file found: %s", fileName_);
        SetLoadState(kLoadFailed);
        return false;
    }
    SetLoadState(kLoaded);
    return true;
}

TSoundInstanceHandle TSound::Play(bool loop, float fadeInSeconds) {
    if (GetLoadState() == kNotLoaded) EnsureLoaded();
    if (GetLoadState() != kLoaded) return nullptr;
    auto self = std::static_pointer_cast<TSound>(shared_from_this());
    auto instance = std::make_shared<TSoundInstance>(self, loop);
    // InitOwner needs shared_from_this, which works only once make_shared has returned, so it
    // cannot move into the constructor. The volume is set before Start so that playback begins at
    // the group's level.
    instance->InitOwner();
    TSoundManager* manager = TSoundManager::Instance();
    instance->SetVolume(manager ? manager->GetEffectiveVolume(group_) : 1.0f);
    instance->Start(fadeInSeconds);
    if (manager) manager->AddInstance(instance);
    return instance;
}

void TSound::Stop() {
    if (TSoundManager* manager = TSoundManager::Instance()) {
        manager->StopSound(std::static_pointer_cast<TSound>(shared_from_this()));
    }
}

float TSound::GetLength() {
    if (GetLoadState() == kNotLoaded && !GetDataSource()) EnsureLoaded();
    TSoundDataSourceHandle source = GetDataSource();
    if (GetLoadState() != kLoaded || !source) return 0.0f;
    return float(source->GetLength());
}

TSoundDataSourceHandle TSound::GetDataSource() const {
    // The loaded state (acquire) publishes what LoadData wrote on the loader thread.
    if (GetLoadState() != kLoaded) return nullptr;
    return dataSource_;
}

TSoundHandle CastToSound(const TAssetHandle& asset) {
    return CastToAsset<TSound>(asset);
}

}  // namespace VR50
