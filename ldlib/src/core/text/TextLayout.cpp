/*
 * Breaks marked-up text into lines that fit a box, then draws them, finds the link under a point
 * and measures them. Any change to the text, font, size or rotation runs the layout again, which
 * rebuilds the lines; each line is a row of runs, and a run has one font and one style. Runs refer
 * to characters by index into the stored code points, so drawing walks the same array that layout
 * measured. Layout keeps pens in quarter pixels at scale 1, and drawing multiplies them by the
 * draw scale and the display scale. Drawing goes through the one shared glyph rasteriser, whose
 * modes, colours, transform and strokes are set again before use.
 */
#include "core/text/TextLayout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <string_view>

#include "core/base/Log.h"
#include "core/text/GlyphRaster.h"
#include "core/text/VectorFont.h"

namespace VR50 {

namespace {

constexpr uint32_t kSoftHyphen = 0xAD;

// Shared by every text object and null until set; Draw asks it for an offset and a display scale
// only when it draws to the screen.
TTextScreenPlacementHook gScreenPlacementHook = nullptr;

// A pen position held far past any screen yet inside the range of int, so that a line of any
// length converts to whole numbers (NaN holds at 0).
float Held(float pen) {
    constexpr float kLimit = 1073741824.0f;  // 2^30 quarter pixels
    return pen > kLimit ? kLimit : pen < -kLimit ? -kLimit : pen == pen ? pen : 0.0f;
}

// The tallest a text's lines add up to, in pixels: far past any box, and far inside int, so
// that a text of millions of padded lines neither overflows nor turns negative.
constexpr int kMaxTextHeight = 1 << 30;

// Round half away from zero, then divide toward zero: quarter pixels to whole pixels.
int QuarterToPixel(float pen) {
    // A pen of 7.5 rounds to 8 and gives 2 pixels, while 7.4 rounds to 7 and gives 1. Held comes
    // first because converting a float outside the range of int is undefined.
    return int(std::round(Held(pen))) / 4;
}

// Quarter pixels per font unit, chosen so that ascent plus descent takes 0.8 of the size. Size 20
// with a body of 1000 units gives 0.8 * 20 * 4 / 1000 = 0.064, so the body is 64 quarter pixels or
// 16 pixels. Without a font or a positive body the scale is 0, which is why later divisions by it
// are guarded.
float RunScale(const TVecFont* font, int size) {
    const float body = font ? font->GetAscent() + font->GetDescent() : 0.0f;
    return body > 0.0f ? 0.8f * float(size) * 4.0f / body : 0.0f;
}

bool NearlyEqual(float a, float b) {
    return std::fabs(a - b) < 0.0001f;
}

// The text's code points into `out`, whose storage is kept from the last layout.
void CodePoints(const str& text, std::u32string& out) {
    out.clear();
    // ASCII, as most game text is: each byte is its code point.
    const std::string_view bytes = text.View();
    // An empty text also passes this test and leaves `out` empty.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uint8_t(c) < 0x80; })) {
        out.assign(bytes.begin(), bytes.end());
        return;
    }
    const int n = text.Length();
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) out.push_back(char32_t(text.CharAt(i)));
}

}  // namespace

// Lays the text out at once, so the query methods and Draw can be used straight after
// construction.
TTextGraphic::TTextGraphic(const str& text, int boxWidth, int boxHeight, int flags, const str& face,
                           int size, const TColorF& colour)
    : boxWidth_(boxWidth), boxHeight_(boxHeight), size_(size), colour_(colour), flags_(flags) {
    face_ = face.IsEmpty() ? str("__DEFAULT") : face;
    text_ = text;
    Layout();
}

// A null colour means black at alpha 1. The object comes from new, and the caller has to delete
// it.
TTextGraphic* TTextGraphic::Create(const str& text, int boxWidth, int boxHeight, int flags,
                                   const str& face, int size, const TColorF* colour) {
    return new TTextGraphic(text, boxWidth, boxHeight, flags, face, size,
                            colour ? *colour : TColorF(0, 0, 0, 1));
}

TTextGraphic::~TTextGraphic() = default;

