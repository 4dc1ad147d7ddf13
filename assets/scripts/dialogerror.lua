-- The error dialog: gDialogTable carries the title and the body as values (never as Lua text).
ReadFile("scripts/menustyle.lua")

MakeDialog{
    name = "dialogerror",
    ModalBoard{ title = "#" .. (gDialogTable.title or "") },
    Text{ name = "body", label = "#" .. (gDialogTable.body or ""), x = 332, y = 262, w = 360,
          h = 140, flags = kTextCentre, font = { kBodyFont, 20, kBark } },
    MenuButton{ name = "ok", label = "confirm_ok", x = 362, y = 502, close = true },
}
