/*
 * Draws an upright rectangle, solid or as four edge bands, with the renderer's FillRect. Centre
 * and size are kept as floats; render has getWorldRect turn them into whole-pixel edges in
 * worldRect_ each time, so worldRect() answers with the edges of the last such call, not of a
 * later move. Of the parent only the world position is added, no scale or rotation.
 */
#include "game/sprite/KRectRender.h"

#include "platform/render/Renderer.h"

namespace {
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
}  // namespace

KRectRender::KRectRender(VR50::TVec2 centre, VR50::TVec2 size, int thickness, VR50::TColorF colour)
    : KEntityDisplay(VR50::TVec2()), colour_(colour), thickness_(thickness), size_(size) {
    KEntityDisplay::setPosition(centre);
}

std::shared_ptr<KRectRender> KRectRender::KRectRenderFromCorners(int left, int top, int right,
                                                                 int bottom, int thickness,
                                                                 VR50::TColorF colour) {
    // Corners 10, 20, 110, 70 give the size 100 x 50 and the centre (60, 45).
    const VR50::TVec2 size(float(right - left), float(bottom - top));
    const VR50::TVec2 centre(float(left) + size.x / 2.0f, float(top) + size.y / 2.0f);
    return std::make_shared<KRectRender>(centre, size, thickness, colour);
}

KRectRender::~KRectRender() = default;

void KRectRender::getWorldRect() {
    VR50::TVec2 p = getPosition();
    if (const std::shared_ptr<KEntityDisplay> parent = getParent()) {
        const VR50::TVec2 origin = parent->getWorldPosition();
        p = VR50::TVec2(p.x + origin.x, p.y + origin.y);
    }
    // The casts cut towards zero: centre 10 and width 5 give 7.5 and 12.5, so the edges are 7 and
    // 12.
    worldRect_ = VR50::TRect(int(p.x - size_.x / 2.0f), int(p.y - size_.y / 2.0f),
                             int(p.x + size_.x / 2.0f), int(p.y + size_.y / 2.0f));
}

void KRectRender::render(const VR50::TTextureHandle& target) {
    getWorldRect();
    const VR50::TRect& r = worldRect_;
    // A right edge of exactly 1024 still passes. The same limits hold when the target is a
    // texture.
    if (r.right > kScreenWidth || r.left < 0 || r.bottom > kScreenHeight || r.top < 0) return;
    VR50::TRenderer* renderer = VR50::TRenderer::Instance();
    if (thickness_ == kFilled) {
        renderer->FillRect(r, colour_, target);
        return;
    }
    const int t = thickness_;
    // The bands lie inside the rectangle and overlap at its corners: from 10 to 50 with thickness
    // 2, the left band covers 10 to 12 and the right one 48 to 50.
    renderer->FillRect(VR50::TRect(r.left, r.top, r.left + t, r.bottom), colour_, target);
    renderer->FillRect(VR50::TRect(r.left, r.top, r.right, r.top + t), colour_, target);
    renderer->FillRect(VR50::TRect(r.right - t, r.top, r.right, r.bottom), colour_, target);
    renderer->FillRect(VR50::TRect(r.left, r.bottom - t, r.right, r.bottom), colour_, target);
}