void TTextGraphic::SetText(const str& text) {
    if (text == text_) return;
    text_ = text;
    Layout();
}

void TTextGraphic::SetFont(const str& face) {
    // The empty name is replaced before the comparison, so setting an empty face on a text that
    // already uses "__DEFAULT" does not lay it out again.
    const str name = face.IsEmpty() ? str("__DEFAULT") : face;
    if (name == face_) return;
    face_ = name;
    Layout();
}

void TTextGraphic::SetSize(int size) {
    if (size == size_) return;
    size_ = size;
    Layout();
}

// Cosine and sine are snapped because DrawRun tests for exactly 1 and 0 to skip the rotation. At
// 360 degrees the float sine is a tiny non-zero number; snapped to 0, the text takes the unrotated
// path.
void TTextGraphic::SetRotation(float degrees, int pivotX, int pivotY) {
    const float r = degrees * 3.14159265358979f / 180.0f;
    float c = std::cos(r), s = std::sin(r);
    if (NearlyEqual(c, 1.0f)) c = 1.0f;
    if (NearlyEqual(s, 0.0f)) s = 0.0f;
    if (c == cos_ && s == sin_ && pivotX == pivotX_ && pivotY == pivotY_) return;
    cos_ = c;
    sin_ = s;
    pivotX_ = pivotX;
    pivotY_ = pivotY;
    Layout();
}

