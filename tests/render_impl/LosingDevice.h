// A device that forwards every call to the layer's device and can make BeginScene report a
// lost device, as a driver does when the display is taken away between frames.
#pragma once

#include <atomic>

#include "oslayer/d3d9/d3d9.h"

namespace render_impl_test {

using namespace d3d9;

// Wraps a Direct3D 9 device so that a test can make starting a scene fail on demand while the rest
// of the device keeps working. Apart from reference counting and BeginScene, the interface methods
// pass their arguments to the inner device and return its result unchanged. No device state is
// copied here, so the getters report what the inner device holds. The wrapper has its own
// reference count and gives up the inner device when that count reaches zero.
class LosingDevice final : public IDirect3DDevice9 {
public:
    // Takes over one reference from the caller: there is no AddRef here, yet the last Release
    // releases inner. The caller must not release that same reference again. The pointer must not
    // be null, since the methods use it without a check.
    explicit LosingDevice(IDirect3DDevice9* inner) : inner_(inner) {}
    // Stays in force until it is set again, so one call with true fails each later BeginScene,
    // however many there are, until a call with false.
    void SetLoseScenes(bool on) { loseScenes_ = on; }
    // Returns a borrowed pointer without adding a reference, so it should not outlive the wrapper
    // unless the caller adds its own. Calls made on it go round the wrapper, and its BeginScene is
    // not affected by the switch.
    IDirect3DDevice9* Inner() const { return inner_; }

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The new count is kept in a local because the object no longer exists after delete this,
        // and reading refs_ for the return value would then touch freed memory. The inner device
        // is released once, when the count goes from 1 to 0, no matter how many references the
        // wrapper had.
        const ULONG n = --refs_;
        if (n == 0) {
            inner_->Release();
            delete this;
        }
        return n;
    }

