-- A yes-or-no question: gDialogTable.title and gDialogTable.body are label names; the dialog
-- answers "yes" or "no".
ReadFile("scripts/menustyle.lua")

MakeDialog{
    name = "yesnobox",
    ModalBoard{ title = gDialogTable.title or "confirm_title" },
    Text{ name = "body", label = gDialogTable.body or "", x = 332, y = 262, w = 360, h = 140,
          flags = kTextCentre, font = { kBodyFont, 24, kBark } },
    MenuButton{ name = "yes", label = "confirm_yes", x = 362, y = 420, close = true,
                command = function() ModalReturn("yes") end },
    MenuButton{ name = "no", label = "confirm_no", x = 362, y = 502, close = true,
                command = function() ModalReturn("no") end },
}
