-- @noindex
--
-- Tallyhoard for ReaScript: find the plug-in in the Monitoring FX chain and read and write
-- its 2,048 shared values by index, identifier or name.
--
--   local Tallyhoard = dofile(reaper.GetResourcePath() .. "/Scripts/Tallyhoard/Tallyhoard.lua")
--   local th = assert(Tallyhoard.find({ insert = true }))
--   th:set("Master Gain", 0.25)
--
-- Every function returns nil (or false) and a message instead of raising an error, so a
-- script can report a problem in its own words. Values are numbers from 0 to 1; anything
-- else is refused, never clamped. Plain Lua 5.4 (REAPER 7), no other dependency.

local Tallyhoard = {
  VERSION = "@PROJECT_VERSION@",     -- written by the build
  NUM_PARAMETERS = 2048,
  -- Monitoring FX are the master track's record-input chain, addressed from this index on.
  MONITORING_FX = 0x1000000,
  -- The audio-module class ID, which REAPER may show in an FX's identity.
  CLASS_ID = "ABCDEF019182FAEB42726463546C6864",
  SECTION = "Tallyhoard",
}

local Instance = {}
Instance.__index = Instance

local function fail(message, ...)
  return nil, "Tallyhoard: " .. string.format(message, ...)
end

local function is_tallyhoard(master, fx)
  local ok, original = reaper.TrackFX_GetNamedConfigParm(master, fx, "original_name")
  if ok and original:match("^VST3i?:%s*Tallyhoard %(Brindlecraft%)$") then return true end
  local found, ident = reaper.TrackFX_GetNamedConfigParm(master, fx, "fx_ident")
  return found and (ident:upper():find(Tallyhoard.CLASS_ID, 1, true) ~= nil
                    or ident:find("[/\\]Tallyhoard%.vst3") ~= nil
                    or ident:find("^Tallyhoard%.vst3") ~= nil)
end

-- REAPER may or may not add the monitoring offset to the index TrackFX_AddByName returns.
local function slot_of(index)
  if index >= Tallyhoard.MONITORING_FX then return index - Tallyhoard.MONITORING_FX end
  return index
end

