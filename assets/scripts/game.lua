-- The game screen: the game window runs the level under the default logic.
ReadFile("scripts/menustyle.lua")

-- Until a level has been chosen, Play starts the first one.
if (gCurrentLevel or 0) < 1 then gCurrentLevel = 1 end

MakeDialog{
    name = "game",
    Bitmap{ image = "menu/mainmenu_bg", x = 0, y = 0 },
    GameWindow{ name = "gamewindow", x = 0, y = 0, w = 1024, h = 768 },
    SmallButton{ name = "pause", label = "menu_pause", x = 726, y = 12,
                 command = function()
                     PauseAnimations(true)
                     doTransition("goPause")
                 end },
}
