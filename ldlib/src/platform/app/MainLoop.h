// The engine's main loop over the framework and the callbacks the framework calls back into:
// frame move and render, the device life cycle, device acceptance and settings, device loss.
#pragma once

#include "oslayer/dxut/dxut.h"

namespace VR50 {

// Runs until the quit message. 0 after a normal end; 0x80004005 when the framework is not ready.
// A frame is drawn when the message queue is empty and on every second consecutive timer message.
win32::HRESULT MainLoop(win32::HACCEL accelerators);
// Hands the queued platform events to the game (before each pass over the message queue).
void OnMainLoopPass();
void OnFrameMove(double time, float elapsed, void* userContext);
void OnFrameRender(d3d9::IDirect3DDevice9* device, double time, float elapsed, void* userContext);
// Sets "shutdown" = "1", then shuts the framework down.
void FrameworkShutdown(int exitCode);
// The framework's device-lost setter with the engine's pause hook.
void SetDeviceLost(bool lost);
void OnDeviceLostNotice();

bool IsDeviceAcceptable(d3d9::D3DCAPS9* caps, dxut::D3DFORMAT adapterFormat,
                        dxut::D3DFORMAT backBufferFormat, bool windowed, void* userContext);
bool OnModifyDeviceSettings(dxut::DXUTDeviceSettings* settings, void* userContext);
win32::HRESULT OnDeviceCreated(d3d9::IDirect3DDevice9* device,
                               const dxut::D3DSURFACE_DESC* backBuffer, void* userContext);
win32::HRESULT OnDeviceReset(d3d9::IDirect3DDevice9* device,
                             const dxut::D3DSURFACE_DESC* backBuffer, void* userContext);
void OnDeviceLost(void* userContext);
void OnDeviceDestroyed(void* userContext);

}  // namespace VR50
