pV = Allocate(2)
pC = Allocate(4)
function Init()
end
function Update(dt)
  for i = 1, 3 do NewParticle() end
end
