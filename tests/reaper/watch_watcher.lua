-- Run beside watch_writer.lua: sees the other script's write to a watched parameter once,
-- and nothing for writes to other parameters or while nothing changes.
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local th = assert(kit.Tallyhoard.find())

local seen = {}
local watcher = assert(th:watch({ "param5", 7 }, function (changes) seen[#seen + 1] = changes end))

local cycles = 0
local function count()
  cycles = cycles + 1
  if cycles < 40 then reaper.defer(count) else watcher.stop() end
end
reaper.defer(count)

host.finally(function ()
  kit.equal(#seen, 1, "change reports")
  kit.near(seen[1].param5, 0.5, "the reported value")
  kit.equal(seen[1][7], nil, "a parameter that did not change")
end)
