// The HUD's push button until the game's button entity exists: three pictures (normal, under the
// pointer, pressed) and an action per state, state 4 being a click (pressed and released over
// the button). Placed by name like any entity; the pictures stand centred on its position.
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/entity/KEntityInput.h"

class KGameSprite;

class KHudButton : public KEntityInput {
public:
    static constexpr int kNormal = 0;
    static constexpr int kOver = 1;
    static constexpr int kDown = 2;
    static constexpr int kClicked = 4;

    // Two further picture names are taken for the game button's sake and not used.
    KHudButton(const VR50::str& normal, const VR50::str& over, const VR50::str& down,
               const VR50::str& unused1, const VR50::str& unused2, VR50::TVec2 position);

    // One action per state; a later call replaces it.
    void setStateCallback(int state, std::function<void()> action);
    // Shows the picture of the current state again.
    void resetImage();
    int getState() const { return state_; }

    bool onMouseDown(int x, int y) override;
    bool onMouseUp(int x, int y) override;
    bool onMouseMove(int x, int y) override;
    void onMouseLeave() override;

private:
    // The game's standard button picture, in pixels.
    static constexpr float kMissingPictureWidth = 160.0f;
    static constexpr float kMissingPictureHeight = 64.0f;

    bool contains(int x, int y);
    void enter(int state);

    std::shared_ptr<KGameSprite> pictures_[3];
    // A picture was named: without it the button keeps the standard area (see contains).
    bool namesPicture_ = false;
    std::map<int, std::function<void()>> actions_;
    int state_ = kNormal;
};
