// Night falls on the venue once the level clock passes the expert time: the daylight sky gives
// way to the venue's night sky and a darkening mask fades in over the map's scenery.
#include "core/base/Rect.h"
#include "core/image/DrawSpec.h"
#include "game/core/WeakBind.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/garden/KMap.h"
#include "game/level/KGameData.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"
#include "platform/texture/Texture.h"

using VR50::str;

namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
// The shipped mask is 32 x 24 pixels, so a scale of 32 covers the screen exactly; its size is
// used until the texture has loaded.
constexpr int kMaskWidth = 32;
constexpr int kMaskHeight = 24;
constexpr int kMaskDepth = 1;
constexpr int kNightSkyDepth = -90;
constexpr unsigned int kFadeMs = 2000;
constexpr float kClockAdvanceMs = 2850.0f;

// Stretches the mask over the whole logical screen, centred on it, drawn through its source
// rectangle (the whole picture).
void StretchOverScreen(KGameSprite& mask) {
    int width = kMaskWidth;
    int height = kMaskHeight;
    if (const VR50::TTextureHandle texture = mask.getSprite()->GetTexture()) {
        if (texture->GetWidth() > 0 && texture->GetHeight() > 0) {
            width = int(texture->GetWidth());
            height = int(texture->GetHeight());
        }
    }
    mask.setPositionXY(kScreenWidth / 2, kScreenHeight / 2);
    VR50::TDrawSpec& spec = mask.getDrawSpec();
    spec.transform.Scale(float(kScreenWidth) / float(width), float(kScreenHeight) / float(height));
    spec.sourceRect = VR50::TRect(0, 0, width, height);
    spec.flags = VR50::kDrawSourceRect;
}

}  // namespace

void KStage::showNight() {
    if (flow_.nightShown || !map_) return;
    const std::shared_ptr<KGameSprite> root = map_->getSceneryRoot();
    if (!root) return;
    if (const std::shared_ptr<KEntityDisplay> sky = root->findChild("daylight", -1)) {
        if (const std::shared_ptr<KEntityDisplay> parent = sky->getParent()) {
            parent->removeChild(sky);
        }
    }
    if (std::shared_ptr<KGameSprite> night =
            CreateSpriteFromAsset(str::Format("map/venue%d/night", getCurrentVenue()))) {
        root->addChild(night, kNightSkyDepth);
    }
    map_->rebuildScenery();

    if (const std::shared_ptr<KGameSprite> mask = CreateSpriteFromAsset("misc/nightmask")) {
        map_->addChild(mask, kMaskDepth);
        StretchOverScreen(*mask);
        mask->setAlpha(0.0f);
        auto fade = std::make_shared<KInterpolator<float>>(
            kFadeMs, 0, [](float t) { return Lerp(0.0f, 1.0f, t); },
            weakBind(mask, &KGameSprite::setAlpha), nullptr);
        addChild(fade, 0);
    }
    flow_.nightShown = true;
}

void KStage::advanceClock() {
    if (gameData_) gameData_->advanceClock(kClockAdvanceMs);
}
