-- The confirm box of the main menu's Quit: yes ends the program, no returns to the menu.
ReadFile("scripts/menustyle.lua")

MakeDialog{
    name = "yesnobox",
    ModalBoard{ title = "quit_title" },
    Text{ name = "body", label = "quit_body", x = 352, y = 280, w = 320, h = 90,
          flags = kTextCentre, font = { kBodyFont, 24, kBark } },
    MenuButton{ name = "yes", label = "confirm_yes", x = 362, y = 372, close = true,
                command = function() PostMessage(CreateNamedMessage(kQuitNow, "quit")) end },
    MenuButton{ name = "no", label = "confirm_no", x = 362, y = 452, close = true,
                command = function() closeModal() end },
}
