#include "game/hud/KButton.h"

#include "game/core/KGameInput.h"
#include "game/core/KGameLogic.h"

#include "game/entity/KGameState.h"
#include "game/sprite/KGameAudio.h"
#include "game/sprite/KGameCursor.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/sprite/Sprite.h"

using VR50::str;
using VR50::TVec2;

namespace {

std::function<void(const str&)>& PotDescriptionHook() {
    static std::function<void(const str&)> hook;
    return hook;
}

constexpr const char* kRolloverSound = "audio/sfx/ui_rollover";
constexpr const char* kPressSound = "audio/sfx/buttonclick";
constexpr const char* kReleaseSound = "audio/sfx/ui_buttonrelease";
constexpr const char* kLabelSound = "audio/sfx/ui_click_label";
constexpr const char* kLabelName = "label";
constexpr const char* kPotButtonName = "edit_button_pot";
// The timed flag that the label click raises, in milliseconds.
constexpr int kLabelFlagMs = 5000;

// Cursor kinds of the game cursor.
constexpr int kCursorNormal = 0;
constexpr int kCursorOver = 1;
constexpr int kCursorReleased = 4;

struct Transition {
    int from;
    int event;
    int to;
};

// The button's machine; every pair not listed leaves the state as it is.
constexpr Transition kTransitions[] = {
    {KButton::kNormal, KButton::kEnter, KButton::kOver},
    {KButton::kOver, KButton::kPress, KButton::kPressed},
    {KButton::kNormal, KButton::kPress, KButton::kPressed},
    {KButton::kPressed, KButton::kRelease, KButton::kReleased},
    {KButton::kReleased, KButton::kEnter, KButton::kOver},
    {KButton::kPressed, KButton::kLeave, KButton::kNormal},
    {KButton::kOver, KButton::kLeave, KButton::kNormal},
    {KButton::kNormal, KButton::kSelect, KButton::kSelected},
    {KButton::kOver, KButton::kSelect, KButton::kSelected},
    {KButton::kPressed, KButton::kSelect, KButton::kSelected},
    {KButton::kReleased, KButton::kSelect, KButton::kSelected},
    {KButton::kSelected, KButton::kDeselect, KButton::kNormal},
    {KButton::kSelected, KButton::kEnter, KButton::kSelectedOver},
    {KButton::kSelectedOver, KButton::kPress, KButton::kSelectedPressed},
    {KButton::kSelectedPressed, KButton::kRelease, KButton::kSelectedReleased},
    {KButton::kSelectedReleased, KButton::kEnter, KButton::kSelectedOver},
    {KButton::kSelectedPressed, KButton::kLeave, KButton::kSelected},
    {KButton::kSelectedOver, KButton::kLeave, KButton::kSelected},
    {KButton::kSelectedOver, KButton::kDeselect, KButton::kNormal},
    {KButton::kSelectedPressed, KButton::kDeselect, KButton::kNormal},
    {KButton::kSelectedReleased, KButton::kDeselect, KButton::kNormal},
};

}  // namespace

void KButton::setPotDescriptionHook(std::function<void(const str&)> hook) {
    PotDescriptionHook() = std::move(hook);
}

bool KButton::hasPotDescriptionHook() {
    return bool(PotDescriptionHook());
}

KButton::KButton(const str& normal, const str& over, const str& pressed, const str& released,
                 const str& selected, TVec2 position)
    : machine_(std::make_shared<KGameState>()), namesPicture_(normal.IsNotEmpty()) {
    setPosition(position);
    for (const Transition& t : kTransitions) machine_->addTransition(t.from, t.event, t.to);
    for (int state = kNormal; state < kStateCount; ++state) {
        // The machine belongs to the button, so a plain pointer cannot outlive it.
        machine_->setEntryCallback(state, [this, state] { enterState(state); });
    }
    const auto orNormal = [&normal](const str& name) { return name.IsEmpty() ? normal : name; };
    // A picture the catalogue lacks still gives an image, without a texture: the button keeps
    // its standard area (see hitTest) and stays usable.
    const auto picture = [](const str& name) {
        std::shared_ptr<KGameSprite> image = CreateSpriteFromAsset(name);
        return image ? image : CreateSpriteFromAsset(str());
    };
    images_[kNormal] = picture(normal);
    images_[kOver] = picture(orNormal(over));
    images_[kPressed] = picture(orNormal(pressed));
    images_[kReleased] = picture(orNormal(released));
    for (int state = kSelected; state < kStateCount; ++state) {
        images_[state] = picture(orNormal(selected));
    }
    // Frame-map pictures come placed for the screen's centre; on a button they stand on it.
    for (const std::shared_ptr<KGameSprite>& image : images_) {
        if (image) image->setPosition(TVec2());
    }
}

KButton::~KButton() = default;

void KButton::resetImage() {
    if (getState() != kUnshown) {
        // Shown again (a button hidden and brought back): the normal picture, without the
        // entry's action; a later entry must not leave the old picture behind.
        if (currentImage_) removeChild(currentImage_);
        currentImage_.reset();
        if (getState() == kNormal) {
            showStateImage(kNormal);
            return;
        }
    }
    currentImage_ = CreateSpriteFromAsset(str());
    addChild(currentImage_, 0);
    machine_->setState(kNormal);
}

void KButton::setStateCallback(int state, std::function<void()> action) {
    if (validState(state)) callbacks_[state] = std::move(action);
}

void KButton::setStateImage(int state, std::shared_ptr<KGameSprite> image) {
    if (!validState(state)) return;
    if (images_[state] && images_[state] != currentImage_) removeChild(images_[state]);
    images_[state] = image;
    if (state == kSelected) {
        for (int shared = kSelectedOver; shared <= kSelectedReleased; ++shared) {
            images_[shared] = image;
        }
    }
}

