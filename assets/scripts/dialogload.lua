-- The loading dialog between the venue map and the level: the native DialogLoad window loads
-- the level's venue and shows the gardener running on the board; it closes itself when done.
-- It stands over the dimmed map: a backdrop of its own would leave the map's stones and buttons
-- floating on another picture while the board shows.
ReadFile("scripts/menustyle.lua")

MakeDialog{
    name = "DialogLoad",
    Bitmap{ image = "menu/shade", x = 0, y = 0 },
    Bitmap{ image = "metamap/loading_board", x = 100, y = 90 },
    DialogLoad{ name = "load", x = 0, y = 0, w = 1024, h = 768,
        OutlinedText{ name = "loading", label = "loading", x = 290, y = 140, w = 230, h = 100,
                      flags = kTextCentre, face = kTitleFont, size = 40, colour = kCream,
                      outline = kLeafDark },
    },
}
