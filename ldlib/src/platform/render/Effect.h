// Effects: how geometry is drawn (blend mode, channel writes, depth, culling, alpha test and,
// for basic effects, one texture with its filter and address modes). An effect may hold a next
// pass drawn after it with its own states. The renderer draws every vertex set through the
// current effect's passes; 2D drawing always goes through the renderer's own T2dEffect.
//
// Effects are owned through effect handles (shared pointers). Setters that change a field set
// the change flag, which HasChanged reports once so the renderer flushes its batch. Main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "core/assets/Asset.h"
#include "core/assets/RendererData.h"
#include "core/base/str.h"

namespace VrProtoBuf {
class Effect;
}

namespace VR50 {

class TRendererImpl;
class TVertexSet;

// Blend modes of effects and draws.
constexpr int kBlendAlpha = 0;
constexpr int kBlendOpaque = 1;
constexpr int kBlendAdditive = 2;
constexpr int kBlendDarken = 3;
constexpr int kBlendMultiply = 4;
constexpr int kBlendReplace = 5;
constexpr int kBlendAlphaAccumulate = 6;
// Modes 0 to 4 under the names of the particle scripts and the 3D file format.
constexpr int kBlendNormal = kBlendAlpha;
constexpr int kBlendAdditiveAlpha = kBlendAdditive;
constexpr int kBlendSubtractive = kBlendDarken;
constexpr int kBlendMultiplicative = kBlendMultiply;

// Cull modes.
constexpr int kCullNone = 1;
constexpr int kCullClockwise = 2;
constexpr int kCullCounterClockwise = 3;

class TEffect : public std::enable_shared_from_this<TEffect> {
public:
    using TClassId = TAsset::TClassId;

    TEffect();
    // Copies every field, sharing the next pass; the copy's self reference starts empty.
    TEffect(const TEffect& other);
    TEffect& operator=(const TEffect&) = delete;
    virtual ~TEffect();

    virtual const char* GetClassName() const;
    virtual bool IsKindOf(TClassId id) const;
    virtual bool IsClass(TClassId id) const;
    // A copy of the same class in a fresh handle.
    virtual TEffectHandle Clone() const;
    // Writes the states into the implementation's requested record. True: the pass may be
    // batched by the draw cache; false: DrawPass draws it.
    virtual bool Apply(TRendererImpl* impl, TRendererData* data);
    virtual void DrawPass(TRendererData* data, int primitiveType, const TVertexSet& vertices,
                          const uint16_t* indices, int indexCount);
    // True once per change anywhere in the pass chain (and clears that change).
    virtual bool HasChanged();
    virtual void Set3dDefaults();
    virtual TTextureHandle GetTexture() const;
    // Fills the 3D file's effect message: the abstract part, then the next pass (nested).
    virtual void WriteMessage(VrProtoBuf::Effect& message) const;
    // Reads the abstract part and builds the next pass through CreateFromMessage. baseName is
    // the 3D file's name without extension; textures are looked for beside it.
    virtual void ReadMessage(const str& baseName, const VrProtoBuf::Effect& message);

    static TClassId ClassId();

    // The effect factory: the first part present of inking, toon shading, 3D, 2D, basic and
    // abstract decides the class, and the new effect reads the whole message. A message whose
    // deciding part is the basic one is logged and refused; one without parts gives nothing.
    static TEffectHandle CreateFromMessage(const str& baseName, const VrProtoBuf::Effect& message);

    // Sets the blend mode and the alpha reference that goes with it (0 for opaque and replace).
    void SetBlendMode(int mode);
    void SetColorWrite(bool on);
    void SetAlphaWrite(bool on);
    void SetAlphaRef(uint8_t ref);
    void SetCullMode(int mode);
    void SetDepthTest(bool on);
    void SetDepthWrite(bool on);
    void SetNextPass(const TEffectHandle& next);

    int GetBlendMode() const { return blendMode_; }
    int GetCullMode() const { return cullMode_; }
    bool GetColorWrite() const { return colorWrite_; }
    bool GetAlphaWrite() const { return alphaWrite_; }
    bool GetDepthTest() const { return depthTest_; }
    bool GetDepthWrite() const { return depthWrite_; }
    uint8_t GetAlphaRef() const { return alphaRef_; }
    const TEffectHandle& GetNextPass() const { return nextPass_; }

    // File values of the effect message's enumerations to engine values and back; -1 where a
    // file has no setting ("undefined", value 1 of every enumeration).
    static int BlendModeFromMessage(int value);
    static int BlendModeToMessage(int mode);
    static int CullModeFromMessage(int value);
    static int CullModeToMessage(int mode);

protected:
    // Assigns a field and records a change when the value differs.
    template <class T>
    void Assign(T& field, const T& value) {
        if (field != value) {
            field = value;
            changed_ = true;
        }
    }

private:
    TEffectHandle nextPass_;
    int blendMode_ = kBlendAlpha;
    int cullMode_ = kCullNone;
    bool colorWrite_ = true;
    bool alphaWrite_ = true;
    bool depthTest_ = false;
    bool depthWrite_ = false;
    uint8_t alphaRef_ = 1;
    // Starts clear: the first Apply writes every state anyway.
    bool changed_ = false;
};

class TBasicEffect : public TEffect {
public:
    TBasicEffect() = default;
    // Copies every field, sharing the texture and the next pass.
    TBasicEffect(const TBasicEffect& other) = default;
    ~TBasicEffect() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    TEffectHandle Clone() const override;
    bool Apply(TRendererImpl* impl, TRendererData* data) override;
    void Set3dDefaults() override;
    TTextureHandle GetTexture() const override { return texture_; }
    // The basic part, then TEffect's.
    void WriteMessage(VrProtoBuf::Effect& message) const override;
    // The basic part (filter, address modes, texture: baseName's folder + "/" + name first,
    // then the bare name), then TEffect's.
    void ReadMessage(const str& baseName, const VrProtoBuf::Effect& message) override;

    static TClassId ClassId();

    void SetTexture(TTextureHandle texture);
    // 0 point, 1 linear.
    void SetFilter(int filter);
    // 0 clamp, 1 wrap, 2 mirror.
    void SetAddressModes(int u, int v);
    int GetFilter() const { return filter_; }
    int GetAddressU() const { return addressU_; }
    int GetAddressV() const { return addressV_; }

private:
    TTextureHandle texture_;
    int filter_ = 1;
    int addressU_ = 0;
    int addressV_ = 0;
};

// The renderer's own 2D effect: a basic effect of a class of its own.
class T2dEffect : public TBasicEffect {
public:
    T2dEffect() = default;
    T2dEffect(const T2dEffect& other) = default;
    ~T2dEffect() override;

    // A new 2D effect with the basic effect's defaults, in a handle.
    static TEffectHandle Create();

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    TEffectHandle Clone() const override;
    // Marks the 2D part present, then writes as TBasicEffect.
    void WriteMessage(VrProtoBuf::Effect& message) const override;

    static TClassId ClassId();
};

}  // namespace VR50
