// TTextRenderer: puts the glyph rasteriser's output on the device. By default glyphs come from
// the glyph cache (texture pages of coverage masks, one textured quad per glyph, batched by the
// draw cache); the older paths draw every run of equal coverage as a pre-transformed line, or as
// a one-pixel-high quad. Text drawn without a target is moved by the viewport origin (and the
// display offset while drawing to the screen) and mapped to the device grid when the display is
// scaled; the calibration pass draws into a render-target texture and reads it back. Text drawn
// into a texture raises the window manager's layout-changed flag, so that windows showing the
// texture are drawn again. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/Vector.h"
#include "core/text/GlyphRaster.h"

namespace VR50 {

class TTexture;
class TTextGraphic;
class TGlyphCache;
class TRenderer;
using TTextureHandle = std::shared_ptr<TTexture>;

// The calibration target: a render-target texture drawn through the renderer and read back.
// Needs a device and no open draw block.
class TRenderTargetCalibrationSurface : public TCalibrationSurface {
public:
    [[nodiscard]] bool Begin(int width, int height) override;
    void DrawLines(const TVecLine* lines, int count) override;
    [[nodiscard]] bool ReadPixels(std::vector<uint32_t>& pixels) override;
    void End() override;

private:
    TTextureHandle texture_;
    int width_ = 0;
    int height_ = 0;
    bool drawFailed_ = false;
};

// How screen text reaches the device.
enum class TTextDrawPath {
    kGlyphCache,  // one textured quad per glyph from the glyph cache's pages
    kLines,       // line lists placed by the calibration
    kQuads,       // one untextured quad per line
};

class TTextRenderer {
public:
    // Installs the line sink, the screen placement and the calibration surface, and makes the
    // rasteriser. The calibration pass runs at the start of the next draw block (or
    // render-target block) opened outside one while the line path is chosen (the only path
    // that places lines by it). Safe to call again.
    static void Install();
    // Removes the hooks; the rasteriser stays.
    static void Uninstall();
    static bool IsInstalled();
    // Has the calibration pass run again before the next draw block on the line path; the
    // platform calls it after every device reset.
    static void Calibrate();
    // Draws the lines at once through the renderer's current effect, inside the open draw block
    // (opening a 2D block for them when none is open): a line list on the line path, else one
    // untextured quad per line. Nothing outside a draw block.
    static void DrawLines(const TVecLine* lines, int count);
    // The glyph cache by default. Lines are placed by the calibration; quads and the glyph
    // cache cover the pixels the pixel writer fills, whatever the device's line rules.
    static void SetDrawPath(TTextDrawPath path);
    static TTextDrawPath GetDrawPath();
    // The glyph cache (made on first use; its pages are dropped by Install and Uninstall).
    static TGlyphCache& GetGlyphCache();
    // Primitives drawn through the renderer since the last reset: lines, line quads, and glyph
    // quads of the glyph cache.
    static uint64_t GetPrimitivesDrawn();
    static void ResetPrimitivesDrawn();

private:
    friend class TRenderTargetCalibrationSurface;
    static void DrawLineList(TRenderer& renderer, const TVecLine* lines, int count);
    static void DrawQuads(TRenderer& renderer, const TVecLine* lines, int count);
};

// Draws a laid-out text with its top-left corner at the position: on the screen for an empty
// handle; through the renderer into a render-target texture; else straight into the texture's
// pixels. Drawing into a texture raises the layout-changed flag. False when the texture can be
// neither drawn into nor locked.
[[nodiscard]] bool DrawText(TTextGraphic& text, const TVec2& position, int clipHeight, float scale,
                            float opacity, const TTextureHandle& target = TTextureHandle());

}  // namespace VR50
