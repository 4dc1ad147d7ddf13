-- A relax token is taken: a quick puff of golden glints bursts from the token and fades in
-- half a second; the effect's owner removes it.
SetNumParticles(30)
SetTexture("fx/particles/spark")
SetBlendMode(kBlendAdditiveAlpha)
RequireVelocity()
pAge = Allocate(1)

local kGold = Color(1.0, 0.85, 0.35, 0.9)
local kGone = Color(1.0, 0.7, 0.3, 0.0)

pPosition:Init(dLocus + f2dRadius(fRange(0, 6)))
pVelocity:Init(f2dRotation(fRange(0, 6.2832)) * fRange(60, 160))
pScale:Init(fRange(0.4, 0.8))
pColor:Init(kGold)

pVelocity:Anim(pVelocity * 0.96)
pPosition:Anim(pPosition + fTimeScale(pVelocity))
pAge:Anim(pAge + fTimeScale(1))
pColor:Anim(fFade(pAge, kGold, 0.25, kGold, 0.3, kGone))
Anim(fExpire(fLess(0.55, pAge)))

local started = false

function Update(dt)
    if not started then
        started = true
        CreateParticles(24)
    end
end
