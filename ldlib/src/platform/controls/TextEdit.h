// TTextEdit: the one-line text entry field. Keeps the edited text and a caret, takes typed
// characters up to a length limit, shows asterisks for passwords, pastes from the clipboard and
// blinks its caret while it has the focus. The edits of one modal window form an edit group
// through which Tab moves the focus. Typed text is shown as typed: markup characters are escaped
// for display, the text itself stays raw.
#pragma once

#include <memory>
#include <vector>

#include "core/anim/Clock.h"
#include "platform/controls/Text.h"

namespace VR50 {

class TTextEdit;
using TEditGroup = std::vector<TTextEdit*>;

class TTextEdit : public TText {
public:
    // Kinds asked of HandleEdit.
    enum TEditKind : int {
        kEditInsert = 0,
        kEditCaret = 1,
        kEditEnter = 2,
        kEditTab = 3,
        kEditPaste = 4,
        kEditRefused = 5,
    };

    TTextEdit();
    ~TTextEdit() override;

    const char* GetClassName() const override;
    bool IsKindOf(TWindowClassId id) const override;
    bool IsClass(TWindowClassId id) const override;
    // The add-to-parent hook: joins the modal window's edit group.
    bool OnAttach() override;
    void Init(TWindowStyle& style) override;
    void Draw() override;
    bool OnTimer() override;
    bool OnChar(str text) override;
    bool OnKeyDown(char key, int modifiers) override;
    // The text becomes the label unchanged (no limit, no filter), the caret goes to its end.
    void SetLabel(const str& label) override;
    // The edited text, not the shown one.
    str GetLabel() const override;

    // The decision asked before every edit; subclasses may answer otherwise.
    virtual bool HandleEdit(int kind, int character);

    static TWindow* Create();
    static TWindowClassId ClassId() { return &TTextEdit::Create; }

    void SetPassword(bool on);
    bool IsPassword() const { return password_; }
    void SetUtf8(bool on) { utf8_ = on; }
    bool IsUtf8() const { return utf8_; }
    void SetIgnore(const str& characters) { ignore_ = characters; }
    void SetLengthLimit(int limit) { lengthLimit_ = limit; }
    int GetLengthLimit() const { return lengthLimit_; }
    unsigned GetCaret() const { return caret_; }
    // Recomputes the shown text: asterisks for passwords, markup escaped, the caret while
    // focused and in the visible half of its blink.
    void UpdateDisplay();
    void JoinEditGroup();
    void LeaveEditGroup();
    const std::shared_ptr<TEditGroup>& GetEditGroup() const { return group_; }
    const TClockHandle& GetCaretClock() const { return caretClock_; }

    // The first character the field shows: a text wider than the field scrolls sideways to
    // keep the caret in sight, on one line.
    int GetFirstShown() const { return firstShown_; }

private:
    struct TShownRange {
        int first;
        int last;  // one past the last shown character
    };
    template <typename Shown>
    TShownRange ShownRange(int caret, const Shown& shown);
    void PostChanged();
    // Moves the focus to the next active member of the group.
    void FocusNextInGroup();
    // True when something was pasted.
    bool Paste();

    int lengthLimit_ = 10;
    std::shared_ptr<TEditGroup> group_;
    str text_;
    unsigned caret_ = 0;
    int firstShown_ = 0;
    bool utf8_ = false;
    bool password_ = false;
    bool caretVisible_ = false;
    str ignore_;
    TClockHandle caretClock_;
};

}  // namespace VR50
