#include "game/hud/KPopUpMessage.h"

#include "core/base/Rect.h"
#include "core/image/DrawSpec.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

namespace {
// Dialog backgrounds drawn with their own frame over the game: no dimming under them.
const char* const kUnshadowed[] = {"backgrounds/tutorial", "backgrounds/tutorialbig",
                                   "backgrounds/win", "backgrounds/lose2",
                                   "backgrounds/dialogintro"};
// Fully transparent pixels are not part of the pop-up.
constexpr int kHitAlpha = 1;

bool HasOwnFrame(const VR50::str& name) {
    for (const char* unshadowed : kUnshadowed) {
        if (name == VR50::str(unshadowed)) return true;
    }
    return false;
}
}  // namespace

KPopUpMessage::KPopUpMessage(VR50::str background, int duration)
    : KPopUp(duration),
      background_(CreateSpriteFromAsset(background)),
      backgroundName_(background) {}

KPopUpMessage::~KPopUpMessage() = default;

void KPopUpMessage::createBackground() {
    if (HasOwnFrame(backgroundName_)) {
        addChild(background_, 0);
        return;
    }
    shadow_ = CreateDialogShadow();
    if (!shadow_) {
        addChild(background_, 0);
        return;
    }
    addChild(shadow_, 0);
    shadow_->addChild(background_, 0);
}

void KPopUpMessage::close() {
    // A copy: the owner's closing may release this pop-up.
    const Callback action = closeAction_;
    if (action) action();
}

bool KPopUpMessage::onMouseDown(int, int) {
    return false;
}

bool KPopUpMessage::hitTest(int x, int y) {
    if (!background_ || !background_->getSprite()) return false;
    return background_->getSprite()->HitTest(x, y, VR50::TDrawSpec(), kHitAlpha, -1);
}
