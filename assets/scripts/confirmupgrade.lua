-- The shop's notice when a purchase costs more than the player has: gDialogTable carries the
-- title (often empty) and the text as values. One OK button closes it; nothing is bought.
ReadFile("scripts/menustyle.lua")

MakeDialog{
    name = "confirmupgrade",
    ModalBoard{ title = "#" .. (gDialogTable.title or "") },
    Text{ name = "body", label = "#" .. (gDialogTable.body or ""), x = 332, y = 262, w = 360,
          h = 140, flags = kTextCentre, font = { kBodyFont, 22, kBark } },
    MenuButton{ name = "ok", label = "confirm_ok", x = 362, y = 502, close = true },
}
