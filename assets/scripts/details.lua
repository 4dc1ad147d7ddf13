-- The details of the selected level on the venue map. The map sets the texts as globals before
-- it opens this (each begins with "#": shown as it stands): score, levelTokens, level,
-- levelvalue, timeleft, color, attended, chain.
ReadFile("scripts/menustyle.lua")

local rows = {
    { "details_score", score },
    { "details_tokens", levelTokens },
    -- Stored as the share of the clock left, not seconds: the unit says which.
    { "details_timeleft", timeleft and (timeleft .. " %") },
    { "details_color", color },
    { "details_attended", attended },
    { "details_chain", chain },
}
local texts = {}
for i, row in ipairs(rows) do
    local y = 278 + (i - 1) * 34
    table.insert(texts, Text{ name = "label" .. i, label = row[1], x = 332, y = y, w = 240, h = 32,
                              flags = kVAlignCenter, font = { kBodyFont, 20, kBark } })
    table.insert(texts, Text{ name = "value" .. i, label = row[2] or "#0", x = 572, y = y, w = 120,
                              h = 32, flags = kHAlignRight + kVAlignCenter,
                              font = { kTitleFont, 22, kLeafDark } })
end

MakeDialog{
    name = "details",
    ModalBoard{ title = "details_title" },
    Text{ name = "levelname", label = (level or "#") .. string.sub(levelvalue or "#", 2), x = 332, y = 244,
          w = 360, h = 30, flags = kTextCentre, font = { kBodyFont, 20, kBark } },
    Group(texts),
    MenuButton{ name = "ok", label = "confirm_ok", x = 362, y = 502,
                command = function() hideDetail() end },
}
