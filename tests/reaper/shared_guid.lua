-- Two FX with one GUID, as a state chunk copied with its FXID line or an FX chain file that
-- carries one leaves them (the host's give_guid): the kit never acts on either. With the copy
-- before or after the instance, finding it by GUID or slot, every call of a handle found
-- before and a reload are refused before anything changes, with a message that says how to
-- give the copy an identity of its own; a watcher stops and says why. A copy made during a
-- reload, of the old instance or of the new one, ends the reload without touching either
-- copy. Once the copy has its own identity, the reload works; and a copy that brings back the
-- GUID of an instance a reload replaced is not taken for the instance its handles follow.
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local Tallyhoard, master = kit.Tallyhoard, kit.master
local SHARED = "carry the same GUID"
local IDENTITY = "give the copy an identity of its own"

local th = kit.chain_around_tallyhoard()
local guid = th.guid
for index = 0, 2047 do assert(th:set(index, kit.wanted(index))) end
assert(th:save("before the copy", { 5 }))

local function slot_of_guid(wanted, from)
  for slot = from or 0, reaper.TrackFX_GetRecCount(master) - 1 do
    if reaper.TrackFX_GetFXGUID(master, 0x1000000 + slot) == wanted then return slot end
  end
end

--- What a state chunk copied with its FXID line makes of the FX in `slot`, in `to_slot`: a new
-- instance of the plug-in (at 0: the plug-in keeps no values in its state) with its name and GUID.
local function copy_with_guid(slot, to_slot)
  local _, name = reaper.TrackFX_GetNamedConfigParm(master, 0x1000000 + slot, "renamed_name")
  local copied_guid = reaper.TrackFX_GetFXGUID(master, 0x1000000 + slot)
  local copy = 0x1000000 + reaper.TrackFX_AddByName(master, "VST3:Tallyhoard", true, -1000 - to_slot) % 0x1000000
  assert(reaper.TrackFX_SetNamedConfigParm(master, copy, "renamed_name", name))
  host.give_guid(copy, copied_guid)
  return copy
end

-- The instance in `slot` holds the values set above, untouched; the copy in `copy_slot` holds 0.
local function both_kept(what, slot, copy_slot)
  kit.equal(kit.chain(), "JS: Before | Shared values | Shared values | JS: After", what .. ": the chain")
  for index = 0, 2047, 89 do
    kit.near(reaper.TrackFX_GetParamNormalized(master, 0x1000000 + slot, index), kit.wanted(index),
             what .. ": the instance's parameter " .. index)
    kit.near(reaper.TrackFX_GetParamNormalized(master, 0x1000000 + copy_slot, index), 0,
             what .. ": the copy's parameter " .. index)
  end
end

local function refused(what, result, message)
  kit.refused(SHARED, what, result, message)
  kit.contains(message, IDENTITY, what .. ": what to do")
end

local refusals = {
  { "find()", function () return Tallyhoard.find() end, "2 instances are in the Monitoring FX chain" },
  { "find() by GUID", function () return Tallyhoard.find({ guid = guid }) end },
  { "find() by the instance's slot", function (slot) return Tallyhoard.find({ slot = slot }) end },
  { "find() by the copy's slot", function (_, copy_slot) return Tallyhoard.find({ slot = copy_slot }) end },
  { "get", function () return th:get(7) end },
  { "set", function () return th:set(7, 0.5) end },
  { "get_many", function () return th:get_many(0, 2047) end },
  { "a name", function () return th:index("Master Gain") end },
  { "save", function () return th:save("after the copy") end },
  { "restore", function () return th:restore("before the copy") end },
  { "watch", function () return th:watch({ 7 }, function () end) end },
  { "reload", function () return th:reload() end },
  { "installing names", function () return Tallyhoard.install_names(host.name_file(), { guid = guid }) end },
}
for _, placement in ipairs({ { "a copy before it", 1 }, { "a copy after it", 2 } }) do
  local copy = copy_with_guid(1, placement[2])
  local slot, copy_slot = placement[2] == 1 and 2 or 1, copy - 0x1000000
  for _, case in ipairs(refusals) do
    local what = placement[1] .. ": " .. case[1]
    local result, message = case[2](slot, copy_slot)
    refused(what, result, message)
    if case[3] then kit.contains(message, case[3], what) end
    both_kept(what, slot, copy_slot)
  end
  assert(reaper.TrackFX_Delete(master, copy))
end
kit.equal(th:get(7), kit.wanted(7), "the handle once the copy is gone")

-- What happens over defer cycles: each step starts when the one before has finished.
local watcher_errors, watcher_seen = {}, {}
local steps, step = nil, 0
local function next_step()
  step = step + 1
  if steps[step] then steps[step]() end
end

-- The copy goes to the end of the chain, once the reload has begun to copy values.
local function reload_meets_a_copy(what, copy_of, check)
  local copied = false
  assert(th:reload({
    batch = 256,
    on_progress = function ()
      if copied then return end
      local fresh_slot = slot_of_guid(guid) - 1
      copy_with_guid(copy_of == "new" and fresh_slot or fresh_slot + 1, reaper.TrackFX_GetRecCount(master))
      copied = true
    end,
    on_done = function (report)
      kit.equal(report.ok, false, what .. ": the reload's outcome")
      kit.contains(report.error, SHARED, what .. ": the reload's error")
      kit.equal(th.guid, guid, what .. ": the handle")
      check(0x1000000 + reaper.TrackFX_GetRecCount(master) - 1)
      next_step()
    end,
  }))
end

steps = {
  function ()
    -- A watcher whose instance gets a copy stops, never reporting the copy's values.
    assert(th:watch({ 7, 9 }, function (changes) watcher_seen[#watcher_seen + 1] = changes end, {
      on_error = function (message)
        watcher_errors[#watcher_errors + 1] = message
        next_step()
      end,
    }))
    copy_with_guid(1, 1)
  end,
  function ()
    assert(reaper.TrackFX_Delete(master, 0x1000000 + 1))
    reload_meets_a_copy("a copy of the old instance during a reload", "old", function (copy)
      kit.equal(kit.chain(), kit.CHAIN .. " | Shared values", "the chain after the reload met a copy of the old one")
      assert(reaper.TrackFX_Delete(master, copy))
      for index = 0, 2047, 89 do kit.near(th:get(index), kit.wanted(index), "the instance's parameter " .. index) end
    end)
  end,
  function ()
    reload_meets_a_copy("a copy of the new instance during a reload", "new", function (copy)
      kit.equal(reaper.TrackFX_GetRecCount(master), 5, "FX in the chain after the reload met a copy of the new one")
      kit.equal(assert(Tallyhoard.find()).guid, guid, "find() passes over both new instances")
      kit.contains(host.transcript(), SHARED, "the console on the new instances left")
      assert(reaper.TrackFX_Delete(master, copy))
      assert(reaper.TrackFX_Delete(master, 0x1000000 + slot_of_guid(guid) - 1))
      kit.equal(kit.chain(), kit.CHAIN, "the chain once the user removed both")
      assert(Tallyhoard.find())
      kit.equal(reaper.GetExtState("Tallyhoard kit", "reloads"), "", "reloads still marked")
    end)
  end,
  function ()
    -- The copy given an identity of its own (added anew): the reload goes ahead, and a copy
    -- that brings the replaced GUID back is not what the instance's handles follow.
    assert(reaper.TrackFX_AddByName(master, "VST3:Tallyhoard", true, -1) >= 0)
    local pinned = assert(Tallyhoard.find({ guid = guid }))
    assert(th:reload({
      on_done = function (report)
        kit.equal(report.ok, true, "the reload once the copy has its own identity (" .. tostring(report.error) .. ")")
        local brought_back = reaper.TrackFX_AddByName(master, "VST3:Tallyhoard", true, -1) % 0x1000000
        host.give_guid(0x1000000 + brought_back, guid)
        kit.near(pinned:get(9), kit.wanted(9), "a handle pinned to the replaced GUID")
        kit.equal(pinned.guid, th.guid, "the instance that handle stands for")
        kit.equal(assert(Tallyhoard.find({ guid = guid })).guid, th.guid, "find() by the replaced GUID")
        next_step()
      end,
    }))
  end,
}
next_step()

host.finally(function ()
  kit.equal(step, #steps + 1, "steps done")
  kit.equal(#watcher_seen, 0, "changes the watcher reported")
  kit.equal(#watcher_errors, 1, "the watcher's errors")
  kit.contains(watcher_errors[1], SHARED, "the watcher's error")
end)
