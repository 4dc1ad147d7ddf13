-- Feng shui: a calm ring of mint and gold glints rises slowly from around the object, each
-- fading in and out as it floats up. Runs until its owner removes it.
SetNumParticles(50)
SetTexture("fx/particles/spark")
SetBlendMode(kBlendAdditiveAlpha)
RequireVelocity()
pAge = Allocate(1)

local kOff = Color(0.6, 1.0, 0.8, 0.0)
local kMint = Color(0.6, 1.0, 0.8, 0.8)
local kGold = Color(1.0, 0.9, 0.5, 0.6)

local ring = f2dRotation(fRange(0, 6.2832))
pPosition:Init(dLocus + fVec(ring[1] * 44, ring[2] * 18))
pVelocity:Init(fVec(0, fRange(-40, -25)))
pScale:Init(fRange(0.3, 0.6))
pColor:Init(kOff)

pPosition:Anim(pPosition + fTimeScale(pVelocity))
pAge:Anim(pAge + fTimeScale(1))
pColor:Anim(fFade(pAge, kOff, 0.4, kMint, 0.6, kGold, 0.5, kOff))
Anim(fExpire(fLess(1.5, pAge)))

local generate = NewParticleGenerator()

function Update(dt)
    CreateParticles(generate(18, dt * 1000))
end
