#include "game/screen/TCredits.h"

#include <algorithm>
#include <string>

#include "core/files/File.h"
#include "core/text/TextLayout.h"
#include "platform/app/Platform.h"
#include "platform/render/Renderer.h"
#include "platform/window/WindowHost.h"
#include "platform/window/WindowStyle.h"

using VR50::str;

namespace {

// A column's empty line. The text layout gives a line without characters no height, which would
// slide the three columns apart; one space keeps a full line.
const char* const kBlankLine = " \n";

}  // namespace

TCredits::TCredits() = default;

TCredits::~TCredits() = default;

str TCredits::headerColourText(const VR50::TColorF& colour) {
    return str::Format("%02x%02x%02x%02x", unsigned(int(colour.r * 255.0f)),
                       unsigned(int(colour.g * 255.0f)), unsigned(int(colour.b * 255.0f)),
                       unsigned(int(colour.a * 255.0f)));
}

str TCredits::formatLine(const str& text, const str& colour) {
    int end = text.Length();
    while (end > 0 && VR50::IsSpaceChar(text.CharAt(end - 1))) --end;
    int start = 0;
    while (start < end && (text.CharAt(start) == ' ' || text.CharAt(start) == '\t')) ++start;
    str out;
    for (int i = start; i < end; ++i) {
        const unsigned c = text.CharAt(i);
        if (c == '[') {
            out += "<font color='" + colour + "'>";
        } else if (c == ']') {
            out += "</font>";
        } else {
            out += str(c);
        }
    }
    return (out.IsEmpty() ? str(" ") : out) + "\n";
}

TCredits::Columns TCredits::readColumns(const str& file, const str& headerColour) {
    Columns columns{kBlankLine, kBlankLine, kBlankLine};
    VR50::TFile handle;
    if (file.IsEmpty() || !handle.Open(file, 0)) return columns;
    std::string text(size_t(std::max(0, handle.Length())), '\0');
    text.resize(size_t(std::max(0, handle.Read(&text[0], int(text.size())))));
    // One entry per line, a carriage return before its line feed dropped; a line longer than
    // 1023 bytes is taken in pieces of that size.
    constexpr size_t kPiece = 1023;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        const size_t stop = end == std::string::npos ? text.size() : end;
        size_t length = std::min(stop - at, kPiece);
        std::string piece = text.substr(at, length);
        at += length;
        if (at == stop) {
            if (!piece.empty() && piece.back() == '\r') piece.pop_back();
            if (end != std::string::npos) ++at;
        }
        const str line(piece.c_str());
        const int bar = line.Find("|");
        if (bar >= 0) {
            columns.left += formatLine(line.Substr(0, bar), headerColour);
            columns.right += formatLine(line.Substr(bar + 1), headerColour);
            columns.centre += kBlankLine;
        } else {
            columns.left += kBlankLine;
            columns.right += kBlankLine;
            columns.centre += formatLine(line, headerColour);
        }
    }
    return columns;
}

void TCredits::Init(VR50::TWindowStyle& style) {
    VR50::TWindow::Init(style);
    time_ = uint32_t(style.GetInt("time", 0));
    introPause_ = uint32_t(style.GetInt("intropause", 0));
    columnGap_ = uint32_t(style.GetInt("columngap", 0));
    columnWidth_ = uint32_t(style.GetInt("columnwidth", 0));
    font_ = style.GetString("font", str());
    fontSize_ = uint32_t(style.GetInt("fontsize", 16));
    // Both are divisors: a style without usable values gets the defaults instead of a crash.
    if (fontSize_ == 0) fontSize_ = 16;
    fontColour_ = style.GetColor("fontcolor", VR50::TColorF(1, 1, 1, 1));
    headerColour_ = headerColourText(style.GetColor("headercolor", VR50::TColorF(1, 1, 1, 1)));
    file_ = style.GetString("file", str());

    Columns columns = readColumns(file_, headerColour_);
    const int blank = GetHeight() / int(fontSize_);
    for (int i = 0; i < blank; ++i) {
        columns.left += kBlankLine;
        columns.right += kBlankLine;
        columns.centre += kBlankLine;
    }
    const int size = int(fontSize_);
    const int height = GetHeight();
    left_ = std::make_unique<VR50::TTextGraphic>(columns.left + columns.left, int(columnWidth_),
                                                 height, 1, font_, size, fontColour_);
    right_ = std::make_unique<VR50::TTextGraphic>(columns.right + columns.right, int(columnWidth_),
                                                  height, 1, font_, size, fontColour_);
    centre_ = std::make_unique<VR50::TTextGraphic>(columns.centre + columns.centre, GetWidth(),
                                                   height, 1, font_, size, fontColour_);
    loopHeight_ = left_->GetTextBounds(1.0f).bottom / 2;
    startTime_ = 0;
    SetTimer(16, 1);
}

float TCredits::scrollOffset(uint32_t elapsed) const {
    if (time_ == 0) return 0.0f;  // no pass time: the text stands
    uint32_t t = elapsed < introPause_ ? 0 : elapsed - introPause_;
    t %= time_;
    return float(uint64_t(t) * uint64_t(uint32_t(loopHeight_)) / time_);
}

void TCredits::Draw() {
    VR50::TPlatform* platform = VR50::TPlatform::Get();
    const uint32_t now = platform ? uint32_t(platform->GetTimer()) : 0;
    if (startTime_ == 0) startTime_ = now == 0 ? 1 : now;
    VR50::TRenderer* renderer = VR50::TRenderer::Instance();
    const bool opened = renderer != nullptr && renderer->Begin2d();
    const int half = GetWidth() / 2;
    struct Column {
        VR50::TTextGraphic* text;
        int x;
    };
    const Column columns[] = {
        {left_.get(), half - int(columnGap_) / 2 - int(columnWidth_)},
        {right_.get(), half + int(columnGap_) / 2},
        {centre_.get(), 0},
    };
    for (const Column& column : columns) {
        if (column.text == nullptr) continue;
        for (const Band& band : bands(scrollOffset(now - startTime_))) {
            column.text->scroll = float(band.line);
            column.text->Draw(VR50::TVec2(float(column.x), band.top), int(fontSize_) * band.lines,
                              1.0f, band.opacity, nullptr);
        }
    }
    if (opened) renderer->End2d();
}

std::vector<TCredits::Band> TCredits::bands(float offset) const {
    // Every line is drawn whole inside the window: the window's edges would cut a line that
    // crosses them. The top line fades out as it rises to the top edge, the bottom one fades in
    // as it rises clear of the bottom edge, so the text scrolls smoothly without a cut.
    const float size = float(fontSize_);
    const float height = float(GetHeight());
    const int first = int(offset / size);
    const float fraction = offset / size - float(first);
    std::vector<Band> drawn;
    if (height < size) return drawn;
    drawn.push_back({first, (1.0f - fraction) * size, 1, 1.0f - fraction});
    // The lines below it that fit whole, the last of them fading in.
    const int fit = int((height - (2.0f - fraction) * size) / size);
    if (fit <= 0) return drawn;
    if (fit > 1) drawn.push_back({first + 1, (2.0f - fraction) * size, fit - 1, 1.0f});
    const float lastTop = (float(fit) + 1.0f - fraction) * size;
    drawn.push_back({first + fit, lastTop, 1, (height - lastTop - size) / size});
    return drawn;
}

bool TCredits::OnTimer() {
    if (VR50::TWindowHost* host = VR50::TWindowHost::Get()) host->SetDirty();
    return true;
}
