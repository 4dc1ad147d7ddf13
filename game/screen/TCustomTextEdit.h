// The game's text edit (window type "TextEdit", in place of the engine's): it plays the typing
// sound for each character taken, can clear its first text on first use ("clearinitial"), and
// enables the window named by "enablewindow" (the dialog's OK button) only while its text is not
// empty. Length limit ("length") and refused characters ("ignore") are the engine edit's.
//
// Main thread only.
#pragma once

#include "core/assets/AssetMap.h"
#include "core/base/str.h"
#include "game/screen/GameWindowIdentity.h"
#include "platform/controls/TextEdit.h"

class TCustomTextEdit : public VR50::TTextEdit {
    GAME_WINDOW_IDENTITY(TCustomTextEdit, VR50::TTextEdit)

public:
    static constexpr const char* kTypingSound = "audio/sfx/ui_write_name.ogg?group=0";

    TCustomTextEdit();
    ~TCustomTextEdit() override;

    void Init(VR50::TWindowStyle& style) override;
    bool OnMouseUp(int* point) override;
    bool OnKeyDown(char key, int modifiers) override;
    bool HandleEdit(int kind, int code) override;

    // Enables the named window when the text's length plus the change is above 0, else disables.
    void updateEnableWindow(int change);

    bool isClearDone() const { return clearDone_; }

private:
    VR50::TAssetMap sounds_;
    bool clearDone_ = true;
    VR50::str enableWindow_;
};
