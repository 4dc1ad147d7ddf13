// The game's window classes that the screens' scripts create by type name, with their identity.
// Those declared here behave as their engine base until the screens they serve are built; the
// others, the main menu (TMainMenu.h), the game window (game/core/KGame.h), the screens of this
// group and the game's own screens (game/menu/) have files of their own.
#pragma once

#include "game/screen/FlashContainer.h"
#include "game/screen/GameWindowIdentity.h"
#include "game/screen/KDialogLoad.h"
#include "game/screen/KDialogMetaMap.h"
#include "game/screen/KUpgradesButton.h"
#include "game/screen/KWindow.h"
#include "game/screen/TChoosePlayer.h"
#include "game/screen/TCredits.h"
#include "game/screen/TCustomTextEdit.h"
#include "platform/controls/Button.h"
#include "platform/controls/TextEdit.h"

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
