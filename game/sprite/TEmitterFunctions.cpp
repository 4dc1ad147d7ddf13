/*
 * Lets particle expressions read two vectors that are set from outside. Evaluation pushes the
 * current value as x then y, so a change is seen from the next evaluation on.
 */
#include "game/sprite/TEmitterFunctions.h"

VR50::TParticleFunction* TEmitterLocus::Create() {
    return new TEmitterLocus();
}

const char* TEmitterLocus::GetClassName() const {
    return "TEmitterLocus";
}

// The address of Create serves as the class id; other ids are passed on to the base class.
bool TEmitterLocus::IsKindOf(TClassId id) const {
    return id == ClassId() || VR50::TParticleFunction::IsKindOf(id);
}

bool TEmitterLocus::IsClass(TClassId id) const {
    return IsKindOf(id);
}

// Must equal the number of floats that Evaluate pushes.
uint8_t TEmitterLocus::GetParamCount(uint8_t, const uint8_t*) const {
    return 2;
}

bool TEmitterLocus::Evaluate(VR50::TParticleEnv&, VR50::TParticleEvalContext& ctx) {
    const float xy[2] = {value.x, value.y};
    return ctx.Push(xy, 2);
}

VR50::TParticleFunction* TEmitterUp::Create() {
    return new TEmitterUp();
}

const char* TEmitterUp::GetClassName() const {
    return "TEmitterUp";
}

bool TEmitterUp::IsKindOf(TClassId id) const {
    return id == ClassId() || VR50::TParticleFunction::IsKindOf(id);
}

bool TEmitterUp::IsClass(TClassId id) const {
    return IsKindOf(id);
}

uint8_t TEmitterUp::GetParamCount(uint8_t, const uint8_t*) const {
    return 2;
}

bool TEmitterUp::Evaluate(VR50::TParticleEnv&, VR50::TParticleEvalContext& ctx) {
    const float xy[2] = {value.x, value.y};
    return ctx.Push(xy, 2);
}
