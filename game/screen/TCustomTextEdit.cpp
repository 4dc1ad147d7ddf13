/*
 * Adds three effects around the engine's text edit: a one-time clearing of the initial text, a
 * typing sound, and a target window that follows whether text is present. Keys pass through
 * HandleEdit, where the base class decides first and a refused edit causes neither sound nor
 * update. Delete is handled in OnKeyDown instead.
 */
#include "game/screen/TCustomTextEdit.h"

#include "platform/sound/Sound.h"
#include "platform/window/WindowHost.h"
#include "platform/window/WindowModalBase.h"
#include "platform/window/WindowStyle.h"

using VR50::str;

namespace {

// The engine key code of Delete (0xFF) as a signed character.
constexpr int kKeyDelete = -1;

}  // namespace

TCustomTextEdit::TCustomTextEdit() {
    const char* const sounds[] = {kTypingSound, nullptr};
    sounds_.AddAssets(sounds);
}

TCustomTextEdit::~TCustomTextEdit() = default;

void TCustomTextEdit::Init(VR50::TWindowStyle& style) {
    // The flag is inverted: without "clearinitial" the clearing counts as already done, and the
    // first text stays.
    clearDone_ = !style.GetBool("clearinitial", false);
    enableWindow_ = style.GetString("enablewindow", str());
    VR50::TTextEdit::Init(style);
}

bool TCustomTextEdit::OnMouseUp(int* point) {
    // The first click only clears the text and is used up here; later clicks go to the base.
    if (!clearDone_) {
        clearDone_ = true;
        SetLabel(str());
        return true;
    }
    return VR50::TText::OnMouseUp(point);
}

bool TCustomTextEdit::OnKeyDown(char key, int modifiers) {
    const bool handled = VR50::TTextEdit::OnKeyDown(key, modifiers);
    // Delete takes characters without asking the edit filter: the enabled window follows the
    // text all the same.
    if (static_cast<signed char>(key) == kKeyDelete) updateEnableWindow(0);
    return handled;
}

bool TCustomTextEdit::HandleEdit(int kind, int code) {
    // Typing before any click clears too, ahead of the base's check, so the text goes even if that
    // edit is then refused.
    if (!clearDone_) {
        clearDone_ = true;
        SetLabel(str());
    }
    if (kind == kEditInsert) {
        if (!VR50::TTextEdit::HandleEdit(kind, code)) return false;
        if (const std::shared_ptr<VR50::TSound> sound = sounds_.GetSound(kTypingSound)) {
            (void)sound->Play(false, 0.0f);
        }
        updateEnableWindow(1);
        return true;
    }
    if (!VR50::TTextEdit::HandleEdit(kind, code)) return false;
    if (kind == kEditCaret && code == 8) updateEnableWindow(-1);
    return true;
}

void TCustomTextEdit::updateEnableWindow(int change) {
    if (enableWindow_.IsEmpty()) return;
    VR50::TWindowModalBase* modal = GetModalParent();
    VR50::TWindow* target = modal ? modal->FindChildWindow(enableWindow_, -1) : nullptr;
    if (target == nullptr) return;
    const unsigned shown = VR50::kWindowEnabled | VR50::kWindowVisible;
    // The change stands for an edit the label does not show yet. Typing into an empty text gives 0
    // + 1, so the target is shown; backspace on one character gives 1 - 1 = 0, so it is hidden and
    // disabled.
    if (GetLabel().Length() + change > 0) {
        target->SetFlags(target->GetFlags() | shown);
    } else {
        target->SetFlags(target->GetFlags() & ~shown);
    }
    if (VR50::TWindowHost* host = VR50::TWindowHost::Get()) host->SetDirty();
}
