-- Embers over the grill fire: small orange sparks rise from the coals, flicker and wink out.
-- Runs until the fire's owner removes it.
SetNumParticles(60)
SetTexture("fx/particles/spark")
SetBlendMode(kBlendAdditiveAlpha)
RequireVelocity()
pAge = Allocate(1)
pPhase = Allocate(1)

local kHot = Color(1.0, 0.75, 0.3, 1.0)
local kRed = Color(1.0, 0.35, 0.1, 0.7)
local kGone = Color(0.6, 0.15, 0.05, 0.0)

pPosition:Init(dLocus + fVec(fRange(-26, 26), fRange(-4, 4)))
pVelocity:Init(fVec(fRange(-14, 14), fRange(-90, -50)))
pPhase:Init(fRange(0, 6.2832))
pScale:Init(fRange(0.2, 0.45))
pColor:Init(kHot)

pAge:Anim(pAge + fTimeScale(1))
local drift = f2dRotation(pAge * 11 + pPhase)
pPosition:Anim(pPosition + fTimeScale(pVelocity + fVec(drift[1] * 22, 0)))
pColor:Anim(fFade(pAge, kHot, 0.4, kRed, 0.6, kGone))
Anim(fExpire(fLess(1.0, pAge)))

local generate = NewParticleGenerator()

function Update(dt)
    CreateParticles(generate(24, dt * 1000))
end
