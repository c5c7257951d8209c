-- Runs beside reload.lua. A handle found without GUID or slot follows the reloaded instance:
-- its watcher sees each change of param7 once, never the new instance's 0; "Master Gain",
-- which the new name file moves from param0 to param2, reports param2's value from then on,
-- and "Größe über alles", which it drops, is reported gone once. Meanwhile find() in this
-- script keeps finding the old instance, never the reload's new one, until the swap, and so
-- does find() by the slot the instance is in, which the reload's new one takes meanwhile.
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local Tallyhoard = kit.Tallyhoard
local th = assert(Tallyhoard.find())
local old_guid = th.guid

local seen, errors, watcher = {}, {}, nil
watcher = assert(th:watch({ "param7", "Master Gain", "Größe über alles" }, function (changes)
  for key, value in pairs(changes) do seen[#seen + 1] = string.format("%s=%.6f", key, value) end
  if changes.param7 == 0.75 then watcher.stop() end
end, { on_error = function (message) errors[#errors + 1] = message end }))

local found, during_reload = {}, 0
local function find_each_cycle()
  local now = assert(Tallyhoard.find())
  if found[#found] ~= now.guid then found[#found + 1] = now.guid end
  kit.equal(assert(Tallyhoard.find({ slot = 1 })).guid, now.guid, "find() by slot")
  if reaper.TrackFX_GetRecCount(kit.master) == 4 then
    kit.equal(now.guid, old_guid, "find() while the reload's new instance is in the chain")
    during_reload = during_reload + 1
  end
  if not watcher.stopped then reaper.defer(find_each_cycle) end
end
reaper.defer(find_each_cycle)

host.finally(function ()
  local expected = {
    string.format("Größe über alles=%.6f", kit.wanted(1)),
    string.format("param7=%.6f", kit.wanted(7)),
    string.format("Master Gain=%.6f", kit.wanted(2)),
    "param7=0.750000",
  }
  table.sort(seen)
  table.sort(expected)
  kit.equal(table.concat(seen, " "), table.concat(expected, " "), "changes seen")
  kit.equal(#errors, 1, "names reported gone")
  kit.contains(errors[1], 'no parameter is named "Größe über alles"', "the name reported gone")
  kit.equal(#found, 2, "instances find() returned, one after the other")
  assert(found[1] == old_guid and found[2] == th.guid, "find() returned the old instance, then the new one")
  assert(during_reload > 0, "find() never ran while the reload's new instance was in the chain")
end)
