// The device callbacks a finished engine run leaves with the framework, forgotten: the GL tests
// that share a program with a game run make devices of their own afterwards.
#pragma once

#include "oslayer/dxut/dxut.h"

namespace test_support {

inline void ForgetDeviceCallbacks() {
    dxut::DXUTSetCallbackD3D9DeviceAcceptable(nullptr);
    dxut::DXUTSetCallbackDeviceChanging(nullptr);
    dxut::DXUTSetCallbackD3D9DeviceCreated(nullptr);
    dxut::DXUTSetCallbackD3D9DeviceReset(nullptr);
    dxut::DXUTSetCallbackD3D9DeviceLost(nullptr);
    dxut::DXUTSetCallbackD3D9DeviceDestroyed(nullptr);
    dxut::DXUTSetCallbackFrameMove(nullptr);
    dxut::DXUTSetCallbackD3D9FrameRender(nullptr);
}

}  // namespace test_support
