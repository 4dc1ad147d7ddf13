MakeDialog{
    SetStyle({ font = "default", color = Color(255, 200, 0) }),
    Window{ name = "panel", x = 20, y = 20, w = 300, h = 200,
        Text{ name = "title", x = 0, y = 0, w = 300, h = 30, label = "<b>Hello</b> world" },
        BeginGroup(),
        Slider{ name = "volume", x = 10, y = 60, w = 200, h = 20 },
        TextEdit{ name = "player", x = 10, y = 90, w = 200, h = 20 },
        Button{ name = "ok", x = 100, y = 150, w = 80, h = 30, label = "OK",
                command = function() SetLabel("title", "done") end },
    },
    Window{ name = "sibling", x = kCenter, w = 100 },
}
SetLabel("title", GetLabel("title") .. "!")
PostMessage(CreateNamedMessage("hello"))
