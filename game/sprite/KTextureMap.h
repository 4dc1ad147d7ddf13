// Named rectangular frames inside one atlas texture, read from a frame-map XML file
// ("sequence" > "img" with an optional "mask", "framelist" > "frame" elements). The atlas is
// the image named by the file name without ".xml". A frame draws its source rectangle with its
// registration point on the sprite's position. Read-only once made; an unreadable file gives an
// empty map (no texture, no frames).
#pragma once

#include <memory>
#include <vector>

#include "core/base/str.h"
#include "core/image/DrawSpec.h"
#include "platform/texture/Texture.h"

struct KTextureFrame {
    VR50::str name;  // the file's frame name without its four-character extension
    VR50::TDrawSpec spec;
};

class KTextureMap {
public:
    explicit KTextureMap(const VR50::str& fileName);
    virtual ~KTextureMap();
    KTextureMap(const KTextureMap&) = delete;
    KTextureMap& operator=(const KTextureMap&) = delete;

    void addFrame(const VR50::str& name, int regx, int regy, int x, int y, int w, int h);
    bool findFrame(const VR50::str& name) const;
    // The first frame of that name, else the default spec (whole texture, centred).
    VR50::TDrawSpec getFrameSpec(const VR50::str& name) const;
    std::vector<VR50::TDrawSpec> getFrameSpecs() const;
    std::shared_ptr<VR50::TTexture> getTexture() const { return texture_; }
    const VR50::str& getImageName() const { return imageName_; }
    const VR50::str& getMaskName() const { return maskName_; }

private:
    const KTextureFrame* find(const VR50::str& name) const;

    VR50::str fileName_;
    VR50::str imageName_;
    VR50::str maskName_;
    std::shared_ptr<VR50::TTexture> texture_;
    std::vector<std::unique_ptr<KTextureFrame>> frames_;
};
