/*
 * Builds a screen's script path from its name and queues that path under one of two script calls.
 */
#include "game/screen/KGameScreen.h"

#include "game/core/ScriptQueue.h"

VR50::str KGameScreen::getScript() const {
    return VR50::str("scripts/") + name_ + ".lua";
}

bool KGameScreen::doModal() const {
    return game::QueueScriptCall("DoModal", {getScript()});
}

bool KGameScreen::swapToModal() const {
    return game::QueueScriptCall("SwapToModal", {getScript()});
}
