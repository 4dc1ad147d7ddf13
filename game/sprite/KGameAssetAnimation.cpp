#include "game/sprite/KGameAsset.h"

KGameAssetAnimation::KGameAssetAnimation(const VR50::str& assetPath, bool loadNow)
    : animatedTexture(std::dynamic_pointer_cast<VR50::TAnimatedTexture>(
          VR50::TAnimatedTexture::Get(assetPath, loadNow))) {
    path = assetPath;
    type = kAnimation;
    // The catalogue's entry may still be queued: an entry handed out is loaded all the same.
    if (loadNow && animatedTexture) animatedTexture->EnsureFramesLoaded();
}

KGameAssetAnimation::~KGameAssetAnimation() = default;
