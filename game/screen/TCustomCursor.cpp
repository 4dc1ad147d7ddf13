/*
 * Mouse events only record the position and whether the pointer is inside; Draw later places the
 * sprite from that state. Both handlers return false. Tracking is requested again on every move,
 * so it follows whichever modal window is on top at that moment.
 */
#include "game/screen/TCustomCursor.h"

#include <utility>

#include "platform/render/Renderer.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowManager.h"

namespace {

VR50::TModalWindow* TopModal() {
    VR50::TWindowManager* manager = VR50::TWindowManager::Instance();
    return manager != nullptr ? manager->GetTopModal() : nullptr;
}

}  // namespace

bool TCustomCursor::OnAttach() {
    VR50::TWindowManager* manager = VR50::TWindowManager::Instance();
    // Without a root window the size stays as it was, and attaching still succeeds.
    if (manager != nullptr && manager->GetRootWindow() != nullptr) {
        SetSize(manager->GetScreenWidth(), manager->GetScreenHeight());
    }
    return true;
}

void TCustomCursor::setCursorImage(std::shared_ptr<VR50::TSprite> sprite, VR50::TVec2 hotSpot) {
    if (sprite) {
        VR50::TDrawSpec& spec = sprite->GetDrawSpec();
        // The hot spot is written into the sprite's own draw spec, so it changes for every holder
        // of that shared sprite.
        spec.center = hotSpot;
        spec.flags = VR50::kDrawExplicitCenter;
    }
    sprite_ = std::move(sprite);
}

bool TCustomCursor::OnMouseMove(int* point) {
    // Tracked by the top level, the window hears when the mouse leaves the game window.
    if (VR50::TModalWindow* top = TopModal()) top->AddTrackedWindow(this);
    mouse_ = VR50::TVec2(float(point[0]), float(point[1]));
    outside_ = false;
    return false;
}

bool TCustomCursor::OnMouseLeave() {
    if (VR50::TModalWindow* top = TopModal()) top->RemoveTrackedWindow(this);
    outside_ = true;
    // Asks for a redraw, so that the cursor's last picture goes away.
    if (VR50::TWindowManager* manager = VR50::TWindowManager::Instance()) manager->SetDirty();
    return false;
}

void TCustomCursor::Draw() {
    if (outside_ || !sprite_) return;
    VR50::TMat3& transform = sprite_->GetDrawSpec().transform;
    // The third row holds the translation. The position lives in the sprite's transform, so the
    // draw call below passes a zero offset.
    transform[2][0] = mouse_.x;
    transform[2][1] = mouse_.y;
    transform[2][2] = 1.0f;
    VR50::TRenderer* renderer = VR50::TRenderer::Instance();
    const bool opened = renderer != nullptr && renderer->Begin2d();
    sprite_->Draw(VR50::TDrawSpec(VR50::TVec2(0.0f, 0.0f), 1.0f, 1.0f), -1);
    if (opened) renderer->End2d();
}