std::shared_ptr<KGameSprite> KButton::getStateImage(int state) const {
    return validState(state) ? images_[state] : nullptr;
}

void KButton::processEvent(int event) {
    if (event >= kLeave && event <= kSelect) machine_->sendEvent(unsigned(event));
}

int KButton::getState() const {
    return machine_->getCurrent();
}

void KButton::enterState(int state) {
    if (!validState(state)) return;
    if (callbacks_[state]) {
        // The action may drop or rebuild this button: a copy runs, and the button is held.
        const std::shared_ptr<KEntityDisplay> keep = sharedDisplay();
        const std::function<void()> action = callbacks_[state];
        action();
    }
    if (images_[state] == currentImage_) return;
    showStateImage(state);
    if (state == kOver && getElapsed() - lastImageChange_ > kRolloverQuietMs) {
        (void)PlaySoundAsset(kRolloverSound, false);
    }
    lastImageChange_ = getElapsed();
}

void KButton::showStateImage(int state) {
    if (currentImage_) removeChild(currentImage_);
    currentImage_ = images_[state];
    // Below the owner's children (labels) at depth 0.
    if (currentImage_) addChild(currentImage_, -1);
}

bool KButton::hitTest(int x, int y) {
    if (!isVisible() || !currentImage_ || !currentImage_->isVisible()) return false;
    const std::shared_ptr<VR50::TSprite> sprite = currentImage_->getSprite();
    if (!sprite) return false;
    const TVec2 at = currentImage_->getWorldPosition();
    if (!sprite->GetTexture()) {
        if (!namesPicture_) return false;
        // A damaged picture map: the standard button's area, so the button can still be used.
        const float halfW = kMissingPictureWidth / 2.0f;
        const float halfH = kMissingPictureHeight / 2.0f;
        return float(x) >= at.x - halfW && float(x) < at.x + halfW && float(y) >= at.y - halfH &&
               float(y) < at.y + halfH;
    }
    // The picture is tested where it stands now, not where the last frame drew it.
    VR50::TDrawSpec& spec = sprite->GetDrawSpec();
    spec.transform[2][0] = at.x;
    spec.transform[2][1] = at.y;
    return sprite->HitTest(x, y, VR50::TDrawSpec(), hitParam_, -1);
}

namespace {
int GameTime() {
    return KGameLogic::getDefault()->getLogicTime();
}
// A button not updated in the last tick was off the screen (its tree out of the game's, or
// frozen): it arrives at its next update, or now if a press comes first.
bool Arriving(int lastSeen, int now) {
    return lastSeen < 0 || now - lastSeen > KGameLogic::kTickLength;
}
}  // namespace

void KButton::onUpdate(int dt) {
    const int now = GameTime();
    if (Arriving(lastSeen_, now)) {
        arrivedAt_ = now;
        arrivedReleases_ =
            KGameInput::hasInstance() ? KGameInput::getInstance()->getLiveReleases() : 0;
    }
    lastSeen_ = now;
    KEntityInput::onUpdate(dt);
}

bool KButton::isStillPressOnArrival() const {
    if (!KGameInput::hasInstance()) return false;
    const std::shared_ptr<KGameInput> input = KGameInput::getInstance();
    if (!input->isStillPress()) return false;
    const int now = GameTime();
    const bool arriving = Arriving(lastSeen_, now);
    const int arrivedAt = arriving ? now : arrivedAt_;
    const int releases = arriving ? input->getLiveReleases() : arrivedReleases_;
    // Came up after the release the hand still rests at, a moment ago.
    return releases == input->getLiveReleases() && now - arrivedAt < kSettleMs;
}

bool KButton::onMouseDown(int x, int y) {
    if (!hitTest(x, y)) return false;
    if (isStillPressOnArrival()) {
        // Taken, so nothing beneath acts on it, and kept out of the record like a move.
        KGameInput::getInstance()->unrecordCurrentEvent();
        return true;
    }
    const std::shared_ptr<KEntityDisplay> keep = sharedDisplay();
    processEvent(kPress);
    if (getState() == kPressed) {
        KGameCursor::setCursor(kCursorReleased);
    } else if (getState() == kSelected) {
        KGameCursor::setCursor(kCursorNormal);
    }
    (void)PlaySoundAsset(kPressSound, false);
    return true;
}

bool KButton::onMouseUp(int x, int y) {
    if (getState() != kPressed) return false;
    const std::shared_ptr<KEntityDisplay> keep = sharedDisplay();
    if (!hitTest(x, y)) {
        processEvent(kLeave);
        return false;
    }
    if (getName() == kLabelName) {
        if (GetSoundAsset(kLabelSound)) {
            KGameAudio::getInstance()->setTimedFlag(true, kLabelFlagMs);
            (void)PlaySoundAsset(kLabelSound, false);
        }
    } else {
        (void)PlaySoundAsset(kReleaseSound, false);
    }
    processEvent(kRelease);
    processEvent(kEnter);
    return true;
}

bool KButton::onMouseMove(int x, int y) {
    if (hitTest(x, y)) {
        const std::shared_ptr<KEntityDisplay> keep = sharedDisplay();
        if (getName().Find(kPotButtonName) >= 0 && PotDescriptionHook()) {
            PotDescriptionHook()(getName());
        }
        processEvent(kEnter);
        if (getState() == kOver) {
            KGameCursor::setCursor(kCursorOver);
        } else if (getState() == kPressed) {
            KGameCursor::setCursor(kCursorReleased);
        } else if (getState() == kSelected) {
            KGameCursor::setCursor(kCursorNormal);
        }
        return true;
    }
    if (getState() != kPressed) processEvent(kLeave);
    return false;
}
