// Sprites made from frame maps of the asset catalogue.
#include "core/base/str.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KTextureMap.h"
#include "game/sprite/SpriteFactory.h"

namespace {

// Frames are laid out for the whole screen around its centre.
constexpr int kMapOriginX = -512;
constexpr int kMapOriginY = -384;

// Null both for a name the library does not know and for an asset that is no frame map, since the
// cast then fails.
std::shared_ptr<KTextureMap> FindMap(const VR50::str& name) {
    const auto asset =
        std::dynamic_pointer_cast<KGameAssetMap>(KGameLibrary::getInstance()->getAsset(name));
    return asset ? asset->textureMap : nullptr;
}

}  // namespace

std::shared_ptr<KGameSprite> CreateSpriteFromMapFrame(VR50::str map, VR50::str frame) {
    const std::shared_ptr<KTextureMap> textureMap = FindMap(map);
    if (!textureMap) return nullptr;
    // An unknown frame of a known map shows the whole map instead, so null from here means that
    // the map itself was not found.
    if (!textureMap->findFrame(frame)) return CreateSpriteFromMap(map, frame);
    auto sprite = std::make_shared<KGameSprite>(VR50::TVec2());
    sprite->setPositionXY(kMapOriginX, kMapOriginY);
    sprite->getSprite()->SetTexture(textureMap->getTexture());
    sprite->getDrawSpec() = textureMap->getFrameSpec(frame);
    return sprite;
}

std::shared_ptr<KGameSprite> CreateSpriteFromMap(VR50::str map, VR50::str /*frame*/) {
    const std::shared_ptr<KTextureMap> textureMap = FindMap(map);
    if (!textureMap) return nullptr;
    auto root = std::make_shared<KGameSprite>(VR50::TVec2());
    root->setPositionXY(kMapOriginX, kMapOriginY);
    // One child for each frame, all sharing the map's texture; the root alone carries the screen
    // offset.
    for (const VR50::TDrawSpec& spec : textureMap->getFrameSpecs()) {
        auto child = std::make_shared<KGameSprite>(VR50::TVec2());
        child->getSprite()->SetTexture(textureMap->getTexture());
        child->getDrawSpec() = spec;
        root->addChild(child, 0);
    }
    return root;
}

std::shared_ptr<KGameSprite> CreateSpriteFromFrame(VR50::str mapAndFrame) {
    // Splits at the last slash: "a/b/c" gives map "a/b" and frame "c". Without a slash the whole
    // text serves as both names.
    const int slash = mapAndFrame.FindChar('/', VR50::str::kBackward);
    const VR50::str mapPart = slash >= 0 ? mapAndFrame.Substr(0, slash) : mapAndFrame;
    const VR50::str framePart = slash >= 0 ? mapAndFrame.Substr(slash + 1) : mapAndFrame;
    std::shared_ptr<KGameSprite> sprite = CreateSpriteFromMapFrame(mapPart, framePart);
    // Reached when the first part names no map. The whole text is then tried as a map name, so
    // "a/b/c" can itself be a map.
    if (!sprite) sprite = CreateSpriteFromMapFrame(mapAndFrame, framePart);
    return sprite;
}
