/*
 * Shows the window manager's load progress as a red bar. The timer only marks the screen dirty;
 * the progress itself is read on attach and on each draw, and that read also queues the close once
 * the load is complete, so asking for the progress has a side effect. Init works out the rectangle
 * that Draw fills.
 */
#include "game/menu/TLoading.h"

#include <memory>

#include "core/base/Color.h"
#include "core/script/LuaTable.h"
#include "game/menu/MenuWindows.h"
#include "platform/render/Renderer.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowStyle.h"

float TLoading::GetProgress() {
    float progress = 1.0f;
    if (VR50::TWindowManager* manager = VR50::TWindowManager::Instance()) {
        progress = manager->GetLoadProgress();
    }
    // Without a window manager the progress keeps its initial 1.0, so the screen counts as loaded
    // and closes.
    if (progress == 1.0f) QueueClose();
    return progress;
}

void TLoading::QueueClose() {
    if (closeQueued_) return;
    menu::RunLua(kCloseCommand);
    closeQueued_ = true;
}

bool TLoading::OnAttach() {
    // A load that is nearly done when the screen opens is not worth showing.
    if (GetProgress() > 0.75f) {
        if (VR50::TWindow* parent = GetParent()) parent->SetVisible(false);
        QueueClose();
        return false;
    }
    return true;
}

void TLoading::Init(VR50::TWindowStyle& style) {
    SetTimer(kTimerMs, 1);
    int x = 0, y = 0, w = 0, h = 0;
    if (std::unique_ptr<VR50::TLuaTable> bar{style.GetTable("loadingbar")}) {
        x = int(bar->GetNumber("x", 0.0));
        y = int(bar->GetNumber("y", 0.0));
        w = int(bar->GetNumber("w", 0.0));
        h = int(bar->GetNumber("h", 0.0));
    }
    VR50::TWindow::Init(style);
    ApplyAlignment(x, w, false, false, false);
    ApplyAlignment(y, h, true, false, false);
    bar_ = VR50::TRect(x, y, x + w, y + h);
}

bool TLoading::OnTimer() {
    menu::SetDirty();
    return true;
}

void TLoading::Draw() {
    const float progress = GetProgress();
    VR50::TRenderer* renderer = VR50::TRenderer::Instance();
    if (renderer == nullptr) return;
    VR50::TRect filled = bar_;
    // The fill is measured from one pixel inside the left edge, so a strip shows even at zero:
    // with left 100 and right 301, progress 0.0 gives 101, 0.5 gives 201 and 1.0 gives 301.
    filled.right = int(float(bar_.left + 1) + progress * float(bar_.right - (bar_.left + 1)));
    renderer->FillRect(filled, VR50::TColorF(1.0f, 0.0f, 0.0f, 1.0f));
}
