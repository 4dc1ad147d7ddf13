MakeDialog{
    Button{ name = "yes", x = 10, y = 10, w = 50, h = 20, close = true, default = true },
    Button{ name = "no", x = 70, y = 10, w = 50, h = 20, close = true },
    Button{ name = "more", x = 130, y = 10, w = 50, h = 20,
            command = function() DoModal("fuzz.lua") end },
}