local function monitoring_instances(master)
  local found = {}
  for slot = 0, reaper.TrackFX_GetRecCount(master) - 1 do
    local fx = Tallyhoard.MONITORING_FX + slot
    if is_tallyhoard(master, fx) then
      found[#found + 1] = { slot = slot, guid = reaper.TrackFX_GetFXGUID(master, fx) }
    end
  end
  return found
end

-- The FX index of the monitoring FX with this GUID, or nil; slot is where to look first.
local function fx_with_guid(master, guid, slot)
  if slot and reaper.TrackFX_GetFXGUID(master, Tallyhoard.MONITORING_FX + slot) == guid then
    return Tallyhoard.MONITORING_FX + slot
  end
  for _, candidate in ipairs(monitoring_instances(master)) do
    if candidate.guid == guid then return Tallyhoard.MONITORING_FX + candidate.slot end
  end
end

-- A handle chosen by GUID or slot is pinned to that instance; one found without either
-- follows the chain's only instance when its own is replaced (see Instance:fx).
local function handle(master, candidate, pinned)
  return setmetatable({ master = master, slot = candidate.slot, guid = candidate.guid, pinned = pinned }, Instance)
end

-- reload records each replacement for the session, so that other scripts' handles learn of it.
local function replacement_of(guid)
  local new = reaper.GetExtState(Tallyhoard.SECTION, "replaced " .. guid)
  if new ~= "" then return new end
end

--- Finds Tallyhoard in the Monitoring FX chain.
-- options (all optional):
--   insert = true   add an instance at the end of the chain when there is none
--   guid = "{...}"  take the instance with this FX GUID
--   slot = n        take the instance in this slot of the chain (0-based)
-- With several instances and neither guid nor slot, it refuses to guess.
-- Returns an instance handle, or nil and a message.
function Tallyhoard.find(options)
  options = options or {}
  local master = reaper.GetMasterTrack(0)
  if not master then return fail("there is no master track") end

  local found = monitoring_instances(master)
  if options.guid or options.slot then
    for _, candidate in ipairs(found) do
      if candidate.guid == options.guid or candidate.slot == options.slot then
        return handle(master, candidate, true)
      end
    end
    return fail("no Tallyhoard in the Monitoring FX chain has %s %s",
                options.guid and "GUID" or "slot", tostring(options.guid or options.slot))
  end

  if #found > 1 then
    return fail("%d instances are in the Monitoring FX chain; choose one with { guid = ... } or { slot = ... }", #found)
  end
  if #found == 1 then
    return handle(master, found[1])
  end
  if not options.insert then
    return fail("Tallyhoard is not in the Monitoring FX chain (View > Monitoring FX); "
                .. "add it, or pass { insert = true }")
  end

  local index = reaper.TrackFX_AddByName(master, "VST3:Tallyhoard", true, -1)
  if index < 0 then return fail("REAPER could not add Tallyhoard to the Monitoring FX chain: is it installed?") end
  local slot = slot_of(index)
  return handle(master, { slot = slot, guid = reaper.TrackFX_GetFXGUID(master, Tallyhoard.MONITORING_FX + slot) })
end

local function adopt(self, fx)
  self.slot, self.guid, self.names = fx - Tallyhoard.MONITORING_FX, reaper.TrackFX_GetFXGUID(self.master, fx), nil
  return fx
end

--- The instance's FX index now, found again by its GUID if the chain changed. When the
-- instance is gone, a handle found without guid or slot takes the instance that replaced it
-- (reload), or else the chain's only instance, and reads its names anew; a pinned handle
-- says that its instance was replaced.
-- Returns the FX index, or nil and a message when the instance is gone.
function Instance:fx()
  local fx = fx_with_guid(self.master, self.guid, self.slot)
  if fx then
    self.slot = fx - Tallyhoard.MONITORING_FX
    return fx
  end

  local successor, later = nil, replacement_of(self.guid)
  while later do successor, later = later, replacement_of(later) end
  if self.pinned then
    if successor then
      return fail("the instance %s was replaced by %s when its names were reloaded; find it with { guid = %q }",
                  self.guid, successor, successor)
    end
    return fail("the instance %s is no longer in the Monitoring FX chain", self.guid)
  end

  local replaced_by = successor and fx_with_guid(self.master, successor)
  if replaced_by then return adopt(self, replaced_by) end
  local found = monitoring_instances(self.master)
  if #found == 1 then return adopt(self, Tallyhoard.MONITORING_FX + found[1].slot) end
  return fail("the instance %s is no longer in the Monitoring FX chain", self.guid)
end

--- Reads the 2,048 names anew (after the name file changed and the plug-in was reloaded).
function Instance:refresh_names()
  local fx, err = self:fx()
  if not fx then return nil, err end
  local names = {}
  for index = 0, Tallyhoard.NUM_PARAMETERS - 1 do
    local ok, name = reaper.TrackFX_GetParamName(self.master, fx, index)
    if ok and name ~= "" then
      local entry = names[name]
      if entry then entry[#entry + 1] = index else names[name] = { index } end
    end
  end
  self.names = names
  return true
end

--- The parameter index (0..2047) that a key stands for: an index, an identifier
-- ("param41") or a name from the name file ("Master Gain").
function Instance:index(key)
  if math.type(key) == "integer" or (type(key) == "number" and key == math.floor(key)) then
    if key >= 0 and key < Tallyhoard.NUM_PARAMETERS then return math.tointeger(key) end
    return fail("parameter index %s is outside 0..%d", tostring(key), Tallyhoard.NUM_PARAMETERS - 1)
  end
  if type(key) ~= "string" then
    return fail("a parameter is an index, an identifier or a name, not %s", tostring(key))
  end

  local digits = key:match("^param(%d+)$")
  if digits and (digits == "0" or digits:sub(1, 1) ~= "0") then
    local index = tonumber(digits)
    if index < Tallyhoard.NUM_PARAMETERS then return index end
  end

  if not self.names then
    local ok, err = self:refresh_names()
    if not ok then return nil, err end
  end
  local indices = self.names[key]
  if not indices then return fail("no parameter is named %q", key) end
  if #indices > 1 then
    return fail("%d parameters are named %q (indices %s)", #indices, key, table.concat(indices, ", "))
  end
  return indices[1]
end

-- A parameter value: a number from 0 to 1 (NaN is neither).
local function is_value(value)
  return type(value) == "number" and value >= 0 and value <= 1
end

local function check_value(value, key)
  if not is_value(value) then
    return fail("the value for %s must be a number from 0 to 1, not %s", tostring(key), tostring(value))
  end
  return value
end

local function read(self, fx, index)
  local value = reaper.TrackFX_GetParamNormalized(self.master, fx, index)
  if not is_value(value) then
    return fail("REAPER read %s from parameter %d", tostring(value), index)
  end
  return value
end

--- Reads one value. Returns it, or nil and a message.
function Instance:get(key)
  local index, err = self:index(key)
  if not index then return nil, err end
  local fx, gone = self:fx()
  if not fx then return nil, gone end
  return read(self, fx, index)
end

--- Writes one value. Returns true, or nil and a message. A single write can still be lost
-- by the host under heavy load; set_many makes sure values arrive.
function Instance:set(key, value)
  local index, err = self:index(key)
  if not index then return nil, err end
  local checked, bad = check_value(value, key)
  if not checked then return nil, bad end
  local fx, gone = self:fx()
  if not fx then return nil, gone end
  if not reaper.TrackFX_SetParamNormalized(self.master, fx, index, value) then
    return fail("REAPER refused to set parameter %d", index)
  end
  return true
end

--- Reads the values of parameters first..last (indices, inclusive).
-- Returns a table from index to value, or nil and a message.
function Instance:get_many(first, last)
  local from, err = self:index(first)
  if not from then return nil, err end
  local to, err2 = self:index(last == nil and first or last)
  if not to then return nil, err2 end
  local fx, gone = self:fx()
  if not fx then return nil, gone end
  local values = {}
  for index = from, to do
    local value, bad = read(self, fx, index)
    if not value then return nil, bad end
    values[index] = value
  end
  return values
end

-- Values are kept in steps of 0.000001; a read-back within half a step has arrived.
local function arrived_at(value, wanted)
  return value ~= nil and math.abs(value - wanted) < 0.0000005
end

--- Writes many values and makes sure each arrives: over reaper.defer cycles, it writes a
-- batch, reads back what it wrote in an earlier cycle, and writes again what did not arrive.
-- values: a table from key (index, identifier or name) to value.
-- options (all optional):
--   batch = 256        values written or checked per defer cycle
--   attempts = 8       writes of one value before it counts as lost
--   on_progress = function(arrived, total)
--   on_done = function(report)  report = { ok, arrived, total, lost = { [index] = value }, error }
-- Every key and value is checked before anything is written. Returns a job with :cancel(),
-- or nil and a message.
function Instance:set_many(values, options)
  options = options or {}
  if type(values) ~= "table" then return fail("set_many takes a table of values") end
  local batch = options.batch or 256
  local attempts = options.attempts or 8
  for option, number in pairs({ batch = batch, attempts = attempts }) do
    if math.type(number) ~= "integer" or number < 1 then
      return fail("%s must be a whole number of at least 1", option)
    end
  end

  local pending, wanted = {}, {}
  for key, value in pairs(values) do
    local index, err = self:index(key)
    if not index then return nil, err end
    local checked, bad = check_value(value, key)
    if not checked then return nil, bad end
    if wanted[index] and wanted[index] ~= value then
      return fail("parameter %d is given two values (%s and %s)", index, tostring(wanted[index]), tostring(value))
    end
    if not wanted[index] then
      wanted[index] = value
      pending[#pending + 1] = { index = index, value = value, writes = 0 }
    end
  end
  table.sort(pending, function (a, b) return a.index < b.index end)

  local job = { cancelled = false }
  function job.cancel() job.cancelled = true end

  -- pending is a queue from head to tail: checked entries leave at the head, written ones
  -- join at the tail.
  local total, done, head, tail, cycles = #pending, 0, 1, #pending, 0
  local lost = {}
  local function finish(error_message)
    local remaining = {}
    for _, entry in pairs(lost) do remaining[entry.index] = entry.value end
    for position = head, tail do remaining[pending[position].index] = pending[position].value end
    if options.on_done then
      options.on_done({ ok = error_message == nil and next(remaining) == nil, arrived = done, total = total,
                        lost = remaining, error = error_message })
    end
  end

  local function cycle()
    if job.cancelled then return finish("cancelled") end
    local fx, gone = self:fx()
    if not fx then return finish(gone) end

    cycles = cycles + 1
    local handled = 0
    -- What was written in this cycle is checked in a later one, once the host had its turn.
    while head <= tail and handled < batch and pending[head].written ~= cycles do
      local entry = pending[head]
      pending[head] = nil
      head = head + 1
      handled = handled + 1
      if arrived_at(read(self, fx, entry.index), entry.value) then
        done = done + 1
      elseif entry.writes >= attempts then
        lost[#lost + 1] = entry
      else
        reaper.TrackFX_SetParamNormalized(self.master, fx, entry.index, entry.value)
        entry.writes = entry.writes + 1
        entry.written = cycles
        tail = tail + 1
        pending[tail] = entry
      end
    end

    if options.on_progress then options.on_progress(done, total) end
    if head <= tail then reaper.defer(cycle) else finish(nil) end
  end

  reaper.defer(cycle)
  return job
end

--- Calls fn(changes, instance) in the defer cycle after any of the given parameters changed,
-- with changes a table from each changed key to its new value. REAPER does not tell scripts
-- when a parameter changes, so this reads the chosen parameters once per defer cycle.
-- Returns a watcher with :stop(), or nil and a message. It stops by itself (with
-- options.on_error(message)) when the instance is gone.
function Instance:watch(keys, fn, options)
  options = options or {}
  if type(keys) ~= "table" or type(fn) ~= "function" then return fail("watch takes a table of keys and a function") end
  local watched = {}
  for _, key in ipairs(keys) do
    local index, err = self:index(key)
    if not index then return nil, err end
    watched[#watched + 1] = { key = key, index = index }
  end
  local fx, gone = self:fx()
  if not fx then return nil, gone end
  for _, entry in ipairs(watched) do entry.value = read(self, fx, entry.index) end

  local watcher = { stopped = false }
  function watcher.stop() watcher.stopped = true end

  local function poll()
    if watcher.stopped then return end
    local now, err = self:fx()
    if not now then
      if options.on_error then options.on_error(err) end
      return
    end
    local changes
    for _, entry in ipairs(watched) do
      local value = read(self, now, entry.index)
      if value and value ~= entry.value then
        entry.value = value
        changes = changes or {}
        changes[entry.key] = value
      end
    end
    if changes then fn(changes, self) end
    if not watcher.stopped then reaper.defer(poll) end
  end

  reaper.defer(poll)
  return watcher
end

--- Replaces the instance with a fresh one in the same slot of the chain, so that it reads
-- the name file anew, and carries every value over: the new instance is inserted in front of
-- the old one, the values that differ are copied with set_many (read back, written again)
-- until both hold the same, and only then is the old instance removed and its user-given
-- name passed on. Other scripts' handles never see a value go back to 0, and what they
-- write meanwhile is carried over too.
-- options: set_many's (batch, attempts, on_progress, on_done); on_done's report counts the
-- values that had to be copied (those not at 0). The handle then stands for the new instance.
-- Returns a job with :cancel(), or nil and a message.
function Instance:reload(options)
  options = options or {}
  local master = self.master
  local old_fx, err = self:fx()
  if not old_fx then return nil, err end
  local old_guid, slot = self.guid, self.slot
  local _, renamed = reaper.TrackFX_GetNamedConfigParm(master, old_fx, "renamed_name")

  local index = reaper.TrackFX_AddByName(master, "VST3:Tallyhoard", true, -1000 - slot)
  if index < 0 then return fail("REAPER could not add a new Tallyhoard to the Monitoring FX chain") end
  local fresh_slot = slot_of(index)
  local fresh = handle(master, { slot = fresh_slot,
                                 guid = reaper.TrackFX_GetFXGUID(master, Tallyhoard.MONITORING_FX + fresh_slot) }, true)

  local job, copying = { cancelled = false }, nil
  function job.cancel()
    job.cancelled = true
    if copying then copying.cancel() end
  end

  local arrived, total, rounds = 0, 0, 0
  local function finish(error_message, lost)
    if error_message then
      -- The chain goes back to how it was, or to how the user left it.
      local fresh_fx = fx_with_guid(master, fresh.guid)
      if fresh_fx then reaper.TrackFX_Delete(master, fresh_fx) end
    end
    if options.on_done then
      options.on_done({ ok = error_message == nil, arrived = arrived, total = total, lost = lost or {},
                        error = error_message })
    end
  end

  local function swap()
    reaper.TrackFX_Delete(master, fx_with_guid(master, old_guid))
    local fresh_fx = fx_with_guid(master, fresh.guid)
    if renamed ~= "" and reaper.APIExists("TrackFX_SetNamedConfigParm") then
      reaper.TrackFX_SetNamedConfigParm(master, fresh_fx, "renamed_name", renamed)
    end
    reaper.SetExtState(Tallyhoard.SECTION, "replaced " .. old_guid, fresh.guid, false)
    adopt(self, fresh_fx)
    finish(nil)
  end

  -- Compares both instances within one defer cycle, in which no other script runs.
  local function copy_over()
    if job.cancelled then return finish("cancelled") end
    local from, to = fx_with_guid(master, old_guid), fx_with_guid(master, fresh.guid)
    if not from then return finish(string.format("the instance %s was removed during the reload", old_guid)) end
    if not to then return finish("the new instance was removed during the reload") end

    local differ, count = {}, 0
    for parameter = 0, Tallyhoard.NUM_PARAMETERS - 1 do
      local value, bad = read(self, from, parameter)
      if not value then return finish(bad) end
      if not arrived_at(read(self, to, parameter), value) then
        differ[parameter], count = value, count + 1
      end
    end
    if count == 0 then return swap() end

    rounds = rounds + 1
    if rounds > (options.attempts or 8) then
      return finish("other scripts kept changing values during the reload", differ)
    end
    total = total + count
    local message
    copying, message = fresh:set_many(differ, {
      batch = options.batch, attempts = options.attempts, on_progress = options.on_progress,
      on_done = function (report)
        arrived = arrived + report.arrived
        if report.ok then copy_over() else finish(report.error or "some values did not arrive", report.lost) end
      end,
    })
    if not copying then finish(message) end
  end

  reaper.defer(copy_over)
  return job
end

local function encode(values)
  local indices = {}
  for index in pairs(values) do indices[#indices + 1] = index end
  table.sort(indices)
  local parts = {}
  for position, index in ipairs(indices) do parts[position] = string.format("%d=%.9g", index, values[index]) end
  return "tallyhoard1 " .. table.concat(parts, ",")
end

local function decode(text)
  local body = text:match("^tallyhoard1 (.*)$")
  if not body then return nil end
  local values = {}
  for item in body:gmatch("[^,]+") do
    local index, value = item:match("^(%d+)=([^=]+)$")
    index, value = tonumber(index), tonumber(value)
    if not index or index >= Tallyhoard.NUM_PARAMETERS or not is_value(value) then
      return nil
    end
    values[index] = value
  end
  return values
end

--- Saves the current values of the given keys (default: all 2,048) under a name: into the
-- current project with { project = true } (saved with it), otherwise in REAPER's settings.
-- Returns true, or nil and a message.
function Instance:save(name, keys, options)
  options = options or {}
  if type(name) ~= "string" or name == "" or name:find("[\r\n=]") then
    return fail("a saved set needs a name without line ends or '='")
  end
  local values = {}
  if keys then
    for _, key in ipairs(keys) do
      local index, err = self:index(key)
      if not index then return nil, err end
      local value, bad = self:get(index)
      if not value then return nil, bad end
      values[index] = value
    end
  else
    local all, err = self:get_many(0, Tallyhoard.NUM_PARAMETERS - 1)
    if not all then return nil, err end
    values = all
  end
  if options.project then
    reaper.SetProjExtState(0, Tallyhoard.SECTION, name, encode(values))
  else
    reaper.SetExtState(Tallyhoard.SECTION, name, encode(values), true)
  end
  return true
end

--- Restores a set saved with save, through set_many (same options, plus project).
-- Returns set_many's job, or nil and a message.
function Instance:restore(name, options)
  options = options or {}
  local text
  if options.project then
    local _, stored = reaper.GetProjExtState(0, Tallyhoard.SECTION, name)
    text = stored
  else
    text = reaper.GetExtState(Tallyhoard.SECTION, name)
  end
  if text == nil or text == "" then return fail("nothing is saved as %q", tostring(name)) end
  local values = decode(text)
  if not values then return fail("what is saved as %q is not a set of Tallyhoard values", name) end
  return self:set_many(values, options)
end

return Tallyhoard
