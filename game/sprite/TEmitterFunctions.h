// The two particle values an fx script reads from its sprite: "dLocus", the sprite's world
// position at its latest draw, and "dUp", its up direction. Each holds one vector that the
// sprite refreshes and pushes it, two floats wide, wherever a particle expression names it.
#pragma once

#include "core/base/Vector.h"
#include "core/particles/ParticleFunction.h"

class TEmitterLocus : public VR50::TParticleFunction {
public:
    static VR50::TParticleFunction* Create();
    static TClassId ClassId() { return &TEmitterLocus::Create; }
    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    uint8_t GetParamCount(uint8_t argCount, const uint8_t* argWidths) const override;
    [[nodiscard]] bool Evaluate(VR50::TParticleEnv& env, VR50::TParticleEvalContext& ctx) override;

    VR50::TVec2 value = VR50::TVec2(400.0f, 300.0f);
};

class TEmitterUp : public VR50::TParticleFunction {
public:
    static VR50::TParticleFunction* Create();
    static TClassId ClassId() { return &TEmitterUp::Create; }
    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    uint8_t GetParamCount(uint8_t argCount, const uint8_t* argWidths) const override;
    [[nodiscard]] bool Evaluate(VR50::TParticleEnv& env, VR50::TParticleEvalContext& ctx) override;

    VR50::TVec2 value = VR50::TVec2(0.0f, -1.0f);
};
