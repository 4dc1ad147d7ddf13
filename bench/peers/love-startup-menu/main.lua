-- Start-up probe, like for like with the game's: the window open, the ten pictures the game's
-- main menu loads (read from the game's asset tree, MENU_ASSETS), one frame of them drawn about
-- where the menu places them with one line of text in a 24-pixel font, presented, then quit.
local names = {"mainmenu_bg", "title", "panel", "menu_button", "menu_button_over",
               "menu_button_down", "small_button", "small_button_over", "small_button_down",
               "medal_slot"}

local function image(folder, name)
  local f = assert(io.open(folder .. "/" .. name .. ".png", "rb"))
  local bytes = f:read("*a")
  f:close()
  return love.graphics.newImage(love.filesystem.newFileData(bytes, name .. ".png"))
end

function love.run()
  local folder = assert(os.getenv("MENU_ASSETS"), "MENU_ASSETS: the game's assets/menu folder")
  local p = {}
  for _, name in ipairs(names) do p[name] = image(folder, name) end
  local font = love.graphics.newFont(24)
  love.graphics.origin()
  love.graphics.clear(0, 0, 0, 1)
  love.graphics.draw(p.mainmenu_bg, 0, 0)
  love.graphics.draw(p.title, 192, 10)
  love.graphics.draw(p.panel, 312, 250)
  for i = 0, 2 do love.graphics.draw(p.menu_button, 362, 290 + i * 88) end
  love.graphics.draw(p.small_button, 362, 600)
  love.graphics.draw(p.small_button, 520, 600)
  for i = 0, 4 do love.graphics.draw(p.medal_slot, 372 + i * 58, 690) end
  love.graphics.setFont(font)
  love.graphics.print("Welcome, Robin!", 400, 200)
  love.graphics.present()
  return function() return 0 end
end

function love.errorhandler(msg)
  io.stdout:write("RESULT_ERROR " .. (debug.traceback(tostring(msg), 2):gsub("%s+", " ")) .. "\n")
  io.stdout:flush()
  os.exit(3)
end
