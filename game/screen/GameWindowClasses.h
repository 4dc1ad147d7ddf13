// The game's window classes that the screens' scripts create by type name, with their identity.
// Their behaviour comes with the screens they serve; until then each behaves as its engine base
// (a plain window, a push button, a text edit). The main menu (TMainMenu.h), the game window
// (game/core/KGame.h) and the game's own screens (game/menu/) have files of their own.
#pragma once

#include "game/screen/GameWindowIdentity.h"
#include "game/screen/KUpgradesButton.h"
#include "game/screen/KWindow.h"
#include "platform/controls/Button.h"
#include "platform/controls/TextEdit.h"

class TChoosePlayer : public VR50::TWindow {
    GAME_WINDOW_IDENTITY(TChoosePlayer, VR50::TWindow)
};

class TCredits : public VR50::TWindow {
    GAME_WINDOW_IDENTITY(TCredits, VR50::TWindow)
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
