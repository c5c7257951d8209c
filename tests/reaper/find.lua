-- Finding the instance: by identity, inserted on request, found again after it is renamed
-- or moved, refused when missing or ambiguous, and a clear message once it is gone.
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local Tallyhoard, master = kit.Tallyhoard, kit.master

kit.refused("not in the Monitoring FX chain", "empty chain", Tallyhoard.find())

-- Another FX first, so that Tallyhoard is not in slot 0.
assert(reaper.TrackFX_AddByName(master, "JS: Volume adjustment", true, -1) >= 0)
local th = assert(Tallyhoard.find({ insert = true }))
kit.equal(th.slot, 1, "inserted after the other FX")
kit.equal(reaper.TrackFX_GetRecCount(master), 2, "FX in the chain")
kit.equal(reaper.TrackFX_GetCount(master), 0, "FX in the master track's normal chain")
kit.equal(assert(Tallyhoard.find()).guid, th.guid, "found again")

-- The identity the kit knows is the built module's.
local _, original = reaper.TrackFX_GetNamedConfigParm(master, th:fx(), "original_name")
kit.equal(original, "VST3: " .. Tallyhoard.NAME .. " (" .. Tallyhoard.VENDOR .. ")", "the plug-in's name")
kit.equal(Tallyhoard.CLASS_ID, host.class_id(), "the audio-module class ID")

-- Renamed by the user: found by what it is, not by what it is called.
assert(reaper.TrackFX_SetNamedConfigParm(master, 0x1000000 + 1, "renamed_name", "Shared values"))
local _, shown = reaper.TrackFX_GetFXName(master, 0x1000000 + 1)
kit.equal(shown, "Shared values", "the name REAPER shows")
kit.equal(assert(Tallyhoard.find()).guid, th.guid, "found after renaming")

-- Moved to the front: the handle follows its GUID.
assert(th:set("param7", 0.25))
reaper.TrackFX_CopyToTrack(master, 0x1000000 + 1, master, 0x1000000, true)
kit.equal(th:fx(), 0x1000000, "FX index after the move")
kit.near(th:get(7), 0.25, "value after the move")

-- The bank is indices 0..2047 whatever follows it in REAPER's list.
assert(reaper.TrackFX_GetNumParams(master, th:fx()) >= 2048 + 3)
kit.refused("outside 0..2047", "REAPER's own parameters", th:set(2048, 1))

-- Two instances: it does not guess, but takes the one named by GUID or slot.
local second = reaper.TrackFX_AddByName(master, "VST3:Tallyhoard", true, -1)
assert(second >= 0)
kit.refused("2 instances", "two instances", Tallyhoard.find())
kit.equal(assert(Tallyhoard.find({ guid = th.guid })).slot, 0, "chosen by GUID")
kit.equal(assert(Tallyhoard.find({ slot = 2 })).slot, 2, "chosen by slot")
kit.refused("no Tallyhoard", "a slot holding another FX", Tallyhoard.find({ slot = 1 }))

-- Removed: a handle chosen by GUID says so, and its watcher says so once and stops; one
-- found without it takes the chain's only instance, and says so once there is none.
local pinned = assert(Tallyhoard.find({ guid = th.guid }))
local watcher_errors = {}
local function on_error(message) watcher_errors[#watcher_errors + 1] = message end
local watcher = assert(pinned:watch({ 7 }, function () end, { on_error = on_error }))
local other = reaper.TrackFX_GetFXGUID(master, 0x1000000 + 2)
reaper.TrackFX_Delete(master, th:fx())
kit.refused("no longer in the Monitoring FX chain", "get after removal", pinned:get(7))
kit.refused("no longer in the Monitoring FX chain", "set after removal", pinned:set(7, 0.5))
kit.near(th:get(7), 0, "the remaining instance's value")
kit.equal(th.guid, other, "the instance an unpinned handle took")
reaper.TrackFX_Delete(master, th:fx())
kit.refused("no longer in the Monitoring FX chain", "get after the last removal", th:get(7))
kit.refused("no longer in the Monitoring FX chain", "set after the last removal", th:set(7, 0.5))

host.finally(function ()
  kit.equal(#watcher_errors, 1, "errors of a removed instance's watcher")
  kit.contains(watcher_errors[1], "no longer in the Monitoring FX chain", "a removed instance's watcher")
  kit.equal(watcher.stopped, true, "a removed instance's watcher stopped")
end)
