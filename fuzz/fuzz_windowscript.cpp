// Lua chunks handed to the window script loader, with the engine running on the null window
// backend: any text either runs or fails as a Lua error, the windows it makes are drawn into
// the tree and updated for a few frames, then removed. The engine starts once; libFuzzer runs
// inside the game's init callback, where the window manager and its script exist.
#include <stdlib.h>
#include <unistd.h>
#include <lua.hpp>

#include <cstdint>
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

// libFuzzer ends the process from inside the engine's init, so the engine never shuts down and
// what the window script still holds at exit lies in LuaJIT's own pages, which the leak checker
// does not scan: it would all be reported. The ASan test pass checks the window system's leaks
// with the engine shut down.
extern "C" int __lsan_is_turned_off() {
    return 1;
}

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

int OneInput(const uint8_t* data, size_t size) {
    static std::string bytes;
    bytes.assign(reinterpret_cast<const char*>(data), size);
    TWindowManager* manager = TWindowManager::Instance();
    ClearScriptCodeCache();  // the loader keeps compiled chunks by name
    AddMemoryFile(str("fuzz.lua"), bytes.data(), static_cast<uint32_t>(bytes.size()));
    TWindow* root = manager->GetRootWindow();
    manager->RunScriptInWindow(root, str("fuzz.lua"));
    for (int frame = 0; frame < 3; ++frame) {
        win32::null::AdvanceClock(20);
        Pump();
        (void)manager->Update(0.0f);
    }
    root->DeleteChildren();
    (void)manager->Update(0.0f);
    // LuaJIT allocates from its own pages, which the leak checker does not scan: objects that
    // only Lua still refers to would look leaked, so collect what the input left unreachable.
    lua_gc(manager->GetWindowScript()->GetOwnState(), LUA_GCCOLLECT, 0);
    return 0;
}

bool Init(const char*) {
    TPlatform::Get()->SetDisplayMode(640, 480, false, false, 0);
    Pump();
    TWindowManager* manager = TWindowManager::Instance();
    if (manager == nullptr || manager->GetWindowScript() == nullptr) {
        gResult = 1;
        return false;
    }
    SetScriptCodeStore(nullptr);
    lua_State* state = manager->GetWindowScript()->GetOwnState();
    luaJIT_setmode(state, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    lua_sethook(state, StopRunaway, LUA_MASKCOUNT, 2000000);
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
