-- Reloading an instance the user set offline: REAPER keeps no values of an offline plug-in,
-- so none are copied; the new instance reads the new names and is offline too.
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local th = assert(kit.Tallyhoard.find())
local old_guid = th.guid
reaper.TrackFX_SetOffline(kit.master, th:fx(), true)
kit.write(host.name_file(), "Reloaded Gain\n")

local report
assert(th:reload({ on_done = function (r) report = r end }))

host.finally(function ()
  assert(report, "the reload never finished")
  kit.equal(report.ok, true, "reload ok (" .. tostring(report.error) .. ")")
  kit.equal(report.total, 0, "values copied")
  kit.equal(table.concat(report.not_carried, ", "), "", "what REAPER did not take over")
  assert(th.guid ~= old_guid, "the handle stands for a new instance")
  kit.equal(reaper.TrackFX_GetRecCount(kit.master), 1, "FX in the chain")
  kit.equal(reaper.TrackFX_GetOffline(kit.master, th:fx()), true, "the new instance is offline")
  kit.equal(th:index("Reloaded Gain"), 0, "a name from the new name file")
end)
