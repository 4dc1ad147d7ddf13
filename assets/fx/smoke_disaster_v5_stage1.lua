-- Smoke from the grill: grey puffs rise from the fire, swell, drift with the air and thin out.
-- Runs until the fire's owner removes it.
SetNumParticles(40)
SetTexture("fx/particles/puff")
SetBlendMode(kBlendNormal)
RequireVelocity()
pAge = Allocate(1)
pSpin = Allocate(1)

local kNew = Color(0.55, 0.55, 0.58, 0.0)
local kThick = Color(0.60, 0.60, 0.63, 0.75)
local kGone = Color(0.80, 0.80, 0.82, 0.0)

pPosition:Init(dLocus + fVec(fRange(-14, 14), 0))
pVelocity:Init(fVec(fRange(5, 25), fRange(-60, -40)))
pSpin:Init(fRange(-0.8, 0.8))
pScale:Init(fRange(0.45, 0.6))
pColor:Init(kNew)

pPosition:Anim(pPosition + fTimeScale(pVelocity))
pAge:Anim(pAge + fTimeScale(1))
pScale:Anim(pScale + fTimeScale(0.55))
pUp:Anim(f2dRotation(-1.5708 + pAge * pSpin))
pColor:Anim(fFade(pAge, kNew, 0.3, kThick, 1.5, kGone))
Anim(fExpire(fLess(1.8, pAge)))

local generate = NewParticleGenerator()

function Update(dt)
    CreateParticles(generate(9, dt * 1000))
end
