// Catalogue entries of the game's asset library: each kind loads its engine resource when it is
// made and exposes it in a public field (users down-cast an entry to its kind).
#pragma once

#include <memory>

#include "core/base/str.h"
#include "platform/sound/Sound.h"
#include "platform/texture/AnimatedTexture.h"
#include "platform/texture/Texture.h"

class KTextureMap;

class KGameAsset {
public:
    static constexpr int kSound = 1;
    static constexpr int kMusic = 2;
    static constexpr int kImage = 3;
    static constexpr int kAnimation = 4;
    static constexpr int kMap = 5;

    KGameAsset();
    virtual ~KGameAsset();
    KGameAsset(const KGameAsset&) = delete;
    KGameAsset& operator=(const KGameAsset&) = delete;

    int getType() const { return type; }
    void setType(int value) { type = value; }
    VR50::str getPath() const { return path; }
    void setPath(const VR50::str& value) { path = value; }
    VR50::str getGroup() const { return group; }
    void setGroup(const VR50::str& value) { group = value; }

    int type = 0;
    VR50::str path;   // the catalogue key
    VR50::str group;  // "" for the default group
};

class KGameAssetImage : public KGameAsset {
public:
    // Loaded when made, unless queued for the loader thread (the catalogue's own entries).
    explicit KGameAssetImage(const VR50::str& assetPath, bool loadNow = true);
    ~KGameAssetImage() override;
    std::shared_ptr<VR50::TTexture> getTexture() const { return texture; }

    std::shared_ptr<VR50::TTexture> texture;
};

class KGameAssetAnimation : public KGameAsset {
public:
    // Loaded when made, unless queued for the loader thread (the catalogue's own entries).
    explicit KGameAssetAnimation(const VR50::str& assetPath, bool loadNow = true);
    ~KGameAssetAnimation() override;
    std::shared_ptr<VR50::TAnimatedTexture> getAnimatedTexture() const { return animatedTexture; }

    std::shared_ptr<VR50::TAnimatedTexture> animatedTexture;
};

class KGameAssetSound : public KGameAsset {
public:
    // kind 1: an effect in volume group 0, decoded into memory; 2: music in group 1.
    KGameAssetSound(const VR50::str& assetPath, int kind);
    ~KGameAssetSound() override;
    std::shared_ptr<VR50::TSound> getSound() const { return sound; }

    std::shared_ptr<VR50::TSound> sound;
};

class KGameAssetMap : public KGameAsset {
public:
    // Reads the frame map from path + ".xml"; a path ending in ".map" is stored without it.
    explicit KGameAssetMap(const VR50::str& assetPath);
    ~KGameAssetMap() override;

    std::shared_ptr<KTextureMap> textureMap;
};
