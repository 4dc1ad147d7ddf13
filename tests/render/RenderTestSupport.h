// A renderer on a real device: the framework makes a window and a device (GL on SDL's offscreen
// driver, or the layer's null device), the device events reach the renderer's implementation
// as the platform would send them, and the debug log goes to a temporary folder so tests can
// read the lines the renderer writes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/Log.h"
#include "core/files/Settings.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/render/DrawCache.h"
#include "platform/render/Effect.h"
#include "platform/render/QuadBuilder.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/render/VertexSet.h"
#include "support/DeviceBackend.h"
#include "support/GlRenderer.h"

namespace render_test {

using namespace VR50;

constexpr int kTriangleList = 4;
constexpr int kTriangleFan = 6;
constexpr int kLineList = 2;

// Four type-2 vertices of the pixel rectangle [x0, x1) x [y0, y1), as a fan.
inline void MakeQuad(float x0, float y0, float x1, float y1, uint32_t argb, TVertex2 out[4]) {
    out[0] = {x0, y0, 0.1f, argb, 0.0f, 0.0f};
    out[1] = {x1, y0, 0.1f, argb, 1.0f, 0.0f};
    out[2] = {x1, y1, 0.1f, argb, 1.0f, 1.0f};
    out[3] = {x0, y1, 0.1f, argb, 0.0f, 1.0f};
}

class RendererTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 128;
    static constexpr int kHeight = 96;

    // "gl" draws real pixels (the shared GL set-up); "null" only records calls.
    virtual const char* DeviceBackend() const { return "gl"; }

    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "vr50_render_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        logDir_ = pattern;
        OpenLogFile(logDir_.c_str());
        device_ = test::OpenRenderer("render test", kWidth, kHeight, DeviceBackend());
        ASSERT_NE(device_, nullptr);
        renderer_ = TRenderer::Instance();
        impl_ = renderer_->GetImpl();
    }

    void TearDown() override {
        TRenderer::DestroyInstance();
        VR50::test::UseDeviceBackend("");
        dxut::DXUTSetDeviceHooks(dxut::DeviceHooks{});
        win32::ShutdownBackend();
        OpenLogFile(nullptr);
        ClearSettings();
        std::string rm = "rm -rf '" + logDir_ + "'";
        (void)std::system(rm.c_str());
    }

    std::string LogText() const {
        std::ifstream in(logDir_ + "/logfile.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int LogCount(const std::string& text) const {
        const std::string log = LogText();
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++n;
        }
        return n;
    }
    // Log lines written from now on.
    void MarkLog() { logMark_ = LogText().size(); }
    std::string NewLog() const { return LogText().substr(logMark_); }

    void StartRecording() { d3d9::SetRecording(device_, true); }
    std::vector<d3d9::RecordedCall> StopRecording() {
        std::vector<d3d9::RecordedCall> calls = d3d9::RecordedCalls(device_);
        d3d9::SetRecording(device_, false);
        return calls;
    }
    static int CountCalls(const std::vector<d3d9::RecordedCall>& calls, const std::string& name) {
        int n = 0;
        for (const auto& c : calls) n += c.name == name ? 1 : 0;
        return n;
    }
    // Primitive counts of the recorded plain and indexed draws, in order.
    static std::vector<uint64_t> DrawSizes(const std::vector<d3d9::RecordedCall>& calls) {
        std::vector<uint64_t> sizes;
        for (const auto& c : calls) {
            if (c.name == "DrawPrimitiveUP") sizes.push_back(c.args[1]);
            if (c.name == "DrawIndexedPrimitiveUP") sizes.push_back(c.args[3]);
        }
        return sizes;
    }

    TBasicEffect* Effect2d() const {
        return static_cast<TBasicEffect*>(renderer_->Get2dEffect().get());
    }
    TDrawCache* Cache() const { return renderer_->GetData()->GetDrawCache(); }

    TRenderer* renderer_ = nullptr;
    TRendererImpl* impl_ = nullptr;
    d3d9::IDirect3DDevice9* device_ = nullptr;
    std::string logDir_;
    size_t logMark_ = 0;
};

class NullDeviceRendererTest : public RendererTest {
protected:
    const char* DeviceBackend() const override { return "null"; }
};

}  // namespace render_test
