/*
 * Keeps the raw text in text_ and the caret as an index into it, and derives what is shown from
 * both. OnChar and OnKeyDown change the text or the caret, then call UpdateDisplay, which picks
 * the part that fits on one line, escapes or stars it and hands it to TText::SetLabel. HandleEdit
 * is the hook through which a subclass allows or refuses edits. Joining an edit group also starts
 * the timer whose ticks refresh the display and so blink the caret. The group holds plain
 * pointers, so an edit has to leave it before it is destroyed.
 */
#include "platform/controls/TextEdit.h"

#include <algorithm>

#include "core/script/Message.h"
#include "core/text/TextLayout.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformEvent.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowModalBase.h"
#include "platform/window/WindowSpider.h"
#include "platform/window/WindowStyle.h"

namespace VR50 {

namespace {

// OnKeyDown compares these after a cast to signed char, so key bytes above 127 come out negative:
// byte 130 is -126 and byte 255 is -1.
constexpr int kKeyLeft = -126;
constexpr int kKeyRight = -125;
constexpr int kKeyDelete = -1;
constexpr int kKeyPaste = -124;
constexpr unsigned kCaretPeriod = 800;
// The limit is inclusive: of each period, phases 0 to 400 hide the caret and 401 to 799 show it.
constexpr unsigned kCaretHiddenUpTo = 400;

// Typed text is shown as typed: a backslash before "<" and "\" keeps the layout from reading
// them as markup.
void AppendEscaped(str& out, const str& text, int start, int count) {
    // start and count refer to the raw text, so a cut never separates a backslash from the
    // character it escapes; "a<b" comes out as "a\<b".
    for (int i = start, end = start + count; i < end; ++i) {
        const unsigned c = text.CharAt(i);
        if (c == '<' || c == '\\') out += unsigned('\\');
        out += c;
    }
}

str WithoutCharacters(const str& text, const str& drop) {
    str out;
    for (int i = 0, n = text.Length(); i < n; ++i) {
        const unsigned c = text.CharAt(i);
        if (drop.FindChar(c) < 0) out += c;
    }
    return out;
}

// Drops line breaks and tabs as well, so "a", tab, "b" becomes "ab" and a pasted text stays on one
// line.
str WithoutControls(const str& text) {
    str out;
    for (int i = 0, n = text.Length(); i < n; ++i) {
        const unsigned c = text.CharAt(i);
        if (c >= 32) out += c;
    }
    return out;
}

}  // namespace

// Finds the edit group of a modal window for a joining edit: enters every window that is not a
// text edit, joins the first group that does not hold the joining edit yet.
class TextSpider : public TWindowSpider {
public:
    explicit TextSpider(TTextEdit* joining) : joining_(joining) {}

    bool Visit(TWindow* window) override {
        if (joined_) return false;
        TTextEdit* edit = WindowCast<TTextEdit>(window);
        // Walking on with the same spider searches the whole subtree. The joining edit may be met
        // in the tree itself and is passed through like any other window.
        if (edit == nullptr || edit == joining_) {
            window->Walk(this, false);
            return !joined_;
        }
        const std::shared_ptr<TEditGroup>& group = edit->GetEditGroup();
        if (!group) return true;
        if (std::find(group->begin(), group->end(), joining_) != group->end()) return true;
        // The vector is shared, so the members already in it see the new edit at once.
        group->push_back(joining_);
        group_ = group;
        joined_ = true;
        return false;
    }

