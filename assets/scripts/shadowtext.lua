-- Shadow text: the text in its base colour over four copies in the shadow colour, each moved
-- by the second size (gShs) left, right, up and down, so the text gets an even halo that
-- reads on any background. The game sets the globals below before each run. The five windows
-- are named after gShadowWindow ("venuelab", "venuelableft", "venuelabright", "venuelabup",
-- "venuelabdown"); without it they are "afro" and its copies, which the game removes before
-- the next run.
--
--   gShadowText  text            gShadowName  name of the caller's text (unused here)
--   gShadowWindow  name of the windows (empty: "afro")
--   gShx, gShy   position        gShw, gShh   box size
--   gShfs        font size       gShs         halo width in pixels
--   gBaser/g/b   text colour     gShr/g/b     halo colour (0 to 255)
--   gShFlags     text layout flags

local face = "fonts/coaster_black.mvec"
local halo = { gShr / 255, gShg / 255, gShb / 255, 1 }
local base = { gBaser / 255, gBaseg / 255, gBaseb / 255, 1 }

local name = (gShadowWindow and gShadowWindow ~= "") and gShadowWindow or "afro"
local copies = {
    { name .. "left", -1, 0 },
    { name .. "right", 1, 0 },
    { name .. "up", 0, -1 },
    { name .. "down", 0, 1 },
}
for _, copy in ipairs(copies) do
    DoWindow{ typename = "Text", name = copy[1], label = gShadowText,
              x = gShx + copy[2] * gShs, y = gShy + copy[3] * gShs, w = gShw, h = gShh,
              flags = gShFlags, font = { face, gShfs, halo } }
end
DoWindow{ typename = "Text", name = name, label = gShadowText, x = gShx, y = gShy,
          w = gShw, h = gShh, flags = gShFlags, font = { face, gShfs, base } }
