-- The high scores: the best scores kept on this computer, or the score board's table of one
-- category, for either game mode. The native HiscoreWindow fills the rows and the notes and
-- fetches the board; this script lays them out, keeps the buttons in step with its state
-- (UpdateButtons) and runs the submission dialog, whose outcome it reports (SubmissionDone).
ReadFile("scripts/menustyle.lua")

local kRed = Color(143, 39, 40)
local kGold = Color(255, 209, 64)
local kBoard = { x = 152, y = 84 }
local kRowTop, kRowHeight = 236, 32

local function Arrow(name, x, y, flip)
    return Button{ name = name, x = x, y = y, hflip = flip,
                   graphics = { "menu/screens/arrow", "menu/screens/arrow_down",
                                "menu/screens/arrow_over" },
                   sound = "audio/sfx/ui_buttonrelease", rolloversound = "audio/sfx/ui_rollover" }
end

local function Note(name, label, y, colour, outline)
    return OutlinedText{ name = name, label = label, x = 192, y = y, w = 640, h = 24,
                         flags = kTextCentre, face = kBodyFont, size = 19, colour = colour,
                         outline = outline }
end

local function Plain(name, label, x, y, w, flags, size, colour)
    return Text{ name = name, label = label, x = x, y = y, w = w, h = 28, flags = flags,
                 font = { kBodyFont, size, colour } }
end

-- Ten rows: rank, badge, name and score, on a band every other row.
local rows = {}
for r = 1, 10 do
    local y = kRowTop + (r - 1) * kRowHeight
    if r % 2 == 1 then
        table.insert(rows, Bitmap{ image = "menu/screens/row", x = 232, y = y - 3 })
    end
    table.insert(rows, Plain(tostring(r), "", 238, y, 48, kHAlignRight + kVAlignCenter, 20, kBark))
    table.insert(rows, Bitmap{ name = "p1_" .. r, image = "menu/screens/badge", x = 296, y = y })
    table.insert(rows, Plain("name" .. r, "", 332, y, 290, kHAlignLeft + kVAlignCenter, 20,
                             kLeafDark))
    table.insert(rows, Plain("score" .. r, "", 622, y, 160, kHAlignRight + kVAlignCenter, 20,
                             kBark))
end

local function Submit()
    local result = DisplayDialog{ "scripts/submitscore.lua" }
    if result == "qualified" or result == "success" then
        SubmissionDone(result == "qualified")
    end
end

local function Back()
    -- Scores of the levels played next go to the first game mode's table again.
    SetCurrentGameMode(0)
    closeModal()
end

function UpdateButtons()
    local state = HSGetState()
    local browsing = state == 0 or state == 4
    SetWindowVisible("view", state == 0)
    SetWindowVisible("viewlocal", state ~= 0)
    SetWindowVisible("submit", browsing and EligibleScoreAvailable())
    SetWindowVisible("categoryleft", state == 4)
    SetWindowVisible("categoryright", state == 4)
end

MakeDialog{
    name = "hiscorescreen",
    Bitmap{ name = "dialogshadow", image = "menu/shade", x = 0, y = 0 },
    Bitmap{ image = "menu/screens/board", x = kBoard.x, y = kBoard.y },
    HiscoreWindow{
        name = "hiscores", x = 0, y = 0, w = 1024, h = 768,
        OutlinedText{ name = "title", label = "hiscore_title", x = 262, y = 106, w = 500, h = 52,
                      flags = kTextCentre, face = kTitleFont, size = 40, colour = kCream,
                      outline = kBark },
        Arrow("gamemodeleft", 352, 156, false),
        OutlinedText{ name = "gamemodeshadow", label = "gamemode1", x = 402, y = 160, w = 220,
                      h = 38, flags = kTextCentre, face = kTitleFont, size = 26, colour = kCream,
                      outline = kLeafDark },
        Arrow("gamemoderight", 628, 156, true),
        Plain("local", "hiscore_local", 196, 200, 330, kHAlignLeft + kVAlignCenter, 21, kBark),
        Plain("global", "hiscore_global", 196, 200, 330, kHAlignLeft + kVAlignCenter, 21, kBark),
        Plain("topplayers", "hiscore_topplayers", 196, 200, 330, kHAlignLeft + kVAlignCenter, 21,
              kBark),
        Arrow("categoryleft", 540, 190, false),
        Plain("category", "", 584, 200, 196, kTextCentre, 21, kLeafDark),
        Arrow("categoryright", 782, 190, true),
        Group(rows),
        Button{ name = "scrollup", x = 800, y = 236, rotate = true,
                graphics = { "menu/screens/arrow", "menu/screens/arrow_down",
                             "menu/screens/arrow_over" },
                sound = "audio/sfx/ui_buttonrelease" },
        Button{ name = "scrolldown", x = 800, y = 512, rotate = true, hflip = true,
                graphics = { "menu/screens/arrow", "menu/screens/arrow_down",
                             "menu/screens/arrow_over" },
                sound = "audio/sfx/ui_buttonrelease" },
        Plain("info", "hiscore_info", 192, 554, 640, kTextCentre, 18, kBark),
        -- The asterisk stands just before the note's first word (the note is centred).
        Plain("eligibleasterisk", "#*", 372, 578, 20, kTextCentre, 20, kRed),
        Plain("eligible", "hiscore_eligible", 192, 578, 640, kTextCentre, 18, kRed),
        Note("server", "hiscore_server", 556, kCream, kLeafDark),
        -- The board's message stands where the table would: a long one (the score server's
        -- when its file cannot be read) takes several lines and shows whole.
        OutlinedText{ name = "error", label = "", x = 232, y = 260, w = 560, h = 260,
                      flags = kTextCentre, face = kBodyFont, size = 21, colour = kCream,
                      outline = kRed },
        Plain("congratulations", "hiscore_congratulations", 192, 552, 640, kTextCentre, 20,
              kLeafDark),
        Plain("dnq", "hiscore_dnq", 192, 552, 640, kTextCentre, 19, kBark),
        Note("yourrank", "", 578, kGold, kBark),
        Note("yourrankglobalinfo", "hiscore_rankinfo", 578, kCream, kBark),
        Text{ name = "rankvalue", label = "", x = 0, y = 0, w = 1, h = 1 },
        SmallButton{ name = "view", label = "hiscore_view", x = 260, y = 606 },
        SmallButton{ name = "viewlocal", label = "hiscore_viewlocal", x = 260, y = 606 },
        SmallButton{ name = "submit", label = "hiscore_submit", x = 441, y = 606,
                     command = Submit },
        SmallButton{ name = "back", label = "menu_back", x = 622, y = 606, close = true,
                     cancel = true, command = Back },
    },
}
SetWindowVisible("gamemodeleft", false)
UpdateButtons()
