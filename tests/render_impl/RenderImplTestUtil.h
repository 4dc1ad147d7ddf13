// The device-side renderer on a real framework device: an SDL offscreen window with a GL
// context (Mesa's software driver), or the d3d9 layer's null backend for call recording. The
// fixture forwards the framework's device callbacks to the renderer as the platform does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../d3d9/d3d9_test_util.h"
#include "core/assets/RendererData.h"
#include "core/files/Settings.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/render/RendererImpl.h"
#include "support/DeviceBackend.h"

namespace render_impl_test {

using namespace d3d9;
using VR50::TRendererImpl;

// Each test gets its own window, device and renderer. The framework's callbacks are static
// functions, so they reach the renderer through its sInstance and the running fixture through
// Current(). Derived fixtures can choose another backend or rebuild the device after this SetUp.
class ImplTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 64;

    // The d3d9 layer's backend: "" lets the GL context decide, "null" records without pixels.
    virtual const char* DeviceBackend() const { return ""; }

    void SetUp() override {
        // Must be set before the backend is selected, because SDL reads the variable when its
        // video part starts.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_TRUE(win32::SelectBackend("sdl"));
        VR50::test::UseDeviceBackend(DeviceBackend());
        // Empty hooks leave device creation to the framework, whatever hooks were set before.
        dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
        data_ = std::make_unique<VR50::TRendererData>();
        impl_ = std::make_unique<TRendererImpl>();
        // Set before the callbacks are registered, as OnReset and OnLost look the fixture up here.
        // Registration in turn comes before device creation, so events raised during creation find
        // their receivers.
        Current() = this;
        dxut::DXUTSetCallbackD3D9DeviceCreated(&OnCreated);
        dxut::DXUTSetCallbackD3D9DeviceReset(&OnReset);
        dxut::DXUTSetCallbackD3D9DeviceLost(&OnLost);
        dxut::DXUTSetCallbackD3D9DeviceDestroyed(&OnDestroyed);
        ASSERT_EQ(dxut::DXUTCreateWindow("renderer test"), win32::S_OK);
        dxut::DXUTDeviceSettings ds;
        ds.d3d9.pp.Windowed = 1;
        ds.d3d9.pp.BackBufferWidth = kWidth;
        ds.d3d9.pp.BackBufferHeight = kHeight;
        ds.d3d9.pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        ASSERT_EQ(dxut::DXUTCreateDeviceFromSettings(&ds), win32::S_OK);
        device_ = dxut::DXUTGetD3D9Device();
        ASSERT_NE(device_, nullptr);
        impl_->SetTargetSize(kWidth, kHeight);
    }

    // The renderer goes first, while the callbacks and data_ still exist, since shutting the
    // framework down can raise device events. Only then are the callbacks cleared and the data and
    // backend released.
    void TearDown() override {
        impl_.reset();  // shuts the framework down
        Current() = nullptr;
        dxut::DXUTSetCallbackD3D9DeviceCreated(nullptr);
        dxut::DXUTSetCallbackD3D9DeviceReset(nullptr);
        dxut::DXUTSetCallbackD3D9DeviceLost(nullptr);
        dxut::DXUTSetCallbackD3D9DeviceDestroyed(nullptr);
        dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
        data_.reset();
        win32::ShutdownBackend();
        VR50::test::UseDeviceBackend("");
        VR50::ClearSettings();
    }

    // A function-local static needs no definition outside the class, so the header can hold it. It
    // is null between tests, hence the checks in the callbacks.
    static ImplTest*& Current() {
        static ImplTest* current = nullptr;
        return current;
    }
    static HRESULT OnCreated(IDirect3DDevice9*, const D3DSURFACE_DESC*, void*) {
        if (TRendererImpl::sInstance) TRendererImpl::sInstance->OnDeviceEvent(VR50::kDeviceCreated);
        return win32::S_OK;
    }
    static HRESULT OnReset(IDirect3DDevice9*, const D3DSURFACE_DESC*, void*) {
        // As the platform: reset, restore the device resources, ready.
        if (TRendererImpl::sInstance) TRendererImpl::sInstance->OnDeviceEvent(VR50::kDeviceReset);
        // The test's hook runs between the reset and ready events, the place where device
        // resources are restored.
        if (Current() && Current()->onReset_) Current()->onReset_();
        if (TRendererImpl::sInstance) TRendererImpl::sInstance->OnDeviceEvent(VR50::kDeviceReady);
        return win32::S_OK;
    }
    static void OnLost(void*) {
        // The renderer hears of the loss before the test's hook releases its resources.
        if (TRendererImpl::sInstance) TRendererImpl::sInstance->OnDeviceEvent(VR50::kDeviceLost);
        if (Current() && Current()->onLost_) Current()->onLost_();
    }
    static void OnDestroyed(void*) {
        if (TRendererImpl::sInstance)
            TRendererImpl::sInstance->OnDeviceEvent(VR50::kDeviceDestroyed);
    }

    // Calls recorded while fn runs.
    template <class F>
    std::vector<RecordedCall> Record(F fn) {
        // The calls are fetched before recording is switched off, so the result covers just what
        // fn sent.
        SetRecording(device_, true);
        fn();
        std::vector<RecordedCall> calls = RecordedCalls(device_);
        SetRecording(device_, false);
        return calls;
    }

    std::unique_ptr<VR50::TRendererData> data_;
    std::unique_ptr<TRendererImpl> impl_;
    // Borrowed from the framework and not released here. Read it again after a device is
    // recreated.
    IDirect3DDevice9* device_ = nullptr;
    // Optional hooks; an empty one is skipped. Whatever a hook captures lives until the hook is
    // cleared or the fixture is destroyed.
    std::function<void()> onLost_;
    std::function<void()> onReset_;
};

inline int CountCalls(const std::vector<RecordedCall>& calls, const std::string& name) {
    return int(std::count_if(calls.begin(), calls.end(),
                             [&](const RecordedCall& c) { return c.name == name; }));
}

// Whether SetRenderState(state, value) was recorded (any value when value is -1).
inline bool SentRenderState(const std::vector<RecordedCall>& calls, int state,
                            long long value = -1) {
    // The first argument is the state and the second its value. The long long parameter leaves
    // room for -1 beside the full 32-bit range: 0xFFFFFFFF stays positive and is compared as a
    // real value.
    for (const RecordedCall& c : calls) {
        if (c.name == "SetRenderState" && c.args[0] == std::uint64_t(state) &&
            (value < 0 || c.args[1] == std::uint64_t(value)))
            return true;
    }
    return false;
}

}  // namespace render_impl_test
