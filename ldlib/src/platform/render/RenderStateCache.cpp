/*
 * Compares materials field by field and returns a render-state record to values that mark its
 * states as unknown.
 */
#include "platform/render/RenderStateCache.h"

#include "platform/texture/Texture.h"

namespace VR50 {

bool TMaterial::operator==(const TMaterial& o) const {
    return diffuse.r == o.diffuse.r && diffuse.g == o.diffuse.g && diffuse.b == o.diffuse.b &&
           diffuse.a == o.diffuse.a && ambient == o.ambient && specular == o.specular &&
           emissive == o.emissive && power == o.power;
}

TRenderStateCache::TRenderStateCache() {
    // Reset touches only extra[3], extra[4] and two alphas among the floats, so the others need
    // their zeros first.
    for (int i = 0; i < 4; ++i) extra[i] = 0.0f;
    extra[4] = 0.0f;
    ambientColor = TColorF();
    material = TMaterial();
    Reset();
}

TRenderStateCache::~TRenderStateCache() = default;

void TRenderStateCache::Reset() {
    shadingModel = -1;
    blendMode = -1;
    filter = -1;
    for (TAddressModes& m : addressModes) m = TAddressModes();
    cullMode = -1;
    texture = GetNullTexture();
    boundTexture = GetNullTexture();
    // 2 is neither off (0) nor on (1), so either request differs from it.
    depthWrite = 2;
    depthTest = 2;
    colorWrite = 2;
    alphaWrite = 2;
    // An effect's alpha reference is one byte, so none equals this.
    alphaRef = 0xFFFFFFFFu;
    extra[3] = -1.0f;
    extra[4] = -1.0f;
    shadeTexture = GetNullTexture();
    lights.clear();
    ambientColor.a = -1.0f;
    material.ambient.a = -100.0f;
}

}  // namespace VR50
