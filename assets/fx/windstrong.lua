-- A strong gust: leaves torn off somewhere to the left tumble fast across the garden, lifting
-- and dipping on the gusts. Runs until the wind's owner removes it.
SetNumParticles(60)
SetTexture("fx/particles/leaf")
SetBlendMode(kBlendNormal)
RequireVelocity()
pAge = Allocate(1)
pBase = Allocate(2)
pPhase = Allocate(1)
pSpin = Allocate(1)

pBase:Init(dLocus + fVec(fRange(-80, -30), fRange(-60, 560)))
pVelocity:Init(fVec(fRange(520, 760), fRange(-40, 60)))
pPhase:Init(fRange(0, 6.2832))
pSpin:Init(fRange(6, 12))
pScale:Init(fRange(0.6, 1.0))

pBase:Anim(pBase + fTimeScale(pVelocity))
pAge:Anim(pAge + fTimeScale(1))
local gust = f2dRotation(pAge * 5 + pPhase)
pPosition:Anim(pBase + fVec(0, gust[2] * 28))
pUp:Anim(f2dRotation(pPhase + pAge * pSpin))
Anim(fExpire(fLess(2.0, pAge)))

local generate = NewParticleGenerator()

function Update(dt)
    CreateParticles(generate(14, dt * 1000))
end
