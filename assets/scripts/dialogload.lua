-- The loading dialog between the venue map and the level: the native DialogLoad window loads
-- the level's venue and shows the gardener running on the board; it closes itself when done.
-- From the map it stands over the dimmed map: a backdrop of its own would leave the map's stones
-- and buttons floating on another picture while the board shows. Opened by the game screen (the
-- comic that opens a venue, a start from the menu) nothing is drawn under it: the opener names
-- the picture to dim instead in gLoadBackdrop, which holds for this opening only.
ReadFile("scripts/menustyle.lua")

local dialog = { name = "DialogLoad" }
if gLoadBackdrop then table.insert(dialog, Bitmap{ image = gLoadBackdrop, x = 0, y = 0 }) end
gLoadBackdrop = nil
table.insert(dialog, Bitmap{ image = "menu/shade", x = 0, y = 0 })
table.insert(dialog, Bitmap{ image = "metamap/loading_board", x = 100, y = 90 })
table.insert(dialog, DialogLoad{ name = "load", x = 0, y = 0, w = 1024, h = 768,
    OutlinedText{ name = "loading", label = "loading", x = 290, y = 140, w = 230, h = 100,
                  flags = kTextCentre, face = kTitleFont, size = 40, colour = kCream,
                  outline = kLeafDark },
})
MakeDialog(dialog)
