-- The user removes the instance while it is being reloaded: the reload says so, and takes its
-- new instance out again instead of leaving a second one, with no values, in the chain.
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local Tallyhoard, master = kit.Tallyhoard, kit.master
local th = assert(Tallyhoard.find())
local old_guid = th.guid

local values = {}
for index = 0, 2047 do values[index] = 0.5 end

local report
assert(th:set_many(values, {
  on_done = function ()
    local progress = 0
    assert(th:reload({
      batch = 100,
      on_progress = function ()
        progress = progress + 1
        if progress == 2 then
          for slot = 0, reaper.TrackFX_GetRecCount(master) - 1 do
            if reaper.TrackFX_GetFXGUID(master, 0x1000000 + slot) == old_guid then
              reaper.TrackFX_Delete(master, 0x1000000 + slot)
            end
          end
        end
      end,
      on_done = function (r) report = r end,
    }))
  end,
}))

host.finally(function ()
  assert(report, "the reload never finished")
  kit.equal(report.ok, false, "a reload whose instance was removed")
  assert(report.error:find("was removed during the reload", 1, true), report.error)
  kit.equal(reaper.TrackFX_GetRecCount(master), 0, "FX left in the chain")
end)
