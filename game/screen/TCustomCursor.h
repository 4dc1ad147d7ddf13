// The game's own mouse cursor: a full-screen window kept above every modal level that draws the
// cursor sprite at the mouse position. The game cursor (KGameCursor) hands it the picture of the
// current kind; an empty sprite draws nothing. It takes no input: every mouse event goes on to
// the windows below, and it tracks the mouse through the top modal level to learn when the
// mouse leaves the game window (nothing is drawn then).
//
// No identity of its own (it answers TWindow's class name and kind tests); made directly by the
// settings interface, never through a window type. Main thread only.
#pragma once

#include <memory>

#include "core/base/Vector.h"
#include "platform/sprite/Sprite.h"
#include "platform/window/Window.h"

class TCustomCursor : public VR50::TWindow {
public:
    TCustomCursor() = default;
    ~TCustomCursor() override = default;

    // The window manager's installation hook for a top window: the window takes the root
    // screen's size.
    bool OnAttach() override;
    void Draw() override;
    bool OnMouseMove(int* point) override;
    bool OnMouseLeave() override;

    // Shows the sprite as the cursor, the hot spot (image pixels) on the mouse position; an
    // empty sprite removes the picture.
    void setCursorImage(std::shared_ptr<VR50::TSprite> sprite, VR50::TVec2 hotSpot);

    std::shared_ptr<VR50::TSprite> getCursorSprite() const { return sprite_; }
    VR50::TVec2 getMousePosition() const { return mouse_; }
    bool isOutside() const { return outside_; }

private:
    VR50::TVec2 mouse_;
    std::shared_ptr<VR50::TSprite> sprite_;
    bool outside_ = true;
};
