-- The options: effects and music volume, full screen, mute and the garden cursor. The native
-- OptionsWindow sets every control from the current settings and plays a volume change at once;
-- Done keeps the volumes in the player's profile (SaveVolumes). Pointing at a row's name tells what it
-- does in the note beside the check boxes.
ReadFile("scripts/menustyle.lua")

local kLeft, kControl = 332, 478

local function Label(label, y)
    return Text{ label = label, x = kLeft, y = y, w = 140, h = 40,
                 flags = kHAlignLeft + kVAlignCenter, font = { kTitleFont, 24, kBark } }
end

-- The row's area shows its tip in the note while the pointer is over it.
local function Tip(tip, y)
    return RolloverWindow{ x = kLeft, y = y, w = 140, h = 40, activate = "tip",
                           text = GetString(tip) }
end

local function VolumeSlider(name, y)
    return Slider{ name = name, x = kControl, y = y, w = 220, h = 28, hslider = true,
                   railtop = "menu/screens/slider_left", railmid = "menu/screens/slider_mid",
                   railbot = "menu/screens/slider_right", sliderimage = "menu/screens/knob",
                   sliderrollimage = "menu/screens/knob_over" }
end

local function CheckBox(name, y, toggle)
    return Button{ name = name, x = kControl, y = y, type = kToggle,
                   graphics = { "menu/screens/check_off", "menu/screens/check_on",
                                "menu/screens/check_off_over", "menu/screens/check_on_over" },
                   sound = "audio/sfx/ui_buttonrelease", rolloversound = "audio/sfx/ui_rollover",
                   command = toggle }
end

local function Done()
    SaveVolumes()
    closeModal()
end

MakeDialog{
    name = "optionsmenu",
    ModalBoard{ title = "options_title" },
    OptionsWindow{
        name = "options", x = 0, y = 0, w = 1024, h = 768,
        Label("options_effects", 262), Tip("tip_effects", 262),
        VolumeSlider("sfxlevelslider", 262),
        Label("options_music", 310), Tip("tip_music", 310),
        VolumeSlider("musiclevelslider", 310),
        Label("options_fullscreen", 362), Tip("tip_fullscreen", 362),
        CheckBox("fullscreen", 362, function() ToggleFullScreen() end),
        Label("options_mute", 406), Tip("tip_mute", 406),
        CheckBox("mutebox", 406, function() ToggleSoundMute() end),
        Label("options_cursor", 450), Tip("tip_cursor", 450),
        CheckBox("customcursor", 450, function() ToggleCustomCursor() end),
        Text{ name = "tip", label = "", x = 536, y = 360, w = 170, h = 130,
              flags = kTextCentre, font = { kBodyFont, 18, kLeafDark } },
        MenuButton{ name = "done", label = "options_done", x = 362, y = 506, close = true,
                    cancel = true, command = Done },
    },
}
SetWindowVisible("tip", false)
