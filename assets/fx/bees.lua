-- A small swarm of bees: seven bees on wobbly elliptic loops around the swarm's position,
-- each at its own speed, bobbing as they fly. The swarm follows its entity as the plant
-- handler moves it towards a pot; it runs until its owner removes it.
SetNumParticles(8)
SetTexture("fx/particles/bee")
SetBlendMode(kBlendNormal)
pAge = Allocate(1)
pPhase = Allocate(1)
pSpeed = Allocate(1)
pRadius = Allocate(1)

pPhase:Init(fRange(0, 6.2832))
pSpeed:Init(fPick(-1, 1) * fRange(2.2, 3.6))
pRadius:Init(fRange(18, 46))
pScale:Init(fRange(0.8, 1.05))

pAge:Anim(pAge + fTimeScale(1))
local loop = f2dRotation(pPhase + pAge * pSpeed)
local bob = f2dRotation(pAge * 19 + pPhase)
pPosition:Anim(dLocus + fVec(loop[1] * pRadius, loop[2] * pRadius * 0.55) + bob * 3)
-- A slight rock from side to side while flying.
pUp:Anim(f2dRotation(-1.5708 + bob[2] * 0.25))

local spawned = false

function Update(dt)
    if not spawned then
        spawned = true
        CreateParticles(7)
    end
end
