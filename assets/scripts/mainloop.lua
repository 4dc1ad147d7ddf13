-- The game's main loop. The start screen runs in a modal level of its own; the screen flow
-- swaps each following screen into that level and opens modal screens above it.

-- Game code opens its dialogs through this: the title and the text are values of the dialog's
-- table (gDialogTable.title, gDialogTable.body), never Lua source.
function showPopUp(title, text, script)
    return DisplayDialog{ script, title = title, body = text }
end

return function()
    DoMainWindow("scripts/mainmenu.lua")
end