// Three nested loops: the outer one makes a line per pass, the middle one a run, the inner one
// takes a character or a tag. A run ends at a tag, a line break, a soft hyphen, a change between
// the styled and the default font, a wrap or the end of the text. style_ and pos carry on from
// line to line, so a style opened on one line still holds on the next.
void TTextGraphic::Layout() {
    // Lines no one else holds are made again in place: a text that changes every frame then
    // allocates nothing for its lines and runs. A few are kept, so a long text made short
    // does not hold its lines.
    constexpr size_t kSpareLines = 4;
    for (std::shared_ptr<TTextLine>& old : lines_) {
        if (old.use_count() == 1 && spareLines_.size() < kSpareLines)
            spareLines_.push_back(std::move(old));
    }
    lines_.clear();
    style_.Reset();
    style_.GetBaseFont().face = face_;
    // The size a caller gives is held like a size from markup.
    style_.GetBaseFont().size = std::clamp(size_, -kMaxFontSize, kMaxFontSize);
    style_.GetBaseFont().colour = colour_;
    static const str kDefaultFontName("fonts/default.mvec");
    TVecFont* defaultFont = GetVecFont(kDefaultFontName);
    CodePoints(text_, codePoints_);
    const std::u32string& chars = codePoints_;
    const int length = int(chars.size());
    int pos = 0;
    // -1 means that the alignment comes from flags_; an alignment tag replaces it for the lines
    // that follow.
    int pendingAlign = -1;
    bool italicState = false;
    // Set when the styled face lacks a character that the default font has; it makes the next run,
    // and only that one, use the default font.
    bool fromDefault = false;
    bool missingLogged = false;
    totalHeight_ = 0;

    while (pos < length) {
        std::shared_ptr<TTextLine> line;
        if (spareLines_.empty()) {
            line = std::make_shared<TTextLine>();
        } else {
            line = std::move(spareLines_.back());
            spareLines_.pop_back();
            // The run vector is taken out before the line is reset, since assigning a fresh
            // TTextLine would otherwise give up the storage that reuse is meant to keep.
            std::vector<TTextRun> runs = std::move(line->runs);
            runs.clear();
            *line = TTextLine();
            line->runs = std::move(runs);
        }
        const int lineStart = pos;
        // pen is the right edge reached so far, carry the correction owed before the next glyph,
        // and firstShift the nudge given to the line's first glyph.
        float pen = 0.0f, carry = 0.0f, firstShift = 0.0f;
        int extra = 0;
        bool firstGlyph = true, lineDone = false, alignEnded = false;
        int spaceAt = -1, spaceNext = 0, spaceRun = -1;
        float spacePen = 0.0f;
        int hyphenAt = -1, hyphenRun = -1;
        float hyphenPen = 0.0f;
        // Style at the start of each run: no tag lies inside a run, so this is also the style
        // at any break point within it. Only a wrapping text goes back to one; the state holds
        // a stack of font names, and copying it for every run of every text was a visible share
        // of laying out changing text.
        const bool wraps = !(flags_ & kNoWrap);
        std::vector<TTextStyleState> runStyles;

        while (!lineDone && pos < length) {
            const TTextFontEntry& entry = style_.GetFont();
            TVecFont* faceFont = GetVecFont(entry.face.IsEmpty() ? str("__DEFAULT") : entry.face);
            TTextRun run;
            run.font = fromDefault ? defaultFont : faceFont;
            run.faceFont = fromDefault ? faceFont : nullptr;
            fromDefault = false;
            run.size = entry.size;
            run.colour = entry.colour;
            run.bold = style_.bold;
            run.italic = style_.italic;
            run.underline = style_.underline;
            run.linkId = style_.linkId;
            run.linkColour = style_.linkColour;
            run.outlineSize = style_.outlineSize;
            run.outlineColour = style_.outlineColour;
            run.wideTracking = style_.wideTracking;
            run.fontDepth = style_.GetFontDepth();
            run.first = pos;
            run.startColumn = QuarterToPixel(pen);
            run.scale = RunScale(run.font, run.size);
            // A run that is not kept ends the line, so the kept runs and their styles stay
            // index for index.
            if (wraps) runStyles.push_back(style_);
            // Entering italics moves the pen by a third of the descent, leaving them by a third of
            // the ascent. With scale 0.064, ascent 800 and descent 200 that is about 4.3 and 17.1
            // quarter pixels. startColumn was taken before this, so the gap belongs to the new
            // run. DrawRun makes the same move and has to stay in step.
            if (run.italic != italicState) {
                if (run.font) {
                    pen += run.scale / 3.0f *
                           (italicState ? run.font->GetAscent() : run.font->GetDescent());
                }
                italicState = run.italic;
            }
            if (!run.font && !missingLogged) {
                WriteLogLine("ERROR: FONT missing in text when attempting to render string %s.",
                             text_);
                missingLogged = true;
            }

            bool keepRun = true;
            for (;;) {
                if (pos >= length) {
                    run.last = length - 1;
                    break;
                }
                TTagEffects fx;
                // A '<' that ParseTag does not accept falls through and is laid out as an ordinary
                // character. A tag at the very start of a run leaves last below first, which marks
                // the run as empty.
                if (chars[size_t(pos)] == '<' && style_.ParseTag(text_, pos, fx)) {
                    run.last = pos - 1;
                    if (fx.cursor) run.cursor = true;
                    if (fx.lineBreak || fx.alignmentChanged) lineDone = true;
                    if (fx.alignmentChanged) alignEnded = true;
                    extra += fx.extraHeight;
                    // A tab stop is an absolute pen position from the start of the line, so it can
                    // also move the pen back. Zero means no tab. The run keeps the value because
                    // DrawRun must make the same jump after drawing it.
                    if (fx.tabPosition != 0) {
                        run.tabPosition = fx.tabPosition;
                        pen = float(fx.tabPosition);
                    }
                    pos += fx.consumed;
                    break;
                }
                const int at = pos;
                uint32_t c = chars[size_t(pos)];
                int used = 1;
                // A backslash makes the next character literal: "\<" never reaches ParseTag,
                // because the tag test saw the backslash. `at` stays on the backslash and `used`
                // is 2, so breaks step over the pair as a whole. A backslash that ends the text
                // stands for itself.
                if (c == '\\' && pos + 1 < length) {
                    c = chars[size_t(pos + 1)];
                    used = 2;
                }
                if (c == '\n') {
                    run.last = at - 1;
                    pos = at + used;
                    lineDone = true;
                    break;
                }
                // faceFont is set only in a run that fell back to the default font. The character
                // is not consumed here; the next run uses the styled face, which has it, so the
                // switch cannot repeat without progress.
                if (run.faceFont && run.faceFont->FindGlyph(c) >= 0) {
                    run.last = at - 1;  // the styled face resumes
                    break;
                }
                // Remembers the latest space as a break point, with the pen before it so that its
                // width does not count. spaceRun is the index the current run will get once it is
                // pushed.
                if (c == ' ') {
                    spaceAt = at;
                    spaceNext = at + used;
                    spacePen = pen;
                    spaceRun = int(line->runs.size());
                }
                const int g = run.font ? run.font->FindGlyph(c) : -1;
                if (g < 0) {
                    // The character stays unread and the next run takes it from the default font.
                    // If it was the first of this run, the run is left empty and gets size 0
                    // below.
                    if (run.font && run.font != defaultFont && defaultFont &&
                        defaultFont->FindGlyph(c) >= 0) {
                        run.last = at - 1;
                        fromDefault = true;
                        break;
                    }
                    pos = at + used;  // no glyph anywhere: no space, nothing drawn
                    if (pos >= length) {
                        run.last = length - 1;
                        break;
                    }
                    continue;
                }
                // Saved so that a soft hyphen or a character that does not fit can be undone as if
                // it had never been measured.
                const float penBefore = pen, carryBefore = carry, shiftBefore = firstShift;
                const bool wasFirst = firstGlyph;
                pen += carry;
                float advance = run.font->GetAdvance(g);
                // Outline room of 4 quarter pixels per outline pixel on both sides of the glyph,
                // hence 8, turned into font units because the sum is multiplied by the scale
                // below. DrawRun steps 4 before and 4 after each glyph.
                if (run.wideTracking && run.scale > 0.0f)
                    advance += 8.0f * run.outlineSize / run.scale;
                const float right = run.font->GetRight(g);
                // A glyph whose ink passes its advance pushes the pen to the ink's edge, and carry
                // takes the excess back before the next glyph. With advance 10, right edge 12 and
                // scale 1 the pen gains 12 and carry is -2, so the next glyph starts at 10. The
                // overhang thus counts only when the glyph ends the line.
                if (right > advance) {
                    pen += right * run.scale;
                    carry = (advance - right) * run.scale;
                } else {
                    pen += advance * run.scale;
                    carry = 0.0f;
                }
                // Shifts the line so that the first glyph's ink starts 4 quarter pixels in,
                // whatever its left bearing: with left 50 and scale 0.064 the ink would start at
                // 3.2, so the shift is 0.8. The line's offset takes the same shift later, which is
                // why DrawRun does not add it to its pen.
                if (firstGlyph) {
                    firstShift = 4.0f - run.font->GetLeft(g) * run.scale;
                    pen += firstShift;
                    firstGlyph = false;
                }
                pos = at + used;
                // The hyphen is measured as if drawn, to know where the line would end with it,
                // and then the measuring state is rolled back. The run stops before it, so it
                // stays invisible unless the wrap below extends that run's last to hyphenAt.
                if (c == kSoftHyphen) {
                    hyphenAt = at;
                    hyphenPen = pen;
                    hyphenRun = int(line->runs.size());
                    pen = penBefore;
                    carry = carryBefore;
                    firstShift = shiftBefore;
                    firstGlyph = wasFirst;
                    run.last = at - 1;
                    break;
                }
                // One pixel stays free at the right. In a box of 100 pixels the limit is 400: a
                // pen of 396.4 rounds to 400 and fits, 396.5 rounds to 401 and wraps.
                if (wraps && std::round(pen + 4.0f) > float(boxWidth_) * 4.0f) {
                    // The later of the two break points wins. The hyphen's run was pushed when the
                    // hyphen ended it, so cutting the list after it also drops the runs that go to
                    // the next line.
                    if (hyphenAt >= 0 && hyphenAt > spaceAt) {
                        // the line ends with the hyphen, drawn at its end
                        line->runs.resize(size_t(hyphenRun + 1));
                        TTextRun& kept = line->runs.back();
                        kept.last = hyphenAt;
                        kept.endColumn = QuarterToPixel(hyphenPen);
                        // Tags after the break point will be parsed again on the next line, so the
                        // style has to go back to what it was there; otherwise they would be
                        // applied twice.
                        style_ = runStyles[size_t(hyphenRun)];
                        italicState = kept.italic;
                        pen = hyphenPen;
                        pos = hyphenAt + 1;
                        keepRun = false;
                        lineDone = true;
                        break;
                    }
                    // A space at pen 0 is no break point, as breaking there would only leave an
                    // empty line before the word.
                    if (spaceAt >= 0 && spacePen != 0.0f) {
                        // the line ends before the space, which is dropped
                        pen = spacePen;
                        pos = spaceNext;
                        lineDone = true;
                        // The space lies in the run being built: shortening it is enough, and
                        // since no tag came after the space, style_ is still right. The end column
                        // follows from pen after the loop.
                        if (spaceRun == int(line->runs.size())) {
                            run.last = spaceAt - 1;
                            break;
                        }
                        // The space lies in a run already pushed, so the runs after it go and the
                        // current one is not kept. Its end column is set by hand because the code
                        // after the loop is skipped.
                        line->runs.resize(size_t(spaceRun + 1));
                        TTextRun& kept = line->runs.back();
                        kept.last = spaceAt - 1;
                        kept.endColumn = QuarterToPixel(spacePen);
                        style_ = runStyles[size_t(spaceRun)];
                        italicState = kept.italic;
                        keepRun = false;
                        break;
                    }
                    // With no break point the line breaks before this character. The first
                    // character of a line is kept even if it is too wide, so each line makes
                    // progress in a very narrow box.
                    if (!wasFirst) {
                        // the character starts the next line
                        run.last = at - 1;
                        pen = penBefore;
                        pos = at;
                        lineDone = true;
                        break;
                    }
                }
                if (pos >= length) {
                    run.last = length - 1;
                    break;
                }
            }
            if (!keepRun) break;
            run.endColumn = QuarterToPixel(pen);
            // Size 0 keeps a run without characters from adding height to its line. One that holds
            // the cursor keeps its size, since the cursor bar is still drawn in it.
            if (run.last < run.first && !run.cursor) {
                run.size = 0;
            } else if (run.font) {
                // In quarter pixels, as font units times scale; DrawRun multiplies the line's
                // baseline by 0.25 for pixels.
                run.ascent = int((run.font->GetAscent() + run.font->GetMargin(true)) * run.scale);
            }
            line->runs.push_back(std::move(run));
        }
        if (pos == lineStart) ++pos;  // never loop on a line that took nothing

        float largestOutline = 0.0f;
        for (const TTextRun& r : line->runs) {
            line->height = std::max(line->height, r.size);
            if (r.wideTracking) largestOutline = std::max(largestOutline, r.outlineSize);
            line->baseline = std::max(line->baseline, r.ascent);
        }
        line->largestOutline = largestOutline;
        // Sizes, pad and outline are each held to a few thousand pixels, so this sum fits;
        // a pad that takes more than the line has leaves it no height, never a negative one.
        line->height = std::max(0, line->height + extra + int(2.0f * largestOutline));
        const int width = QuarterToPixel(pen);
        int align = pendingAlign;
        // Centre wins when both horizontal flags are set.
        if (align == -1) align = (flags_ & kHAlignCenter) ? 1 : (flags_ & kHAlignRight) ? 2 : 0;
        if (align == 1) {
            line->anchor = boxWidth_ / 2;
            line->offset = -float(width) * 0.5f;
        } else if (align == 2) {
            // The guard keeps the subtraction from overflowing at INT_MIN.
            line->anchor = boxWidth_ > INT_MIN ? boxWidth_ - 1 : boxWidth_;
            line->offset = -float(width);
        }
        line->offset += firstShift / 4.0f + 0.5f;
        // Read after this line was placed, so the line that the tag ended keeps the old alignment
        // and the next one takes the new.
        if (alignEnded) pendingAlign = style_.GetAlignment();
        totalHeight_ = std::min(kMaxTextHeight, totalHeight_ + line->height);
        lines_.push_back(std::move(line));
    }

    // The same split into anchor and offset as for a line: box height 100 and total height 40 give
    // 50 and -20, so the text starts at 30.
    verticalAnchor_ = 0;
    verticalOffset_ = 0.0f;
    if (flags_ & kVAlignCenter) {
        verticalAnchor_ = boxHeight_ / 2;
        verticalOffset_ = -float(totalHeight_) * 0.5f;
    } else if (flags_ & kVAlignBottom) {
        verticalAnchor_ = boxHeight_;
        verticalOffset_ = -float(totalHeight_);
    }
}

