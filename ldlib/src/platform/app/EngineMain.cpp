#include "platform/app/EngineMain.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/assets/AssetManager.h"
#include "core/base/Log.h"
#include "core/base/Random.h"
#include "core/base/TypedFormat.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "core/particles/LuaParticleSystem.h"
#include "oslayer/dl/dl.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/oslog/oslog.h"
#include "oslayer/osmem/osmem.h"
#include "platform/app/GameState.h"
#include "platform/app/MainLoop.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"
#include "platform/app/SystemSpecs.h"
#include "platform/hosting/HttpExchange.h"
#include "platform/render/Renderer.h"
#include "platform/sound/SoundManager.h"
#include "platform/texture/D3DTextureData.h"
#include "platform/window/WindowManager.h"

namespace VR50 {

using namespace win32;

namespace {

bool Has(const std::string& line, const char* word) {
    return line.find(word) != std::string::npos;
}

void ForwardLayerLog(const char* line) {
    WriteLogLine(line);
}

// ---- texture formats in the device callbacks --------------------------------------------------
// The texture storage chooses its formats for every device the framework judges, creates and
// resets; the callbacks of the main loop do the rest.

bool ChooseFormatsForCurrentDevice() {
    const dxut::DXUTDeviceSettings settings = dxut::DXUTGetDeviceSettings();
    return TDxTextureData::ChooseFormats(settings.d3d9.AdapterOrdinal, settings.d3d9.DeviceType,
                                         settings.d3d9.AdapterFormat);
}

bool AcceptDevice(d3d9::D3DCAPS9* caps, dxut::D3DFORMAT adapterFormat,
                  dxut::D3DFORMAT backBufferFormat, bool windowed, void* userContext) {
    // After the alpha-test check (which logs its own refusal) and before the format checks:
    // a device without texture formats is refused without a message.
    const bool alphaTestPasses =
        IsSettingOn(kSettingDisableAlphaTest) ||
        (caps != nullptr && (caps->AlphaCmpCaps & d3d9::D3DPCMPCAPS_GREATEREQUAL) != 0);
    if (caps != nullptr && alphaTestPasses &&
        !TDxTextureData::ChooseFormats(caps->AdapterOrdinal, caps->DeviceType, adapterFormat)) {
        return false;
    }
    return IsDeviceAcceptable(caps, adapterFormat, backBufferFormat, windowed, userContext);
}

HRESULT DeviceCreated(d3d9::IDirect3DDevice9* device, const dxut::D3DSURFACE_DESC* backBuffer,
                      void* userContext) {
    (void)ChooseFormatsForCurrentDevice();  // the device was accepted with these formats
    return OnDeviceCreated(device, backBuffer, userContext);
}

HRESULT DeviceReset(d3d9::IDirect3DDevice9* device, const dxut::D3DSURFACE_DESC* backBuffer,
                    void* userContext) {
    // Before the restore inside the reset callback, which makes textures in these formats.
    (void)ChooseFormatsForCurrentDevice();
    return OnDeviceReset(device, backBuffer, userContext);
}

void OnSettingChangedHook(const str& key, const str& value) {
    TPlatform* platform = TPlatform::Get();
    if (platform && platform->GetData()) platform->GetData()->OnSettingChanged(key, value);
}

bool WindowFitsHook() {
    TPlatformData* data = GetPlatformData();
    return !data || data->WindowFitsOnDesktop();
}

bool gEndProcessAtShutdown = false;

}  // namespace

void SetEndProcessAtShutdown(bool on) {
    gEndProcessAtShutdown = on;
}

void SetupProgramPaths() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    const std::string exe = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    SetSetting("exepath", str(exe.c_str()));
    const size_t slash = exe.find_last_of("/\\");
    const std::string programDir = slash == std::string::npos ? exe : exe.substr(0, slash + 1);
    SetSetting("programdir", str(programDir.c_str()));
    const std::string startup = ::getcwd(buffer, sizeof(buffer)) ? buffer : "";
    if (!programDir.empty() && ::chdir(programDir.c_str()) != 0) {
        LogWarning("cannot make '%s' the current folder", programDir.c_str());
    }
    SetSetting("startupdir", str(startup.c_str()));
}

