#include "game/sprite/KGameAsset.h"

KGameAssetAnimation::KGameAssetAnimation(const VR50::str& assetPath)
    : animatedTexture(std::dynamic_pointer_cast<VR50::TAnimatedTexture>(
          VR50::TAnimatedTexture::Get(assetPath, true))) {
    path = assetPath;
    type = kAnimation;
}

KGameAssetAnimation::~KGameAssetAnimation() = default;
