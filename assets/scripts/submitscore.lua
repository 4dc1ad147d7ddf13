-- Sending a score to the score board: a name for an anonymous entry, or an account with its
-- password. The native SubmitWindow shows Send once there is something to send, sends, and
-- closes the dialog with gReturnValue "qualified" or "success", or shows the board's message.
-- The start values are globals set by GetLuaServerSubmitSetupVars, never Lua text; the name
-- field offers the name last sent, else the player's own.
ReadFile("scripts/menustyle.lua")

local kRed = Color(143, 39, 40)

GetLuaServerSubmitSetupVars(false)

-- The form's parts stand relative to the form.
local function Field(name, y, password)
    return Group{
        Bitmap{ image = "menu/screens/field", x = 12, y = y - 4 },
        TextEdit{ name = name, x = 24, y = y, w = 296, h = 32, length = 24, password = password,
                  flags = kHAlignLeft + kVAlignCenter, font = { kBodyFont, 22, kBark } },
    }
end

local function Caption(label, y)
    return Text{ label = label, x = 12, y = y, w = 320, h = 22, flags = kHAlignLeft + kVAlignCenter,
                 font = { kBodyFont, 17, kBark } }
end

function SwitchModes(connecting)
    for _, name in ipairs({ "form", "submittoserver", "cancel" }) do
        SetWindowVisible(name, not connecting)
    end
    for _, side in ipairs({ "", "left", "right", "up", "down" }) do
        SetWindowVisible("submitconnect" .. side, connecting)
    end
end

local function Send()
    SubmitToServer(GetLabel("nameedit"), GetLabel("accountedit"), GetLabel("passedit"),
                   GetButtonToggleState("remember"), false)
end

local function Acknowledge()
    for _, side in ipairs({ "", "left", "right", "up", "down" }) do
        SetWindowVisible("submiterror" .. side, false)
    end
    SetWindowVisible("submiterrorok", false)
    SwitchModes(false)
end

MakeDialog{
    name = "submitscore",
    ModalBoard{ title = "submit_title" },
    SubmitWindow{
        name = "submit", x = 0, y = 0, w = 1024, h = 768,
        Text{ name = "yourscore", label = "#" .. GetString("submit_yourscore", gEligibleScore),
              x = 332, y = 248, w = 360, h = 28, flags = kTextCentre,
              font = { kTitleFont, 24, kLeafDark } },
        Window{
            name = "form", x = 340, y = 280, w = 344, h = 236,
            Caption("submit_name", 2), Field("nameedit", 26, false),
            Caption("submit_account", 68), Field("accountedit", 92, false),
            Caption("submit_password", 134), Field("passedit", 158, true),
            Button{ name = "remember", x = 12, y = 194, type = kToggle,
                    graphics = { "menu/screens/check_off", "menu/screens/check_on",
                                 "menu/screens/check_off_over", "menu/screens/check_on_over" } },
            Text{ label = "submit_remember", x = 58, y = 198, w = 200, h = 32,
                  flags = kHAlignLeft + kVAlignCenter, font = { kBodyFont, 18, kBark } },
        },
        SmallButton{ name = "submittoserver", label = "submit_send", x = 362, y = 530,
                     command = Send },
        SmallButton{ name = "cancel", label = "submit_cancel", x = 520, y = 530, close = true },
        OutlinedText{ name = "submitconnect", label = "submit_connecting", x = 332, y = 340,
                      w = 360, h = 60, flags = kTextCentre, face = kTitleFont, size = 26,
                      colour = kCream, outline = kLeafDark },
        OutlinedText{ name = "submiterror", label = "", x = 332, y = 300, w = 360, h = 140,
                      flags = kTextCentre, face = kBodyFont, size = 20, colour = kCream,
                      outline = kRed },
        SmallButton{ name = "submiterrorok", label = "submit_ok", x = 441, y = 530,
                     command = Acknowledge },
    },
}
-- The name last sent, else the player's own: she only presses Send.
local offeredName = gNameEdit ~= "" and gNameEdit or (gPlayerName or "")
SetLabel("nameedit", offeredName)
SetLabel("accountedit", gAccountEdit)
SetLabel("passedit", gPassEdit)
SetButtonToggleState("remember", gRemember)
SetWindowVisible("submittoserver", offeredName ~= "" or gAccountEdit ~= "")
for _, side in ipairs({ "", "left", "right", "up", "down" }) do
    SetWindowVisible("submitconnect" .. side, false)
    SetWindowVisible("submiterror" .. side, false)
end
SetWindowVisible("submiterrorok", false)
