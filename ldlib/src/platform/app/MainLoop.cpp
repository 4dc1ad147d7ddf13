/*
 * Pumps window messages, draws frames when the queue is empty, and answers the framework's frame
 * and device callbacks. The loop dispatches platform events on every pass, while the frame
 * callbacks run the game's update and draw functions from the platform data passed as user
 * context. The device callbacks judge a device, then keep renderer and assets in step with it:
 * both are released on loss and restored in a fixed order on reset. Loop state and exit code live
 * in the framework's shared state.
 */
#include "platform/app/MainLoop.h"

#include "core/assets/AssetManager.h"
#include "core/assets/RendererData.h"
#include "core/base/Log.h"
#include "core/base/TypedFormat.h"
#include "core/files/Settings.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/osmem/osmem.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"
#include "platform/render/Renderer.h"
#include "platform/sound/SoundManager.h"
#include "platform/text/TextRenderer.h"

namespace VR50 {

using namespace win32;

namespace {

// Codes 0 and 10 may be overwritten; another code stays, so a failure's 1 survives a later quit
// message.
bool ExitCodeUnset(int code) {
    return code == 0 || code == 10;
}

HRESULT NotReady() {
    dxut::DXUTState& s = dxut::GetDXUTState();
    if (ExitCodeUnset(s.exitCode)) s.exitCode = 1;
    return E_FAIL;
}

// Both calls after the render are repeated on every frame, not just the first.
void DrawOneFrame() {
    dxut::DXUTRender3DEnvironment();
    // The sound output and huge pages waited for the first frame (EngineMain): they are
    // there once that is shown.
    if (TSoundManager* sound = TSoundManager::Instance()) sound->OpenOutput();
    osmem::SetHugePagesAllowed(true);
}

}  // namespace

// Runs before each message is taken, so events are handled even while a busy queue holds back
// drawing.
void OnMainLoopPass() {
    TPlatform* platform = TPlatform::Get();
    if (!platform || !platform->GetData()) return;
    platform->GetData()->DispatchEvents();
    platform->GetData()->PollInstanceRequests();
}

HRESULT MainLoop(HACCEL accelerators) {
    dxut::DXUTState& s = dxut::GetDXUTState();
    // Tested before the flag is set: a nested call is refused without clearing the outer loop's
    // flag.
    if (s.insideDeviceCallback || s.insideMainLoop) return NotReady();
    s.insideMainLoop = true;
    if (!s.initialized) {
        // An initialisation that was called but did not complete is not tried again here.
        if (s.initCalled) {
            s.insideMainLoop = false;
            return NotReady();
        }
        const HRESULT hr = dxut::DXUTInit(false, false, nullptr, true);
        if (FAILED(hr)) {
            if (ExitCodeUnset(s.exitCode)) s.exitCode = 1;
            s.insideMainLoop = false;
            return hr;
        }
    }
    HWND hwnd = dxut::DXUTGetHWND();
    if (!hwnd || !s.windowCreated || !s.deviceCreated || !s.initialized) {
        s.insideMainLoop = false;
        return NotReady();
    }

    int timerCount = 0;
    MSG msg;
    // PeekMessage leaves the structure unfilled when the queue is empty, so the loop condition
    // needs a defined value first. The peek does not remove the message; the loop takes it.
    msg.message = WM_NULL;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
    while (msg.message != WM_QUIT) {
        OnMainLoopPass();
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            msg.message = WM_NULL;
            DrawOneFrame();
            timerCount = 0;
            continue;
        }
        // Alt+Enter pressed in a child window is redirected to its outermost parent, whose window
        // procedure then receives it.
        if (msg.message == WM_SYSKEYDOWN && msg.wParam == static_cast<WPARAM>(VK_RETURN) &&
            (msg.lParam & KF_ALTDOWN_BIT) && msg.hwnd && GetParent(msg.hwnd)) {
            HWND top = msg.hwnd;
            while (HWND parent = GetParent(top)) top = parent;
            msg.hwnd = top;
        }
        // A message used up by an accelerator is not dispatched again. Messages without a window
        // skip the accelerator test.
        if (!accelerators || !msg.hwnd || !TranslateAccelerator(msg.hwnd, accelerators, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        // Only timer messages in a row count. Timer, timer gives 1, 2 and draws; timer, key, timer
        // gives 1, 0, 1 and does not.
        if (msg.message == WM_TIMER) {
            // A queue that never empties still draws on every second timer message.
            if (++timerCount == 2) {
                timerCount = 0;
                DrawOneFrame();
            }
        } else {
            timerCount = 0;
        }
    }
    // The quit message's code becomes the framework's exit code unless one was already set.
    if (ExitCodeUnset(s.exitCode)) s.exitCode = static_cast<int>(msg.wParam);
    // The loop destroys the table when it ends normally, so the caller must not use the handle
    // afterwards.
    if (accelerators) DestroyAcceleratorTable(accelerators);
    s.insideMainLoop = false;
    return S_OK;
}

void OnFrameMove(double /*time*/, float elapsed, void* userContext) {
    auto* data = static_cast<TPlatformData*>(userContext);
    if (!data) return;
    // Events go first, so the game's update already sees their effects; the sound tick follows
    // even when there is no update callback.
    data->DispatchEvents();
    if (data->updateCallback) data->updateCallback(elapsed);
    if (TSoundManager* sound = TSoundManager::Instance()) sound->Tick();
}

void OnFrameRender(d3d9::IDirect3DDevice9* device, double /*time*/, float /*elapsed*/,
                   void* userContext) {
    auto* data = static_cast<TPlatformData*>(userContext);
    if (!data) return;
    // The game's viewport is put back before its draw callback, which runs even without a device.
    if (device) {
        d3d9::D3DVIEWPORT9 saved;
        device->GetViewport(&saved);
        // The whole target: the back buffer, which the window shows scaled (d3d9::PresentArea).
        d3d9::D3DVIEWPORT9 whole = saved;
        whole.X = 0;
        whole.Y = 0;
        whole.Width = static_cast<d3d9::DWORD>(data->GetBackBufferWidth());
        whole.Height = static_cast<d3d9::DWORD>(data->GetBackBufferHeight());
        device->SetViewport(&whole);
        // Letterbox bars: the whole target is cleared before the game draws its centred area.
        if (data->IsFullScreen() && data->IsLetterbox()) {
            // Direct3D limits a clear to the current viewport, so the viewport must cover the
            // whole target first or the bars would keep old pixels.
            const HRESULT hr = device->Clear(
                0, nullptr, d3d9::D3DCLEAR_TARGET | d3d9::D3DCLEAR_ZBUFFER | d3d9::D3DCLEAR_STENCIL,
                0x00000000u, 1.0f, 0);
            if (FAILED(hr)) {
                // This one result is also reported to the platform object. Any failure is logged,
                // and the game still draws.
                if (hr == static_cast<HRESULT>(0x8876017Cu) && TPlatform::Get()) {
                    TPlatform::Get()->OnOutOfVideoMemory();
                }
                LogDxError(hr, "platformdata", __LINE__);
            }
        }
        device->SetViewport(&saved);
    }
    if (data->drawCallback) data->drawCallback();
}

void FrameworkShutdown(int exitCode) {
    // Set before the framework shuts down, so code running during that shutdown can already read
    // it.
    SetSetting("shutdown", "1");
    dxut::DXUTShutdown(exitCode);
}

void OnDeviceLostNotice() {
    TPlatform* platform = TPlatform::Get();
    // Platform data that is not active is left as it is; OnDeviceLost lifts the suspension again.
    if (platform && platform->GetData() && platform->GetData()->IsActive()) {
        platform->GetData()->SetSuspended(true);
    }
}

void SetDeviceLost(bool lost) {
    dxut::DXUTSetDeviceLostFlag(lost);
    if (lost) OnDeviceLostNotice();
}

// ---- device callbacks ------------------------------------------------------------------------

bool IsDeviceAcceptable(d3d9::D3DCAPS9* caps, dxut::D3DFORMAT adapterFormat,
                        dxut::D3DFORMAT backBufferFormat, bool /*windowed*/,
                        void* /*userContext*/) {
    // Without capabilities only the back buffer format at the end decides.
    if (caps) {
        if (!IsSettingOn(kSettingDisableAlphaTest) &&
            !(caps->AlphaCmpCaps & d3d9::D3DPCMPCAPS_GREATEREQUAL)) {
            WriteLogLine("Device failed: No support for alpha test D3DCMP_GREATEREQUAL");
            return false;
        }
        // Without a Direct3D object the format checks are skipped, not failed. Otherwise the first
        // failing check logs its message and refuses the device.
        if (d3d9::IDirect3D9* d3d = dxut::DXUTGetD3D9Object()) {
            struct TFormatCheck {
                d3d9::DWORD usage;
                const char* message;
            };
            const TFormatCheck checks[] = {
                {d3d9::D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING,
                 "Device failed: No support for alpha blending."},
                {d3d9::D3DUSAGE_QUERY_WRAPANDMIP,
                 "Device failed: No support for texture wrapping and mipmapping."},
                {d3d9::D3DUSAGE_RENDERTARGET,
                 "Device failed: No support for render target textures."},
            };
            for (const TFormatCheck& check : checks) {
                if (FAILED(d3d->CheckDeviceFormat(caps->AdapterOrdinal, caps->DeviceType,
                                                  adapterFormat, check.usage,
                                                  d3d9::D3DRTYPE_TEXTURE, backBufferFormat))) {
                    WriteLogLine(check.message);
                    return false;
                }
            }
        }
        if (!(caps->Caps2 & d3d9::D3DCAPS2_DYNAMICTEXTURES)) {
            WriteLogLine("Device failed: No support for dynamic textures.");
            return false;
        }
        // Kept between calls so that judging several devices with the same version logs it once in
        // a row.
        static d3d9::DWORD lastPixelShaderVersion = 0;
        if (caps->PixelShaderVersion != lastPixelShaderVersion) {
            WriteLogLine(str::Format("Pixel Shader Version: %x",
                                     static_cast<unsigned>(caps->PixelShaderVersion)));
            lastPixelShaderVersion = caps->PixelShaderVersion;
        }
        if (IsSettingOn(kSettingNeedShaders)) {
            // The version macros put the major number above the minor one, so plain comparison
            // works: 2.0 ends in 0x0200 and passes 0x0104, while 1.1 ends in 0x0101 and is
            // refused.
            if (caps->PixelShaderVersion < d3d9::D3DPS_VERSION(1, 4)) {
                WriteLogLine("Device failed: No support for pixel shader 1.4.");
                return false;
            }
            if (caps->VertexShaderVersion < d3d9::D3DVS_VERSION(1, 1)) {
                WriteLogLine("Device failed: No support for vertex shader 1.1.");
                return false;
            }
        }
    }
    return backBufferFormat == dxut::D3DFMT_X8R8G8B8;
}

bool OnModifyDeviceSettings(dxut::DXUTDeviceSettings* settings, void* /*userContext*/) {
    // The loader thread also creates and fills device objects, so the device must accept calls
    // from more than one thread.
    settings->d3d9.BehaviorFlags |= dxut::D3DCREATE_MULTITHREADED;
    // Direct3D 9 does not allow a lockable back buffer together with multisampling.
    if (settings->d3d9.pp.MultiSampleType == dxut::D3DMULTISAMPLE_NONE) {
        settings->d3d9.pp.Flags |= dxut::D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    }
    return true;
}

HRESULT OnDeviceCreated(d3d9::IDirect3DDevice9* /*device*/,
                        const dxut::D3DSURFACE_DESC* /*backBuffer*/, void* /*userContext*/) {
    if (TRendererImpl::sInstance) TRendererImpl::sInstance->OnDeviceEvent(kDeviceCreated);
    return S_OK;
}

HRESULT OnDeviceReset(d3d9::IDirect3DDevice9* /*device*/,
                      const dxut::D3DSURFACE_DESC* /*backBuffer*/, void* userContext) {
    auto* data = static_cast<TPlatformData*>(userContext);
    // The whole restore runs under the render lock: the loader thread, resumed below, must not
    // create or fill device objects while they are being restored. It is recursive, and an
    // immediate load made from here releases it completely while it waits and takes it back.
    TRendererData* rendererData = TRendererData::sInstance;
    TMutexLock renderLock(rendererData ? &rendererData->GetRenderLock() : nullptr);
    TAssetManager* assets = data ? data->GetAssetManager() : TAssetManager::Instance();
    // Assets learn of the new device before RestoreAll, and the renderer handles its reset event
    // before they are restored.
    if (assets) assets->SetDeviceChanged();
    if (TRendererImpl::sInstance) TRendererImpl::sInstance->OnDeviceEvent(kDeviceReset);
    if (data) data->SetActive(true);
    if (assets) assets->RestoreAll();
    if (TPlatform* platform = TPlatform::Get()) {
        // These tasks run after the assets are restored and before the renderer hears that the
        // device is ready.
        platform->GetDeviceResetTaskList().Run(TTask::kUpdatePass);
    }
    if (TRendererImpl::sInstance) TRendererImpl::sInstance->OnDeviceEvent(kDeviceReady);
    if (TRenderer* renderer = TRenderer::Instance()) renderer->SetOption("initcache", "1");
    // A new device may rasterise lines differently: measure the text offsets again.
    if (TTextRenderer::IsInstalled()) TTextRenderer::Calibrate();
    if (data) data->ReapplyCursor();
    return S_OK;
}

void OnDeviceLost(void* userContext) {
    auto* data = static_cast<TPlatformData*>(userContext);
    if (data) data->SetSuspended(false);
    if (TRendererImpl::sInstance) TRendererImpl::sInstance->OnDeviceEvent(kDeviceLost);
    // Direct3D 9 refuses to reset a device while default-pool resources remain, so assets let go
    // of theirs here and RestoreAll brings them back after the reset.
    if (data && data->GetAssetManager()) data->GetAssetManager()->ReleaseAll();
}

void OnDeviceDestroyed(void* userContext) {
    auto* data = static_cast<TPlatformData*>(userContext);
    // As on loss, the renderer is told before the assets are released.
    if (TRendererImpl::sInstance) TRendererImpl::sInstance->OnDeviceEvent(kDeviceDestroyed);
    if (data && data->GetAssetManager()) data->GetAssetManager()->ReleaseAll();
}

}  // namespace VR50
