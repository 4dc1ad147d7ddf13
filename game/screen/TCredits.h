// The credits screen's native window (window type "CreditsWindow"). It reads the credits file
// named by its style ("file"): a line with "|" is a pair (role left of the bar, name right of
// it), any other line is centred; "[" and "]" mark a header span drawn in "headercolor". The
// three columns are laid out once and scroll upwards in an endless loop, one pass every "time"
// milliseconds after standing still for "intropause". A file that cannot be read gives empty
// columns.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/Color.h"
#include "core/base/str.h"
#include "game/screen/GameWindowIdentity.h"

namespace VR50 {
class TTextGraphic;
}

class TCredits : public VR50::TWindow {
    GAME_WINDOW_IDENTITY(TCredits, VR50::TWindow)

public:
    // The three column texts of a credits file, one line each per file line.
    struct Columns {
        VR50::str left, right, centre;
    };

    TCredits();
    ~TCredits() override;

    void Init(VR50::TWindowStyle& style) override;
    void Draw() override;
    bool OnTimer() override;

    // Trims the entry and turns "[" and "]" into a font tag of the colour; ends with a line feed
    // (an entry with nothing left is one space, so that its line keeps its height).
    static VR50::str formatLine(const VR50::str& text, const VR50::str& colour);
    // Reads the file into the columns, each starting with one line feed; a file that cannot be
    // opened gives just those.
    static Columns readColumns(const VR50::str& file, const VR50::str& headerColour);
    // The colour as "rrggbbaa"-style text: each of the four numbers times 255, truncated.
    static VR50::str headerColourText(const VR50::TColorF& colour);

    // The scroll position at a time since the first drawing, in pixels.
    float scrollOffset(uint32_t elapsed) const;

    // One draw of a column at a scroll position: `lines` lines from `line` on, their top at `top`
    // pixels below the window's top, at that opacity.
    struct Band {
        int line;
        float top;
        int lines;
        float opacity;
    };
    // The draws that show the columns at the scroll position, each line whole inside the window.
    std::vector<Band> bands(float offset) const;
    int getLoopHeight() const { return loopHeight_; }

private:
    std::unique_ptr<VR50::TTextGraphic> left_;
    std::unique_ptr<VR50::TTextGraphic> right_;
    std::unique_ptr<VR50::TTextGraphic> centre_;
    uint32_t startTime_ = 0;
    int32_t loopHeight_ = 0;
    VR50::str font_;
    uint32_t fontSize_ = 0;
    uint32_t columnGap_ = 0;
    uint32_t time_ = 0;
    uint32_t introPause_ = 0;
    uint32_t columnWidth_ = 0;
    VR50::TColorF fontColour_ = VR50::TColorF(1, 1, 1, 1);
    VR50::str headerColour_;
    VR50::str file_;
};
