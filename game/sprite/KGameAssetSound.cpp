/*
 * Opens an engine sound with the options for its kind; a kind other than kSound or kMusic leaves
 * the sound unset.
 */
#include "game/sprite/KGameAsset.h"

KGameAssetSound::KGameAssetSound(const VR50::str& assetPath, int kind) {
    path = assetPath;
    if (kind == kSound) {
        sound = VR50::TSound::Get(assetPath + VR50::str("?group=0,inmemory"), false);
    } else if (kind == kMusic) {
        sound = VR50::TSound::Get(assetPath + VR50::str("?group=1,music=1"), false);
    }
}

KGameAssetSound::~KGameAssetSound() = default;
