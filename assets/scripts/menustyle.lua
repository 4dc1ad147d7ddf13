-- Shared looks of the game's screens: fonts, colours and the outlined text (a text and four
-- shadow copies named <name>left, <name>right, <name>up, <name>down).
kTitleFont = "fonts/coaster_black.mvec"
kBodyFont = "fonts/highlander.mvec"
kCream = Color(255, 250, 226)
kLeafDark = Color(40, 84, 24)
kBark = Color(74, 42, 20)
kTextCentre = kHAlignCenter + kVAlignCenter

function OutlinedText(t)
    local copies = {}
    -- A small text takes a thinner outline: two pixels each way smear its letters together.
    local s = t.spread or 2
    local offsets = { left = { -s, 0 }, right = { s, 0 }, up = { 0, -s }, down = { 0, s } }
    for _, side in ipairs({ "left", "right", "up", "down" }) do
        local d = offsets[side]
        table.insert(copies, Text{ name = t.name .. side, label = t.label, x = t.x + d[1],
                                   y = t.y + d[2], w = t.w, h = t.h, flags = t.flags,
                                   font = { t.face, t.size, t.outline } })
    end
    table.insert(copies, Text{ name = t.name, label = t.label, x = t.x, y = t.y, w = t.w,
                               h = t.h, flags = t.flags, font = { t.face, t.size, t.colour } })
    return Group(copies)
end

-- The green pill in three looks ("<look>", "<look>_down", "<look>_over") with its outlined
-- label of the given box and size. A default button is pressed by Enter, a cancel one by Escape.
local function PillButton(t, look, w, h, size, spread)
    return Button{ name = t.name, x = t.x, y = t.y, close = t.close, default = t.default,
                   cancel = t.cancel,
                   graphics = { look, look .. "_down", look .. "_over" },
                   sound = "audio/sfx/ui_buttonrelease", rolloversound = "audio/sfx/ui_rollover",
                   command = t.command,
                   OutlinedText{ name = "label", label = t.label, x = 0, y = 0, w = w, h = h,
                                 flags = kTextCentre, face = kTitleFont, size = size,
                                 colour = kCream, outline = kLeafDark, spread = spread } }
end

-- A menu button.
function MenuButton(t)
    return PillButton(t, "menu/menu_button", 300, 70, 34)
end

-- The same button at the size of an in-level control, kept clear of the HUD.
function SmallButton(t)
    return PillButton(t, "menu/small_button", 142, 34, 20, 1)
end

-- A dimmed full screen with a card in the middle, for the modal screens: the title at the top,
-- the body from y 262 and room for two buttons at y 420 and 510.
function ModalBoard(t)
    return Group{
        Bitmap{ name = "dialogshadow", image = "menu/shade", x = 0, y = 0 },
        Bitmap{ image = "menu/dialog", x = 292, y = 164 },
        OutlinedText{ name = "title", label = t.title, x = 322, y = 196, w = 380, h = 56,
                      flags = kTextCentre, face = kTitleFont, size = 40, colour = kCream,
                      outline = kBark },
    }
end
