-- Who made the game.
ReadFile("scripts/menustyle.lua")

MakeDialog{
    name = "credits",
    ModalBoard{ title = "credits_title" },
    Text{ name = "body", label = "credits_body", x = 352, y = 278, w = 320, h = 170,
          flags = kTextCentre, font = { kBodyFont, 20, kBark } },
    MenuButton{ name = "back", label = "menu_back", x = 362, y = 452, close = true,
                command = function() closeModal() end },
}
