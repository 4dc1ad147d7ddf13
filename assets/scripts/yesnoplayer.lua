-- Asks before a player is deleted: gDialogTable carries the title and the question as values;
-- answers "yes" or "no" (Escape says no).
ReadFile("scripts/menustyle.lua")

MakeDialog{
    name = "yesnoplayer",
    ModalBoard{ title = "#" .. (gDialogTable.title or "") },
    Text{ name = "body", label = "#" .. (gDialogTable.body or ""), x = 332, y = 262, w = 360,
          h = 140, flags = kTextCentre, font = { kBodyFont, 22, kBark } },
    MenuButton{ name = "yes", label = "confirm_yes", x = 362, y = 420,
                command = function() CloseWindow("yes") end },
    MenuButton{ name = "no", label = "confirm_no", x = 362, y = 502, cancel = true,
                command = function() CloseWindow("no") end },
}