    TTextEdit* joining_;
    std::shared_ptr<TEditGroup> group_;
    bool joined_ = false;
};

TTextEdit::TTextEdit() : TText(false), caretClock_(TClock::Create()) {
    caretClock_->Stop();
    caretClock_->Resume();
    AddFixedFlags(kWindowTakesFocus);
}

TTextEdit::~TTextEdit() {
    // Without this the other members would keep a dangling pointer, which FocusNextInGroup would
    // follow.
    LeaveEditGroup();
}

TWindow* TTextEdit::Create() {
    return new TTextEdit();
}

const char* TTextEdit::GetClassName() const {
    return "TTextEdit";
}
bool TTextEdit::IsKindOf(TWindowClassId id) const {
    return id == ClassId() || TText::IsKindOf(id);
}
bool TTextEdit::IsClass(TWindowClassId id) const {
    return TTextEdit::IsKindOf(id);
}

bool TTextEdit::OnAttach() {
    JoinEditGroup();
    return true;
}

void TTextEdit::Init(TWindowStyle& style) {
    JoinEditGroup();
    const bool password = style.GetBool("password", false);
    const int limit = style.GetInt("length", 10);
    const str ignore = style.GetString("ignore", str());
    const bool utf8 = style.GetBool("utf8", true);
    // The label of an edit is the user's text: never translated.
    TWindowManager* manager = TWindowManager::Instance();
    // The call hands back the earlier setting, which is put back right after TText::Init so that
    // later windows are translated as before.
    const bool translate = manager ? manager->SetScriptFlag(false) : false;
    // Set before TText::Init, so the first text put on display is already starred. No graphic
    // exists yet, and the UpdateDisplay behind this call shows nothing.
    if (password) SetPassword(true);
    TText::Init(style);
    if (manager) manager->SetScriptFlag(translate);
    // Assigned after the label is set, which applies neither the limit nor the ignored characters
    // anyway.
    lengthLimit_ = limit;
    ignore_ = ignore;
    utf8_ = utf8;
}

void TTextEdit::Draw() {
    JoinEditGroup();
    TText::Draw();
}

bool TTextEdit::OnTimer() {
    UpdateDisplay();
    return true;
}

void TTextEdit::SetLabel(const str& label) {
    text_ = label;
    caret_ = unsigned(text_.Length());
    UpdateDisplay();
}

str TTextEdit::GetLabel() const {
    return text_;
}

void TTextEdit::SetPassword(bool on) {
    password_ = on;
    UpdateDisplay();
}

// Inserting needs room below the limit and a glyph in the font. A refusal is reported by a second
// call with kEditRefused, which ends in the default branch here and exists for subclasses to
// notice. Enter and Tab also get false, so a plain edit leaves them unhandled.
bool TTextEdit::HandleEdit(int kind, int character) {
    switch (kind) {
        case kEditInsert:
            if (text_.Length() < lengthLimit_ && GetGraphic() != nullptr &&
                GetGraphic()->HasGlyph(uint32_t(character), true)) {
                return true;
            }
            (void)HandleEdit(kEditRefused, character);
            return false;
        case kEditCaret:
        case kEditPaste:
            return true;
        default:
            return false;
    }
}

void TTextEdit::PostChanged() {
    auto* message = new TMessage(TMessage::kTextEditChanged, GetName(), 0);
    if (TWindowManager* manager = TWindowManager::Instance()) {
        manager->PostMessage(message);
    } else {
        delete message;
    }
}

void TTextEdit::FocusNextInGroup() {
    // Needs a non-null group_; OnChar checks it first.
    const TEditGroup& members = *group_;
    const auto self = std::find(members.begin(), members.end(), this);
    if (self == members.end()) return;
    const size_t n = members.size();
    const size_t at = size_t(self - members.begin());
    // Goes round the ring once without coming back to this edit: with 3 members and this one at
    // index 2, it tries 0, then 1. If none is active, the focus stays.
    for (size_t k = 1; k < n; ++k) {
        TTextEdit* next = members[(at + k) % n];
        if (next->IsActive()) {
            (void)TWindowHost::Get()->SetFocus(next);
            return;
        }
    }
}

bool TTextEdit::OnChar(str text) {
    const unsigned c = text.CharAt(0);
    const int code = int(c);
    switch (c) {
        case 27:
            return false;  // Escape belongs to the modal window
        case 13:
            if (!HandleEdit(kEditEnter, code)) return false;
            PostChanged();
            return true;
        case 9:
            if (HandleEdit(kEditTab, code)) {
                PostChanged();
                return true;
            }
            if (group_) FocusNextInGroup();
            return false;
        case 8:
            if (caret_ == 0) {
                if (!HandleEdit(kEditRefused, code)) return false;
                PostChanged();
                return true;
            }
            // Backspace asks as a caret move. With "abcd" and the caret at 3, index 2 is erased,
            // leaving "abd" and the caret at 2.
            if (!HandleEdit(kEditCaret, code)) return false;
            text_.Erase(int(caret_) - 1, 1);
            --caret_;
            UpdateDisplay();
            PostChanged();
            return true;
        default:
            break;
    }
    // Other control characters are swallowed: the text stays as it is, but the change message
    // still goes out.
    if (c < 32) {
        PostChanged();
        return true;
    }
    if (c > 127 && !utf8_ && !password_) return false;
    if (ignore_.FindChar(c) >= 0) {
        PostChanged();
        return true;
    }
    // The new character goes in before the caret, which then steps past it: "x" typed into "ab" at
    // caret 1 gives "axb" and caret 2.
    if (!HandleEdit(kEditInsert, code)) return false;
    text_.Insert(int(caret_), str(c));
    ++caret_;
    UpdateDisplay();
    PostChanged();
    return true;
}

bool TTextEdit::OnKeyDown(char key, int modifiers) {
    JoinEditGroup();
    const int code = static_cast<signed char>(key);
    const unsigned length = unsigned(text_.Length());
    if (code == kKeyLeft) {
        // At either end the arrow key is still consumed; a subclass only hears of the refusal.
        if (caret_ == 0) {
            (void)HandleEdit(kEditRefused, code);
            return true;
        }
        if (HandleEdit(kEditCaret, code)) {
            --caret_;
            UpdateDisplay();
            return true;
        }
    } else if (code == kKeyRight) {
        if (caret_ >= length) {
            (void)HandleEdit(kEditRefused, code);
            return true;
        }
        if (HandleEdit(kEditCaret, code)) {
            ++caret_;
            UpdateDisplay();
            return true;
        }
    } else if (code == kKeyDelete) {
        if (caret_ < length) {
            text_.Erase(int(caret_), 1);
            UpdateDisplay();
        } else {
            (void)HandleEdit(kEditRefused, code);
        }
        return true;
    } else if (code >= 91) {
        // This test sits before the paste test without hiding it, since "V" is 86.
        return false;
    } else if (((code == 'V' && (modifiers & kModControl) != 0) || code == kKeyPaste) &&
               HandleEdit(kEditPaste, 0) && Paste()) {
        // When nothing was pasted, control continues to the modifier test below, so Ctrl+V on an
        // empty clipboard goes on to the hot keys.
        return true;
    }
    // Plain keys are swallowed; control and alt combinations go on to the hot keys.
    return (modifiers & (kModControl | kModAlt | kModExtended)) == 0;
}

bool TTextEdit::Paste() {
    TPlatform* platform = TPlatform::Get();
    str clip = platform ? platform->GetClipboardText() : str();
    if (clip.IsEmpty() || (!utf8_ && !clip.IsAscii())) return false;
    // Cut to the limit before filtering, so the result can be shorter than the limit: with limit 5
    // and "-" ignored, "12-34-56" is cut to "12-34" and ends as "1234".
    clip = clip.Substr(0, lengthLimit_);
    clip = WithoutControls(WithoutCharacters(clip, ignore_));
    // A paste replaces the whole text instead of inserting at the caret. If filtering left
    // nothing, the field ends up empty and the paste still counts as done.
    SetLabel(str());
    if (clip.IsNotEmpty()) {
        (void)HandleEdit(kEditInsert, ' ');
        SetLabel(clip);
    }
    return true;
}

template <typename Shown>
TTextEdit::TShownRange TTextEdit::ShownRange(int caret, const Shown& shown) {
    const int length = text_.Length();
    TTextGraphic* graphic = GetGraphic();
    if (graphic == nullptr) return {0, length};
    // The field is one line: the characters from `first` to `last` are shown, measured with the
    // caret in, so that its blink moves nothing. Each search lays the text out O(log n) times.
    const str before = graphic->GetText();
    // Measures by laying out a trial text in the live graphic, which is why the text is saved
    // beforehand and restored at the end.
    auto fits = [&](int first, int last) {
        graphic->SetText(shown(first, caret - first) + "<cursor>" + shown(caret, last - caret));
        return graphic->GetLineCount() <= 1;
    };
    // The smallest value in [lo, hi] for which ok holds (hi when none does before it).
    auto smallest = [](int lo, int hi, const auto& ok) {
        // Relies on ok staying true once it is true. For 0 to 5 with ok from 3 on, it tries 2, 4
        // and 3 and returns 3.
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (ok(mid)) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        return lo;
    };
    // The largest value in [lo, hi] for which ok holds (lo when none does after it).
    auto largest = [](int lo, int hi, const auto& ok) {
        while (lo < hi) {
            // Rounds up, unlike the search above: with lo 3 and hi 4, rounding down would try 3
            // again and again and never finish.
            const int mid = hi - (hi - lo) / 2;
            if (ok(mid)) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        return lo;
    };
    // The remembered start may lie beyond a text that has since become shorter, or right of a
    // caret that moved left; clamping it to the caret keeps the caret in the range.
    TShownRange range{std::min(std::max(firstShown_, 0), caret), length};
    // Example with room for 8 equal characters, a text of 20 and a start of 0: caret 10 fits
    // neither test, so the start moves to 2 and 2 to 10 is shown. Moving the caret back to 5 keeps
    // 2 to 10; moving it to 1 shows 1 to 9.
    if (fits(range.first, length)) {
        // The end is in sight: as much of the start as there is room for.
        range.first = smallest(0, range.first, [&](int first) { return fits(first, length); });
    } else if (fits(range.first, caret)) {
        // The caret is in sight: the field keeps its place and the end is cut.
        const int first = range.first;
        range.last = largest(caret, length, [&](int last) { return fits(first, last); });
    } else {
        // The caret went past the right edge: the text scrolls until it is in sight.
        range.first = smallest(range.first, caret, [&](int first) { return fits(first, caret); });
        const int first = range.first;
        range.last = largest(caret, length, [&](int last) { return fits(first, last); });
    }
    // TText::SetLabel compares against the graphic's text to detect a change, so a leftover trial
    // text would mislead it.
    graphic->SetText(before);
    return range;
}

void TTextEdit::UpdateDisplay() {
    const int length = text_.Length();
    const int caret = std::min(int(caret_), length);
    auto shown = [&](int start, int count) {
        str out;
        if (password_) {
            for (int i = 0; i < count; ++i) out += "*";
        } else {
            AppendEscaped(out, text_, start, count);
        }
        return out;
    };
    const TShownRange range = ShownRange(caret, shown);
    // Remembered for the next call, so the field scrolls only when the caret or the text demands
    // it.
    firstShown_ = range.first;
    const int first = range.first;
    const int last = range.last;
    str display = shown(first, last - first);
    if (TWindowHost::Get()->GetFocus() == this) {
        // Clock time 1900 gives phase 300, hidden; 1300 gives 500, shown. The host is marked dirty
        // only when the state flips.
        const unsigned phase = unsigned(caretClock_->GetTime()) % kCaretPeriod;
        if (phase <= kCaretHiddenUpTo) {
            if (caretVisible_) {
                caretVisible_ = false;
                TWindowHost::Get()->SetDirty();
            }
        } else {
            if (!caretVisible_) {
                caretVisible_ = true;
                TWindowHost::Get()->SetDirty();
            }
            // This tag is read as markup, whereas a typed "<cursor>" is escaped and appears as
            // plain text.
            display = shown(first, caret - first) + "<cursor>" + shown(caret, last - caret);
        }
    }
    // The base version is named on purpose: the override would store the display text as the
    // edited text and call back into UpdateDisplay.
    TText::SetLabel(display);
}

void TTextEdit::JoinEditGroup() {
    // Called from several places because joining needs a modal parent, which may not be there at
    // first; once joined, further calls return here.
    if (group_) return;
    TWindowModalBase* modal = GetModalParent();
    if (modal == nullptr) return;
    SetTimer(200, 1);
    TextSpider spider(this);
    modal->Walk(&spider, false);
    // The first edit founds a group with itself and later ones are appended, so Tab follows the
    // order of joining.
    group_ = spider.group_ ? spider.group_ : std::make_shared<TEditGroup>(1, this);
}

void TTextEdit::LeaveEditGroup() {
    if (!group_) return;
    group_->erase(std::remove(group_->begin(), group_->end(), this), group_->end());
    group_.reset();
}

}  // namespace VR50
