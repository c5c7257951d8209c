-- Runs beside reload.lua: a handle found without GUID or slot follows the reloaded instance,
-- and its watcher sees each change of param7 once, never the new instance's 0.
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local th = assert(kit.Tallyhoard.find())

local seen, watcher = {}, nil
watcher = assert(th:watch({ "param7" }, function (changes)
  seen[#seen + 1] = string.format("%.6f", changes.param7)
  if changes.param7 == 0.75 then watcher.stop() end
end))

host.finally(function ()
  kit.equal(table.concat(seen, " "), string.format("%.6f 0.750000", (7 * 7919 % 1000001) / 1000000), "param7 seen")
end)
