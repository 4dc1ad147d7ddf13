// The game's window classes that the screens' scripts create by type name, with their identity.
// Those declared here behave as their engine base (a plain window, a push button) until the
// screens they serve are built; the others, the main menu (TMainMenu.h) and the game window
// (game/core/KGame.h) have files of their own.
#pragma once

#include "game/screen/FlashContainer.h"
#include "game/screen/GameWindowIdentity.h"
#include "game/screen/KDialogLoad.h"
#include "game/screen/KDialogMetaMap.h"
#include "game/screen/KWindow.h"
#include "game/screen/TChoosePlayer.h"
#include "game/screen/TCredits.h"
#include "game/screen/TCustomTextEdit.h"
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

class TRolloverWindow : public VR50::TWindow {
    GAME_WINDOW_IDENTITY(TRolloverWindow, VR50::TWindow)
};

// KWindow has no identity: the kind test goes on to TWindow's.
class KDialogLose : public KWindow {
    GAME_WINDOW_IDENTITY(KDialogLose, KWindow)
};

class KDialogIntro : public KWindow {
    GAME_WINDOW_IDENTITY(KDialogIntro, KWindow)
};

class KDialogDifficulty : public KWindow {
    GAME_WINDOW_IDENTITY(KDialogDifficulty, KWindow)
};

class KUpgradesButton : public VR50::TButton {
    GAME_WINDOW_IDENTITY(KUpgradesButton, VR50::TButton)
};

class TServerSubmit : public VR50::TWindow {
    GAME_WINDOW_IDENTITY(TServerSubmit, VR50::TWindow)

public:
    // Registers the submission window's type, "SubmitWindow".
    static void Register();
};
