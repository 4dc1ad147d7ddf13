-- Sparkles on the main menu's title art: glints pop up at random spots around the effect's
-- position, swell and shrink with a quarter turn, for two and a half seconds of each cycle of
-- the menu's water animation; ends once the last glint is gone.
SetNumParticles(60)
SetTexture("fx/particles/spark")
SetBlendMode(kBlendAdditiveAlpha)
pAge = Allocate(1)
pTurn = Allocate(1)

pPosition:Init(dLocus + fVec(fRange(-70, 70), fRange(-45, 45)))
pTurn:Init(fRange(-1.6, 1.6))
pColor:Init(fPick(Color(1.0, 1.0, 0.85, 1), Color(1.0, 0.88, 0.55, 1), Color(0.85, 0.95, 1.0, 1)))

pAge:Anim(pAge + fTimeScale(1))
pScale:Anim(fFade(pAge, 0.1, 0.3, 1.25, 0.45, 0.0))
pUp:Anim(f2dRotation(-1.5708 + pAge * pTurn))
Anim(fExpire(fLess(0.75, pAge)))

local generate = NewParticleGenerator()
local stop = NewTimeout(2.5)

function Update(dt)
    if stop(dt) then
        if GetParticleCount() == 0 then Done() end
        return
    end
    CreateParticles(generate(14, dt * 1000))
end