// Adds up lines from the last one upwards and returns the first index from which the rest fits the
// box. Five lines of 30 without spacing in a box of 100 sum to 30, 60, 90, then 120 at index 1, so
// the result is 2. If even the last line is too tall, the result is the number of lines.
int TTextGraphic::GetScrollToEnd(float scale) const {
    float sum = 0.0f;
    for (int i = int(lines_.size()) - 1; i >= 0; --i) {
        sum += (float(lines_[size_t(i)]->height) + float(lineSpacing_)) * scale;
        if (sum > float(boxHeight_)) return i + 1;
    }
    return 0;
}

int TTextGraphic::GetLinesThatFit(float scale) const {
    return int(lines_.size()) - GetScrollToEnd(scale);
}

// Measures from the first scrolled-in line onwards. If no such line has runs, left stays INT_MAX
// and right stays 0, so a caller must be ready for an inverted rectangle.
TRect TTextGraphic::GetTextBounds(float scale) const {
    TRect bounds(INT_MAX, verticalAnchor_, 0, totalHeight_);
    for (size_t i = size_t(std::max(0, int(scroll))); i < lines_.size(); ++i) {
        const TTextLine& line = *lines_[i];
        if (line.runs.empty()) continue;
        const float origin = line.offset * scale + float(line.anchor);
        bounds.left = std::min(bounds.left, int(origin + float(line.runs.front().startColumn)));
        bounds.right = std::max(bounds.right, int(origin + float(line.runs.back().endColumn)));
    }
    return bounds;
}

