-- The fountain on the main menu's hill plays: drops jet up from its spout (the effect's
-- position), spread a little and fall back into the basin below, fading as they reach the
-- water. The menu shows the effect for ten seconds of each cycle and then releases it, so the
-- jet stops in time for the last drops to land before that.
SetNumParticles(120)
SetTexture("fx/particles/raindrop")
SetBlendMode(kBlendNormal)
RequireVelocity()
pAge = Allocate(1)

local kDrop = Color(0.55, 0.8, 1.0, 0.95)
local kGone = Color(0.55, 0.8, 1.0, 0.0)

pPosition:Init(dLocus + f2dRadius(fRange(0, 2)))
-- Up at 115 to 135 px/s under 520 px/s² of gravity: a jet some 15 px high whose drops meet
-- the basin's water (37 px below the spout) 0.66 to 0.72 s later, within 24 px of the middle;
-- each drop is gone by 0.64 s, before it could fall through the water.
pVelocity:Init(fVec(fRange(-34, 34), fRange(-135, -115)))
pScale:Init(fRange(0.2, 0.3))
pColor:Init(kDrop)

SetUpGravity(520)
pPosition:Anim(pPosition + fTimeScale(pVelocity))
pAge:Anim(pAge + fTimeScale(1))
pColor:Anim(fFade(pAge, kDrop, 0.54, kDrop, 0.1, kGone))
Anim(fExpire(fLess(0.64, pAge)))

local generate = NewParticleGenerator()
local stop = NewTimeout(9.0)

function Update(dt)
    if stop(dt) then
        if GetParticleCount() == 0 then Done() end
        return
    end
    CreateParticles(generate(70, dt * 1000))
end
