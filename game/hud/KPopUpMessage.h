// A pop-up with a background picture, an optional full-screen shadow under it and a close action
// for its owner. Its texts and buttons are added as ordinary children by whoever builds it. A
// press on the pop-up itself is never taken, so it reaches the buttons and the entities below;
// hitTest tells whether a point lies on a visible pixel of the background.
//
// Closing only tells the owner (the close action): the owner takes the pop-up down. The dialog
// backgrounds that carry their own frame ("backgrounds/tutorial", "backgrounds/tutorialbig",
// "backgrounds/win", "backgrounds/lose2", "backgrounds/dialogintro", compared exactly) get no
// shadow; every other background dims the screen behind it. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "core/base/str.h"
#include "game/hud/KPopUp.h"

class KGameSprite;

class KPopUpMessage : public KPopUp {
public:
    using Callback = std::function<void()>;

    // Makes the background sprite from the catalogue name; nothing is attached yet.
    KPopUpMessage(VR50::str background, int duration);
    ~KPopUpMessage() override;

    // Attaches the background, under the shadow when its name asks for one. Call once.
    void createBackground();
    // The background, for callers that attach further pictures to it.
    std::shared_ptr<KGameSprite> getSprite() const { return background_; }
    // The shadow sprite once createBackground made one, else empty.
    std::shared_ptr<KGameSprite> getShadow() const { return shadow_; }
    void setCloseCallback(Callback action) { closeAction_ = std::move(action); }
    // Runs the close action when there is one; cancels nothing and removes nothing.
    void close() override;
    bool onMouseDown(int x, int y) override;
    // True when (x, y), as the input handlers receive it, lies inside the background where it
    // was last drawn on a pixel that is not fully transparent. Renders a test pixel, so call it
    // outside any drawing.
    bool hitTest(int x, int y);

private:
    std::shared_ptr<KGameSprite> background_;
    std::shared_ptr<KGameSprite> shadow_;
    Callback closeAction_;
    VR50::str backgroundName_;
};
