-- Embers caught by the wind: sparks from the grill stream away to the right, low and fast,
-- fading as they cool. Runs until the fire's owner removes it.
SetNumParticles(60)
SetTexture("fx/particles/spark")
SetBlendMode(kBlendAdditiveAlpha)
RequireVelocity()
pAge = Allocate(1)

local kHot = Color(1.0, 0.75, 0.3, 1.0)
local kRed = Color(1.0, 0.35, 0.1, 0.6)
local kGone = Color(0.6, 0.15, 0.05, 0.0)

pPosition:Init(dLocus + fVec(fRange(-20, 20), fRange(-6, 6)))
pVelocity:Init(fVec(fRange(140, 260), fRange(-70, -20)))
pScale:Init(fRange(0.2, 0.4))
pColor:Init(kHot)

pVelocity:Anim(pVelocity + fTimeScale(Vec2(60, 30)))
pPosition:Anim(pPosition + fTimeScale(pVelocity))
pAge:Anim(pAge + fTimeScale(1))
pColor:Anim(fFade(pAge, kHot, 0.3, kRed, 0.5, kGone))
Anim(fExpire(fLess(0.8, pAge)))

local generate = NewParticleGenerator()

function Update(dt)
    CreateParticles(generate(30, dt * 1000))
end
