/*
 * Sets up the root level as an opaque window with a fixed name and paints its background in one
 * colour, which happens before any child is drawn.
 */
#include "platform/window/ScreenWindow.h"

#include "platform/render/Renderer.h"

namespace VR50 {

namespace {
// Serves as the class identity by its address; calling it creates nothing.
TWindow* ScreenIdentity() {
    return nullptr;
}
}  // namespace

TScreen::TScreen() {
    AddFixedFlags(kWindowStatic);
    SetFlag(kWindowOpaque, true);
    SetName("_screen_");
}

const char* TScreen::GetClassName() const {
    return "TScreen";
}
bool TScreen::IsKindOf(TWindowClassId id) const {
    return id == ClassId() || TModalWindow::IsKindOf(id);
}
bool TScreen::IsClass(TWindowClassId id) const {
    return IsKindOf(id);
}
TWindowClassId TScreen::ClassId() {
    return &ScreenIdentity;
}

void TScreen::Draw() {
    TRenderer* renderer = TRenderer::Instance();
    renderer->FillRect(renderer->GetViewport(), clearColor_);
}

}  // namespace VR50
