-- The main menu: the garden backdrop, the title, the greeting, the signboard with its buttons
-- and the medal slots. The native MainMenu window greets the player, places the medal slots
-- (medX0..6, medY0..6) and plays the menu's effects and music.
ReadFile("scripts/menustyle.lua")

-- Play: without a current player (a first start, or none chosen) the player chooses a name
-- first; a player who has not seen the opening comic sees it (level 0); everyone else goes to
-- the venue map.
function playFromMenu()
    if not hasCurrentPlayer() then
        gPlayAfterChoose = true
        doTransition("goChoosePlayer")
    elseif showComic1() then
        gCurrentLevel = 0
        doTransition("goComic")
    else
        doTransition("goMetaMap")
    end
end

-- The seven medal slots; the menu publishes their places once it is built.
local medals = {}
for i = 0, 6 do
    table.insert(medals, Bitmap{ name = "medal" .. i, image = "menu/medal_slot", x = 0, y = 0 })
end

-- The options and high-score screens show their art once it is loaded. The screen opens at the
-- script's next wait after the loading screen has gone, and the menu is up until then: a press
-- there (a second click on a slow machine) is not taken. It would run the loading screen again,
-- whose close took the screen opening over it down with it, and ask from a screen the flow had
-- already left: the flow then showed that screen in the menu's place, where Done, Back and
-- Escape could not close it.
function OpenScreen(transition)
    if currentScreen() ~= "mainmenu" then return end
    DisplayDialog{ "scripts/loading.lua", list = "scripts/screenart.lua", table = "screenart" }
    doTransition(transition)
end

MakeDialog{
    name = "mainmenu",
    MainMenu{
        name = "menu", x = 0, y = 0, w = 1024, h = 768,
        Bitmap{ image = "menu/mainmenu_bg", x = 0, y = 0 },
        Bitmap{ image = "menu/title", x = 192, y = 8 },
        Bitmap{ image = "menu/panel", x = 312, y = 250 },
        OutlinedText{ name = "welcome", label = "welcome", x = 212, y = 192, w = 600, h = 54,
                      flags = kTextCentre, face = kTitleFont, size = 40, colour = kCream,
                      outline = kLeafDark },
        MenuButton{ name = "play", label = "menu_play", x = 362, y = 296,
                    command = function() playFromMenu() end },
        MenuButton{ name = "credits", label = "menu_credits", x = 362, y = 384,
                    command = function() doTransition("goCredits") end },
        MenuButton{ name = "quit", label = "menu_quit", x = 362, y = 472,
                    command = function() doTransition("goQuit") end },
        SmallButton{ name = "options", label = "menu_options", x = 362, y = 604,
                     command = function() OpenScreen("goOptions") end },
        SmallButton{ name = "hiscores", label = "menu_hiscores", x = 520, y = 604,
                     command = function() OpenScreen("goHiscores") end },
        -- A text takes no clicks: the link is a button without pictures around its text.
        Button{ name = "changeplayer", x = 352, y = 548, w = 320, h = 24,
                sound = "audio/sfx/ui_buttonrelease", rolloversound = "audio/sfx/ui_rollover",
                command = function() doTransition("goChoosePlayer") end,
                Text{ name = "changeplayerlabel", label = "menu_changeplayer", x = 0, y = 0,
                      w = 320, h = 24, flags = kTextCentre, font = { kBodyFont, 18, kBark } } },
        Group(medals),
    },
}
for i = 0, 6 do
    SetPosition("medal" .. i, _G["medX" .. i], _G["medY" .. i])
end
