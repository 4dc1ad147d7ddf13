-- The developer's list of cheat keys: gDialogTable carries the title and the list as values.
-- Each line of the list ends with a " <br>" tag; the dialog shows one key per line.
ReadFile("scripts/menustyle.lua")

local lines = string.gsub(gDialogTable.body or "", " ?<br>", "\n")

MakeDialog{
    name = "cheathelp",
    ModalBoard{ title = "#" .. (gDialogTable.title or "") },
    Text{ name = "body", label = "#" .. lines, x = 332, y = 252, w = 360, h = 170,
          flags = kTextCentre, font = { kBodyFont, 22, kBark } },
    MenuButton{ name = "ok", label = "confirm_ok", x = 362, y = 502, close = true },
}
