-- The player chooser: five name plates (the native ChoosePlayerWindow fills them from the
-- profiles and greys out the empty ones), a name field with Add, Delete (asks first), OK and Back.
-- OK (or Enter) with a new name typed adds that player first and plays as them; with a player's
-- own name typed it plays as that player. With gPlayAfterChoose set (Play without a player), OK
-- goes on to the venue map. Back (or Escape) returns to the main menu from any state, leaving the
-- typed name unsaved.
-- Everything stands on one card that hides the menu's buttons behind it.
ReadFile("scripts/menustyle.lua")

-- The plates are one radio group: checking one unchecks the one chosen before.
local plates = { BeginGroup() }
for k = 0, 4 do
    local slot = k
    table.insert(plates, Button{
        name = "button" .. slot, type = kRadio, x = 362, y = 196 + slot * 62,
        graphics = { "buttons/choosenameoff", "buttons/choosenameoff", "buttons/choosenameoff",
                     "buttons/choosenamedown" },
        sound = "audio/sfx/ui_buttonrelease", rolloversound = "audio/sfx/ui_rollover",
        -- As wide as the name field, on one line: any name the field takes fits its plate.
        OutlinedText{ name = "buttonsh" .. slot, label = "#", x = 16, y = 4, w = 264, h = 44,
                      flags = kVAlignCenter + kNoWrap, face = kBodyFont, size = 24, colour = kBark,
                      outline = kCream },
    })
end

-- The players' names as the plates last showed them (from 1, the profile index plus one).
local players = {}

-- The checked plate is the current player.
function UpdatePlayerChoices(current, count, names)
    players = names
    for k = 0, 4 do SetButtonToggleState("button" .. k, k == current and k < count) end
end

-- The profile index of the player of that name (compared as the profiles compare names), or nil.
local function playerNamed(name)
    for i, taken in ipairs(players) do
        if taken == name then return i - 1 end
    end
    return nil
end

local function say(label)
    SetLabel("hint", GetString(label))
end

local function typedName()
    return (string.gsub(GetLabel("newname"), "^%s*(.-)%s*$", "%1"))
end

-- True when the typed name became a player (the new one is the chosen plate).
local function addPlayer()
    local name = typedName()
    if name == "" then return false end
    if GetNumUsers() >= 5 then
        say("chooser_full")
        return false
    end
    if IsNameInUse(name) then
        say("chooser_inuse")
        return false
    end
    CreateNewUser(name)
    SetLabel("newname", "")
    SetWindowVisible("add", false)
    say("chooser_newname")
    SetPlayerChoices()
    return true
end

local function deleteChosen()
    if GetNumUsers() == 0 then return end
    local index = GetCurrentSelectedUser()
    local answer = DisplayDialog{ "scripts/yesnoplayer.lua",
                                  title = GetString("chooser_delete_title"),
                                  body = GetString("chooser_delete_body",
                                                   EscapeLine(GetSelectedPlayerName())) }
    if answer == "yes" then
        DeleteUser(index)
        SetPlayerChoices()
    end
end

-- The chooser goes and the main menu beneath greets whoever is the current player now (a
-- deletion may have changed them).
local function leave()
    PopModal("chooseplayer")
    closeModal()
    if SetWelcomeName then SetWelcomeName() end
end

local function playAs(index)
    SetCurrentUser(index)
    leave()
    if gPlayAfterChoose then
        gPlayAfterChoose = false
        playFromMenu()
    end
end

local function done()
    local name = typedName()
    if name ~= "" then
        -- A player typing her own name means to play as herself.
        local owner = playerNamed(name)
        if owner then return playAs(owner) end
        -- A new name is the player who means to play: added first, and chosen.
        if not addPlayer() then return end
    end
    if GetNumUsers() == 0 then
        SetFocus("newname")
        return say("chooser_newname")
    end
    playAs(GetCurrentSelectedUser())
end

-- Back to the main menu whatever the chooser holds: a typed name is not kept, and Play without a
-- player waits for the next Play.
local function back()
    gPlayAfterChoose = false
    leave()
end

MakeDialog{
    name = "chooseplayer",
    Bitmap{ name = "dialogshadow", image = "menu/shade", x = 0, y = 0 },
    Bitmap{ name = "card", image = "menu/dialog_tall", x = 292, y = 72 },
    OutlinedText{ name = "title", label = "chooser_title", x = 322, y = 122, w = 380, h = 56,
                  flags = kTextCentre, face = kTitleFont, size = 40, colour = kCream,
                  outline = kBark },
    ChoosePlayerWindow{ name = "chooser", x = 0, y = 0, w = 1024, h = 768, Group(plates) },
    Text{ name = "hint", label = "chooser_newname", x = 314, y = 502, w = 396, h = 36,
          flags = kTextCentre, font = { kBodyFont, 18, kBark } },
    Bitmap{ image = "buttons/choosename", x = 362, y = 542 },
    TextEdit{ name = "newname", label = "", x = 380, y = 548, w = 264, h = 40, length = 12,
              ignore = "\"'<>[]{}|\\", enablewindow = "add", flags = kVAlignCenter,
              font = { kBodyFont, 24, kBark } },
    SmallButton{ name = "add", label = "chooser_add", x = 362, y = 606,
                 command = function() addPlayer() end },
    SmallButton{ name = "delete", label = "chooser_delete", x = 520, y = 606,
                 command = function() deleteChosen() end },
    SmallButton{ name = "ok", label = "chooser_ok", x = 362, y = 660, default = true,
                 command = function() done() end },
    SmallButton{ name = "back", label = "menu_back", x = 520, y = 660, cancel = true,
                 command = function() back() end },
}
SetWindowVisible("add", false)
SetFocus("newname")
