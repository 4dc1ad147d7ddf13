-- The main menu's watering can pours: a stream of small drops arcs out to the right and falls
-- away, for two seconds of each cycle of the menu's animation; ends once the last drop is gone.
SetNumParticles(120)
SetTexture("fx/particles/raindrop")
SetBlendMode(kBlendNormal)
RequireVelocity()
pAge = Allocate(1)

local kDrop = Color(0.75, 0.9, 1.0, 0.9)
local kGone = Color(0.75, 0.9, 1.0, 0.0)

pPosition:Init(dLocus + f2dRadius(fRange(0, 3)))
pVelocity:Init(fVec(fRange(90, 140), fRange(-70, -30)))
pScale:Init(fRange(0.22, 0.34))
pColor:Init(kDrop)

SetUpGravity(520)
pPosition:Anim(pPosition + fTimeScale(pVelocity))
pAge:Anim(pAge + fTimeScale(1))
pColor:Anim(fFade(pAge, kDrop, 0.55, kDrop, 0.2, kGone))
Anim(fExpire(fLess(0.75, pAge)))

local generate = NewParticleGenerator()
local stop = NewTimeout(2.0)

function Update(dt)
    if stop(dt) then
        if GetParticleCount() == 0 then Done() end
        return
    end
    CreateParticles(generate(60, dt * 1000))
end
