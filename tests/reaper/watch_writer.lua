-- Run beside watch_watcher.lua: writes a parameter the watcher does not watch, then one it
-- does, a few defer cycles apart.
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local th = assert(kit.Tallyhoard.find())

local cycles = 0
local function write()
  cycles = cycles + 1
  if cycles == 5 then assert(th:set(100, 0.75)) end
  if cycles == 10 then assert(th:set("param5", 0.5)) end
  if cycles < 10 then reaper.defer(write) end
end
reaper.defer(write)
