-- th:reload() in a chain with another FX before and after Tallyhoard: the new instance reads
-- the changed name file, takes the same slot and the user's name for it, every value comes
-- over (through a lossy host too: --queue-limit and the argument "lossy"), a handle pinned by
-- GUID says its instance was replaced, and reload_watcher.lua, a second script, keeps watching.
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local Tallyhoard, master = kit.Tallyhoard, kit.master

assert(reaper.TrackFX_AddByName(master, "JS: Before", true, -1) >= 0)
local th = assert(Tallyhoard.find({ insert = true }))
assert(reaper.TrackFX_AddByName(master, "JS: After", true, -1) >= 0)
assert(reaper.TrackFX_SetNamedConfigParm(master, th:fx(), "renamed_name", "Shared values"))
local pinned = assert(Tallyhoard.find({ guid = th.guid }))
local old_guid = th.guid
kit.equal(th:index("Master Gain"), 0, "a name from the first name file")

local function wanted(index) return ((index * 7919) % 1000001) / 1000000 end
local all = {}
for index = 0, 2047 do all[index] = wanted(index) end
all[5] = 0                                      -- at 0 already in a new instance: nothing to copy
local to_copy = 0
for index = 0, 2047 do if all[index] ~= 0 then to_copy = to_copy + 1 end end

local report, checked = nil, false

local function check_after_reload(r)
  report = r
  kit.equal(r.ok, true, "reload ok (" .. tostring(r.error) .. ")")
  kit.equal(r.total, to_copy, "values copied")
  kit.equal(r.arrived, to_copy, "values that arrived")

  assert(th.guid ~= old_guid, "the handle stands for a new instance")
  kit.equal(th:fx(), 0x1000000 + 1, "the new instance's slot")
  local names = {}
  for slot = 0, reaper.TrackFX_GetRecCount(master) - 1 do
    local _, name = reaper.TrackFX_GetFXName(master, 0x1000000 + slot)
    names[#names + 1] = name
  end
  kit.equal(table.concat(names, " | "), "JS: Before | Shared values | JS: After", "the chain")

  kit.equal(th:index("Reloaded Gain"), 0, "a name from the new name file")
  kit.refused('no parameter is named "Master Gain"', "a name the new file dropped", th:index("Master Gain"))
  local values = assert(th:get_many(0, 2047))
  for index = 0, 2047 do kit.near(values[index], all[index], "parameter " .. index) end

  kit.refused("was replaced by " .. th.guid, "a handle pinned by GUID", pinned:get(0))
  assert(th:set(7, 0.75))                       -- for the watcher, after the reload
  checked = true
end

assert(th:set_many(all, {
  on_done = function (written)
    assert(written.ok, "the values to carry over did not arrive")
    local file = assert(io.open(host.name_file(), "wb"))
    file:write("Reloaded Gain\nPan\n")
    file:close()
    assert(th:reload({ on_done = check_after_reload }))
  end,
}))

host.finally(function ()
  if arg[1] == "lossy" then assert(host.dropped() > 0, "the host dropped nothing: the test did not test losses") end
  assert(report, "the reload never finished")
  assert(checked, "the reload's checks did not run to the end")
end)
