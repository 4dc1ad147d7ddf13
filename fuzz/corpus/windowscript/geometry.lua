MakeDialog{
    Window{ name = "wide", x = -2147483648, y = 2147483647, w = 2147483647, h = -2147483648 },
    Text{ name = "t", x = 80000, y = 160000, w = 1e300, h = 20, padding = -2147483648,
          rotation = 45, rotationOriginX = 2147483647, label = "x" },
    Slider{ name = "s", x = 10, y = 10, w = 100, h = 10, yoffset = -2147483648 },
}
SetPosition("wide", -2147483648, 2147483647)
