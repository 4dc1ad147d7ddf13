// Plugs the device into the framework layer: the framework calls these hooks to create, reset,
// present and destroy the device, and to learn the capabilities it judges.
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"

namespace d3d9 {

// Fills one table of captureless lambdas and hands it to the framework in the last call. The hooks
// hold no device: create returns one or null, and reset, present and destroy work on the pointer
// they are given and tolerate null. The only state kept between calls is the buffer behind caps.
void InstallDeviceHooks() {
    dxut::DeviceHooks hooks;
    hooks.object = [] { return Direct3DCreate9(D3D_SDK_VERSION); };
    hooks.create = [](const dxut::DXUTDeviceSettings& s) -> IDirect3DDevice9* {
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        // A copy, since the settings are const and CreateDevice may write the values it chose
        // back.
        D3DPRESENT_PARAMETERS pp = s.d3d9.pp;
        IDirect3DDevice9* device = nullptr;
        if (FAILED(d3d->CreateDevice(s.d3d9.AdapterOrdinal, s.d3d9.DeviceType, pp.hDeviceWindow,
                                     s.d3d9.BehaviorFlags, &pp, &device))) {
            return nullptr;
        }
        return device;
    };
    hooks.reset = [](IDirect3DDevice9* device, const dxut::DXUTDeviceSettings& s) {
        if (!device) return false;
        D3DPRESENT_PARAMETERS pp = s.d3d9.pp;
        return SUCCEEDED(device->Reset(&pp));
    };
    hooks.destroy = [](IDirect3DDevice9* device) {
        if (device) device->Release();
    };
    hooks.caps = [](UINT adapter, D3DDEVTYPE type) -> D3DCAPS9* {
        // Static so the returned pointer outlives the call; the next query overwrites the same
        // buffer.
        static D3DCAPS9 caps;
        if (FAILED(Direct3DCreate9(D3D_SDK_VERSION)->GetDeviceCaps(adapter, type, &caps)))
            return nullptr;
        return &caps;
    };
    hooks.supportsMultisample = [](D3DMULTISAMPLE_TYPE type) {
        return type == D3DMULTISAMPLE_NONE;
    };
    hooks.present = [](IDirect3DDevice9* device, bool partAllowed,
                       dxut::PresentShown* shown) -> HRESULT {
        // No device counts as success and leaves *shown untouched.
        if (!device) return D3D_OK;
        PresentedArea area;
        const HRESULT hr = PresentChanged(device, partAllowed, &area);
        // Filled even when hr is a failure; kinds other than part and nothing map to whole.
        shown->kind = area.kind == PresentedArea::kPart      ? dxut::PresentShown::kPart
                      : area.kind == PresentedArea::kNothing ? dxut::PresentShown::kNothing
                                                             : dxut::PresentShown::kWhole;
        shown->windowRects = std::move(area.windowRects);
        return hr;
    };
    dxut::DXUTSetDeviceHooks(hooks);
}

}  // namespace d3d9
