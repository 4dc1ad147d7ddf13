// The render-state record: effects and the renderer write what the next draw needs into one
// record, and the device implementation keeps a second one with what it last sent, so that a
// commit sends only the fields that differ. Also the material record of lit drawing (the light
// record, TLight, lives with the renderer's data block).
#pragma once

#include <memory>
#include <vector>

#include "core/assets/RendererData.h"
#include "core/base/Color.h"
#include "core/base/Vector.h"

namespace VR50 {

class TTexture;

// Laid out like the device's material record: 17 floats.
class TMaterial {
public:
    bool operator==(const TMaterial& o) const;
    bool operator!=(const TMaterial& o) const { return !(*this == o); }

    TColorF diffuse;
    TColorF ambient;
    TColorF specular;
    TColorF emissive;
    float power = 0.0f;
};

// Every field has an "unknown" value that no real request uses, so the first commit after a
// Reset finds each field different and sends it.
class TRenderStateCache {
public:
    static constexpr int kStages = 8;
    // Texture-address values: 0 clamp, 1 wrap, 2 mirror.
    struct TAddressModes {
        int u = -1;
        int v = -1;
    };

    // Zeroes the floats, the ambient colour and the material, then Reset.
    TRenderStateCache();
    TRenderStateCache(const TRenderStateCache&) = default;
    TRenderStateCache& operator=(const TRenderStateCache&) = default;
    ~TRenderStateCache();

    // Every field back to its unknown value (textures to the null texture, lights emptied).
    void Reset();

    int shadingModel;  // 1 flat, 2 smooth, 3 toon, 4 wireframe
    int blendMode;     // 0 to 6
    int filter;        // 0 point, 1 linear
    TAddressModes addressModes[kStages];
    int cullMode;  // 1 none, 2 clockwise, 3 counter-clockwise
    std::shared_ptr<TTexture> texture;
    std::shared_ptr<TTexture> boundTexture;  // applied record: what stage 0 really holds
    int depthWrite;
    int depthTest;
    int colorWrite;
    int alphaWrite;
    uint32_t alphaRef;  // low byte used; 0 switches the alpha test off
    float extra[5];     // kept for effects; the device side never reads them
    std::shared_ptr<TTexture> shadeTexture;
    std::vector<TLight> lights;
    TColorF ambientColor;
    TMaterial material;
};

}  // namespace VR50
