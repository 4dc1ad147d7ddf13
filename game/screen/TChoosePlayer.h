// The native part of the player chooser (window type "ChoosePlayerWindow"). Its five slot
// buttons "button0" to "button4" (each with images "image0" to "image2") and their outlined name
// texts ("buttonsh%d" and the copies "left", "right", "up", "down") come from the screen script;
// this class fills the slots with the profile names, greys out the empty ones, hands the script
// the current profile and the names, and answers which slot is chosen.
//
// The script functions SetPlayerChoices, GetCurrentSelectedUser and GetSelectedPlayerName reach
// the chooser through a binder released with the window: afterwards they answer nil. The names
// reach the script function UpdatePlayerChoices(current, count, names) as Lua values, never as
// Lua source.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "core/base/str.h"
#include "game/screen/GameWindowIdentity.h"

class TChoosePlayer : public VR50::TWindow {
    GAME_WINDOW_IDENTITY(TChoosePlayer, VR50::TWindow)

public:
    static constexpr int kSlots = 5;

    TChoosePlayer();
    ~TChoosePlayer() override;

    void PostChildrenInit(VR50::TWindowStyle& style) override;

    void SetPlayerChoices();
    int GetCurrentSelectedUser();
    VR50::str GetSelectedPlayerName();

private:
    struct Binder;
    std::shared_ptr<Binder> binder_;
};
