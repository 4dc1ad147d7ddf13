/*
 * Passes mouse events on to the engine button and adds cursor, sounds and script messages around
 * them. PostChildrenInit must run first, as it takes the label size and the release sound from the
 * window style. Moving in and leaving share hovering_, which limits the rollover sound to once per
 * visit. Greying keeps the layer images' looks in shown_ and puts them back later. Children are
 * looked up by name at each use, so a missing one is skipped.
 */
#include "game/screen/KUpgradesButton.h"

#include "core/script/LuaTable.h"
#include "core/script/Message.h"
#include "core/text/TextLayout.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KGameCursor.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/app/Platform.h"
#include "platform/controls/Image.h"
#include "platform/controls/Text.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowStyle.h"

using VR50::str;

namespace {

constexpr int kCursorNormal = 0;
constexpr int kCursorOver = 1;
constexpr int kCursorPressed = 4;
constexpr int kLabelTop = 2;

// A missing asset, or one without a loaded sound, is silently skipped.
void Play(const std::shared_ptr<KGameAssetSound>& asset) {
    if (asset && asset->getSound()) (void)asset->getSound()->Play(false, 0.0f);
}

// Null when no child has the name or when it is of another type, so one test covers both cases.
template <class T>
T* FindChildOf(VR50::TWindow* window, const char* name) {
    return dynamic_cast<T*>(window->FindChildWindow(name, -1));
}

}  // namespace

KUpgradesButton::KUpgradesButton() : releaseSound_(GetSoundAsset(kReleaseSound)) {}

KUpgradesButton::~KUpgradesButton() = default;

void KUpgradesButton::PostChildrenInit(VR50::TWindowStyle& style) {
    TButton::PostChildrenInit(style);
    if (std::unique_ptr<VR50::TLuaTable> font{style.GetTable("font")}) {
        hasFont_ = true;
        // The size is entry 2 of the "font" table, or 0 if absent; OnMouseLeave puts it back on
        // the label.
        labelSize_ = int(font->GetNumber(2.0, 0.0));
    }
    setLabelTop(kLabelTop);
    // Only the exact name with its extension switches to the map's release sound.
    if (style.GetString("sound", str()) == "audio/sfx/ui_mapbuttonrelease.ogg") {
        releaseSound_ = GetSoundAsset(kMapReleaseSound);
    }
}

bool KUpgradesButton::OnMouseDown(int* point) {
    if (!isEnabled()) return false;
    KGameCursor::setCursor(kCursorPressed);
    if (!TButton::OnMouseDown(point)) return false;
    (void)PlaySoundAsset(kClickSound, false);
    return true;
}

bool KUpgradesButton::OnMouseUp(int* point) {
    if (!isEnabled()) return false;
    KGameCursor::setCursor(kCursorOver);
    // Held for the call: the button's command may take it out of its window tree.
    const std::shared_ptr<KGameAssetSound> release = releaseSound_;
    if (!TButton::OnMouseUp(point)) return false;
    Play(release);
    return true;
}

bool KUpgradesButton::OnMouseMove(int* point) {
    if (!isEnabled() || !TButton::OnMouseMove(point)) {
        // Cleared when the move is refused too, so the next accepted move plays the rollover sound
        // again.
        hovering_ = false;
        return false;
    }
    KGameCursor::setCursor(kCursorOver);
    if (!hovering_) (void)PlaySoundAsset(kRolloverSound, false);
    hovering_ = true;
    const str name = GetName();
    // Searching backwards from position 0 can match only the first character, so this tests for a
    // leading "v". A button "v3" sends "showMev3", and does so on every move, with the rollover
    // window following the pointer.
    if (name.View().rfind('v', 0) == 0 && GetParent() != nullptr) {
        if (VR50::TWindow* rollover = GetParent()->FindChildWindow("gRollover", -1)) {
            rollover->SetPosition(point[0], point[1]);
            rollover->SetFlags(kRolloverFlags);
            sendToScripts("showMe" + name);
        }
    }
    return true;
}

bool KUpgradesButton::OnMouseLeave() {
    hovering_ = false;
    const VR50::TPlatform* platform = VR50::TPlatform::Get();
    // Without focus nothing below happens: label size and cursor stay as they are and no "hideMe"
    // is sent.
    if (platform == nullptr || !platform->HasFocus()) return false;
    if (hasFont_) {
        auto* label = FindChildOf<VR50::TText>(this, "label");
        if (label != nullptr && label->GetGraphic() != nullptr) {
            label->GetGraphic()->SetSize(labelSize_);
        }
    }
    if (GetState() == kRollover) KGameCursor::setCursor(kCursorNormal);
    sendToScripts("hideMe");
    return TButton::OnMouseLeave();
}

void KUpgradesButton::setImagePair(int first, const std::shared_ptr<VR50::TTexture>& texture) {
    // Covers two neighbouring layers: first = 2 changes "image2" and "image3".
    for (int i = first; i < first + 2; ++i) {
        if (auto* image = FindChildOf<VR50::TImage>(this, str::Format("image%d", i).c_str())) {
            image->SetTexture(texture, 1.0f);
            image->SetAlpha(1.0f);
        }
    }
}

void KUpgradesButton::setImages0and1(const std::shared_ptr<VR50::TTexture>& texture) {
    setImagePair(0, texture);
}

void KUpgradesButton::setImages2and3(const std::shared_ptr<VR50::TTexture>& texture) {
    setImagePair(2, texture);
}

void KUpgradesButton::setGreyed(bool greyed, const std::shared_ptr<VR50::TTexture>& texture) {
    // Only the change to greyed takes the snapshot. A second greyed call would otherwise store the
    // grey texture as the look to restore.
    if (greyed && !greyed_) {
        for (int i = 0; i < 4; ++i) {
            if (auto* image = FindChildOf<VR50::TImage>(this, str::Format("image%d", i).c_str())) {
                shown_[i] = {image->GetTexture(), image->GetScale(), image->GetAlpha()};
            }
        }
    }
    if (greyed) {
        setImages0and1(texture);
        setImages2and3(texture);
    } else if (greyed_) {
        for (int i = 0; i < 4; ++i) {
            if (auto* image = FindChildOf<VR50::TImage>(this, str::Format("image%d", i).c_str())) {
                image->SetTexture(shown_[i].texture, shown_[i].scale);
                image->SetAlpha(shown_[i].alpha);
            }
        }
    }
    // Clearing a button that was never greyed changes nothing, so one disabled for another reason
    // stays disabled.
    if (greyed || greyed_) SetEnabled(!greyed);
    // Set last, because the tests above need the previous state.
    greyed_ = greyed;
}

void KUpgradesButton::setLabelTop(int y) {
    if (VR50::TWindow* label = FindChildWindow("label", -1)) {
        label->SetPosition(label->GetRect().left, y);
    }
}

void KUpgradesButton::sendToScripts(const str& name) {
    SendMessage(new VR50::TMessage(0, name, VR50::TWindowManager::MessageValueFor(GetParent())));
}
