-- th:reload() in a chain with another FX before and after Tallyhoard: the new instance reads
-- the changed name file, takes the same slot, the user's name for it and what REAPER keeps
-- per FX (disabled, wet/dry, delta solo, the plug-in's own bypass where REAPER lists it),
-- every value comes over (through a lossy host too: --queue-limit and the argument "lossy"),
-- a handle pinned by GUID, its watcher and find() by that GUID follow to the new instance,
-- and reload_watcher.lua, a second script, keeps watching and finding Tallyhoard meanwhile.
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local Tallyhoard, master = kit.Tallyhoard, kit.master

local th = kit.chain_around_tallyhoard()
local pinned = assert(Tallyhoard.find({ guid = th.guid }))
local old_guid = th.guid
local pinned_seen, pinned_errors, pinned_watcher = {}, {}, nil
pinned_watcher = assert(pinned:watch({ "param7" }, function (changes)
  pinned_seen[#pinned_seen + 1] = changes.param7
  if changes.param7 == 0.75 then pinned_watcher.stop() end
end, { on_error = function (message) pinned_errors[#pinned_errors + 1] = message end }))
kit.equal(th:index("Master Gain"), 0, "a name from the first name file")

local all = {}
for index = 0, 2047 do all[index] = kit.wanted(index) end
all[5] = 0                                      -- at 0 already in a new instance: nothing to copy
local to_copy = 0
for index = 0, 2047 do if all[index] ~= 0 then to_copy = to_copy + 1 end end

-- Where REAPER lists its Wet and Delta and the plug-in's bypass (VST3 ID "byps"), if it does:
-- by ident where REAPER has idents; otherwise REAPER's own are the last three, and the
-- plug-in's bypass comes first when listed.
local function listed(fx)
  local count = reaper.TrackFX_GetNumParams(master, fx)
  local at = { wet = count - 2, delta = count - 1, bypass = count == 2052 and 2048 or nil }
  if reaper.APIExists("TrackFX_GetParamFromIdent") then
    for key, ident in pairs({ wet = ":wet", delta = ":delta", bypass = tostring(0x62797073) }) do
      local index = reaper.TrackFX_GetParamFromIdent(master, fx, ident)
      at[key] = index >= 0 and index or nil
    end
  end
  return at
end
local function reaper_state(fx)
  local at = listed(fx)
  return { enabled = reaper.TrackFX_GetEnabled(master, fx),
           wet = reaper.TrackFX_GetParamNormalized(master, fx, at.wet),
           delta = reaper.TrackFX_GetParamNormalized(master, fx, at.delta),
           bypass = at.bypass and reaper.TrackFX_GetParamNormalized(master, fx, at.bypass) or "not listed" }
end
local function set_reaper_state(fx)
  local at = listed(fx)
  reaper.TrackFX_SetEnabled(master, fx, false)
  assert(reaper.TrackFX_SetParamNormalized(master, fx, at.wet, 0.25))
  assert(reaper.TrackFX_SetParamNormalized(master, fx, at.delta, 1))
  if at.bypass then assert(reaper.TrackFX_SetParamNormalized(master, fx, at.bypass, 1)) end
end

local report, checked, kept_state = nil, false, nil

local function check_after_reload(r)
  report = r
  kit.equal(r.ok, true, "reload ok (" .. tostring(r.error) .. ")")
  kit.equal(r.total, to_copy, "values copied")
  kit.equal(r.arrived, to_copy, "values that arrived")
  kit.equal(table.concat(r.not_carried, ", "), "", "what REAPER did not take over")

  assert(th.guid ~= old_guid, "the handle stands for a new instance")
  kit.equal(th:fx(), 0x1000000 + 1, "the new instance's slot")
  kit.equal(kit.chain(), kit.CHAIN, "the chain")
  local state = reaper_state(th:fx())
  for key, value in pairs(kept_state) do kit.equal(state[key], value, "carried over: " .. key) end

  kit.equal(th:index("Reloaded Gain"), 0, "a name from the new name file")
  kit.equal(th:index("Master Gain"), 2, "a name the new file moved")
  kit.refused('no parameter is named "Größe über alles"', "a name the new file dropped", th:index("Größe über alles"))
  local values = assert(th:get_many(0, 2047))
  for index = 0, 2047 do kit.near(values[index], all[index], "parameter " .. index) end

  kit.near(pinned:get(9), all[9], "a handle pinned by GUID")
  kit.equal(pinned.guid, th.guid, "the instance a handle pinned by GUID stands for")
  kit.equal(assert(Tallyhoard.find({ guid = old_guid })).guid, th.guid, "find() by the old GUID")
  assert(th:set(7, 0.75))                       -- for the watcher, after the reload
  checked = true
end

assert(th:set_many(all, {
  on_done = function (written)
    assert(written.ok, "the values to carry over did not arrive")
    set_reaper_state(th:fx())
    kept_state = reaper_state(th:fx())
    kit.write(host.name_file(), "Reloaded Gain\nPan\nMaster Gain\n")
    assert(th:reload({ on_done = check_after_reload }))
  end,
}))

host.finally(function ()
  if arg[1] == "lossy" then assert(host.dropped() > 0, "the host dropped nothing: the test did not test losses") end
  assert(report, "the reload never finished")
  assert(checked, "the reload's checks did not run to the end")
  kit.equal(#pinned_errors, 0, "errors of the pinned handle's watcher")
  kit.equal(pinned_seen[#pinned_seen], 0.75, "the last change the pinned handle's watcher saw")
end)
