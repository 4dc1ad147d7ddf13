-- A light wind: faint white streaks of air sweep across the whole garden from left to right,
-- each stretching and fading as it goes. Runs until the wind's owner removes it.
SetNumParticles(80)
SetTexture("fx/particles/raindrop")
SetBlendMode(kBlendNormal)
RequireVelocity()
pAge = Allocate(1)

local kAir = Color(1, 1, 1, 0)
local kSeen = Color(1, 1, 1, 0.35)

pPosition:Init(dLocus + fVec(fRange(-120, 700), fRange(20, 740)))
pVelocity:Init(fVec(fRange(380, 520), fRange(-20, 20)))
-- The streak lies along the wind.
pUp:Init(Vec2(-1, 0))
pScale:Init(fRange(1.2, 2.2))
pColor:Init(kAir)

pPosition:Anim(pPosition + fTimeScale(pVelocity))
pAge:Anim(pAge + fTimeScale(1))
pColor:Anim(fFade(pAge, kAir, 0.3, kSeen, 0.5, kAir))
Anim(fExpire(fLess(0.8, pAge)))

local generate = NewParticleGenerator()

function Update(dt)
    CreateParticles(generate(40, dt * 1000))
end
