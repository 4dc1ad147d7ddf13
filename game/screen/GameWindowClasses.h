// The game's window classes that the screens' scripts create by type name, with their identity.
// Their behaviour comes with the screens they serve; until then each behaves as its engine base
// (a plain window, a push button, a text edit). The main menu (TMainMenu.h) and the game window
// (game/core/KGame.h) have files of their own.
#pragma once

#include "game/screen/GameWindowIdentity.h"
#include "game/screen/KUpgradesButton.h"
#include "game/screen/KWindow.h"
#include "platform/controls/Button.h"
#include "platform/controls/TextEdit.h"

class TLoading : public VR50::TWindow {
    GAME_WINDOW_IDENTITY(TLoading, VR50::TWindow)
};

class TOptions : public VR50::TWindow {
    GAME_WINDOW_IDENTITY(TOptions, VR50::TWindow)
};

class THiscore : public VR50::TWindow {
    GAME_WINDOW_IDENTITY(THiscore, VR50::TWindow)
};

class TChoosePlayer : public VR50::TWindow {
    GAME_WINDOW_IDENTITY(TChoosePlayer, VR50::TWindow)
};

class TCredits : public VR50::TWindow {
    GAME_WINDOW_IDENTITY(TCredits, VR50::TWindow)
};

class TRolloverWindow : public VR50::TWindow {
    GAME_WINDOW_IDENTITY(TRolloverWindow, VR50::TWindow)
};

class FlashContainer : public VR50::TWindow {
    GAME_WINDOW_IDENTITY(FlashContainer, VR50::TWindow)
};

// KWindow has no identity: the kind test goes on to TWindow's.
class KDialogMetaMap : public KWindow {
    GAME_WINDOW_IDENTITY(KDialogMetaMap, KWindow)
};

class KDialogLoad : public KWindow {
    GAME_WINDOW_IDENTITY(KDialogLoad, KWindow)
};

class KDialogLose : public KWindow {
    GAME_WINDOW_IDENTITY(KDialogLose, KWindow)
};

class KDialogIntro : public KWindow {
    GAME_WINDOW_IDENTITY(KDialogIntro, KWindow)
};

class KDialogDifficulty : public KWindow {
    GAME_WINDOW_IDENTITY(KDialogDifficulty, KWindow)
};

class TCustomTextEdit : public VR50::TTextEdit {
    GAME_WINDOW_IDENTITY(TCustomTextEdit, VR50::TTextEdit)
};

class TServerSubmit : public VR50::TWindow {
    GAME_WINDOW_IDENTITY(TServerSubmit, VR50::TWindow)

public:
    // Registers the submission window's type, "SubmitWindow".
    static void Register();
};
