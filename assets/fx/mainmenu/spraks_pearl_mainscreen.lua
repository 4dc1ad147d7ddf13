-- Glints on the pearly pot of the main menu: small pale-pink and white twinkles in a tight
-- patch, for two and a half seconds of each cycle; ends once the last one has gone.
SetNumParticles(30)
SetTexture("fx/particles/spark")
SetBlendMode(kBlendAdditiveAlpha)
pAge = Allocate(1)

pPosition:Init(dLocus + fVec(fRange(-30, 30), fRange(-22, 22)))
pColor:Init(fPick(Color(1.0, 0.85, 0.92, 1), Color(1.0, 1.0, 1.0, 1)))

pAge:Anim(pAge + fTimeScale(1))
pScale:Anim(fFade(pAge, 0.05, 0.25, 0.8, 0.35, 0.0))
Anim(fExpire(fLess(0.6, pAge)))

local generate = NewParticleGenerator()
local stop = NewTimeout(2.5)

function Update(dt)
    if stop(dt) then
        if GetParticleCount() == 0 then Done() end
        return
    end
    CreateParticles(generate(8, dt * 1000))
end
