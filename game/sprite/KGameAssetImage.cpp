#include "game/sprite/KGameAsset.h"

KGameAssetImage::KGameAssetImage(const VR50::str& assetPath)
    : texture(VR50::TTexture::Get(assetPath)) {
    path = assetPath;
    type = kImage;
}

KGameAssetImage::~KGameAssetImage() = default;
