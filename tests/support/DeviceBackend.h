// The d3d9 layer's device backend for the devices a test makes next, chosen through the setting
// the layer reads when it makes a device (VR50_D3D9_BACKEND): "gl", "null", or "" for the
// layer's own choice (GL when a context is current, else null).
#pragma once

#include <cstdlib>

namespace VR50::test {

inline void UseDeviceBackend(const char* name) {
    if (name != nullptr && *name != '\0') {
        ::setenv("VR50_D3D9_BACKEND", name, 1);
    } else {
        ::unsetenv("VR50_D3D9_BACKEND");
    }
}

}  // namespace VR50::test
