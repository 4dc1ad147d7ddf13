/*
 * Wraps the frame map built from the asset's .xml file and stores the path without a .map ending.
 */
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KTextureMap.h"

KGameAssetMap::KGameAssetMap(const VR50::str& assetPath)
    : textureMap(std::make_shared<KTextureMap>(assetPath + VR50::str(".xml"))) {
    path = assetPath;
    // With "ui/icons.map" the map is given "ui/icons.map.xml", but the stored path becomes
    // "ui/icons".
    const int length = path.Length();
    if (length >= 4 && path.Substr(length - 4) == VR50::str(".map"))
        path = path.Substr(0, length - 4);
    type = kMap;
}

KGameAssetMap::~KGameAssetMap() = default;
