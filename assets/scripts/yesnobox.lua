-- The confirm box of the main menu's Quit: yes ends the program, no returns to the menu.
ReadFile("scripts/menustyle.lua")

MakeDialog{
    name = "yesnobox",
    ModalBoard{ title = "quit_title" },
    Text{ name = "body", label = "quit_body", x = 332, y = 262, w = 360, h = 140,
          flags = kTextCentre, font = { kBodyFont, 24, kBark } },
    MenuButton{ name = "yes", label = "confirm_yes", x = 362, y = 420, close = true,
                command = function() PostMessage(CreateNamedMessage(kQuitNow, "quit")) end },
    MenuButton{ name = "no", label = "confirm_no", x = 362, y = 502, close = true,
                command = function() closeModal() end },
}
