-- The score star in flight: one large gold star that stays on the effect's position as the
-- stage flies it to the score, turning and gently pulsing. Its trail is fx/startrail.lua. Runs
-- until the stage removes it.
SetNumParticles(1)
SetTexture("fx/particles/star")
SetBlendMode(kBlendNormal)
pAge = Allocate(1)

pAge:Anim(pAge + fTimeScale(1))
pPosition:Anim(dLocus)
pUp:Anim(f2dRotation(-1.5708 + pAge * 2.5))
local pulse = f2dRotation(pAge * 9)
pScale:Anim(pulse[1] * 0.08 + 1.15)

local spawned = false

function Update(dt)
    if not spawned then
        spawned = true
        CreateParticles(1)
    end
end
