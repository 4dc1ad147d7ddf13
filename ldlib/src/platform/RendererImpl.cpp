#include "platform/RendererImpl.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/MainLoop.h"
#include "platform/PlatformData.h"

namespace VR50 {

TRendererImpl* TRendererImpl::sInstance = nullptr;

TRendererImpl::TRendererImpl() {
    sInstance = this;
    // The framework reads no switches of its own: the engine owns the command line.
    (void)dxut::DXUTInit(false, true, nullptr, true);
    d3d9::InstallDeviceHooks();
    dxut::DXUTSetHotkeyHandling(!IsSettingOn(kSettingNoOsHotkey), false, true);
}

TRendererImpl::~TRendererImpl() {
    FrameworkShutdown(dxut::DXUTGetExitCode());
    if (sInstance == this) sInstance = nullptr;
}

void TRendererImpl::OnDeviceEvent(int code) {
    lastDeviceEvent_ = code;
    deviceEvents_.push_back(code);
}

bool TRendererImpl::IsDeviceReady() const {
    return dxut::GetDXUTState().deviceCreated && !dxut::DXUTIsDeviceLost();
}

TPoint TRendererImpl::GetCursorPosition() const {
    win32::POINT p;
    win32::GetCursorPos(&p);
    TPlatformData* data = GetPlatformData();
    if (!data || !data->GetWindow()) return TPoint(p.x, p.y);
    win32::ScreenToClient(data->GetWindow(), &p);
    return data->ClientToGame(p.x, p.y);
}

TPoint TRendererImpl::ClientToGame(int clientX, int clientY) const {
    TPlatformData* data = GetPlatformData();
    return data ? data->ClientToGame(clientX, clientY) : TPoint(clientX, clientY);
}

void TRendererImpl::SetTargetSize(int width, int height) {
    targetWidth_ = width;
    targetHeight_ = height;
}

void TRendererImpl::DumpResourceStatistics() const {
    // The device layer keeps no resource query yet: only what the platform knows is written.
    WriteLogLine(str::Format("Resource statistics: collecting %d, last device event %d",
                             resourceStatistics_ ? 1 : 0, lastDeviceEvent_));
}

void TRendererImpl::ShowCursor(bool show) {
    if (show == cursorShown_) return;
    cursorShown_ = show;
    win32::ShowCursor(show ? win32::TRUE : win32::FALSE);
}

void TRendererImpl::SetCursorTexture(const std::shared_ptr<TTexture>& /*texture*/, int /*hotX*/,
                                     int /*hotY*/) {
    // Custom cursor pictures need the device layer; until it draws them the arrow stays.
}

}  // namespace VR50
