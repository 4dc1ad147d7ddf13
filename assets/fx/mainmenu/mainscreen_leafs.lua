-- Leaves drifting down over the main menu: now and then a leaf falls from above the screen,
-- swaying and turning on its way down. Runs as long as the menu shows it.
SetNumParticles(24)
SetTexture("fx/particles/leaf")
SetBlendMode(kBlendNormal)
RequireVelocity()
pAge = Allocate(1)
pBase = Allocate(2)
pPhase = Allocate(1)

pBase:Init(dLocus + fVec(fRange(0, 1024), -20))
pVelocity:Init(fVec(fRange(10, 30), fRange(45, 70)))
pPhase:Init(fRange(0, 6.2832))
pScale:Init(fRange(0.7, 1.0))

pBase:Anim(pBase + fTimeScale(pVelocity))
pAge:Anim(pAge + fTimeScale(1))
local sway = f2dRotation(pAge * 1.8 + pPhase)
pPosition:Anim(pBase + fVec(sway[1] * 30, 0))
pUp:Anim(f2dRotation(-1.5708 + sway[2] * 0.9))
Anim(fExpire(fLess(14, pAge)))

local generate = NewParticleGenerator()
local started = false

function Update(dt)
    -- The menu opens with a few leaves already on their way.
    if not started then
        started = true
        CreateParticles(4)
    end
    CreateParticles(generate(0.8, dt * 1000))
end
