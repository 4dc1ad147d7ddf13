/*
 * Turns a cheat-mode key press into a flip of the shared replay flag, answering true only for keys
 * consumed.
 */
#include "game/core/KReplay.h"

#include "game/core/KGameGlobal.h"

bool KReplay::onKeyDown(char key) {
    if (!KGameGlobal::isCheatMode()) return false;
    const std::shared_ptr<KGameGlobal> global = KGameGlobal::getInstance();
    if (global->onCheatKey(key)) return true;
    if (key == 'P' || key == 'p') {
        global->replay = !global->replay;
        return true;
    }
    return false;
}
