// TTextGraphic: a text with markup laid out in a box as lines of style runs (wrapping,
// alignment, tab stops, soft hyphens, links, cursor), and drawn through the glyph rasteriser.
//
// Units: the pen and tab positions are quarter pixels; line and run extents are pixels. A run's
// scale turns font units into quarter pixels so that ascent plus descent fill 80 % of its size.
// Layout runs only when text, face, size or rotation change; drawing uses the stored lines.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/Color.h"
#include "core/base/Rect.h"
#include "core/base/Vector.h"
#include "core/base/str.h"
#include "core/text/TextMarkup.h"

namespace VR50 {

class TVecFont;
struct TPixelTarget;

// Alignment flags of a text graphic.
constexpr int kHAlignCenter = 1;
constexpr int kHAlignRight = 2;
constexpr int kVAlignCenter = 4;
constexpr int kVAlignBottom = 8;
constexpr int kNoWrap = 16;

struct TTextRun {
    TVecFont* font = nullptr;      // where the glyphs come from
    TVecFont* faceFont = nullptr;  // the styled face, when the glyphs come from the default font
    float scale = 0.0f;            // quarter pixels per font unit
    int size = 0;                  // pixels
    int ascent = 0;                // quarter pixels
    TColorF colour;
    bool bold = false, italic = false, underline = false, cursor = false;
    int first = 0;
    int last = -2;                       // -2 while the run is open
    int startColumn = 0, endColumn = 0;  // pixels from the line origin
    str linkId;
    TColorF linkColour;
    float outlineSize = 0.0f;
    TColorF outlineColour;
    int wideTracking = 0;
    int tabPosition = 0;  // quarter pixels, 0 = none
    int fontDepth = 0;
};

struct TTextLine {
    int height = 0;               // pixels
    float largestOutline = 0.0f;  // of its wide-tracked runs
    int baseline = 0;             // quarter pixels below the line top
    int anchor = 0;               // pixels
    float offset = 0.0f;          // pixels before scaling
    std::vector<TTextRun> runs;
};

// Where text drawn without a target lands on the device: an offset added to the position (the
// viewport origin, plus the display offset while drawing to the screen) and the display scale
// (1 when the display is not scaled). The platform installs the hook; without one, text lands at
// its position unscaled.
struct TTextScreenPlacement {
    TVec2 offset;
    float displayScale = 1.0f;
};
using TTextScreenPlacementHook = TTextScreenPlacement (*)();

class TTextGraphic {
public:
    static void SetScreenPlacementHook(TTextScreenPlacementHook hook);

    TTextGraphic(const str& text, int boxWidth, int boxHeight, int flags, const str& face, int size,
                 const TColorF& colour);
    static TTextGraphic* Create(const str& text, int boxWidth, int boxHeight, int flags,
                                const str& face, int size, const TColorF* colour);
    virtual ~TTextGraphic();
    TTextGraphic(const TTextGraphic&) = delete;
    TTextGraphic& operator=(const TTextGraphic&) = delete;

    // Each lays the text out again only when the value changes.
    void SetText(const str& text);
    void SetFont(const str& face);  // empty = "__DEFAULT"
    void SetSize(int size);
    void SetRotation(float degrees, int pivotX, int pivotY);
    void SetLineSpacing(int spacing) { lineSpacing_ = spacing; }
    void SetReplaceMode() {
        replaceMode_ = true;
        blendMode_ = false;
    }
    void SetBlendMode() {
        blendMode_ = true;
        replaceMode_ = false;
    }
    const str& GetFontName() const { return face_; }
    const str& GetText() const { return text_; }

    int GetLineCount() const { return int(lines_.size()); }
    const std::vector<std::shared_ptr<TTextLine>>& GetLines() const { return lines_; }
    int GetTotalHeight() const { return totalHeight_; }
    int GetVerticalAnchor() const { return verticalAnchor_; }
    float GetVerticalOffset() const { return verticalOffset_; }

    // The scroll that shows the end of the text; 0 when everything fits.
    int GetScrollToEnd(float scale) const;
    // How many of the last lines fit the box height.
    int GetLinesThatFit(float scale) const;
    TRect GetTextBounds(float scale) const;
    // The link under a point in the text's own pixels (scale 1, unrotated); empty for none.
    str GetLinkAt(const TPoint& point) const;
    // True when the hovered link changed.
    bool UpdateHoverLink(const std::optional<TPoint>& point);
    bool HasGlyph(uint32_t codePoint, bool tryDefault) const;

    // Draws the laid-out text with its top-left corner at the position: into the pixel target
    // when one is given, else to the rasteriser's line sink. Nothing for a negative scale.
    virtual void Draw(const TVec2& position, int clipHeight, float scale, float opacity,
                      TPixelTarget* target);

    float scroll = 0.0f;  // first line to draw; the fraction scrolls smoothly
    str hoveredLink;

private:
    void Layout();
    void DrawRun(const TTextLine& line, const TTextRun& run, bool outlinePass, float lineTop,
                 const TVec2& position, float scale, float opacity, float& penX, float& penY,
                 bool& italicState, TPixelTarget* target);

    str text_;
    std::u32string codePoints_;  // of text_, made by Layout: the draw reads them by index
    TTextStyleState style_;
    int verticalAnchor_ = 0;
    int totalHeight_ = 0;
    float verticalOffset_ = 0.0f;
    int boxWidth_ = 0, boxHeight_ = 0;
    float cos_ = 1.0f, sin_ = 0.0f;
    int pivotX_ = 0, pivotY_ = 0;
    bool replaceMode_ = false, blendMode_ = false;
    int lineSpacing_ = 0;
    std::vector<std::shared_ptr<TTextLine>> lines_;
    std::vector<std::shared_ptr<TTextLine>> spareLines_;  // of the last layout, for the next
    str face_;
    int size_ = 16;
    TColorF colour_;
    int flags_ = 0;
    float displayScale_ = 1.0f;  // of the draw in progress
};

}  // namespace VR50
