/*
 * Each timer pass measures the time since this window's last pass and offers it to the shared
 * default logic, while drawing shows that logic without advancing it. Two counters shared by all
 * windows decide whether the logic may still run, so once it has run it stays still until
 * nextFrame is called.
 */
#include "game/screen/KWindow.h"

#include "game/core/KGameLogic.h"
#include "platform/render/Renderer.h"
#include "platform/window/WindowHost.h"
#include "platform/window/WindowModalBase.h"

namespace {

// Starts one ahead of g_updatedFrame, so the first update runs even before nextFrame.
uint64_t g_frame = 1;
uint64_t g_updatedFrame = 0;

}  // namespace

void KWindow::nextFrame() {
    ++g_frame;
}

bool KWindow::updateDefaultLogic(int elapsed) {
    // Two open game windows would otherwise each run the logic's ticks in the same frame.
    if (g_updatedFrame == g_frame) return false;
    g_updatedFrame = g_frame;
    KGameLogic::getDefault()->update(elapsed);
    return true;
}

int KWindow::readTimerClock() {
    VR50::TWindowAnim* task = GetTimerTask();
    if (task == nullptr || !task->GetClock()) return 0;
    return task->GetClock()->GetTime();
}

void KWindow::Init(VR50::TWindowStyle& style) {
    SetTimer(0, 1);
    previousTime_ = readTimerClock();
    if (VR50::TWindowModalBase* modal = GetModalParent()) modal->SetFocusWindow(this);
    VR50::TWindow::Init(style);
}

bool KWindow::OnTimer() {
    if (VR50::TWindowHost* host = VR50::TWindowHost::Get()) host->SetDirty();
    const int now = readTimerClock();
    const int elapsed = now - previousTime_;
    // Stored even when the logic has already run this frame, so the same time is not offered
    // again.
    previousTime_ = now;
    (void)updateDefaultLogic(elapsed);
    return true;
}

void KWindow::Draw() {
    VR50::TRenderer* renderer = VR50::TRenderer::Instance();
    const bool opened = renderer != nullptr && renderer->Begin2d();
    KGameLogic::getDefault()->draw();
    if (opened) renderer->End2d();
}
