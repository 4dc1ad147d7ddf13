-- The expert stars keep twinkling: golden glints flash up around the stars' place, one after
-- another, as long as the winning screen shows them.
SetNumParticles(30)
SetTexture("fx/particles/spark")
SetBlendMode(kBlendAdditiveAlpha)
pAge = Allocate(1)
pTurn = Allocate(1)

pPosition:Init(dLocus + fVec(fRange(-90, 90), fRange(-25, 25)))
pTurn:Init(fRange(-2, 2))
pColor:Init(fPick(Color(1.0, 0.9, 0.5, 1), Color(1.0, 1.0, 0.85, 1)))

pAge:Anim(pAge + fTimeScale(1))
pScale:Anim(fFade(pAge, 0.1, 0.25, 1.0, 0.4, 0.0))
pUp:Anim(f2dRotation(-1.5708 + pAge * pTurn))
Anim(fExpire(fLess(0.65, pAge)))

local generate = NewParticleGenerator()

function Update(dt)
    CreateParticles(generate(12, dt * 1000))
end
