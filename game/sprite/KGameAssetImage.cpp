#include "game/sprite/KGameAsset.h"

KGameAssetImage::KGameAssetImage(const VR50::str& assetPath, bool loadNow)
    : texture(VR50::TTexture::Get(assetPath)) {
    path = assetPath;
    type = kImage;
    // The catalogue's entry may still be queued: a picture handed out to a screen is there when
    // the screen first draws, not some frames later.
    if (loadNow && texture && texture->GetLoadState() == VR50::TAsset::kNotLoaded) {
        texture->EnsureLoaded();
    }
}

KGameAssetImage::~KGameAssetImage() = default;
