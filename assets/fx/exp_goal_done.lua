-- A goal is done: a ring of gold stars flung out from the goal's place, spinning as they slow
-- and drop a little, shrinking and fading as they go. Ends by itself in about a second.
SetNumParticles(16)
SetTexture("fx/particles/star")
SetBlendMode(kBlendNormal)
RequireVelocity()
pAge = Allocate(1)
pSpin = Allocate(1)

local kStar = Color(1, 1, 1, 1)
local kGone = Color(1, 1, 1, 0)

pPosition:Init(dLocus)
-- Evenly round the ring, each a little faster or slower.
pVelocity:Init(f2dRotation(fOpenCycle(0, 6.2832, 12) + fRange(-0.12, 0.12)) * fRange(170, 240))
pSpin:Init(fPick(-1, 1) * fRange(4, 7))
pScale:Init(fRange(0.7, 1.0))
pColor:Init(kStar)

-- Air drag and a little gravity.
pVelocity:Anim(pVelocity - fTimeScale(pVelocity * 2.4) + fTimeScale(Vec2(0, 160)))
pPosition:Anim(pPosition + fTimeScale(pVelocity))
pAge:Anim(pAge + fTimeScale(1))
pUp:Anim(f2dRotation(-1.5708 + pAge * pSpin))
pScale:Anim(pScale - fTimeScale(0.55))
pColor:Anim(fFade(pAge, kStar, 0.6, kStar, 0.35, kGone))
Anim(fExpire(fLess(0.95, pAge)))

local started = false

function Update(dt)
    if not started then
        started = true
        CreateParticles(12)
        return
    end
    if GetParticleCount() == 0 then Done() end
end
