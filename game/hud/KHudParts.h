// Helpers the HUD's element files share: its font and the text and picture sprites its elements
// are made of. Internal to game/hud.
#pragma once

#include <memory>

#include "core/base/Color.h"
#include "core/base/Log.h"
#include "core/base/Rect.h"
#include "core/base/str.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"

namespace hud_detail {

inline constexpr const char* kFont = "fonts/highlander.mvec";
inline const VR50::TColorF kBlack(0, 0, 0, 1);

inline std::shared_ptr<KGameTextSprite> MakeText(const VR50::str& text, int size, VR50::TRect box,
                                                 int flags) {
    auto sprite = CreateTextSprite(text, kFont, size, box, flags, kBlack, false, 0,
                                   VR50::TColorF(0, 0, 0, 0));
    if (sprite) sprite->rebuild();
    return sprite;
}

// A sprite of the catalogue picture, or a picture-less container when the catalogue lacks it,
// so that what hangs from it is still made.
inline std::shared_ptr<KGameSprite> MakeSprite(const VR50::str& name) {
    if (std::shared_ptr<KGameSprite> sprite = CreateSpriteFromAsset(name)) return sprite;
    VR50::LogWarning("HUD: no picture \"%s\"", name.c_str());
    return CreateSpriteFromAsset(VR50::str());
}

}  // namespace hud_detail
