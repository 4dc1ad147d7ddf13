// A plug-in handler module: a native library shipped among the program's assets as
// "<name>.ldmod", exporting CreateHandler (no arguments; a new TGameStateHandler or null) and
// DestroyHandler (that pointer; frees it). The wrapper forwards the handler operations to the
// module's object and releases both in order: DestroyHandler first, then the library.
#pragma once

#include "core/base/str.h"
#include "platform/hosting/GameStateHandler.h"

namespace VR50 {

// The module files start-up loads: exactly "<stem>.ldmod", never "earlylook.ldmod" (the platform
// installs that handler itself).
bool IsPluginModuleName(const str& name);

class TDllGameState : public TGameStateHandler {
public:
    using TCreateFn = TGameStateHandler* (*)();
    using TDestroyFn = void (*)(TGameStateHandler*);

    TDllGameState();
    ~TDllGameState() override;

    // name is a bare file name ending in ".ldmod"; the module layer looks for it only in the
    // program's own folder and its "assets" folder. False when the setting "nomodules" is on,
    // when the name is refused or not found, when an export is missing or CreateHandler answers
    // null; what was obtained stays in the record and the destructor releases it.
    [[nodiscard]] bool Load(const str& name);

    bool SetState(const char* key, const char* value) override;
    const char* GetState(const char* key, const char* current) override;
    bool QueryRestartMode() override;
    bool QueryJumpToMenu() override;
    bool QueryMuteGame() override;
    bool QueryPauseGame() override;

private:
    struct TModule {
        void* library = nullptr;
        TCreateFn create = nullptr;
        TDestroyFn destroy = nullptr;
        TGameStateHandler* handler = nullptr;
    };
    TModule module_;
};

// Start-up: wraps every plug-in module listed directly in the assets folder and appends the
// ones that load to the hub's handler list, in the file layer's order. Nothing with "nomodules".
void LoadPluginModules();

}  // namespace VR50
