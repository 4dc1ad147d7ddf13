// The engine's sample program: opens the game window through the engine entry, animates the
// clear colour of the 1024x768 logical screen through the device (letterboxed in full screen,
// Alt+Enter switches), writes every platform event to the log and quits on a close request or
// Escape.
//
// "options=sampleframes=N" ends it after N frames (smoke tests).
#include <cmath>
#include <cstdio>
#include <string>

#include "core/base/Log.h"
#include "core/base/TypedFormat.h"
#include "core/files/Settings.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/app/EngineMain.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"

namespace {

constexpr int kLogicalWidth = 1024;
constexpr int kLogicalHeight = 768;

float gTime = 0.0f;
int gFrames = 0;
int gFrameLimit = 0;

bool SampleInit(const char* commandLine) {
    VR50::WriteLogLine(
        VR50::TypedFormat(VR50::str("Sample start, command line '%s'"), VR50::str(commandLine)));
    gFrameLimit = VR50::GetSetting("sampleframes", "0").ToInt();
    VR50::TPlatform::Get()->SetDisplayMode(kLogicalWidth, kLogicalHeight, false, true, 0);
    return true;
}

bool SampleEvent(VR50::TPlatformEvent& e) {
    VR50::WriteLogLine(VR50::TypedFormat(VR50::str("Event type %d code %d at %d,%d mods %d"),
                                         e.type, e.code, e.x, e.y, e.modifiers));
    if (e.type == VR50::kEventClose || (e.type == VR50::kEventKeyDown && e.code == 27)) {
        VR50::TPlatform::Get()->PostQuit(0);
    }
    return true;
}

void SampleUpdate(float elapsed) {
    gTime += elapsed;
}

void SampleDraw() {
    ++gFrames;
    if (gFrameLimit > 0 && gFrames >= gFrameLimit) VR50::TPlatform::Get()->PostQuit(0);
    d3d9::IDirect3DDevice9* device = dxut::DXUTGetD3D9Device();
    if (!device || win32::FAILED(device->BeginScene())) return;
    // The game area sits at the display offset of the (possibly widened) back buffer.
    const VR50::TPoint offset = VR50::TPlatform::Get()->GetData()->GetDisplayOffset();
    d3d9::D3DVIEWPORT9 game;
    game.X = static_cast<d3d9::DWORD>(offset.x);
    game.Y = static_cast<d3d9::DWORD>(offset.y);
    game.Width = kLogicalWidth;
    game.Height = kLogicalHeight;
    device->SetViewport(&game);
    const auto channel = [](float v) { return static_cast<unsigned>(v * 255.0f) & 0xFFu; };
    const unsigned color = 0xFF000000u | channel(0.2f + 0.2f * std::sin(gTime)) << 16 |
                           channel(0.5f + 0.3f * std::sin(gTime * 0.7f)) << 8 | channel(0.3f);
    device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, color, 1.0f, 0);
    device->EndScene();
}

void SampleShutdown() {
    VR50::WriteLogLine(VR50::TypedFormat(VR50::str("Sample end after %d frames"), gFrames));
}

}  // namespace

int main(int argc, char** argv) {
    VR50::EnginePreInit();
    VR50::SetSetting(VR50::kSettingGameName, "Vireo Sample");
    VR50::SetSetting(VR50::kSettingWindowTitle, "Vireo Sample");
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    const int code = VR50::EngineMain(win32::GetModuleHandle(nullptr), nullptr, commandLine.c_str(),
                                      win32::SW_SHOWNORMAL, SampleInit, SampleEvent, SampleDraw,
                                      SampleUpdate, SampleShutdown, false);
    std::printf("Vireo sample: %d frames, exit code %d\n", gFrames, code);
    return code;
}
