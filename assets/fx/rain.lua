-- Rain over the whole garden: light streaks falling slightly leftwards from above the screen,
-- each landing somewhere on the ground and fading there. The plant handler shows it for the
-- length of a shower; setting gActive to 0 stops new drops, and the effect ends once the last
-- drop has landed.
gActive = 1

SetNumParticles(1000)
SetTexture("fx/particles/raindrop")
SetBlendMode(kBlendNormal)
RequireVelocity()
pAge = Allocate(1)
pLife = Allocate(1)

local kFall = Vec2(-120, 760)
local kDrop = Color(0.80, 0.90, 1.00, 0.70)
local kGone = Color(0.80, 0.90, 1.00, 0.00)

-- Drops start in a band above the screen that is wide enough for the slant.
pPosition:Init(dLocus + fVec(fRange(-40, 1200), fRange(-90, -30)))
pVelocity:Init(kFall * fRange(0.9, 1.15))
-- Streaks point back along their fall.
pUp:Init(Vec2(0.156, -0.988))
pScale:Init(fRange(0.75, 1.3))
pLife:Init(fRange(0.55, 1.15))
pColor:Init(kDrop)

pPosition:Anim(pPosition + fTimeScale(pVelocity))
pAge:Anim(pAge + fTimeScale(1))
pColor:Anim(fFade(pAge - pLife, kDrop, 0.12, kGone))
Anim(fExpire(fLess(pLife + 0.12, pAge)))

local generate = NewParticleGenerator()

function Update(dt)
    if gActive == 0 then
        if GetParticleCount() == 0 then Done() end
        return
    end
    CreateParticles(generate(620, dt * 1000))
end