// Works at scale 1 with the point in box coordinates. The spacing above a line counts as part of
// it, and the first visible line starts at the top of the text. Once a line matches, no other is
// tried: a point beside its runs gives an empty string.
str TTextGraphic::GetLinkAt(const TPoint& point) const {
    float top = float(verticalAnchor_) + verticalOffset_;
    for (size_t i = size_t(std::max(0, int(scroll))); i < lines_.size(); ++i) {
        const TTextLine& line = *lines_[i];
        const float y = float(point.y);
        if (top - float(lineSpacing_) <= y && y < top + float(line.height)) {
            const float origin = float(line.anchor) + line.offset;
            for (const TTextRun& run : line.runs) {
                const float x = float(point.x);
                if (origin + float(run.startColumn) <= x && x < origin + float(run.endColumn))
                    return run.linkId;
            }
            return str();
        }
        top += float(line.height) + float(lineSpacing_);
    }
    return str();
}

// Returns true only when the hovered link changed. No point clears it. Every run that shares the
// link id is then drawn in its link colour, even across lines.
bool TTextGraphic::UpdateHoverLink(const std::optional<TPoint>& point) {
    const str link = point ? GetLinkAt(*point) : str();
    if (link == hoveredLink) return false;
    hoveredLink = link;
    return true;
}

