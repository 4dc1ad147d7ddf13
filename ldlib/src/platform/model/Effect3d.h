// The effects that draw 3D geometry: T3dEffect (fixed-function lighting: a material, up to four
// lights, an ambient colour and a shade mode), TToonShadingEffect (the renderer's toon path
// with a surface and a shade texture) and TInkingEffect (an outline pass after a shading
// effect). All are made by TEffect::CreateFromMessage from a 3D file or by code.
#pragma once

#include "core/assets/RendererData.h"
#include "core/base/Color.h"
#include "platform/render/Effect.h"
#include "platform/render/RenderStateCache.h"

namespace VR50 {

class T3dEffect : public TBasicEffect {
public:
    static constexpr int kLightCount = 4;

    // Material zero, own lights disabled, scene ambient colour, Gouraud shading, and the 3D
    // defaults: wrap addressing, counter-clockwise faces culled, depth test and write on.
    T3dEffect();
    T3dEffect(const T3dEffect& other) = default;
    ~T3dEffect() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    TEffectHandle Clone() const override;
    // The basic effect's states, then material, shade mode, ambient colour (its own or the
    // scene's) and the lights: its own enabled ones, then the scene's enabled ones, in at most
    // four slots. Slots after the last one set keep what they had.
    bool Apply(TRendererImpl* impl, TRendererData* data) override;
    void WriteMessage(VrProtoBuf::Effect& message) const override;
    void ReadMessage(const str& baseName, const VrProtoBuf::Effect& message) override;

    static TClassId ClassId();

    // 1 flat, 2 Gouraud, 3 toon path, -1 leaves the device's shade mode. Not a change.
    void SetShadeMode(int mode) { shadeMode_ = mode; }
    int GetShadeMode() const { return shadeMode_; }
    void SetMaterial(const TMaterial& material);
    const TMaterial& GetMaterial() const { return material_; }
    // Own lights take part in Apply only when enabled.
    void SetLight(int index, const TLight& light);
    const TLight& GetLight(int index) const { return lights_[index]; }
    void SetLightingColor(const TColorF& colour, bool use);
    const TColorF& GetLightingColor() const { return lightingColor_; }
    bool UsesLightingColor() const { return useLightingColor_; }

private:
    TMaterial material_;
    TLight lights_[kLightCount];
    TColorF lightingColor_;
    bool useLightingColor_ = false;
    int shadeMode_ = 2;
};

class TToonShadingEffect : public TEffect {
public:
    static constexpr int kLightCount = 3;

    TToonShadingEffect();
    TToonShadingEffect(const TToonShadingEffect& other) = default;
    ~TToonShadingEffect() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    TEffectHandle Clone() const override;
    // Shade texture, surface texture, up to three lights, the ambient colour when it has its
    // own, material and shade mode 3 (the toon path), then TEffect's states.
    bool Apply(TRendererImpl* impl, TRendererData* data) override;
    TTextureHandle GetTexture() const override { return surfaceTexture_; }
    void WriteMessage(VrProtoBuf::Effect& message) const override;
    // Textures are looked up by exactly the names the file gives.
    void ReadMessage(const str& baseName, const VrProtoBuf::Effect& message) override;

    static TClassId ClassId();

    const TTextureHandle& GetShadeTexture() const { return shadeTexture_; }
    const TMaterial& GetMaterial() const { return material_; }
    const TColorF& GetAmbientColor() const { return ambientColor_; }
    bool UsesAmbientColor() const { return useAmbientColor_; }

private:
    TTextureHandle surfaceTexture_;
    TTextureHandle shadeTexture_;
    TLight lights_[kLightCount];
    TMaterial material_;
    bool useAmbientColor_ = false;
    TColorF ambientColor_;
};

class TInkingEffect : public T3dEffect {
public:
    // Opaque black ink, 3 pixels wide.
    TInkingEffect();
    TInkingEffect(const TInkingEffect& other) = default;
    ~TInkingEffect() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    TEffectHandle Clone() const override;
    // Takes material and lighting colour from the ink colour (a change only the first time),
    // applies as T3dEffect, then flat shading without culling; answers false so that the
    // renderer calls DrawPass instead of drawing the geometry.
    bool Apply(TRendererImpl* impl, TRendererData* data) override;
    // Draws the ink strips along the silhouette of mesh vertices (type 0) in viewport pixels.
    void DrawPass(TRendererData* data, int primitiveType, const TVertexSet& vertices,
                  const uint16_t* indices, int indexCount) override;
    // The 3D part, then the inking part (width and colour; its own 3D field is never used).
    void WriteMessage(VrProtoBuf::Effect& message) const override;
    void ReadMessage(const str& baseName, const VrProtoBuf::Effect& message) override;

    static TClassId ClassId();

    const TColorF& GetInkColor() const { return inkColor_; }
    float GetInkWidth() const { return inkWidth_; }

private:
    TColorF inkColor_ = TColorF(0.0f, 0.0f, 0.0f, 1.0f);
    float inkWidth_ = 3.0f;
};

}  // namespace VR50
