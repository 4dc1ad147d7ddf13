-- The glittering trail behind the score star: glints are left where the star passes, drift a
-- little and fade from gold to white to nothing in about two thirds of a second. Runs until
-- the stage removes it.
SetNumParticles(120)
SetTexture("fx/particles/spark")
SetBlendMode(kBlendAdditiveAlpha)
RequireVelocity()
pAge = Allocate(1)

local kGold = Color(1.0, 0.80, 0.25, 0.75)
local kWhite = Color(1.0, 0.95, 0.75, 0.4)
local kGone = Color(1.0, 1.0, 1.0, 0.0)

pPosition:Init(dLocus + f2dRadius(fRange(0, 7)))
pVelocity:Init(f2dRadius(fRange(5, 25)))
pScale:Init(fRange(0.25, 0.6))
pColor:Init(kGold)

pPosition:Anim(pPosition + fTimeScale(pVelocity))
pAge:Anim(pAge + fTimeScale(1))
pColor:Anim(fFade(pAge, kGold, 0.25, kWhite, 0.4, kGone))
pScale:Anim(pScale - fTimeScale(0.6))
Anim(fExpire(fLess(0.65, pAge)))

local generate = NewParticleGenerator()

function Update(dt)
    CreateParticles(generate(70, dt * 1000))
end
