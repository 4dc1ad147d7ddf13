/*
 * Loads plug-in modules and wraps each in a game state handler that forwards its calls to an
 * object made inside the module. LoadPluginModules collects the names, Load resolves the module's
 * two entry points and creates the handler, and a wrapper that loaded is handed to TGameState. The
 * wrapper owns both the library and the handler and releases them in its destructor.
 */
#include "platform/hosting/DllGameState.h"

#include <memory>
#include <string_view>
#include <vector>

#include "core/base/Log.h"
#include "core/base/TypedFormat.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "oslayer/dl/dl.h"
#include "platform/app/GameState.h"

namespace VR50 {

namespace {
constexpr std::string_view kModuleSuffix = ".ldmod";
constexpr const char* kNoModules = "nomodules";
}  // namespace

// The name must be longer than the suffix, so a bare ".ldmod" is refused, and the comparison is
// case-sensitive.
bool IsPluginModuleName(const str& name) {
    const std::string_view view = name.View();
    if (view == "earlylook.ldmod") return false;
    // The exact suffix only: "x.ldmod.txt" or "x.ldmod.bak" is data, not code.
    return view.size() > kModuleSuffix.size() &&
           view.substr(view.size() - kModuleSuffix.size()) == kModuleSuffix;
}

TDllGameState::TDllGameState() = default;

TDllGameState::~TDllGameState() {
    // The handler goes first and through its own module's function, because its code lives in the
    // library that is freed next.
    if (module_.handler && module_.destroy) module_.destroy(module_.handler);
    module_.handler = nullptr;
    if (module_.library) (void)dl::FreeLibrary(static_cast<win32::HMODULE>(module_.library));
    module_ = TModule{};
}

bool TDllGameState::Load(const str& name) {
    VR50_FAIL_IF(IsSettingOn(kNoModules), false, "modules are switched off; '%s' not loaded",
                 name.c_str());
    VR50_FAIL_IF(!IsPluginModuleName(name), false, "'%s' is no module", name.c_str());
    // Only a bare name: the module layer finds it in the program's own folder or its assets,
    // never through the library search path or a folder that data or the command line names.
    win32::HMODULE library = dl::LoadLibrary(name.c_str());
    VR50_FAIL_IF(!library, false, "cannot load module '%s'", name.c_str());
    // Stored before the checks below, so that when one of them fails the destructor still frees
    // the library.
    module_.library = library;
    module_.create = reinterpret_cast<TCreateFn>(dl::GetProcAddress(library, "CreateHandler"));
    VR50_FAIL_IF(!module_.create, false, "'%s' has no CreateHandler", name.c_str());
    module_.destroy = reinterpret_cast<TDestroyFn>(dl::GetProcAddress(library, "DestroyHandler"));
    VR50_FAIL_IF(!module_.destroy, false, "'%s' has no DestroyHandler", name.c_str());
    module_.handler = module_.create();
    VR50_FAIL_IF(!module_.handler, false, "CreateHandler of '%s' made nothing", name.c_str());
    WriteLogLine(TypedFormat(str("Loaded module %s"), name));
    return true;
}

bool TDllGameState::SetState(const char* key, const char* value) {
    return module_.handler ? module_.handler->SetState(key, value) : false;
}

const char* TDllGameState::GetState(const char* key, const char* current) {
    // Without a handler the caller gets its own current value back, meaning no change.
    return module_.handler ? module_.handler->GetState(key, current) : current;
}

bool TDllGameState::QueryRestartMode() {
    return module_.handler && module_.handler->QueryRestartMode();
}

bool TDllGameState::QueryJumpToMenu() {
    return module_.handler && module_.handler->QueryJumpToMenu();
}

bool TDllGameState::QueryMuteGame() {
    return module_.handler && module_.handler->QueryMuteGame();
}

bool TDllGameState::QueryPauseGame() {
    return module_.handler && module_.handler->QueryPauseGame();
}

void LoadPluginModules() {
    if (IsSettingOn(kNoModules)) {
        WriteLogLine("Plug-in modules are switched off");
        return;
    }
    str cursor;
    // The listing is finished before the first module loads, so no module code runs while the
    // cursor is in use.
    std::vector<str> names;
    while (LookupAssetPath(str(""), cursor, false)) names.push_back(cursor);
    for (const str& name : names) {
        if (name.FindChar(':') >= 0) continue;  // the user and common folders' entries
        if (!IsPluginModuleName(name)) continue;
        auto module = std::make_unique<TDllGameState>();
        // On failure the wrapper is destroyed at the end of this pass, and the loop goes on with
        // the next name.
        if (module->Load(name)) TGameState::AddHandler(std::move(module));
    }
}

}  // namespace VR50