    // Not tied to the switch: while BeginScene reports a loss, this still gives the inner device's
    // own status. Code that polls here after a failed scene sees whatever that device answers.
    HRESULT TestCooperativeLevel() override { return inner_->TestCooperativeLevel(); }
    UINT GetAvailableTextureMem() override { return inner_->GetAvailableTextureMem(); }
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override { return inner_->GetDeviceCaps(caps); }
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override {
        return inner_->GetDisplayMode(swapChain, mode);
    }
    // A reset doesn't end the simulated loss. loseScenes_ keeps its value, and BeginScene goes on
    // failing until the test turns the switch off.
    HRESULT Reset(D3DPRESENT_PARAMETERS* pp) override { return inner_->Reset(pp); }
    HRESULT Present(const RECT* src, const RECT* dst, HWND override,
                    const void* dirtyRegion) override {
        // The parameter named override is an ordinary name here; the word is special to C++ only
        // in certain places, such as after a parameter list.
        return inner_->Present(src, dst, override, dirtyRegion);
    }
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** surface) override {
        return inner_->GetBackBuffer(swapChain, index, type, surface);
    }
    HRESULT SetDialogBoxMode(BOOL enable) override { return inner_->SetDialogBoxMode(enable); }
    HRESULT SetCursorProperties(UINT hotX, UINT hotY, IDirect3DSurface9* image) override {
        return inner_->SetCursorProperties(hotX, hotY, image);
    }
    void SetCursorPosition(int x, int y, DWORD flags) override {
        inner_->SetCursorPosition(x, y, flags);
    }
    BOOL ShowCursor(BOOL show) override { return inner_->ShowCursor(show); }
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture, void* sharedHandle) override {
        // The texture that comes back belongs to the inner device and is not wrapped. The same
        // holds for the other create methods, which is why these objects can be handed straight to
        // SetTexture, SetRenderTarget and the like without unwrapping.
        return inner_->CreateTexture(width, height, levels, usage, format, pool, texture,
                                     sharedHandle);
    }
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, void* sharedHandle) override {
        return inner_->CreateCubeTexture(edge, levels, usage, format, pool, texture, sharedHandle);
    }
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                      IDirect3DSurface9** surface, void* sharedHandle) override {
        return inner_->CreateDepthStencilSurface(width, height, format, multiSample, quality,
                                                 discard, surface, sharedHandle);
    }
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void* sharedHandle) override {
        return inner_->CreateOffscreenPlainSurface(width, height, format, pool, surface,
                                                   sharedHandle);
    }
    HRESULT GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) override {
        return inner_->GetRenderTargetData(target, dest);
    }
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override {
        return inner_->CreateQuery(type, query);
    }
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override {
        return inner_->SetRenderTarget(index, surface);
    }
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override {
        return inner_->GetRenderTarget(index, surface);
    }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override {
        return inner_->SetDepthStencilSurface(surface);
    }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override {
        return inner_->GetDepthStencilSurface(surface);
    }
    HRESULT BeginScene() override {
        // The test comes before the forwarding, so the inner device never opens a scene for a
        // failed call. A caller that gets this error has nothing to close and should skip both its
        // draws and EndScene.
        if (loseScenes_) return D3DERR_DEVICELOST;
        return inner_->BeginScene();
    }
    // Forwards even with the switch on. If the switch is set in the middle of a scene, that scene
    // can still be closed normally, and the loss shows up at the next BeginScene.
    HRESULT EndScene() override { return inner_->EndScene(); }
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override {
        return inner_->Clear(count, rects, flags, color, z, stencil);
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
        return inner_->SetTransform(state, matrix);
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override {
        return inner_->GetTransform(state, matrix);
    }
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override {
        return inner_->SetViewport(viewport);
    }
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override { return inner_->GetViewport(viewport); }
    HRESULT SetMaterial(const D3DMATERIAL9* material) override {
        return inner_->SetMaterial(material);
    }
    HRESULT GetMaterial(D3DMATERIAL9* material) override { return inner_->GetMaterial(material); }
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override {
        return inner_->SetLight(index, light);
    }
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override {
        return inner_->GetLight(index, light);
    }
    HRESULT LightEnable(DWORD index, BOOL enable) override {
        return inner_->LightEnable(index, enable);
    }
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override {
        return inner_->GetLightEnable(index, enable);
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        // Reaches the inner device at once, also while scenes are being refused, so state set
        // during a simulated loss is still there when scenes start working again.
        return inner_->SetRenderState(state, value);
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override {
        return inner_->GetRenderState(state, value);
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
        return inner_->SetTexture(stage, texture);
    }
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override {
        return inner_->GetTexture(stage, texture);
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        return inner_->SetTextureStageState(stage, type, value);
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                 DWORD* value) override {
        return inner_->GetTextureStageState(stage, type, value);
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
        return inner_->SetSamplerState(sampler, type, value);
    }
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override {
        return inner_->GetSamplerState(sampler, type, value);
    }
    HRESULT SetScissorRect(const RECT* rect) override { return inner_->SetScissorRect(rect); }
    HRESULT GetScissorRect(RECT* rect) override { return inner_->GetScissorRect(rect); }
    HRESULT SetFVF(DWORD fvf) override { return inner_->SetFVF(fvf); }
    HRESULT GetFVF(DWORD* fvf) override { return inner_->GetFVF(fvf); }
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** decl) override {
        return inner_->CreateVertexDeclaration(elements, decl);
    }
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override {
        return inner_->SetVertexDeclaration(decl);
    }
    HRESULT CreateVertexShader(const DWORD* tokens, IDirect3DVertexShader9** shader) override {
        return inner_->CreateVertexShader(tokens, shader);
    }
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override {
        return inner_->SetVertexShader(shader);
    }
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT vec4Count) override {
        return inner_->SetVertexShaderConstantF(start, data, vec4Count);
    }
    HRESULT CreatePixelShader(const DWORD* tokens, IDirect3DPixelShader9** shader) override {
        return inner_->CreatePixelShader(tokens, shader);
    }
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override {
        return inner_->SetPixelShader(shader);
    }
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT vec4Count) override {
        return inner_->SetPixelShaderConstantF(start, data, vec4Count);
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                            UINT stride) override {
        // The vertex pointer is only passed along. The wrapper keeps no copy, so the caller's
        // memory has to stay valid for the length of the call, just as with the inner device.
        return inner_->DrawPrimitiveUP(type, primitiveCount, vertices, stride);
    }
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                   UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                   const void* vertices, UINT stride) override {
        return inner_->DrawIndexedPrimitiveUP(type, minIndex, numVertices, primitiveCount, indices,
                                              indexFormat, vertices, stride);
    }

private:
    // Private, so the object can't live on the stack or be deleted from outside. It has to be made
    // with new and ended through Release, whose delete this is allowed as a member.
    ~LosingDevice() override = default;
    // Carries the one reference taken over in the constructor. It is a plain pointer, so
    // destruction alone would not release it; Release does that just before the delete.
    IDirect3DDevice9* inner_;
    // Starts at 1 for whoever created the wrapper, so a single Release with no AddRef destroys it.
    // Being atomic, the count stays right when references are added and dropped on different
    // threads.
    std::atomic<ULONG> refs_{1};
    // Off at first, so a new wrapper behaves like the inner device. It is a plain bool, to be
    // changed on the thread that calls BeginScene.
    bool loseScenes_ = false;
};

}  // namespace render_impl_test
