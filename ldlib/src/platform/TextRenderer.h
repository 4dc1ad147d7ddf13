// TTextRenderer: puts the glyph rasteriser's output on the device. Screen lines become
// pre-transformed line lists drawn through the renderer's 2D effect; text drawn without a target
// is moved by the viewport origin (and the display offset while drawing to the screen) and mapped
// to the device grid when the display is scaled; the calibration pass draws into a render-target
// texture and reads it back. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/GlyphRaster.h"
#include "core/Vector.h"

namespace VR50 {

class TTexture;
class TTextGraphic;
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

class TTextRenderer {
public:
    // Installs the line sink, the screen placement and the calibration surface, and makes the
    // rasteriser (which calibrates when it is made). Safe to call again.
    static void Install();
    // Removes the hooks; the rasteriser stays.
    static void Uninstall();
    static bool IsInstalled();
    // Runs the calibration pass again; the platform calls it after every device reset.
    static void Calibrate();
    // Draws the lines as a line list through the renderer's current effect, inside the open
    // draw block (opening a 2D block for them when none is open). Nothing outside a draw block.
    static void DrawLines(const TVecLine* lines, int count);
    // Off (the default): lines go to the device as line lists, placed by the calibration. On:
    // each line becomes a one-pixel-high quad over the same pixels (as the pixel writer
    // places them), which the draw cache joins with the other 2D triangles into large batches.
    static void SetDrawAsQuads(bool on);
    static bool IsDrawingAsQuads();
    // Lines drawn through the renderer since the last reset of the counter.
    static uint64_t GetLinesDrawn();
    static void ResetLinesDrawn();

private:
    friend class TRenderTargetCalibrationSurface;
    static void DrawLineList(TRenderer& renderer, const TVecLine* lines, int count);
    static void DrawQuads(TRenderer& renderer, const TVecLine* lines, int count);
};

// Draws a laid-out text with its top-left corner at the position: on the screen for an empty
// handle; through the renderer into a render-target texture; else straight into the texture's
// pixels. False when the texture can be neither drawn into nor locked.
[[nodiscard]] bool DrawText(TTextGraphic& text, const TVec2& position, int clipHeight, float scale,
                            float opacity, const TTextureHandle& target = TTextureHandle());

}  // namespace VR50
