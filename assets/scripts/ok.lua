-- A message with one OK button: gDialogTable carries the title and the text as values. After a
-- won venue's last level the stage waits on it: OK ends the level through the stage's win
-- transition (the blocked one when the next venue's hard mode is still locked).
ReadFile("scripts/menustyle.lua")

local function done()
    if (gUnblockGreen or 0) == 1 and transitionBlockedHard then
        transitionBlockedHard()
    elseif (gUnblockHandy or 0) == 1 and transitionWin then
        transitionWin()
    end
end

MakeDialog{
    name = "ok",
    ModalBoard{ title = "#" .. (gDialogTable.title or "") },
    Text{ name = "body", label = "#" .. (gDialogTable.body or ""), x = 332, y = 262, w = 360,
          h = 140, flags = kTextCentre, font = { kBodyFont, 20, kBark } },
    MenuButton{ name = "ok", label = "confirm_ok", x = 362, y = 502, close = true,
                command = done },
}
