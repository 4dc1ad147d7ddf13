-- Three bees loafing about in a corner of the main menu: wide, slow loops with a bob, each at
-- its own pace. Runs as long as the menu shows it.
SetNumParticles(3)
SetTexture("fx/particles/bee")
SetBlendMode(kBlendNormal)
pAge = Allocate(1)
pPhase = Allocate(1)
pSpeed = Allocate(1)
pRadius = Allocate(1)

pPhase:Init(fRange(0, 6.2832))
pSpeed:Init(fPick(-1, 1) * fRange(0.9, 1.5))
pRadius:Init(fRange(35, 70))

pAge:Anim(pAge + fTimeScale(1))
local loop = f2dRotation(pPhase + pAge * pSpeed)
local bob = f2dRotation(pAge * 13 + pPhase)
pPosition:Anim(dLocus + fVec(loop[1] * pRadius, loop[2] * pRadius * 0.5) + bob * 4)
pUp:Anim(f2dRotation(-1.5708 + bob[2] * 0.2))

local spawned = false

function Update(dt)
    if not spawned then
        spawned = true
        CreateParticles(3)
    end
end