// Checks the text's own face, not faces set by markup. When that face cannot be found, the default
// font is asked even if tryDefault is false.
bool TTextGraphic::HasGlyph(uint32_t codePoint, bool tryDefault) const {
    const TVecFont* font = GetVecFont(face_);
    if (font && font->FindGlyph(codePoint) >= 0) return true;
    if (!tryDefault && font) return false;
    const TVecFont* fallback = GetVecFont("fonts/default.mvec");
    return fallback && fallback->FindGlyph(codePoint) >= 0;
}

void TTextGraphic::SetScreenPlacementHook(TTextScreenPlacementHook hook) {
    gScreenPlacementHook = hook;
}

void TTextGraphic::Draw(const TVec2& position, int clipHeight, float scale, float opacity,
                        TPixelTarget* target) {
    // Must come before the division by scale below.
    if (scale < 0.0f || scale == 0.0f) return;
    TLdMiniVecDraw* draw = TLdMiniVecDraw::Create();
    draw->SetReplaceMode(replaceMode_);
    draw->SetBlendMode(blendMode_);
    const int firstLine = int(scroll);
    // Divided by scale because lineTop is multiplied by it later, which leaves the anchor in
    // place. Anchor 50 and offset -20 at scale 2 give 25 - 20 = 5, drawn at 10, which is 50 - 40.
    float lineTop = float(verticalAnchor_) / scale + verticalOffset_;
    TVec2 origin = position;
    // Reset on every draw, so a text drawn into a pixel target does not inherit the scale of an
    // earlier screen draw.
    displayScale_ = 1.0f;
    if (!target && gScreenPlacementHook) {
        const TTextScreenPlacement placement = gScreenPlacementHook();
        origin.x += placement.offset.x;
        origin.y += placement.offset.y;
        if (placement.displayScale > 0.0f) displayScale_ = placement.displayScale;
    }
    origin.y -= (scroll - float(firstLine)) * float(size_) * scale;
    for (size_t i = size_t(std::max(0, firstLine)); i < lines_.size(); ++i) {
        const TTextLine& line = *lines_[i];
        const float bottom = (float(size_) + lineTop) * scale;
        if (!(bottom > float(clipHeight) || bottom < 0.0f)) {
            float penX = 0.0f, penY = 0.0f;
            bool italicState = false;
            for (const TTextRun& run : line.runs) {
                // The outline pass works on copies of the pen and italic state, so the text pass
                // starts from the same place. Only the text pass hands its pen on to the next run.
                float outlineX = penX, outlineY = penY;
                bool outlineItalic = italicState;
                DrawRun(line, run, true, lineTop, origin, scale, opacity, outlineX, outlineY,
                        outlineItalic, target);
                DrawRun(line, run, false, lineTop, origin, scale, opacity, penX, penY, italicState,
                        target);
            }
        }
        // Skipped lines advance the top as well, or the lines after them would move up.
        lineTop += float(line.height) + float(lineSpacing_);
    }
    draw->EndText();
}

