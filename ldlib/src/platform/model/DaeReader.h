// The COLLADA reader: turns a parsed COLLADA 1.4 document into the engine's own 3D objects --
// meshes and skinned meshes, one skinned model per scene with its skeleton, skeletal animations
// and 3D effects with their textures. It lives for one TDaeFile load, does all its work in its
// constructor and hands its lists over. Only a fixed subset of COLLADA is read; everything else
// is skipped without a message.
//
// Threads: runs on the asset loader's thread (inside TDaeFile::LoadData); it touches the asset
// registry and textures only through the asset manager and TTexture::Get.
#pragma once

#include <tinyxml.h>

#include <map>
#include <memory>
#include <vector>

#include "core/model/DaeSources.h"
#include "platform/model/ContainerFile.h"
#include "platform/model/Effect3d.h"
#include "platform/model/Skeleton.h"

namespace VR50 {

// One mesh as a scene will place it.
struct TDaeMeshInstance {
    std::shared_ptr<TMesh> mesh;
    str material;  // the primitive's material symbol, later the material id bound to it
    str skeleton;  // skeleton root node id; empty for unskinned meshes
    str node;      // the node that instances the mesh
};

struct TDaeSampler {
    TTextureHandle texture;
    int filter = 0;
    int wrapS = 0;
    int wrapT = 0;
};

class TDaeReader {
public:
    // Reads the whole document below root (the "COLLADA" element). An empty texture folder
    // means the base name's folder followed by "textures".
    TDaeReader(const str& baseName, const TiXmlElement* root, const str& textureFolder);

    TCameraList cameras;  // stays empty: COLLADA cameras are not imported
    TMeshList meshes;
    TAnimationList animations;
    TModelList models;
    bool ok = true;

    float GetUnitScale() const { return unitScale_; }
    const str& GetTextureFolder() const { return textureFolder_; }

    // The largest vertex count of one mesh: indices are 16-bit.
    static constexpr size_t kMaxMeshVertices = 65536;

private:
    using TInstances = std::vector<TDaeMeshInstance>;
    using TVertexMap = std::map<int, std::vector<int>>;

    // Sources and geometry.
    bool ReadGeometries();
    bool ReadMesh(const TiXmlElement* mesh, const str& name);
    bool ReadPrimitive(const TiXmlElement* primitive, const str& name,
                       const TDaeAccessor<float>* positions, int primitiveType);
    bool CopyGeometryInstances(TInstances& instances, const str& geometryId);
    void RegisterMesh(const std::shared_ptr<TMesh>& mesh, const str& name);

    // Effects, materials and images.
    bool FindMaterialEffect(const str& materialId, std::shared_ptr<T3dEffect>& effect);
    // What a placed mesh without a usable material draws with: white, lit, both faces; one
    // effect shared by every such mesh of the document.
    std::shared_ptr<T3dEffect> DefaultEffect();
    bool ReadImage(const TiXmlElement* image);
    bool ReadEffect(const TiXmlElement* effect);
    bool ReadMaterial(const TiXmlElement* material);
    void ReadShading(const TiXmlElement* shading, T3dEffect& effect);

    // Skin controllers.
    bool InstanceController(TInstances& instances, const str& controllerId, const str& skeletonId);
    bool ReadSkin(const str& controllerId, const TiXmlElement* skin,
                  const TDaeMeshInstance& geometry);

    // Node tree, scenes and animations.
    bool ReadVisualScenes();
    bool ReadVisualScene(const TiXmlElement* scene);
    void FindSkeletonRoot(const TiXmlElement* scene, const TiXmlElement* node, str& skeletonId);
    void ReadNode(const TiXmlElement* node, const str& sceneId, const str& skeletonId);
    void PlaceInstance(const str& nodeId, const TiXmlElement* instance, const str& skeletonId,
                       TInstances& records);
    bool FindSkeleton(const str& id, std::shared_ptr<TSkeleton>& skeleton);
    std::shared_ptr<TSkeleton> BuildSkeleton(const TiXmlElement* rootNode) const;
    bool ReadAnimations();
    bool ReadAnimation(const TiXmlElement* animation,
                       std::vector<TSkeletalAnimation::TChannel>& channels, float& duration);

    TDaeSources sources_;
    str baseName_;
    str textureFolder_;
    float unitScale_ = 1.0f;
    const TiXmlElement* root_ = nullptr;
    std::map<str, TTextureHandle> images_;
    std::map<str, std::shared_ptr<T3dEffect>> effects_;
    std::map<str, std::shared_ptr<TSkeleton>> skeletons_;
    std::map<std::shared_ptr<TMesh>, TVertexMap, std::owner_less<std::shared_ptr<TMesh>>>
        vertexMaps_;
    std::map<str, TInstances> sceneInstances_;
    std::map<str, TInstances> geometryInstances_;
    std::map<str, TInstances> controllerInstances_;
    std::map<str, TDaeSampler> samplers_;
    std::shared_ptr<T3dEffect> defaultEffect_;
    bool materialLibrariesRead_ = false;
};

// The lowest common ancestor of the nodes a and b among the scene's node trees; empty when
// either is missing. a equal to b answers a.
str DaeLowestCommonAncestor(const TiXmlElement* scene, const str& a, const str& b);

}  // namespace VR50
