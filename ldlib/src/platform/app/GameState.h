// The game-state hub and its handlers as start-up uses them: keys set by the engine ("cmdline",
// "commondatadir", "userdatadir", "windowmessage") are offered to every handler; plug-in modules
// and the portal hosts add handlers.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "core/base/str.h"

namespace VR50 {

class TGameStateHandler {
public:
    virtual ~TGameStateHandler() = default;
    virtual void OnStateChanged(const str& key, const str& value) {
        (void)key;
        (void)value;
    }
};

class TGameState {
public:
    // The hub, made on first use once the platform object exists; null before.
    static TGameState* Instance();
    // Deletes the hub and its handlers.
    static void Destroy();

    void AddHandler(std::unique_ptr<TGameStateHandler> handler);
    void SetState(const str& key, const str& value);
    void SetStateInt(const str& key, int value);
    str GetState(const str& key) const;
    size_t GetHandlerCount() const { return handlers_.size(); }

private:
    TGameState() = default;

    std::map<str, str> state_;
    std::vector<std::unique_ptr<TGameStateHandler>> handlers_;
};

// A handler in a native module exporting CreateHandler and DestroyHandler.
class TDllGameState : public TGameStateHandler {
public:
    // What the module's two exports look like.
    using TCreateFn = void* (*)();
    using TDestroyFn = void (*)(void*);

    TDllGameState() = default;
    ~TDllGameState() override;
    TDllGameState(const TDllGameState&) = delete;
    TDllGameState& operator=(const TDllGameState&) = delete;

    // fileName is a name listed directly in the assets folder. Only a name ending in ".ldmod"
    // and lying in the program's own folder or its "assets" folder is loaded (never through the
    // library search path or a folder given on the command line). False, logged, on failure.
    [[nodiscard]] bool Load(const str& fileName);

private:
    void* module_ = nullptr;
    void* handler_ = nullptr;
    TDestroyFn destroy_ = nullptr;
};

// The metrics handler that records the game's metric events.
class TEarlyLookHandler : public TGameStateHandler {};

// The portal bridge's handler; its messages go to the platform data's host window.
class TTarnetOrvaneHandler : public TGameStateHandler {};

void EnableTarnetHost();
void EnableOrvaneHost();
void EnableQuilloHost();
bool IsTarnetHost();
bool IsOrvaneHost();
void ResetHostModes();
// Milliseconds the hosting portal kept the game paused (0 without a host mode).
unsigned GetPortalPausedTime();

}  // namespace VR50
