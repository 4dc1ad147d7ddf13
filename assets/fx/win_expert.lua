-- The expert goal is won: three bursts of gold stars go off one after another, each flinging a
-- ring of spinning stars that arc down and fade; ends once the last star is gone.
SetNumParticles(60)
SetTexture("fx/particles/star")
SetBlendMode(kBlendNormal)
RequireVelocity()
pAge = Allocate(1)
pSpin = Allocate(1)

local kStar = Color(1, 1, 1, 1)
local kGone = Color(1, 1, 1, 0)

pPosition:Init(dLocus)
pVelocity:Init(f2dRotation(fOpenCycle(0, 6.2832, 14)) * fRange(220, 300))
pSpin:Init(fPick(-1, 1) * fRange(4, 8))
pScale:Init(fRange(0.6, 1.1))
pColor:Init(kStar)

pVelocity:Anim(pVelocity - fTimeScale(pVelocity * 1.8) + fTimeScale(Vec2(0, 260)))
pPosition:Anim(pPosition + fTimeScale(pVelocity))
pAge:Anim(pAge + fTimeScale(1))
pUp:Anim(f2dRotation(-1.5708 + pAge * pSpin))
pColor:Anim(fFade(pAge, kStar, 0.8, kStar, 0.5, kGone))
Anim(fExpire(fLess(1.3, pAge)))

local clock = 0
local bursts = 0

function Update(dt)
    clock = clock + dt
    if bursts < 3 and clock >= bursts * 0.45 then
        bursts = bursts + 1
        CreateParticles(14)
        return
    end
    if bursts >= 3 and GetParticleCount() == 0 then Done() end
end
