// Lua chunks handed to the window script loader, with the engine running on the null window
// backend: any text either runs or fails as a Lua error, the windows it makes are drawn into
// the tree and updated for a few frames, then removed. The engine starts once; libFuzzer runs
// inside the game's init callback, where the window manager exists. Every input starts from
// the same state: a window script of its own (a new Lua state with the window types and the
// library), the random numbers from one seed and a bare screen; what it made (levels, windows,
// hot keys, tasks, posted messages, the Lua state with all it holds) is gone before the next
// input. A finding then reproduces from its file alone, and anything left behind is a leak the
// leak checker reports at that input.
#include <stdlib.h>
#include <unistd.h>
#include <lua.hpp>

#include <cstdint>
#include <map>
#include <string>

#include "FuzzSupport.h"
#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "core/script/Script.h"
#include "oslayer/win32/win32.h"
#include "oslayer/win32/win32_null.h"
#include "platform/app/EngineMain.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"
#include "platform/window/Window.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowScript.h"

extern "C" int LLVMFuzzerRunDriver(int* argc, char*** argv,
                                   int (*callback)(const uint8_t* data, size_t size));

using namespace VR50;

namespace {

int gArgc = 0;
char** gArgv = nullptr;
int gResult = 0;

// A chunk may loop for ever, as any script may; the harness ends it with a Lua error instead
// of a time-out. LuaJIT keeps one hook for all coroutines of a state.
void StopRunaway(lua_State* state, lua_Debug*) {
    luaL_error(state, "instruction budget spent");
}

void Pump() {
    win32::MSG message;
    while (win32::PeekMessage(&message, nullptr, 0, 0, win32::PM_REMOVE)) {
        win32::TranslateMessage(&message);
        win32::DispatchMessage(&message);
    }
    TPlatform::Get()->GetData()->DispatchEvents();
}

// A fresh window script as the platform makes one, with the harness's runaway hook, and the
// interpreter only: compiled traces would differ from input to input with what ran before.
TWindowScript* NewScript() {
    auto* script = new TWindowScript();
    lua_State* state = script->GetOwnState();
    luaJIT_setmode(state, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    lua_sethook(state, StopRunaway, LUA_MASKCOUNT, 2000000);
    return script;
}

// Takes down everything an input made, down to the bare screen and no script.
void TakeDown(TWindowManager* manager) {
    TModalWindow* root = manager->GetRootWindow();
    while (manager->GetTopModal() != nullptr && manager->GetTopModal() != root) {
        manager->PopModal();
    }
    root->DeleteChildren();
    root->DeleteAllTasks();
    const std::map<str, str> keys = root->GetHotKeys();
    for (const auto& key : keys) root->SetHotKey(key.first, str());
    (void)root->GetClock()->Resume();
    (void)manager->Update(0.0f);  // deletes the queued windows, delivers what they posted
    // Closing the Lua state frees every object only Lua held (messages still queued for the
    // script, wrappers, tables).
    manager->SetWindowScript(nullptr);
    (void)manager->Update(0.0f);  // messages posted meanwhile find no script and are deleted
}

int OneInput(const uint8_t* data, size_t size) {
    static std::string bytes;
    bytes.assign(reinterpret_cast<const char*>(data), size);
    TWindowManager* manager = TWindowManager::Instance();
    static const std::uint32_t kSeed = 0x5eed;
    TPlatform::Get()->GetData()->GetRandom().SeedArray(&kSeed, 1);
    manager->SetWindowScript(NewScript());
    ClearScriptCodeCache();  // the loader keeps compiled chunks by name
    AddMemoryFile(str("fuzz.lua"), bytes.data(), static_cast<uint32_t>(bytes.size()));
    manager->RunScriptInWindow(manager->GetRootWindow(), str("fuzz.lua"));
    for (int frame = 0; frame < 3; ++frame) {
        win32::null::AdvanceClock(20);
        Pump();
        (void)manager->Update(0.0f);
    }
    TakeDown(manager);
    return 0;
}

bool Init(const char*) {
    TPlatform::Get()->SetDisplayMode(640, 480, false, false, 0);
    Pump();
    TWindowManager* manager = TWindowManager::Instance();
    if (manager == nullptr || manager->GetWindowScript() == nullptr ||
        manager->GetRootWindow() == nullptr) {
        gResult = 1;
        return false;
    }
    SetScriptCodeStore(nullptr);
    TakeDown(manager);  // the platform's own script goes too: each input makes its own
    OpenLogFile(nullptr);
    gResult = LLVMFuzzerRunDriver(&gArgc, &gArgv, OneInput);
    return false;  // ends the engine
}

bool Event(TPlatformEvent&) {
    return true;
}
void Draw() {}
void Update(float) {}
void Shutdown() {}

}  // namespace

int main(int argc, char** argv) {
    gArgc = argc;
    gArgv = argv;
    const std::string work = fuzz::WorkFolder() + "/";
    ::setenv("XDG_DATA_HOME", (work + "xdg").c_str(), 1);
    ::setenv("VR50_COMMON_DATA_HOME", (work + "common").c_str(), 1);
    ::setenv("XDG_DESKTOP_DIR", work.c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!win32::SelectBackend("null")) return 1;
    win32::null::SetDesktopSize(1920, 1080);
    EnginePreInit();
    SetSetting("programdir", work.c_str());
    SetSetting("exepath", (work + "fuzz_windowscript").c_str());
    (void)EngineMain(win32::GetModuleHandle(nullptr), nullptr, "", win32::SW_SHOWNORMAL, Init,
                     Event, Draw, Update, Shutdown, true);
    win32::ShutdownBackend();
    return gResult;
}
