-- Who made the game.
ReadFile("scripts/menustyle.lua")

MakeDialog{
    name = "credits",
    ModalBoard{ title = "credits_title" },
    Text{ name = "body", label = "credits_body", x = 332, y = 262, w = 360, h = 140,
          flags = kTextCentre, font = { kBodyFont, 20, kBark } },
    MenuButton{ name = "back", label = "menu_back", x = 362, y = 502, close = true,
                command = function() closeModal() end },
}
