-- The game's main loop. The start screen runs in a modal level of its own; the screen flow
-- swaps each following screen into that level and opens modal screens above it.
return function()
    DoMainWindow("scripts/mainmenu.lua")
end
