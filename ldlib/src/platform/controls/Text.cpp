/*
 * Turns a window style into a text graphic and passes drawing, scrolling, rotation and pointer
 * events on to it. Init reads the style, translates the label and lets CreateGraphic make the
 * graphic; until then graphic_ is null and the methods that need it do nothing or give an empty
 * result. A link click spans two events: the press keeps the link id in armedLink_, and the
 * release runs the command only if the pointer is on the same link again.
 */
#include "platform/controls/Text.h"

#include <memory>

#include "core/base/Log.h"
#include "core/files/StringTable.h"
#include "core/script/LuaTable.h"
#include "core/text/TextLayout.h"
#include "platform/app/Platform.h"
#include "platform/controls/Button.h"
#include "platform/render/Renderer.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowModalBase.h"
#include "platform/window/WindowScript.h"
#include "platform/window/WindowStyle.h"

namespace VR50 {

namespace {

// The window script's label-translation flag; off without a window manager.
bool IsLabelTranslationOn() {
    TWindowManager* manager = TWindowManager::Instance();
    TWindowScript* script = manager ? manager->GetWindowScript() : nullptr;
    return script != nullptr && script->GetTranslateLabels();
}

// Digits and dots only: "3.5" passes, "-3" and "1,000" do not. An empty label would pass too, but
// TranslateLabel returns before asking.
bool IsNumberText(const str& label) {
    for (int i = 0, n = label.Length(); i < n; ++i) {
        const unsigned c = label.CharAt(i);
        if ((c < '0' || c > '9') && c != '.') return false;
    }
    return true;
}

// The order of the tests matters. With translation on, "#Play" becomes "Play" without a table
// lookup and "42" stays as it is; with translation off, "#Play" keeps its "#".
str TranslateLabel(const str& label) {
    if (label.IsEmpty() || !IsLabelTranslationOn()) return label;
    if (label.CharAt(0) == '#') return label.Substr(1);
    if (IsNumberText(label)) return label;
    TPlatform* platform = TPlatform::Get();
    TStringTable* table = platform ? platform->GetStringTable() : nullptr;
    return table ? table->GetString(label) : label;
}

}  // namespace

TText::TText(bool isStatic) {
    if (isStatic) AddFixedFlags(kWindowStatic);
}

TText::~TText() = default;

TWindow* TText::Create() {
    return new TText(false);
}

const char* TText::GetClassName() const {
    return "TText";
}
bool TText::IsKindOf(TWindowClassId id) const {
    // A class id is the address of the class's Create function, so comparing pointers is enough.
    return id == ClassId() || TWindow::IsKindOf(id);
}
bool TText::IsClass(TWindowClassId id) const {
    // The qualified call skips virtual dispatch, so this version answers for TText and its bases
    // even when the object is of a derived class.
    return TText::IsKindOf(id);
}

void TText::Init(TWindowStyle& style) {
    const str name = style.GetString("name", str());
    str label = style.GetString("label", str());
    str face = "__DEFAULT";
    int size = 16;
    // Without a font table the text shows in opaque green, so a missing font stands out.
    TColorF colour(0.0f, 1.0f, 0.0f, 1.0f);
    if (std::unique_ptr<TLuaTable> font{style.GetTable("font")}) {
        face = font->GetString(1.0, "__DEFAULT");
        size = int(font->GetNumber(2.0, 16.0));
        float rgba[4];
        font->GetFloat4(3.0, 0.0f, 1.0f, 0.0f, 1.0f, rgba);
        colour = TColorF(rgba[0], rgba[1], rgba[2], rgba[3]);
    }
    // The conversion to int cuts fractions, so a font size of 0.5 arrives here as 0 and becomes
    // 12.
    if (size == 0) size = 12;
    label = TranslateLabel(label);

    const int defFlags = style.GetInt("defflags", 0);
    // "defflags" is only a fallback and is not merged in: flags 4 with defflags 1 gives 4.
    const int flags = style.GetInt("flags", defFlags);
    const int padding = style.GetInt("padding", 0);
    const float rotation = float(style.GetNumber("rotation", 0.0));
    int originX = style.GetInt("rotationOriginX", 0);
    int originY = style.GetInt("rotationOriginY", 0);
    const int rotationAlign = style.GetInt("rotationAlign", 0);

    TWindow::Init(style);
    // One zero dimension is enough to stop here. graphic_ then stays null and Draw shows nothing.
    if (GetWidth() == 0 || GetHeight() == 0) {
        WriteLogLine(str::Format(
            "ERROR: Attempting to create text window of size(0,0): named '%s', label '%s'",
            name.c_str(), label.c_str()));
        return;
    }
    if (!CreateGraphic(label, GetWidth(), GetHeight(), flags, face, size, colour)) return;
    graphic_->SetLineSpacing(padding);
    if (rotation != 0.0f) {
        int width = GetWidth();
        int height = GetHeight();
        // Bits 1 and 2 of rotationAlign go to the horizontal origin, bits 4 and 8 to the vertical
        // one; 9 sets the first horizontal and the second vertical switch.
        ApplyAlignment(originX, width, false, (rotationAlign & 1) != 0, (rotationAlign & 2) != 0);
        ApplyAlignment(originY, height, true, (rotationAlign & 4) != 0, (rotationAlign & 8) != 0);
        SetRotation(rotation, -originX, -originY);
    }
}

bool TText::CreateGraphic(const str& label, int width, int height, int flags, const str& face,
                          int size, const TColorF& colour) {
    if (width == 0 || height == 0) return false;
    graphic_.reset(TTextGraphic::Create(label, width, height, flags, face, size, &colour));
    SetSize(width, height);
    // Must follow the creation of the graphic, because TText::SetLabel ignores labels without one.
    // In a TTextEdit this virtual call also stores the label as the edited text.
    SetLabel(label);
    return true;
}

void TText::SetLabel(const str& label) {
    if (!graphic_ || graphic_->GetText() == label) return;
    if (graphic_->GetText().IsNotEmpty()) TWindowHost::Get()->SetDirty();
    graphic_->SetText(label);
}

str TText::GetLabel() const {
    return graphic_ ? graphic_->GetText() : str();
}

void TText::SetRotation(float degrees, int pivotX, int pivotY) {
    if (graphic_) graphic_->SetRotation(degrees, pivotX, pivotY);
}

TRect TText::GetTextBounds() const {
    return graphic_ ? graphic_->GetTextBounds(1.0f) : TRect();
}

void TText::Draw() {
    if (!graphic_) return;
    TRenderer* renderer = TRenderer::Instance();
    const bool entered = renderer->Begin2d();
    graphic_->Draw(TVec2(0.0f, 0.0f), GetHeight(), scale_, opacity_, nullptr);
    if (entered) renderer->End2d();
}

void TText::SetScroll(float position, int) {
    if (!graphic_) return;
    // With a scroll-to-end of 10 and the bias of 0.5, position 1 gives 10.5 and position 0.5 gives
    // 5.25.
    const float first = (scrollBias_ + float(graphic_->GetScrollToEnd(scale_))) * position;
    if (first == float(graphic_->GetLineCount())) return;
    graphic_->scroll = first;
    TWindowHost::Get()->SetDirty();
}

bool TText::OnMouseDown(int* point) {
    if (!graphic_) return false;
    // Overwritten on every press, so a link armed by an earlier press cannot fire after a press
    // elsewhere.
    armedLink_ = graphic_->GetLinkAt(TPoint(point[0], point[1]));
    return armedLink_.IsNotEmpty();
}

bool TText::OnMouseUp(int* point) {
    if (armedLink_.IsEmpty()) return false;
    // Copied and disarmed before the link is looked at, so one press leads to at most one command,
    // wherever the release lands.
    const str link = armedLink_;
    armedLink_ = str();
    if (graphic_ && graphic_->GetLinkAt(TPoint(point[0], point[1])) == link) {
        TWindowModalBase* modal = GetModalParent();
        // The link id is looked up as a child window name inside the modal parent; without a modal
        // parent the search counts as failed and is logged as not found.
        TWindow* target = modal ? modal->FindChildWindow(link, -1) : nullptr;
        if (target == nullptr) {
            WriteLogLine(str::Format("ERROR: Command window %s not found", link.c_str()));
        } else if (TButton* button = WindowCast<TButton>(target)) {
            (void)button->DoCommand();
        } else {
            WriteLogLine(str::Format("ERROR: Command window %s not a derived class of TButton",
                                     link.c_str()));
        }
    }
    return true;
}

bool TText::OnMouseMove(int* point) {
    if (!graphic_) return false;
    const bool changed = graphic_->UpdateHoverLink(TPoint(point[0], point[1]));
    TWindowHost::Get()->SetDirty();
    TrackMouseLeave(changed);
    return changed;
}

bool TText::OnMouseLeave() {
    if (graphic_) {
        (void)graphic_->UpdateHoverLink(std::nullopt);
        TWindowHost::Get()->SetDirty();
    }
    TrackMouseLeave(false);
    return true;
}

}  // namespace VR50
