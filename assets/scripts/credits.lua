-- Who made the game: the native CreditsWindow scrolls "credits.txt" in two columns (role and
-- name) with the centred headers in gold, inside the card.
ReadFile("scripts/menustyle.lua")

MakeDialog{
    name = "credits",
    ModalBoard{ title = "credits_title" },
    CreditsWindow{ name = "scroll", x = 316, y = 256, w = 392, h = 232, file = "credits.txt",
                   font = kBodyFont, fontsize = 18, time = 24000, intropause = 1500,
                   columngap = 16, columnwidth = 182, fontcolor = { 0.29, 0.16, 0.08, 1 },
                   headercolor = { 0.16, 0.33, 0.09, 1 } },
    MenuButton{ name = "back", label = "menu_back", x = 362, y = 502, close = true,
                cancel = true, command = function() closeModal() end },
}
