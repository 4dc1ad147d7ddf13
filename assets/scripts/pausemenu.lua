-- The pause screen, opened over the current screen when the game loses the focus (or from the
-- game's pause button). Continue, or Escape, returns to the screen beneath and lets the game
-- run again.
ReadFile("scripts/menustyle.lua")

local function resume()
    closeModal()
    PauseAnimations(false)
end

local function toMenu()
    PauseAnimations(false)
    doTransition("goMain")
end

MakeDialog{
    name = "pausemenu",
    ModalBoard{ title = "pause_title" },
    Text{ name = "body", label = "pause_body", x = 332, y = 262, w = 360, h = 140,
          flags = kTextCentre, font = { kBodyFont, 24, kBark } },
    MenuButton{ name = "continue", label = "pause_continue", x = 362, y = 420, close = true,
                cancel = true, command = resume },
    MenuButton{ name = "tomenu", label = "pause_tomenu", x = 362, y = 502, command = toMenu },
}
