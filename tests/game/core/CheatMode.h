#pragma once

// Turns the engine's cheat mode on or off the way a developer does: with the cheat code the
// debug lock accepts for this machine and key.

#include "core/files/Settings.h"

namespace game_test {

inline void SetCheatMode(bool on) {
    VR50::SetSetting("encryptionkey", "test-key");
    VR50::SetSetting("computerid", "test-machine");
    VR50::SetSetting("cheatcode", on ? VR50::CheatCodeFor("test-machine", "test-key") : "");
}

}  // namespace game_test
