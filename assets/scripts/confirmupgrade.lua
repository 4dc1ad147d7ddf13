-- The editor's note that a slot costs more than the level's money: one OK button, after which the
-- editor takes input again and the skip button is usable again. gDialogTable carries the title
-- and the text as values.
ReadFile("scripts/menustyle.lua")

local function done()
    if enableEdit then enableEdit(true) end
    if enableContinueButton then enableContinueButton(true) end
end

MakeDialog{
    name = "confirmupgrade",
    ModalBoard{ title = "#" .. (gDialogTable.title or "") },
    Text{ name = "body", label = "#" .. (gDialogTable.body or ""), x = 332, y = 262, w = 360,
          h = 140, flags = kTextCentre, font = { kBodyFont, 20, kBark } },
    MenuButton{ name = "ok", label = "confirm_ok", x = 362, y = 502, close = true,
                command = done },
}
