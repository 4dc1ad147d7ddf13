// A sound or piece of music as an asset: named by its file path plus options, shared by every
// caller asking for the same name, played as instances that the sound manager streams.
//
// Names: the file path, then optionally "?" and comma-separated options. "group=N" picks the
// volume group (0 effects, 1 music; read like atoi), "inmemory" keeps the data in memory instead
// of streaming it from the file. Other options are ignored but stay part of the asset's name.
#pragma once

#include <memory>

#include "core/assets/Asset.h"
#include "core/base/str.h"
#include "platform/sound/SoundDataSource.h"

namespace VR50 {

class TSound;
class TSoundInstance;
using TSoundHandle = std::shared_ptr<TSound>;
using TSoundInstanceHandle = std::shared_ptr<TSoundInstance>;

// What a sound name says.
struct TSoundName {
    str fileName;  // the text before the first "?"
    int group = 0;
    bool inMemory = false;
};
TSoundName ParseSoundName(const str& name);

class TSound : public TAsset {
public:
    // Main thread. Answers the sound registered under the name, or makes, registers and loads
    // one (at once with loadNow, else queued at the loader). Empty for an empty name or when no
    // file exists under the name or any registered extension (nothing is registered then).
    static TSoundHandle Get(const str& name, bool loadNow);
    // The sound registered under exactly that name; empty when missing, gone or not a sound.
    static TSoundHandle Find(const str& name);
    // Makes the sound and registers it under the name (not under its short forms).
    static TSoundHandle Create(const str& name, const str& fileName, int group, bool inMemory);
    static TClassId ClassId();

    TSound(const str& fileName, int group, bool inMemory);
    ~TSound() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    // Makes the data source; "TSound Loader: No valid sound file found: %s" and state 2 when it
    // cannot. Runs on the loader thread or on the caller's.
    [[nodiscard]] bool LoadData() override;
    using TAsset::Load;

    // Loads first when needed. Empty when the sound failed to load; otherwise a started
    // instance that the manager keeps alive until it is done, whether the caller holds it or not.
    TSoundInstanceHandle Play(bool loop, float fadeInSeconds);
    // Stops every playing instance of this sound at once.
    void Stop();
    // Seconds; 0 when the sound cannot be loaded.
    float GetLength();
    const str& GetName() const { return fileName_; }
    int GetGroup() const { return group_; }
    bool IsInMemory() const { return inMemory_; }
    TSoundDataSourceHandle GetDataSource() const;

private:
    int group_ = 0;
    str fileName_;
    bool inMemory_ = false;
    TSoundDataSourceHandle dataSource_;  // written by LoadData before the state turns 1
};

// The handle as a sound when it is one, else empty.
TSoundHandle CastToSound(const TAssetHandle& asset);

}  // namespace VR50