// Draws one run in one pass and leaves the pen where the next run starts. The pen is in quarter
// pixels relative to the line's start, so each run of a line calls BeginText with the same origin.
void TTextGraphic::DrawRun(const TTextLine& line, const TTextRun& run, bool outlinePass,
                           float lineTop, const TVec2& position, float scale, float opacity,
                           float& penX, float& penY, bool& italicState, TPixelTarget* target) {
    if (outlinePass && run.outlineSize == 0.0f) return;
    TVecFont* font = run.font;
    if (!font) return;
    TLdMiniVecDraw* draw = TLdMiniVecDraw::Create();
    // Glyphs, pen and strokes are sized for the device's pixel grid.
    const float f = displayScale_;
    const float glyphScale = scale * f;

    float stroke[2] = {0.0f, 0.0f};
    if (outlinePass) {
        // In the outline pass the first stroke carries the outline colour, while the text colour
        // gets alpha 0 through textAlpha.
        stroke[0] = run.outlineSize * f;
        draw->SetColor(255, run.outlineColour, opacity);
    }
    const bool hovered = hoveredLink.IsNotEmpty() && hoveredLink == run.linkId;
    const TColorF& textColour = hovered ? run.linkColour : run.colour;
    const float textAlpha = outlinePass ? 0.0f : opacity;
    // Bold is a stroke in the text colour: size 40 at scale 1 with factor 1 gives a radius of 0.5.
    // If an outline uses the first slot, bold takes the second and the outline grows by the same
    // radius, so outline 2 becomes 2.5 and still shows 2 pixels beyond the bold edge.
    if (run.bold || font->IsBold()) {
        const float boldRadius = float(run.size) * glyphScale * 0.0125f * font->GetBoldFactor();
        const int slot = stroke[0] != 0.0f ? 1 : 0;
        stroke[slot] = boldRadius;
        if (slot == 1) stroke[0] += boldRadius;
        draw->SetColor(slot == 1 ? 254 : 255, textColour, textAlpha);
    }
    draw->SetColor(1, textColour, textAlpha);

    float baseline = float(line.baseline);
    if (run.wideTracking) baseline += 4.0f * line.largestOutline;
    float x = line.offset * scale + float(line.anchor);
    float y = (baseline * 0.25f + lineTop) * scale;
    // Rotates only the line's start about the pivot; the glyphs get their rotation from
    // SetTransform, and the pen steps along cos_ and sin_.
    if (sin_ != 0.0f || cos_ != 1.0f) {
        const float dx = x - float(pivotX_), dy = y - float(pivotY_);
        x = float(pivotX_) + dx * cos_ - dy * sin_;
        y = float(pivotY_) + dx * sin_ + dy * cos_;
    }
    if (f == 1.0f) {
        draw->BeginText(x + position.x, y + position.y, target);
    } else {
        // The position is rounded to whole device pixels by itself, so the quarter-pixel phase
        // depends on the place within the box and not on where the text stands.
        draw->BeginText(std::round(f * position.x) + f * x, std::round(f * position.y) + f * y,
                        target);
    }

    if (run.italic != italicState) {
        const float shift =
            run.scale / 3.0f * (italicState ? font->GetAscent() : font->GetDescent()) * glyphScale;
        penX += shift * cos_;
        penY += shift * sin_;
        italicState = run.italic;
    }
    const float startX = penX, startY = penY;
    float widthUnits = 0.0f;
    // The bound keeps the indices inside codePoints_, whatever last holds.
    const int end = std::min(run.last, int(codePoints_.size()) - 1);
    for (int i = run.first; i <= end; ++i) {
        uint32_t c = codePoints_[size_t(i)];
        // Takes escapes as Layout does, so the backslash itself is not drawn.
        if (c == '\\' && i + 1 <= end) c = codePoints_[size_t(++i)];
        const int g = font->FindGlyph(c);
        if (g < 0) continue;
        const float sx = run.scale * glyphScale;
        draw->SetTransform(sx, sx * font->GetGlyphScale(g), cos_, sin_, run.italic);
        draw->SetStrokes(stroke[0], stroke[1]);
        if (run.wideTracking) {
            const float step = 4.0f * run.outlineSize * glyphScale;
            penX += step * cos_;
            penY += step * sin_;
        }
        // The rasteriser takes whole quarter pixels; Held keeps the conversion to int defined for
        // very long lines.
        draw->DrawGlyph(*font, g, int(std::round(Held(penX))), int(Held(penY)));
        // The plain advance is enough here, because Layout's overhang and carry cancel out before
        // the next glyph.
        const float advance = font->GetAdvance(g) * run.scale * glyphScale;
        penX += advance * cos_;
        penY += advance * sin_;
        if (run.wideTracking) {
            const float step = 4.0f * run.outlineSize * glyphScale;
            penX += step * cos_;
            penY += step * sin_;
        }
        widthUnits += font->GetAdvance(g);
        if (run.wideTracking && run.scale > 0.0f) widthUnits += 8.0f * run.outlineSize / run.scale;
    }
    if (run.tabPosition != 0) {
        // tab stops are laid out at scale 1
        penX = float(run.tabPosition) * glyphScale * cos_;
        penY = float(run.tabPosition) * glyphScale * sin_;
    }
    if (run.cursor) {
        // Horizontal scale 1 makes the box's 3 units 3 quarter pixels wide at any size, while its
        // height follows the font from ascent to descent.
        draw->SetTransform(1.0f, run.scale * glyphScale, cos_, sin_, run.italic);
        draw->SetStrokes(stroke[0], stroke[1]);
        DrawTextBox(*draw, 0, -int(std::round(font->GetAscent())), 3,
                    int(std::round(font->GetDescent())), int(std::round(Held(penX))),
                    int(Held(penY)));
    }
    if (run.underline && widthUnits > 0.0f) {
        // The box is one unit wide, so the horizontal scale is the run's whole length in quarter
        // pixels. Vertically it runs from 8 to 11 quarter pixels, starting 2 pixels below the
        // baseline and 0.75 thick at any font size. It starts at the pen saved before the glyphs
        // and leaves out the jump of a tab.
        draw->SetTransform(run.scale * glyphScale * widthUnits, 1.0f, cos_, sin_, false);
        draw->SetStrokes(0.0f, 0.0f);
        DrawTextBox(*draw, 0, 8, 1, 11, int(std::round(Held(startX))), int(Held(startY)));
    }
}

}  // namespace VR50
