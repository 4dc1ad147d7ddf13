#include "game/hud/KHudButton.h"

#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

using VR50::str;
using VR50::TVec2;

KHudButton::KHudButton(const str& normal, const str& over, const str& down, const str&, const str&,
                       TVec2 position)
    : pictures_{CreateSpriteFromAsset(normal), CreateSpriteFromAsset(over),
                CreateSpriteFromAsset(down)},
      namesPicture_(normal.IsNotEmpty()) {
    setPosition(position);
}

void KHudButton::setStateCallback(int state, std::function<void()> action) {
    actions_[state] = std::move(action);
}

void KHudButton::resetImage() {
    // The pictures are attached on first use: an entity gets children only once it is owned.
    for (int i = 0; i < 3; ++i) {
        if (!pictures_[i]) continue;
        if (pictures_[i]->getParent().get() != this) addChild(pictures_[i], 0);
        const int shown = state_ == kClicked ? kOver : state_;
        pictures_[i]->setVisible(i == shown);
    }
}

bool KHudButton::contains(int x, int y) {
    if (!isVisible()) return false;
    const std::shared_ptr<KGameSprite>& picture = pictures_[kNormal];
    const bool pictured = picture && picture->getSprite() && picture->getSprite()->GetTexture();
    // A button whose picture is missing (a damaged picture map) keeps the standard button's
    // area, so its label can still be clicked instead of leaving a dialog that cannot be closed.
    float halfW = kMissingPictureWidth / 2.0f;
    float halfH = kMissingPictureHeight / 2.0f;
    if (!pictured && !namesPicture_) return false;
    if (pictured) {
        const auto& texture = picture->getSprite()->GetTexture();
        halfW = float(texture->GetWidth()) / 2.0f;
        halfH = float(texture->GetHeight()) / 2.0f;
    }
    const TVec2 centre = getWorldPosition();
    return float(x) >= centre.x - halfW && float(x) < centre.x + halfW &&
           float(y) >= centre.y - halfH && float(y) < centre.y + halfH;
}

void KHudButton::enter(int state) {
    state_ = state;
    resetImage();
    const auto it = actions_.find(state);
    if (it != actions_.end() && it->second) {
        // The action may hide or replace this button; it runs on a copy.
        const std::function<void()> action = it->second;
        action();
    }
}

bool KHudButton::onMouseDown(int x, int y) {
    if (!contains(x, y)) return false;
    enter(kDown);
    return true;
}

bool KHudButton::onMouseUp(int x, int y) {
    if (state_ != kDown) return false;
    if (!contains(x, y)) {
        enter(kNormal);
        return false;
    }
    enter(kClicked);
    if (state_ == kClicked) enter(contains(x, y) ? kOver : kNormal);
    return true;
}

bool KHudButton::onMouseMove(int x, int y) {
    const bool inside = contains(x, y);
    if (state_ == kDown) return inside;
    const int wanted = inside ? kOver : kNormal;
    if (wanted != state_) enter(wanted);
    return inside;
}

void KHudButton::onMouseLeave() {
    if (state_ != kNormal) enter(kNormal);
}
