-- Checks what an interrupted reload (reload_interrupted.lua, same mode) leaves: in the end the
-- chain is as before, with the old instance, and find() never refused nor returned the
-- reload's new instance. Beside it in the same session ("stop", "stop-while-copying",
-- "error"), the new instance is gone as soon as the script ended, which the console says,
-- the old one's values intact; when the script's atexit handler did
-- not run ("error-without-atexit"), find() passes over the new instance while its heartbeat is
-- fresh and removes it once it is stale. After a crash ("crash"; with --crash-loses-ext-state
-- too, when only the name marks it), the first find() removes it and says so; when the old
-- instance was removed meanwhile ("crash-old-removed"), the new one stays as the instance,
-- also beside another Tallyhoard that a find() by GUID takes ("...-beside-another"). When
-- the new instance was copied with its GUID ("crash-leftover-copied"), find() removes neither
-- and says why, until the user has removed them.
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local Tallyhoard, master = kit.Tallyhoard, kit.master
local mode = arg[1]
-- The old instance is the one with the user's name; the new one shows a name of its own.
local old_guid, old_slot, another_guid
for slot = 0, reaper.TrackFX_GetRecCount(master) - 1 do
  local _, name = reaper.TrackFX_GetFXName(master, 0x1000000 + slot)
  if name == "Shared values" then old_guid, old_slot = reaper.TrackFX_GetFXGUID(master, 0x1000000 + slot), slot end
  if name == "Another" then another_guid = reaper.TrackFX_GetFXGUID(master, 0x1000000 + slot) end
end
assert(old_guid, "no instance with the user's name")

local function check_chain(values_kept)
  local th = assert(Tallyhoard.find())
  kit.equal(th.guid, old_guid, "the instance find() returns")
  kit.equal(kit.chain(), kit.CHAIN, "the chain")
  if values_kept then
    local values = assert(th:get_many(0, 2047))
    for index = 0, 2047 do kit.near(values[index], kit.wanted(index), "parameter " .. index) end
  end
  kit.equal(reaper.GetExtState("Tallyhoard kit", "reloads"), "", "reloads still marked")
end

if mode:match("^crash") then
  kit.equal(reaper.TrackFX_GetRecCount(master), another_guid and 5 or 4, "FX in the chain after the restart")
  if mode == "crash-leftover-copied" then
    local leftover = 0x1000000 + old_slot - 1
    local _, name = reaper.TrackFX_GetNamedConfigParm(master, leftover, "renamed_name")
    local copy = 0x1000000 + reaper.TrackFX_AddByName(master, "VST3:Tallyhoard", true, -1) % 0x1000000
    assert(reaper.TrackFX_SetNamedConfigParm(master, copy, "renamed_name", name))
    host.give_guid(copy, reaper.TrackFX_GetFXGUID(master, leftover))
    kit.equal(assert(Tallyhoard.find()).guid, old_guid, "the instance find() returns beside the two")
    kit.equal(reaper.TrackFX_GetRecCount(master), 5, "FX in the chain after find()")
    kit.contains(host.transcript(), "carry the same GUID", "what the console says")
    assert(reaper.TrackFX_Delete(master, copy) and reaper.TrackFX_Delete(master, leftover))
    check_chain(false)
    return
  end
  if mode:match("^crash%-old%-removed") then
    assert(reaper.TrackFX_Delete(master, 0x1000000 + old_slot))
    assert(Tallyhoard.find(another_guid and { guid = another_guid }))
    kit.contains(host.transcript(), "kept the instance " .. reaper.TrackFX_GetFXGUID(master, 0x1000000 + 1),
                 "what the console says")
    local expected = "JS: Before | VST3: Tallyhoard (Brindlecraft) | JS: After"
    kit.equal(kit.chain(), expected .. (another_guid and " | Another" or ""), "the chain")
    return
  end
  check_chain(false)
  kit.contains(host.transcript(), "removed the new instance", "what the console says")
  return
end

local cycles = 0
local function each_cycle()
  cycles = cycles + 1
  kit.equal(assert(Tallyhoard.find()).guid, old_guid, "the instance find() returns in cycle " .. cycles)
  local ended = host.transcript():find("the script ended before the reload of " .. old_guid .. " finished", 1, true)
  if mode == "error-without-atexit" then
    if cycles < 10 then return reaper.defer(each_cycle) end
    kit.equal(reaper.TrackFX_GetRecCount(master), 4, "FX in the chain while the heartbeat is fresh")
    host.advance_clock(601)
    check_chain(true)
    kit.contains(host.transcript(), "removed the new instance", "what the console says")
  elseif ended then
    check_chain(true)
  else
    reaper.defer(each_cycle)
  end
end
reaper.defer(each_cycle)
