-- A gust shakes a pot: a handful of leaves leap up from the plant and flutter down past the
-- pot, swaying and turning, then fade. Ends by itself after about 1.6 seconds.
SetNumParticles(10)
SetTexture("fx/particles/leaf")
SetBlendMode(kBlendNormal)
RequireVelocity()
pAge = Allocate(1)
pBase = Allocate(2)
pPhase = Allocate(1)
pSpin = Allocate(1)

local kLeaf = Color(1, 1, 1, 1)
local kGone = Color(1, 1, 1, 0)

pBase:Init(dLocus + fVec(fRange(-30, 30), fRange(-70, -40)))
pVelocity:Init(fVec(fRange(-70, 70), fRange(-150, -70)))
pPhase:Init(fRange(0, 6.2832))
pSpin:Init(fRange(-5, 5))
pScale:Init(fRange(0.7, 1.1))
pColor:Init(kLeaf)

SetUpGravity(380)
-- Leaves are light: the air holds them back, so they flutter down slowly.
pVelocity:Anim(pVelocity * 0.975)
pBase:Anim(pBase + fTimeScale(pVelocity))
pAge:Anim(pAge + fTimeScale(1))
local sway = f2dRotation(pAge * 7 + pPhase)
pPosition:Anim(pBase + fVec(sway[1] * 14, sway[2] * 3))
pUp:Anim(f2dRotation(pPhase + pAge * pSpin))
pColor:Anim(fFade(pAge, kLeaf, 1.15, kLeaf, 0.45, kGone))
Anim(fExpire(fLess(1.6, pAge)))

local spawned = false

function Update(dt)
    if not spawned then
        spawned = true
        CreateParticles(7)
        return
    end
    if GetParticleCount() == 0 then Done() end
end
