-- A plant's perfume: small pink petals drift up out of the flower, swaying side to side and
-- turning slowly, and fade as they rise. Emits for two seconds, then ends once the last petal
-- has faded.
SetNumParticles(40)
SetTexture("fx/particles/petal")
SetBlendMode(kBlendNormal)
RequireVelocity()
pAge = Allocate(1)
pBase = Allocate(2)
pPhase = Allocate(1)

local kPetal = Color(1, 1, 1, 0)
local kShown = Color(1, 1, 1, 1)

pBase:Init(dLocus + fVec(fRange(-22, 22), fRange(-90, -60)))
pVelocity:Init(fVec(fRange(-8, 8), fRange(-55, -35)))
pPhase:Init(fRange(0, 6.2832))
pScale:Init(fRange(0.7, 1.15))
pColor:Init(kPetal)

pBase:Anim(pBase + fTimeScale(pVelocity))
pAge:Anim(pAge + fTimeScale(1))
local sway = f2dRotation(pAge * 3.2 + pPhase)
pPosition:Anim(pBase + fVec(sway[1] * 10, 0))
pUp:Anim(f2dRotation(-1.5708 + sway[2] * 0.6))
pColor:Anim(fFade(pAge, kPetal, 0.2, kShown, 0.9, kShown, 0.5, kPetal))
Anim(fExpire(fLess(1.6, pAge)))

local generate = NewParticleGenerator()
local stop = NewTimeout(2.0)

function Update(dt)
    if stop(dt) then
        if GetParticleCount() == 0 then Done() end
        return
    end
    CreateParticles(generate(9, dt * 1000))
end
