-- The comic screen: the native Flash window plays the comic of gCurrentLevel and then asks the
-- screen flow for the next screen. There is no movie player here, so the window asks at once.
ReadFile("scripts/menustyle.lua")

MakeDialog{
    name = "comic",
    Bitmap{ image = "menu/mainmenu_bg", x = 0, y = 0 },
    Flash{ name = "comic", x = 0, y = 0, w = 1024, h = 768 },
}
