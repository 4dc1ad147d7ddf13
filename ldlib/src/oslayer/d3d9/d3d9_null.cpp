// Headless backend: keeps targets as CPU images, clears them, and draws nothing. Tests and the
// null window backend use it; every draw still goes through the device's state checks.
#include <algorithm>

#include "oslayer/d3d9/d3d9_device.h"

namespace d3d9::detail {
namespace {

// Within this class only Clear writes pixels, so drawing leaves no mark on what ReadTarget hands
// back.
class NullBackend final : public Backend {
public:
    const char* Name() const override { return "null"; }
    bool Open() override { return true; }

    void Clear(const State& state, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
               float, DWORD) override {
        // A clear of depth or stencil alone ends here, since those values are not even named as
        // parameters.
        if (!(flags & D3DCLEAR_TARGET)) return;
        Image* img = ImageOf(state.target);
        if (!img) return;
        // Clears are confined to the viewport, then to each rectangle, as on Direct3D.
        const D3DVIEWPORT9& vp = state.viewport;
        LONG vx0 = LONG(vp.X), vy0 = LONG(vp.Y);
        LONG vx1 = LONG(vp.X + vp.Width), vy1 = LONG(vp.Y + vp.Height);
        auto fill = [&](LONG x0, LONG y0, LONG x1, LONG y1) {
            // Signed arithmetic lets a rectangle start left of or above the image. With a 640x480
            // image and viewport, -10,-10 to 20,20 becomes 0,0 to 20,20 and fills 400 pixels.
            x0 = std::max({x0, vx0, LONG(0)});
            y0 = std::max({y0, vy0, LONG(0)});
            x1 = std::min({x1, vx1, LONG(img->width)});
            y1 = std::min({y1, vy1, LONG(img->height)});
            // The scissor can only shrink the box, so the bounds against the image still hold for
            // the index below.
            if (state.rs[D3DRS_SCISSORTESTENABLE]) {
                x0 = std::max(x0, state.scissor.left);
                y0 = std::max(y0, state.scissor.top);
                x1 = std::min(x1, state.scissor.right);
                y1 = std::min(y1, state.scissor.bottom);
            }
            // An empty overlap needs no test: x 700 to 800 on a 640 wide image gives x0 = 700 and
            // x1 = 640, and the loop does not run.
            for (LONG y = y0; y < y1; ++y)
                for (LONG x = x0; x < x1; ++x) img->pixels[std::size_t(y) * img->width + x] = color;
        };
        // With no rectangles the whole viewport is filled and rects is not read.
        if (count == 0) {
            fill(vx0, vy0, vx1, vy1);
        } else {
            for (DWORD i = 0; i < count; ++i)
                fill(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
        }
    }

    void Draw(const State&, const DrawCall&) override { ++draws_; }

    bool ReadTarget(SurfaceImpl* target, Image* out) override {
        Image* img = ImageOf(target);
        // The caller sets the size of out beforehand; on a mismatch it is left unchanged.
        if (!img || img->width != out->width || img->height != out->height) return false;
        out->pixels = img->pixels;
        return true;
    }

    void Present(SurfaceImpl*) override {}
    void DropAll() override {}
    void SetCursor(const Image*, UINT, UINT) override {}
    void ShowCursor(bool) override {}
    int UploadCount() const override { return 0; }

private:
    int draws_ = 0;
};

}  // namespace

std::unique_ptr<Backend> MakeNullBackend() {
    return std::make_unique<NullBackend>();
}

}  // namespace d3d9::detail
