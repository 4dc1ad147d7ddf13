// 3D container assets: one per 3D file, holding the file's cameras, meshes, models and skeletal
// animations in four lists in file order and answering each by name. TP3dFile reads the engine's
// .p3d files; TDaeFile reads COLLADA documents. Containers are made only through the asset
// manager (LoadAsset of a "p3d" or "dae" name calls Get). Items are also registered with the
// asset manager as base<name> (scenes/hall<Table> for the item Table of scenes/hall.p3d).
//
// Threads: Get, the accessors and the lookups run on the caller's thread; LoadData runs on the
// asset loader's thread and is the only writer of the lists, which the accessors hand out only
// once the load has finished (they wait for it otherwise).
#pragma once

#include <memory>

#include "core/anim/Animation.h"
#include "core/assets/Asset.h"
#include "core/base/LdList.h"
#include "core/base/str.h"
#include "core/model/Camera.h"
#include "platform/model/Mesh.h"
#include "platform/model/Model.h"

namespace VR50 {

using TCameraList = TLdLinkList<std::shared_ptr<TCamera>>;
using TMeshList = TLdLinkList<std::shared_ptr<TMesh>>;
using TModelList = TLdLinkList<std::shared_ptr<TModel>>;
using TAnimationList = TLdLinkList<std::shared_ptr<TAnimation>>;

class TContainerFile : public TAsset {
public:
    TContainerFile();
    ~TContainerFile() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;

    // The asset name the container was made under, extension and options included.
    virtual str GetFileName() const = 0;
    // Each list after the load (waiting for it while the state is kNotLoaded).
    virtual TCameraList& GetCameras() = 0;
    virtual TMeshList& GetMeshes() = 0;
    virtual TModelList& GetModels() = 0;
    virtual TAnimationList& GetAnimations() = 0;
    // The first item of exactly that name (case matters), or empty.
    virtual std::shared_ptr<TCamera> GetCamera(const str& name);
    virtual std::shared_ptr<TMesh> GetMesh(const str& name);
    virtual std::shared_ptr<TModel> GetModel(const str& name);
    virtual std::shared_ptr<TAnimation> GetAnimation(const str& name);
    // Cameras first, then meshes, models and animations.
    virtual TAssetHandle GetAsset(const str& name);

    static TClassId ClassId();

    // The container registered under the name, or a new one registered under it at once and
    // queued for the loader (loaded before returning with loadNow). ".p3d" anywhere in the name
    // makes a TP3dFile, else ".dae" a TDaeFile (case matters); any other name goes through the
    // asset manager's ordinary loading. Empty when the name's asset is not a container.
    static std::shared_ptr<TContainerFile> Get(const str& name, bool loadNow);
};

class TContainerFileImpl : public TContainerFile {
public:
    TContainerFileImpl();
    // Releases animations, models, meshes, cameras, in this order.
    ~TContainerFileImpl() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    [[nodiscard]] bool LoadData() override = 0;

    TCameraList& GetCameras() override;
    TMeshList& GetMeshes() override;
    TModelList& GetModels() override;
    TAnimationList& GetAnimations() override;

    static TClassId ClassId();

    // The file name without options, without a "<" part and without a final ".dae", then
    // without a final ".p3d": scenes/hall.p3d?x gives scenes/hall.
    str GetBaseName() const;
    // Registers every item of the four lists as base<name> (no short names).
    void RegisterAssets();

protected:
    void EnsureLoadedForRead();

    TCameraList cameras_;
    TMeshList meshes_;
    TModelList models_;
    TAnimationList animations_;
};

class TP3dFile : public TContainerFileImpl {
public:
    explicit TP3dFile(const str& name);
    ~TP3dFile() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    // Reads the file (its name without options) and builds its items: animations, cameras,
    // meshes, skin meshes, then models. A file that cannot be read or parsed fails whole, with
    // nothing built; an item its builder refuses is left out.
    [[nodiscard]] bool LoadData() override;
    str GetFileName() const override { return fileName_; }

    static TClassId ClassId();

private:
    str fileName_;
};

class TDaeFile : public TContainerFileImpl {
public:
    explicit TDaeFile(const str& name);
    ~TDaeFile() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    // Parses the document (its name without options) and reads it with TDaeReader. A file
    // that cannot be opened, or whose root is not "COLLADA", fails with nothing built; a
    // document with errors in its geometry or animation sources still hands over what was
    // built, and fails.
    [[nodiscard]] bool LoadData() override;
    str GetFileName() const override { return fileName_; }

    static TClassId ClassId();

private:
    str fileName_;
};

// Lets the asset manager make containers for "p3d" and "dae" names and find their members.
// Runs once at start-up of any program that links the container code.
void RegisterContainerAssetFactory();

}  // namespace VR50
