-- The relax meter earns a leaf: three leaves pop out of the meter and spin down, fading. Ends
-- by itself in about a second.
SetNumParticles(4)
SetTexture("fx/particles/leaf")
SetBlendMode(kBlendNormal)
RequireVelocity()
pAge = Allocate(1)
pSpin = Allocate(1)

local kLeaf = Color(1, 1, 1, 1)
local kGone = Color(1, 1, 1, 0)

pPosition:Init(dLocus)
pVelocity:Init(f2dRotation(fRange(-2.6, -0.5)) * fRange(110, 170))
pSpin:Init(fPick(-1, 1) * fRange(5, 9))
pScale:Init(fRange(0.8, 1.0))
pColor:Init(kLeaf)

SetUpGravity(420)
pPosition:Anim(pPosition + fTimeScale(pVelocity))
pAge:Anim(pAge + fTimeScale(1))
pUp:Anim(f2dRotation(pAge * pSpin))
pColor:Anim(fFade(pAge, kLeaf, 0.6, kLeaf, 0.4, kGone))
Anim(fExpire(fLess(1.0, pAge)))

local started = false

function Update(dt)
    if not started then
        started = true
        CreateParticles(3)
        return
    end
    if GetParticleCount() == 0 then Done() end
end