str MachineId() {
    std::uint8_t address[8];
    if (!ReadFirstAdapterAddress(address)) {
        // No adapter list: a new identifier at every start.
        std::uint32_t words[4];
        CreateGuid(words);
        std::memcpy(address, words, sizeof(address));
    }
    return MachineIdFromAddress(address);
}

void RunTestHook(const char** commandLine) {
    if (!IsSettingOn("testhook")) return;
    // The module layer finds it only in the program's own folder. Kept loaded: the hook may
    // point the command line into its own memory.
    HMODULE module = dl::LoadLibrary("ldHarness.dll");
    if (!module) return;
    using THookFn = void (*)(const char**);
    if (auto hook = reinterpret_cast<THookFn>(dl::GetProcAddress(module, "TestHook"))) {
        hook(commandLine);
    }
}

void InstallPlatformHooks() {
    SetProgramPathsHook(SetupProgramPaths);
}

namespace {
// The game calls the engine's pre-initialisation before the entry: the hook must already be in.
const bool kHooksInstalled = (InstallPlatformHooks(), true);
}  // namespace

int EngineMain(HINSTANCE instance, HINSTANCE previous, const char* commandLine, int show,
               TInitCallback init, TEventCallback event, TDrawCallback draw, TUpdateCallback update,
               TShutdownCallback shutdown, bool allowMultiple) {
    (void)kHooksInstalled;
    win32::SetLogSink(ForwardLayerLog);
    oslog::SetSink(ForwardLayerLog);
    // The metrics exchanges go through the engine's HTTP client unless one was installed before.
    if (!GetMetricsTransport()) SetMetricsTransport(MakeHttpMetricsTransport());
    const str programDir = GetSetting("programdir", "");
    if (programDir.IsNotEmpty()) dl::SetModuleFolder(programDir.View());
    const char* line = commandLine ? commandLine : "";
    RunTestHook(&line);
    if (!line) line = "";
    SetCommandLineText(line);
    const std::string cmd = line;

    const bool hasWnd = Has(cmd, "-wnd=");
    if (hasWnd || Has(cmd, "--multiple")) allowMultiple = true;

    SetSettingChangedHook(OnSettingChangedHook);
    SetWindowFitsDesktopHook(WindowFitsHook);
    TPlatformData* data =
        CreatePlatformData(instance, previous, GetCommandLineText(), show, allowMultiple);
    SetPlatformData(data);
    data->drawCallback = draw;
    data->updateCallback = update;
    data->eventCallback = event;
    data->shutdownCallback = shutdown;

    if (hasWnd) {
        const char* value = std::strstr(line, "-wnd=") + 5;
        const auto handle = static_cast<std::uintptr_t>(std::strtoull(value, nullptr, 16));
        data->hostWindow = reinterpret_cast<HWND>(handle);
        data->hosted = true;
        SetSetting("activex", "1");
        if (handle == 0 || !IsWindow(data->hostWindow)) ExitProcess(static_cast<UINT>(-1));
    }
    if (Has(cmd, "-tarnet")) EnableTarnetHost();
    if (Has(cmd, "-orvane")) EnableOrvaneHost();
    if (Has(cmd, "-quillo")) EnableQuilloHost();
    if (Has(cmd, "--axtest")) {
        data->activeXTest = true;
        data->hosted = true;
    }

    data->SetupDataFolders(data->GetGameName());
    if (!data->hosted || HasPqSwitch()) {
        OpenLogFile(data->GetUserDataFolder().c_str());
    } else {
        OpenLogFile(nullptr);
    }
    data->FlushPendingLog();

    new TPlatform(data);
    if (data->activeXTest) SetSetting("activex", "1");
    TRenderer::Create();
    // The sound output opens after the first frame (MainLoop): its device, thread and a sound
    // server's connection are no part of the way to it.
    TSoundManager::DeferOutput(true);
    new TSoundManager();
    TSoundManager::DeferOutput(false);
    // Until the first frame is shown (MainLoop): a large block made on the way to it (the first
    // glyph page's copy, in the first frame) costs a start tens of milliseconds when its huge
    // pages come cold from a virtual machine's host.
    osmem::SetHugePagesAllowed(false);

    SetSetting(kSettingInstallKey, GetSetting("programdir", ""));
    SetSetting("startupdir", data->GetStartupFolder());
    StoreCheatCode(str(line));
    StoreCommandLineOptions(str(line));
    if (HasPqSwitch()) EnableTarnetHost();
    // The wrapper's channel opens now, so that its commands arrive before the game first posts.
    if (IsTarnetHost() || IsOrvaneHost()) (void)GetPortalHostWindow();
    LoadPluginModules();
    if (TGameState* hub = TGameState::Instance()) {
        hub->SetState("cmdline", str(line));
        hub->SetState("commondatadir", data->GetCommonDataFolder());
        hub->SetState("userdatadir", data->GetUserDataFolder());
    }

    dxut::DXUTSetCallbackD3D9DeviceAcceptable(AcceptDevice, nullptr);
    dxut::DXUTSetCallbackD3D9DeviceCreated(DeviceCreated, data);
    dxut::DXUTSetCallbackD3D9DeviceReset(DeviceReset, data);
    dxut::DXUTSetCallbackD3D9FrameRender(OnFrameRender, data);
    dxut::DXUTSetCallbackD3D9DeviceLost(OnDeviceLost, data);
    dxut::DXUTSetCallbackD3D9DeviceDestroyed(OnDeviceDestroyed, data);
    dxut::DXUTSetCallbackMsgProc(OnFrameworkMessage, data);
    dxut::DXUTSetCallbackFrameMove(OnFrameMove, data);
    dxut::DXUTSetCallbackDeviceChanging(OnModifyDeviceSettings, nullptr);
    dxut::DXUTSetDeviceLostSetter(SetDeviceLost);
    dxut::DXUTSetCursorSettings(true, true);
    if (!IsSettingOn(kSettingNoOsHotkey)) dxut::DXUTSetShortcutKeySettings(true, true);

    const bool started = init ? init(line) : false;
    if (started) {
        if (TRenderer* renderer = TRenderer::Instance()) renderer->PushViewport();
        WriteLogLine("Entering the main loop");
        (void)MainLoop(nullptr);
    } else {
        WriteLogLine("ldInit returned FALSE: going to immediate shutdown.");
    }

    WriteLogLine("Shutdown: game shutdown callback");
    if (data->shutdownCallback) data->shutdownCallback();
    if (TWindowManager* wm = TWindowManager::Instance()) {
        WriteLogLine("Shutdown: window manager");
        wm->Shutdown();
    }
    WriteLogLine("Shutdown: game state");
    TGameState::Destroy();
    // The game's effects are gone: their kept Lua states go with the engine.
    TLuaParticleSystem::CloseKeptStates();
    if (gEndProcessAtShutdown) {
        // What the player keeps is written: the rest goes with the process (see the header).
        if (TPlatform* platform = TPlatform::Get()) {
            if (TAssetManager* assets = platform->GetAssetManager()) assets->StopLoader();
        }
        if (IsPostMetricsAllowed(true)) PostExitMetrics();
        const int exitCode = dxut::DXUTGetExitCode();
        WriteLogLine(TypedFormat(str("Shutdown: done, exit code %d"), exitCode));
        std::fflush(nullptr);
        ::_exit(exitCode);
    }
    WriteLogLine("Shutdown: platform");
    delete TPlatform::Get();
    SetPlatformData(nullptr);
    SetSettingChangedHook(nullptr);
    SetWindowFitsDesktopHook(nullptr);
    dxut::DXUTSetDeviceLostSetter(nullptr);
    // The framework outlives this run: none of its callbacks may reach the platform data that is
    // gone (a later device made in the same process would call them).
    dxut::DXUTSetCallbackD3D9DeviceAcceptable(nullptr);
    dxut::DXUTSetCallbackDeviceChanging(nullptr);
    dxut::DXUTSetCallbackD3D9DeviceCreated(nullptr);
    dxut::DXUTSetCallbackD3D9DeviceReset(nullptr);
    dxut::DXUTSetCallbackD3D9FrameRender(nullptr);
    dxut::DXUTSetCallbackD3D9DeviceLost(nullptr);
    dxut::DXUTSetCallbackD3D9DeviceDestroyed(nullptr);
    dxut::DXUTSetCallbackFrameMove(nullptr);
    dxut::DXUTSetCallbackMsgProc(nullptr);
    ResetHostModes();
    win32::SetLogSink(nullptr);
    oslog::SetSink(nullptr);
    const int exitCode = dxut::DXUTGetExitCode();
    WriteLogLine(TypedFormat(str("Shutdown: done, exit code %d"), exitCode));
    return exitCode;
}

}  // namespace VR50
