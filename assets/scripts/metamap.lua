-- The venue map: the native DialogMetaMap window draws the map and its venue signs and runs the
-- selection rules; this script gives it the ten level stones (buttons "1" to "10" with their
-- outlined numbers "sh_<n>"), the selected level's ring, and the buttons below the map.
ReadFile("scripts/menustyle.lua")

gDiff = gDiff or 0

-- Opens the loading dialog for the selected level and starts it once the dialog is done; a
-- locked stone starts nothing.
function startSelectedLevel()
    if not isSelectedLevelOpen() then return end
    gLoadAssets = 1
    DoModal("scripts/dialogload.lua")
    doTransition("goGame")
end

local stones = {}
for i = 1, 10 do
    local n = i
    table.insert(stones, Button{
        name = tostring(n), x = 0, y = 0,
        graphics = { "metamap/off", "metamap/off", "metamap/off" },
        sound = "audio/sfx/ui_mapbuttonrelease.ogg", rolloversound = "audio/sfx/ui_rollover",
        command = function() selectLevel(n) end,
        OutlinedText{ name = "sh_" .. n, label = "#" .. n, x = 0, y = 2, w = 64, h = 56,
                      flags = kTextCentre, face = kTitleFont, size = 24, colour = kCream,
                      outline = kBark },
    })
end

MakeDialog{
    name = "metamap",
    DialogMetaMap{
        name = "map", x = 0, y = 0, w = 1024, h = 768,
        Group(stones),
        Bitmap{ name = "selectimage", image = "metamap/select", x = 0, y = 0 },
        SmallButton{ name = "seeDet", label = "map_details", x = 12, y = 670,
                     command = function() showDetail() end },
        SmallButton{ name = "back", label = "menu_back", x = 12, y = 720,
                     command = function() doTransition("goMain") end },
        SmallButton{ name = "hard", label = (gDiff == 1) and "map_normal" or "map_hard",
                     x = 150, y = 720,
                     command = function()
                         gDiff = 1 - gDiff
                         SwapToModal("scripts/metamap.lua")
                     end },
        MenuButton{ name = "play", label = "map_play", x = 716, y = 676,
                    command = function() startSelectedLevel() end },
        MenuButton{ name = "replay", label = "map_replay", x = 716, y = 676,
                    command = function() startSelectedLevel() end },
    },
}
-- The hard mode opens once the venue's last level is won: the map greys "hard" for the venue on
-- show, whenever the venue changes.
