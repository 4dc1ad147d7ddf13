-- The player chooser: five name plates (the native ChoosePlayerWindow fills them from the
-- profiles and greys out the empty ones), a name field with Add, Delete (asks first) and OK.
-- With gPlayAfterChoose set (Play without a player), OK goes on to the venue map.
ReadFile("scripts/menustyle.lua")

local plates = {}
for k = 0, 4 do
    local slot = k
    table.insert(plates, Button{
        name = "button" .. slot, type = kRadio, x = 362, y = 196 + slot * 62,
        graphics = { "buttons/choosenameoff", "buttons/choosenameoff", "buttons/choosenameoff",
                     "buttons/choosenamedown" },
        sound = "audio/sfx/ui_buttonrelease", rolloversound = "audio/sfx/ui_rollover",
        OutlinedText{ name = "buttonsh" .. slot, label = "#", x = 16, y = 4, w = 240, h = 44,
                      flags = kVAlignCenter, face = kBodyFont, size = 24, colour = kBark,
                      outline = kCream },
    })
end

-- The checked plate is the current player.
function UpdatePlayerChoices(current, count, names)
    for k = 0, 4 do SetButtonToggleState("button" .. k, k == current and k < count) end
end

local function say(label)
    SetLabel("hint", GetString(label))
end

local function addPlayer()
    local name = string.gsub(GetLabel("newname"), "^%s*(.-)%s*$", "%1")
    if name == "" then return end
    if GetNumUsers() >= 5 then return say("chooser_full") end
    if IsNameInUse(name) then return say("chooser_inuse") end
    CreateNewUser(name)
    SetLabel("newname", "")
    SetWindowVisible("add", false)
    say("chooser_newname")
    SetPlayerChoices()
end

local function deleteChosen()
    if GetNumUsers() == 0 then return end
    local index = GetCurrentSelectedUser()
    local answer = DisplayDialog{ "scripts/yesnoplayer.lua",
                                  title = GetString("chooser_delete_title"),
                                  body = GetString("chooser_delete_body",
                                                   GetSelectedPlayerName()) }
    if answer == "yes" then
        DeleteUser(index)
        SetPlayerChoices()
    end
end

local function done()
    if GetNumUsers() == 0 then return say("chooser_newname") end
    SetCurrentUser(GetCurrentSelectedUser())
    PopModal("chooseplayer")
    closeModal()
    if SetWelcomeName then SetWelcomeName() end
    if gPlayAfterChoose then
        gPlayAfterChoose = false
        playFromMenu()
    end
end

MakeDialog{
    name = "chooseplayer",
    Bitmap{ name = "dialogshadow", image = "menu/shade", x = 0, y = 0 },
    Bitmap{ image = "menu/dialog", x = 292, y = 150 },
    OutlinedText{ name = "title", label = "chooser_title", x = 262, y = 96, w = 500, h = 56,
                  flags = kTextCentre, face = kTitleFont, size = 40, colour = kCream,
                  outline = kBark },
    ChoosePlayerWindow{ name = "chooser", x = 0, y = 0, w = 1024, h = 768, Group(plates) },
    Bitmap{ image = "buttons/choosename", x = 312, y = 592 },
    TextEdit{ name = "newname", label = "", x = 330, y = 604, w = 250, h = 40, length = 12,
              ignore = "\"'<>[]{}|\\", enablewindow = "add",
              font = { kBodyFont, 24, kBark } },
    SmallButton{ name = "add", label = "chooser_add", x = 620, y = 600,
                 command = function() addPlayer() end },
    Text{ name = "hint", label = "chooser_newname", x = 314, y = 512, w = 390, h = 56,
          flags = kTextCentre, font = { kBodyFont, 18, kBark } },
    SmallButton{ name = "delete", label = "chooser_delete", x = 312, y = 672,
                 command = function() deleteChosen() end },
    MenuButton{ name = "ok", label = "chooser_ok", x = 470, y = 660,
                command = function() done() end },
}
SetWindowVisible("add", false)
SetFocus("newname")
