// The game-state hub: one process-wide table of text keys and values that the game, its scripts,
// the window procedure and a hosting portal share, and the ordered handler list every change is
// offered to. Each change goes to the handlers in list order until one takes it; each read lets
// every handler refine the answer. Main thread only; nothing here locks, throws or logs.
#pragma once

#include <map>
#include <memory>

#include "core/base/str.h"
#include "platform/hosting/GameStateHandler.h"

// The handler kinds and the portal bridge are declared with the hub, where start-up code looks.
#include "platform/hosting/DllGameState.h"
#include "platform/hosting/MetricsHandler.h"
#include "platform/hosting/PortalBridge.h"
#include "platform/hosting/PortalHandler.h"

namespace VR50 {

class TGameState {
public:
    TGameState(const TGameState&) = delete;
    TGameState& operator=(const TGameState&) = delete;
    virtual ~TGameState();

    // The hub. The first call once the platform object exists makes it (and registers the
    // script functions in the window system's script state); before that, null.
    static TGameState* Instance();
    // Flushes and deletes every handler in list order, then the hub; a later Instance makes a
    // new one.
    static void Destroy();
    // Appends to the handler list, which owns it from then on. Works before the hub exists: the
    // portal bridge is added while the command line is read. A null handler is ignored.
    static void AddHandler(std::unique_ptr<TGameStateHandler> handler);
    static size_t GetHandlerCount();

    // "++key" stores the stripped key's current integer plus one, whatever value is passed.
    void SetState(const str& key, const str& value);
    void SetStateInt(const str& key, int value);
    // The stored value (empty when never set), refined by every handler in list order.
    str GetState(const str& key) const;
    // True at the first handler that answers true; later handlers are not asked.
    bool QueryRestartMode();
    bool QueryJumpToMenu();
    // As above; with no handler answering true, whether "mute" reads as non-zero.
    bool QueryMuteGame();

private:
    TGameState();
    void RegisterScriptFunctions();

    std::map<str, str> values_;
    float savedVolume_ = 0.0f;  // master volume before the hub muted the game; 0 when none
};

}  // namespace VR50
