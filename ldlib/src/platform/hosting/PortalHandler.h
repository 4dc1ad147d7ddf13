// The portal bridge's game-state handler: turns the keys the game sets into the bridge's
// messages and the wrapper's commands ("windowmessage") into bridge commands, and answers the
// hub's restart, jump-to-menu, mute and pause questions from the bridge's state.
#pragma once

#include <string>

#include "platform/hosting/GameStateHandler.h"

namespace VR50 {

class TTarnetOrvaneHandler : public TGameStateHandler {
public:
    TTarnetOrvaneHandler() = default;

    bool SetState(const char* key, const char* value) override;
    // "systemmode": "orvane", "tarnet" or "quillo" (the last that applies); "restartbutton":
    // "1" when the restart interval has passed, else "0".
    const char* GetState(const char* key, const char* current) override;
    bool QueryRestartMode() override;
    bool QueryJumpToMenu() override;
    bool QueryMuteGame() override;
    bool QueryPauseGame() override;

    bool IsQuilloMode() const { return quillo_; }

private:
    bool quillo_ = false;
};

// Start-up, for the command-line switches: each switches its mode on (Quillo switches none) and
// appends one handler to the hub's list, which may not exist yet.
void EnableTarnetHost();
void EnableOrvaneHost();
void EnableQuilloHost();

}  // namespace VR50
