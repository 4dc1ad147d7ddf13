-- A loading screen: the garden backdrop and a card with the bar, over whatever is open. It loads
-- the asset list gDialogTable.list (its table gDialogTable.table); the native Loading window
-- draws the bar and closes the screen once the load is done, or at once when the load is nearly
-- done before the screen shows.
ReadFile("scripts/menustyle.lua")

if gDialogTable.list then Load(gDialogTable.list, gDialogTable.table) end

MakeDialog{
    name = "loading",
    Bitmap{ image = "menu/mainmenu_bg", x = 0, y = 0 },
    Bitmap{ image = "menu/dialog", x = 292, y = 164 },
    OutlinedText{ name = "title", label = "loading_title", x = 322, y = 220, w = 380, h = 60,
                  flags = kTextCentre, face = kTitleFont, size = 44, colour = kCream,
                  outline = kBark },
    Bitmap{ image = "menu/screens/loadgroove", x = 292, y = 356 },
    Loading{
        name = "bar", x = 292, y = 356, w = 440, h = 48,
        loadingbar = { x = 30, y = 12, w = 380, h = 24 },
        Bitmap{ image = "menu/screens/loadframe", x = 0, y = 0 },
    },
    Text{ name = "tip", label = "loading_tip", x = 332, y = 430, w = 360, h = 90,
          flags = kTextCentre, font = { kBodyFont, 20, kBark } },
}
