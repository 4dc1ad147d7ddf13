-- The game screen: the game window runs the level under the default logic.
ReadFile("scripts/menustyle.lua")

-- Until a level has been chosen, Play starts the first one.
if (gCurrentLevel or 0) < 1 then gCurrentLevel = 1 end

-- A level plays with its venue's assets. The venue map loads them before it starts a level; a
-- level reached another way (the comic that opens the next venue, a start from the menu) loads
-- them here, dropping the venue played before. A retry, or a level of the venue already loaded,
-- opens nothing. Without the native test the dialog decides (it closes at once when the venue
-- is loaded). The screen before is gone by now: the dialog dims the game screen's picture.
gLoadAssets = 1
if needLoad == nil or needLoad() then
    gLoadBackdrop = "menu/mainmenu_bg"
    DoModal("scripts/dialogload.lua")
end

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
