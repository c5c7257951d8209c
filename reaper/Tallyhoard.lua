-- @noindex
--
-- Tallyhoard for ReaScript: find the plug-in in the Monitoring FX chain and read and write
-- its 2,048 shared values by index, identifier or name, reload it after its names changed,
-- and install a new name file from inside REAPER.
--
--   local Tallyhoard = dofile(reaper.GetResourcePath() .. "/Scripts/Tallyhoard/Tallyhoard.lua")
--   local th = assert(Tallyhoard.find({ insert = true }))
--   th:set("Master Gain", 0.25)
--
-- Every function returns nil (or false) and a message instead of raising an error, so a
-- script can report a problem in its own words. Values are numbers from 0 to 1; anything
-- else is refused, never clamped. Plain Lua 5.4 (REAPER 7), no other dependency.

local Tallyhoard = {
  -- Written by the build, from the plug-in's own definition.
  VERSION = "@PROJECT_VERSION@",
  NAME = "@TALLYHOARD_PLUGIN_NAME@",
  VENDOR = "@TALLYHOARD_VENDOR@",
  CLASS_ID = "@TALLYHOARD_CLASS_ID@",     -- the audio-module class, which REAPER may show in an FX's identity
  NUM_PARAMETERS = math.tointeger("@TALLYHOARD_NUM_PARAMETERS@"),
  -- Monitoring FX are the master track's record-input chain, addressed from this index on.
  MONITORING_FX = 0x1000000,
  -- The section of REAPER's settings and of projects that holds the sets Instance:save keeps.
  SECTION = "Tallyhoard",
}

-- What the kit keeps for itself (reloads under way, the tallyhoard-names the user chose) is
-- in a section of its own, so that a saved set may have any name.
local KIT_SECTION = "Tallyhoard kit"

local Instance = {}
Instance.__index = Instance

local function fail(message, ...)
  return nil, "Tallyhoard: " .. string.format(message, ...)
end

local function say(message, ...)
  reaper.ShowConsoleMsg("Tallyhoard: " .. string.format(message, ...) .. "\n")
end

local function literal(text)
  return (text:gsub("%p", "%%%0"))
end

local function is_tallyhoard(master, fx)
  local ok, original = reaper.TrackFX_GetNamedConfigParm(master, fx, "original_name")
  local shown_as = "^VST3i?:%s*" .. literal(Tallyhoard.NAME) .. " %(" .. literal(Tallyhoard.VENDOR) .. "%)$"
  if ok and original:match(shown_as) then return true end
  local found, ident = reaper.TrackFX_GetNamedConfigParm(master, fx, "fx_ident")
  local bundle = literal(Tallyhoard.NAME) .. "%.vst3"
  return found and (ident:upper():find(Tallyhoard.CLASS_ID, 1, true) ~= nil
                    or ident:find("[/\\]" .. bundle) ~= nil
                    or ident:find("^" .. bundle) ~= nil)
end

-- The bundle an FX's identity names: below, beside the other places of a bundle.
local bundle_in

-- A path spelled alike where the system would read it alike (Windows: either slash, any case).
local function spelling(path)
  return (path:gsub("[/\\]+", "/"):lower())
end

-- TrackFX_AddByName answers a monitoring FX's position in the chain; an index with the
-- monitoring offset is taken as well.
local function slot_of(index)
  if index >= Tallyhoard.MONITORING_FX then return index - Tallyhoard.MONITORING_FX end
  return index
end

--------------------------------------------------------------------------------------------
-- The kit knows an instance by its FX GUID, the one identity REAPER gives an FX that lasts
-- across moves, renames and restarts. It is an identity only while one FX carries it: a state
-- chunk or FX chain copied with its FXID line gives the copy the GUID of the FX it came from.
-- So each time the kit looks an instance up, it counts the FX that carry its GUID, and where
-- there are several it acts on none of them (no read, write, copy or removal) and says so.

--- The slots of the Monitoring FX chain whose FX carries this GUID.
local function slots_with_guid(master, guid)
  local slots = {}
  for slot = 0, reaper.TrackFX_GetRecCount(master) - 1 do
    if reaper.TrackFX_GetFXGUID(master, Tallyhoard.MONITORING_FX + slot) == guid then slots[#slots + 1] = slot end
  end
  return slots
end

local function shared_guid(guid, slots)
  local listed = table.concat(slots, ", ", 1, #slots - 1) .. " and " .. slots[#slots]
  return fail("the FX in slots %s of the Monitoring FX chain carry the same GUID %s, so the kit cannot tell which "
              .. "is which and leaves them as they are. A state chunk or FX chain copied with its FXID line gives "
              .. "the copy the GUID of the FX it came from: give the copy an identity of its own (remove it and add "
              .. "Tallyhoard anew, or copy it without its FXID line)", listed, guid)
end

--- The FX index of the one monitoring FX that carries this GUID; nil when none does; nil and
-- a message when several do.
local function fx_with_guid(master, guid)
  local slots = slots_with_guid(master, guid)
  if #slots > 1 then return shared_guid(guid, slots) end
  if slots[1] then return Tallyhoard.MONITORING_FX + slots[1] end
end

local function without_prefix(message)
  return (message:gsub("^Tallyhoard: ", ""))
end

--------------------------------------------------------------------------------------------
-- A reload's new instance is marked from the moment it is inserted until the old one is gone,
-- so that other scripts keep to the old one and an interrupted reload can be told apart:
-- - in REAPER's settings (persisted), the list of new instances by GUID, with the one each
--   replaces: "new=old;new=old";
-- - by the name it shows in the chain (RELOAD_NAME), which REAPER keeps with the chain
--   itself, where REAPER lets scripts rename FX: this mark survives whatever the chain
--   survives, even when REAPER quit before it wrote its settings or gave FX new GUIDs;
-- - while the reload runs, it writes the time into a per-session ExtState key every defer
--   cycle (its heartbeat).
-- A marked instance whose heartbeat is fresh belongs to a running reload, and find() passes
-- over it. Any other marked instance is a leftover: its reload's script ended without
-- cleaning up (REAPER quit or crashed; or it ended in a way that did not run its atexit
-- handler, and then for longer than STALE_AFTER). The next find() or reload resolves it:
-- a leftover goes when the instance it was to replace, which kept its values, is still in
-- the chain; otherwise the reload had already removed the old instance (or the user did),
-- and the leftover stays in its place, unmarked. Where only its name marks it, which
-- instance it was to replace is unknown, and any Tallyhoard that is no reload's counts as
-- that one. A leftover whose GUID another FX carries too is left as it is (see above).
local RELOADS_KEY = "reloads"
local RELOAD_NAME = Tallyhoard.NAME .. " (reload in progress)"
-- Defer cycles come about 30 times a second, but none runs while REAPER waits for a program
-- or a modal window, so a heartbeat counts as fresh for longer than any such wait should take.
local STALE_AFTER = 600

local function heartbeat_key(guid) return "reload heartbeat " .. guid end

local function reload_marks()
  local marks = {}
  for new, old in reaper.GetExtState(KIT_SECTION, RELOADS_KEY):gmatch("([^;=]+)=([^;]*)") do
    marks[new] = old
  end
  return marks
end

local function set_reload_marks(marks)
  local entries = {}
  for new, old in pairs(marks) do entries[#entries + 1] = new .. "=" .. old end
  table.sort(entries)
  reaper.SetExtState(KIT_SECTION, RELOADS_KEY, table.concat(entries, ";"), true)
end

local function can_rename()
  return reaper.APIExists("TrackFX_SetNamedConfigParm")
end

--- Gives an FX the name it shows in the chain ("" for its own); true when REAPER reads it back.
local function rename(master, fx, name)
  if not reaper.TrackFX_SetNamedConfigParm(master, fx, "renamed_name", name) then return false end
  local _, now = reaper.TrackFX_GetNamedConfigParm(master, fx, "renamed_name")
  return now == name
end

--- Every Tallyhoard in the Monitoring FX chain, in chain order: { slot, place, guid, marked,
-- running }, where place is its slot as scripts count it, without the reloads' new instances.
local function chain_instances(master)
  local found, marks, now, passed_over = {}, reload_marks(), reaper.time_precise(), 0
  for slot = 0, reaper.TrackFX_GetRecCount(master) - 1 do
    local fx = Tallyhoard.MONITORING_FX + slot
    if is_tallyhoard(master, fx) then
      local guid = reaper.TrackFX_GetFXGUID(master, fx)
      local _, shown = reaper.TrackFX_GetNamedConfigParm(master, fx, "renamed_name")
      local marked = marks[guid] ~= nil or shown == RELOAD_NAME
      local beat = tonumber(reaper.GetExtState(KIT_SECTION, heartbeat_key(guid)))
      found[#found + 1] = { slot = slot, place = slot - passed_over, guid = guid, marked = marked,
                            running = marked and beat ~= nil and now - beat < STALE_AFTER }
      if marked then passed_over = passed_over + 1 end
    end
  end
  return found
end

--- The instances that are no reload's: the ones scripts use.
local function monitoring_instances(master)
  local found = {}
  for _, candidate in ipairs(chain_instances(master)) do
    if not candidate.marked then found[#found + 1] = candidate end
  end
  return found
end

--- Ends an instance's marks as a reload's new instance.
local function unmark(guid)
  local marks = reload_marks()
  if marks[guid] then
    marks[guid] = nil
    set_reload_marks(marks)
  end
  reaper.SetExtState(KIT_SECTION, heartbeat_key(guid), "", false)
end

--- Resolves what interrupted reloads left in the chain, by the rule above, and says so in
-- the console. Marks of instances that are gone are dropped.
local function resolve_leftovers(master)
  local instances, marks = chain_instances(master), reload_marks()
  local plain, has_plain = {}, false
  for _, candidate in ipairs(instances) do
    if not candidate.marked then plain[candidate.guid], has_plain = true, true end
  end
  local function replaced_is_there(leftover)
    local old = marks[leftover.guid]
    if old and old ~= "" then return plain[old] == true end
    return has_plain
  end

  local present, told = {}, {}
  -- From the end of the chain, so that a removal does not move the slots still to be visited.
  for position = #instances, 1, -1 do
    local leftover = instances[position]
    present[leftover.guid] = true
    if leftover.marked and not leftover.running then
      local fx = Tallyhoard.MONITORING_FX + leftover.slot
      local _, shared = fx_with_guid(master, leftover.guid)
      if shared then
        if not told[leftover.guid] then
          say("%s. They are new instances that an interrupted reload left there, or copies of one: scripts pass over "
              .. "them, and you can remove them by hand.", without_prefix(shared))
          told[leftover.guid] = true
        end
      elseif not replaced_is_there(leftover) then
        local _, shown = reaper.TrackFX_GetNamedConfigParm(master, fx, "renamed_name")
        if shown == RELOAD_NAME then rename(master, fx, "") end
        unmark(leftover.guid)
        say("kept the instance %s in slot %d of the Monitoring FX chain, which an interrupted reload had added: "
            .. "the instance it was to replace is gone, and not every value may have been carried over.",
            leftover.guid, leftover.slot)
      elseif reaper.TrackFX_Delete(master, fx) and #slots_with_guid(master, leftover.guid) == 0 then
        unmark(leftover.guid)
        say("removed the new instance %s from slot %d of the Monitoring FX chain, which an interrupted reload "
            .. "left there; the instance it was to replace stays as it was.", leftover.guid, leftover.slot)
      else
        say("REAPER did not remove the instance %s in slot %d of the Monitoring FX chain, which an interrupted "
            .. "reload left there; scripts pass over it, and you can remove it by hand.", leftover.guid, leftover.slot)
      end
    end
  end

  local dropped = false
  marks = reload_marks()
  for new in pairs(marks) do
    if not present[new] then marks[new], dropped = nil, true end
  end
  if dropped then set_reload_marks(marks) end
end

--- The running reload that replaces the instance with this GUID, if any: its new instance's GUID.
local function running_reload_of(master, guid)
  local marks = reload_marks()
  for _, candidate in ipairs(chain_instances(master)) do
    if candidate.running and marks[candidate.guid] == guid then return candidate.guid end
  end
end

--------------------------------------------------------------------------------------------
-- A handle stands for its instance, and for the instances that replace it when its names are
-- reloaded. One chosen by GUID or slot is pinned to that line of instances; one found without
-- either also takes the chain's only instance when its own is gone (see Instance:fx).
local function handle(master, candidate, pinned)
  return setmetatable({ master = master, slot = candidate.slot, guid = candidate.guid, pinned = pinned,
                        positions = {} }, Instance)
end

-- reload records each replacement for the session, so that other scripts' handles learn of it.
local function replacement_of(guid)
  local new = reaper.GetExtState(KIT_SECTION, "replaced " .. guid)
  if new ~= "" then return new end
end

-- The instance that replaced this one, after any number of reloads, or nil.
local function successor_of(guid)
  local successor, later = nil, replacement_of(guid)
  while later do successor, later = later, replacement_of(later) end
  return successor
end

--- Finds Tallyhoard in the Monitoring FX chain.
-- options (all optional):
--   insert = true   add an instance at the end of the chain when there is none
--   guid = "{...}"  take the instance with this FX GUID, or the one that replaced it when
--                   its names were reloaded in this session
--   slot = n        take the instance in this slot of the chain (0-based)
-- With several instances and neither guid nor slot, it refuses to guess. A reload's new
-- instance is passed over while its reload runs, and slots are counted without it, so that
-- a slot names the same instance during a reload as before and after it; what an
-- interrupted reload left is resolved first (see above).
-- Returns an instance handle, or nil and a message.
function Tallyhoard.find(options)
  options = options or {}
  local master = reaper.GetMasterTrack(0)
  if not master then return fail("there is no master track") end

  resolve_leftovers(master)
  local found = monitoring_instances(master)
  -- A handle only for an instance the kit can find again.
  local function handle_of(candidate, pinned)
    local fx, shared = fx_with_guid(master, candidate.guid)
    if not fx then return nil, shared end
    return handle(master, candidate, pinned)
  end

  if options.guid or options.slot then
    local guid = options.guid and (successor_of(options.guid) or options.guid)
    for _, candidate in ipairs(found) do
      if candidate.guid == guid or candidate.place == options.slot then return handle_of(candidate, true) end
    end
    return fail("no Tallyhoard in the Monitoring FX chain has %s %s",
                options.guid and "GUID" or "slot", tostring(options.guid or options.slot))
  end

  if #found > 1 then
    local ambiguous = string.format("%d instances are in the Monitoring FX chain; choose one with { guid = ... } or "
                                    .. "{ slot = ... }", #found)
    for _, candidate in ipairs(found) do
      local _, shared = fx_with_guid(master, candidate.guid)
      if shared then return fail("%s. But %s", ambiguous, without_prefix(shared)) end
    end
    return fail("%s", ambiguous)
  end
  if #found == 1 then
    return handle_of(found[1])
  end
  if not options.insert then
    return fail("Tallyhoard is not in the Monitoring FX chain (View > Monitoring FX); "
                .. "add it, or pass { insert = true }")
  end

  local index = reaper.TrackFX_AddByName(master, "VST3:" .. Tallyhoard.NAME, true, -1)
  if index < 0 then return fail("REAPER could not add Tallyhoard to the Monitoring FX chain: is it installed?") end
  local slot = slot_of(index)
  return handle(master, { slot = slot, guid = reaper.TrackFX_GetFXGUID(master, Tallyhoard.MONITORING_FX + slot) })
end

local function adopt(self, fx)
  self.slot, self.guid = fx - Tallyhoard.MONITORING_FX, reaper.TrackFX_GetFXGUID(self.master, fx)
  self.names, self.positions = nil, {}
  return fx
end

--- The instance's FX index now, found again by its GUID (see above). When the instance is
-- gone, the handle takes the instance that replaced it (reload), or else, unless it is
-- pinned, the chain's only instance, and reads its names anew. An FX that still carries the
-- GUID of an instance a reload replaced is a copy brought back (an undo, a chain file), not
-- that instance: the handle follows the reload.
-- Returns the FX index, or nil and a message when the instance is gone or cannot be told apart.
function Instance:fx()
  local successor = successor_of(self.guid)
  local fx, shared = fx_with_guid(self.master, successor or self.guid)
  if shared then return nil, shared end
  if fx and successor then return adopt(self, fx) end
  if fx then
    self.slot = fx - Tallyhoard.MONITORING_FX
    return fx
  end

  if not self.pinned then
    local found = monitoring_instances(self.master)
    if #found == 1 then
      local only, only_shared = fx_with_guid(self.master, found[1].guid)
      if not only then return nil, only_shared end
      return adopt(self, only)
    end
  end
  return fail("the instance %s is no longer in the Monitoring FX chain", self.guid)
end

--------------------------------------------------------------------------------------------
-- Where REAPER lists a parameter. Where REAPER offers idents, the kit finds each parameter by
-- its ident: REAPER's own Bypass, Wet and Delta by ":bypass", ":wet" and ":delta", and those of
-- the bank by their VST3 parameter IDs in decimal, as REAPER most likely shows a VST3
-- parameter. It takes the position REAPER lists a parameter at otherwise (the bank's index i
-- at i, REAPER's own as the last three) only where REAPER offers no idents or knows none by the
-- kit's, so that idents in another form than expected cost nothing but the lookup.
local has_idents = reaper.APIExists("TrackFX_GetParamFromIdent")
local REAPER_PARAMETERS_FROM_END = { [":bypass"] = 3, [":wet"] = 2, [":delta"] = 1 }

-- The VST3 parameter ID the framework gives parameter `index` of the bank, in decimal: the
-- hash of its identifier ("param41"; 31 * hash + character, in 32 bits) without the top bit.
local function bank_ident(index)
  local hash = 0
  for character in ("param" .. index):gmatch(".") do hash = (31 * hash + character:byte()) & 0xFFFFFFFF end
  return string.format("%d", hash & 0x7FFFFFFF)
end

--- Where REAPER lists parameter `index` of the bank of this handle's instance (the FX fx).
local function bank_position(self, fx, index)
  local known = self.positions[index]
  if known then return known end
  local found = has_idents and reaper.TrackFX_GetParamFromIdent(self.master, fx, bank_ident(index)) or -1
  if found < 0 then return index end
  self.positions[index] = found
  return found
end

--- Where REAPER lists one of its own parameters (":bypass", ":wet" or ":delta"), or nil.
local function reaper_position(master, fx, ident)
  local found = has_idents and reaper.TrackFX_GetParamFromIdent(master, fx, ident) or -1
  if found >= 0 then return found end
  local count = reaper.TrackFX_GetNumParams(master, fx)
  if count >= Tallyhoard.NUM_PARAMETERS + 3 then return count - REAPER_PARAMETERS_FROM_END[ident] end
end

--- Where REAPER lists the plug-in's own bypass parameter, when it lists it: the one parameter
-- that is neither the bank's nor REAPER's own.
local function plugin_bypass_position(self, fx)
  local count = reaper.TrackFX_GetNumParams(self.master, fx)
  if count ~= Tallyhoard.NUM_PARAMETERS + 4 then return nil end
  local taken = {}
  for index = 0, Tallyhoard.NUM_PARAMETERS - 1 do taken[bank_position(self, fx, index)] = true end
  for ident in pairs(REAPER_PARAMETERS_FROM_END) do taken[reaper_position(self.master, fx, ident)] = true end
  for candidate = 0, count - 1 do
    if not taken[candidate] then return candidate end
  end
end

--- Reads the 2,048 names anew (after the name file changed and the plug-in was reloaded).
function Instance:refresh_names()
  local fx, err = self:fx()
  if not fx then return nil, err end
  local names = {}
  for index = 0, Tallyhoard.NUM_PARAMETERS - 1 do
    local ok, name = reaper.TrackFX_GetParamName(self.master, fx, bank_position(self, fx, index))
    if ok and name ~= "" then
      local entry = names[name]
      if entry then entry[#entry + 1] = index else names[name] = { index } end
    end
  end
  self.names = names
  return true
end

--- How many parameters have a name of their own, from the name file, rather than "Parameter N".
function Instance:count_own_names()
  local fx, err = self:fx()
  if not fx then return nil, err end
  local named = 0
  for index = 0, Tallyhoard.NUM_PARAMETERS - 1 do
    local _, name = reaper.TrackFX_GetParamName(self.master, fx, bank_position(self, fx, index))
    if name ~= "Parameter " .. (index + 1) then named = named + 1 end
  end
  return named
end

--- The name REAPER shows for a parameter (a key as for index). Returns it, or nil and a message.
function Instance:name(key)
  local index, err = self:index(key)
  if not index then return nil, err end
  local fx, gone = self:fx()
  if not fx then return nil, gone end
  local _, name = reaper.TrackFX_GetParamName(self.master, fx, bank_position(self, fx, index))
  return name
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

  -- Names are those of the instance the handle stands for now, which a reload may have replaced.
  local fx, gone = self:fx()
  if not fx then return nil, gone end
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
  local value = reaper.TrackFX_GetParamNormalized(self.master, fx, bank_position(self, fx, index))
  if not is_value(value) then
    return fail("REAPER read %s from parameter %d", tostring(value), index)
  end
  return value
end

local function write(self, fx, index, value)
  return reaper.TrackFX_SetParamNormalized(self.master, fx, bank_position(self, fx, index), value)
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
  if not write(self, fx, index, value) then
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
-- Every key and value, and the instance, is checked before anything is written. Returns a
-- job with :cancel(), or nil and a message.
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
  local there, missing = self:fx()
  if not there then return nil, missing end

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
        write(self, fx, entry.index, entry.value)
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
-- When the handle follows a reload to a new instance, names are looked up again there: a key
-- whose name now stands for another parameter reports that parameter's value from then on,
-- and a name that is gone is reported through options.on_error(message) and no longer
-- watched, while the other keys are.
-- Returns a watcher with :stop(), or nil and a message. It stops by itself (with
-- options.on_error(message)) when the instance is gone or another FX carries its GUID too,
-- or when none of its keys is left.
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
  local watched_guid = self.guid

  local watcher = { stopped = false }
  function watcher.stop() watcher.stopped = true end

  local function report_error(message)
    if options.on_error then options.on_error(message) end
  end

  -- The keys again, in the instance the handle stands for now.
  local function follow()
    local kept = {}
    for _, entry in ipairs(watched) do
      local index, err = self:index(entry.key)
      if index then
        entry.index = index
        kept[#kept + 1] = entry
      else
        report_error(err)
      end
    end
    watched, watched_guid = kept, self.guid
  end

  local function poll()
    if watcher.stopped then return end
    local now, err = self:fx()
    if not now then
      watcher.stopped = true
      return report_error(err)
    end
    if self.guid ~= watched_guid then follow() end
    if #watched == 0 then
      watcher.stopped = true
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

-- What REAPER keeps for an FX besides the plug-in's values, as REAPER lets scripts read and
-- set it: its own Bypass, Wet and Delta (Bypass is carried as well as the enabled state,
-- whether or not REAPER ties the two), and the plug-in's own VST3 bypass parameter where
-- REAPER lists it.
local carried_parameters = {
  { what = "REAPER's bypass", ident = ":bypass" },
  { what = "the wet/dry mix", ident = ":wet" },
  { what = "delta solo", ident = ":delta" },
  { what = "the plug-in's own bypass" },
}

local function parameter_position(instance, fx, parameter)
  if parameter.ident then return reaper_position(instance.master, fx, parameter.ident) end
  return plugin_bypass_position(instance, fx)
end

--- Gives the FX `to` (of the handle fresh) the state of the FX `from` (of the handle old): the
-- parameters above, then enabled, then offline (last: REAPER may unload an offline plug-in).
-- Returns what did not take: a list.
local function carry_state(old, from, fresh, to)
  local master, not_carried = old.master, {}
  for _, parameter in ipairs(carried_parameters) do
    local source, target = parameter_position(old, from, parameter), parameter_position(fresh, to, parameter)
    if source or target then
      local value = source and reaper.TrackFX_GetParamNormalized(master, from, source)
      if not (value and target and reaper.TrackFX_SetParamNormalized(master, to, target, value)
              and arrived_at(reaper.TrackFX_GetParamNormalized(master, to, target), value)) then
        not_carried[#not_carried + 1] = parameter.what
      end
    end
  end
  for _, switch in ipairs({ { what = "enabled", get = reaper.TrackFX_GetEnabled, set = reaper.TrackFX_SetEnabled },
                            { what = "offline", get = reaper.TrackFX_GetOffline, set = reaper.TrackFX_SetOffline } }) do
    local wanted = switch.get(master, from)
    if switch.get(master, to) ~= wanted then
      switch.set(master, to, wanted)
      if switch.get(master, to) ~= wanted then not_carried[#not_carried + 1] = "the " .. switch.what .. " state" end
    end
  end
  return not_carried
end

--- Replaces the instance with a fresh one in the same slot of the chain, so that it reads
-- the name file anew, and carries every value over: the new instance is inserted in front of
-- the old one, the values that differ are copied with set_many (read back, written again)
-- until both hold the same, and only then, within one defer cycle, does the new instance take
-- the old one's state (enabled, offline, wet/dry, delta solo, the plug-in's own bypass) and
-- name, and the old one go. Other scripts' handles never see a value go back to 0, and what
-- they write meanwhile is carried over too. (An offline instance holds no values REAPER can
-- read, so there is nothing to copy.)
-- Until then the new instance is marked as this reload's (see above), so that other scripts'
-- find() keeps to the old one; when the script ends before the swap (the user stops it, it
-- fails, REAPER asks to terminate it), its atexit handler removes the new instance and leaves
-- the old one as it was.
-- Each step finds both instances again by their GUIDs (see above), so that where another FX
-- carries one of them, the reload touches neither: it refuses before it adds anything, or
-- ends, taking out its new instance where it still can tell it apart.
-- options: set_many's (batch, attempts, on_progress, on_done); on_done's report counts the
-- values that had to be copied (those not at 0), and not_carried lists what REAPER did not
-- take over (empty when all did). The handle then stands for the new instance.
-- Returns a job with :cancel(), or nil and a message.
function Instance:reload(options)
  options = options or {}
  local master = self.master
  resolve_leftovers(master)
  local old_fx, err = self:fx()
  if not old_fx then return nil, err end
  local old_guid, slot = self.guid, self.slot
  if running_reload_of(master, old_guid) then return fail("the instance %s is being reloaded already", old_guid) end

  -- With two copies of Tallyhoard installed, REAPER may add the new instance from the other
  -- one, which would show that copy's names.
  local function bundle_of(fx)
    local _, ident = reaper.TrackFX_GetNamedConfigParm(master, fx, "fx_ident")
    return bundle_in(ident)
  end
  local old_bundle = bundle_of(old_fx)

  local index = reaper.TrackFX_AddByName(master, "VST3:" .. Tallyhoard.NAME, true, -1000 - slot)
  if index < 0 then return fail("REAPER could not add a new Tallyhoard to the Monitoring FX chain") end
  local fresh_fx = Tallyhoard.MONITORING_FX + slot_of(index)
  local fresh = handle(master, { slot = slot_of(index), guid = reaper.TrackFX_GetFXGUID(master, fresh_fx) }, true)
  local marks = reload_marks()
  marks[fresh.guid] = old_guid
  set_reload_marks(marks)
  local function beat()
    reaper.SetExtState(KIT_SECTION, heartbeat_key(fresh.guid), tostring(reaper.time_precise()), false)
  end
  beat()
  if can_rename() then rename(master, fresh_fx, RELOAD_NAME) end

  local job, copying, ended = { cancelled = false }, nil, false
  function job.cancel()
    job.cancelled = true
    if copying then copying.cancel() end
  end

  -- Takes the new instance out again; the old one is left as it was. Where the new one is
  -- left (still marked, with no heartbeat), the next find() or reload resolves it.
  local function abandon(reason)
    ended = true
    if copying then copying.cancel() end
    local fx, shared = fx_with_guid(master, fresh.guid)
    if shared then
      reaper.SetExtState(KIT_SECTION, heartbeat_key(fresh.guid), "", false)
      return reason .. "; the new instance was left in the chain: " .. without_prefix(shared)
    end
    if fx and not (reaper.TrackFX_Delete(master, fx) and #slots_with_guid(master, fresh.guid) == 0) then
      reaper.SetExtState(KIT_SECTION, heartbeat_key(fresh.guid), "", false)
      return reason .. "; REAPER did not remove the new instance either, which the next find() will"
    end
    unmark(fresh.guid)
    return reason
  end

  local fresh_bundle = bundle_of(fresh_fx)
  if old_bundle and fresh_bundle and spelling(old_bundle) ~= spelling(fresh_bundle) then
    local reason = string.format("REAPER added the new instance from %s, another copy of Tallyhoard than %s, which "
                                 .. "this instance comes from, and it would show that copy's names; the instance was "
                                 .. "left as it is. Remove one of the two copies, rescan in REAPER's settings, and "
                                 .. "reload again", fresh_bundle, old_bundle)
    return fail("%s", abandon(reason))
  end

  local arrived, total, rounds = 0, 0, 0
  local function finish(error_message, lost, not_carried)
    if error_message then error_message = abandon(error_message) end
    ended = true
    if options.on_done then
      options.on_done({ ok = error_message == nil, arrived = arrived, total = total, lost = lost or {},
                        not_carried = not_carried or {}, error = error_message })
    end
  end

  if reaper.atexit then
    reaper.atexit(function ()
      if ended then return end
      local message = abandon("the script ended before the reload of " .. old_guid .. " finished")
      say("%s; its new instance was taken out again, and the instance is as it was.", message)
    end)
  end

  local function heartbeat()
    if ended then return end
    beat()
    reaper.defer(heartbeat)
  end
  reaper.defer(heartbeat)

  -- Within one defer cycle, in which no other script runs: the old instance's state and name
  -- go to the new one, then the old one goes. Any step REAPER refuses undoes the reload.
  local function swap(from, to)
    local not_carried = carry_state(self, from, fresh, to)
    local _, renamed = reaper.TrackFX_GetNamedConfigParm(master, from, "renamed_name")
    if can_rename() then
      if not rename(master, to, renamed) then
        return finish(string.format("REAPER did not give the new instance the name %q", renamed))
      end
    elseif renamed ~= "" then
      not_carried[#not_carried + 1] = "its name"
    end
    if not reaper.TrackFX_Delete(master, from) or #slots_with_guid(master, old_guid) > 0 then
      return finish(string.format("REAPER did not remove the instance %s", old_guid))
    end
    unmark(fresh.guid)
    reaper.SetExtState(KIT_SECTION, "replaced " .. old_guid, fresh.guid, false)
    adopt(self, fx_with_guid(master, fresh.guid))
    finish(nil, nil, not_carried)
  end

  -- Compares both instances within one defer cycle, in which no other script runs.
  local function copy_over()
    if job.cancelled then return finish("cancelled") end
    local from, old_shared = fx_with_guid(master, old_guid)
    local to, fresh_shared = fx_with_guid(master, fresh.guid)
    if old_shared or fresh_shared then return finish(without_prefix(old_shared or fresh_shared)) end
    if not from then return finish(string.format("the instance %s was removed during the reload", old_guid)) end
    if not to then return finish("the new instance was removed during the reload") end
    if reaper.TrackFX_GetOffline(master, from) then return swap(from, to) end

    local differ, count = {}, 0
    for parameter = 0, Tallyhoard.NUM_PARAMETERS - 1 do
      local value, bad = read(self, from, parameter)
      if not value then return finish(bad) end
      if not arrived_at(read(fresh, to, parameter), value) then
        differ[parameter], count = value, count + 1
      end
    end
    if count == 0 then return swap(from, to) end

    rounds = rounds + 1
    if rounds > (options.attempts or 8) then
      return finish("other scripts kept changing values during the reload", differ)
    end
    total = total + count
    local message
    copying, message = fresh:set_many(differ, {
      batch = options.batch, attempts = options.attempts, on_progress = options.on_progress,
      on_done = function (report)
        if ended then return end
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


--------------------------------------------------------------------------------------------
-- Installing a name file from inside REAPER, with the tallyhoard-names installed with the
-- plug-in, into the bundle REAPER loaded the instance from, and then reloading the instance.
--
-- What REAPER's ExecProcess does, and what the kit does where that is unconfirmed:
-- - reaper.ExecProcess(command, timeout_ms) runs the program without a shell window and
--   returns one string: the exit code, a line end, then what the program wrote; nil when it
--   could not be started. REAPER's own thread waits meanwhile, so its window does not redraw
--   while the program runs, nor while the administrator prompt that tallyhoard-names asks
--   Windows for (for a bundle under Program Files) is open.
-- - timeout_ms: 0 waits as long as it takes; a positive number waits that long; -1 and -2
--   do not wait and give no answer, which the kit needs, so it takes none of them. The kit
--   waits up to RUN_TIMEOUT_MS, long enough to answer the prompt. Unconfirmed: what REAPER
--   returns when the time is up, and whether it ends the program. The kit tells a time-out by
--   the time that passed, whatever came back, and says that the tool may still be running and
--   may yet install the file; it leaves the instance as it is.
-- - Unconfirmed: whether the output holds what the program writes to stderr, where
--   tallyhoard-names says why it refused. When the output is empty, the message gives the exit
--   status and the command, to run in a terminal to read why.
-- - Unconfirmed: how REAPER splits the command line on Linux and macOS (through a shell or on
--   its own). Every path goes in double quotes, which both read alike as long as the path has
--   none of  " \ $ `  in it; a path that has one is refused rather than passed on changed. On
--   Windows the usual rules apply: double quotes (a Windows path cannot hold one), and a path
--   ending in a backslash is refused, since it would escape the closing quote.
-- - The kit acts on the exit status alone: 0, the names are installed (or were already);
--   anything else, nothing or not all was done, and the tool's own words say which.
local RUN_TIMEOUT_MS = 300000
-- Asking a program for its version needs no prompt.
local VERSION_TIMEOUT_MS = 10000
local NAME_FILE, PREVIOUS_NAME_FILE = "@TALLYHOARD_NAME_FILE@", "@TALLYHOARD_PREVIOUS_NAME_FILE@"
local NAMES_TOOL_KEY = "names tool"

local function system()
  local name = reaper.GetOS()
  if name:match("^Win") then return "windows" end
  if name:match("^OSX") or name:match("^macOS") then return "macos" end
  return "linux"
end

local function on_windows() return system() == "windows" end

local function join(...)
  return table.concat({ ... }, on_windows() and "\\" or "/")
end

local function exists(path)
  local file = io.open(path, "rb")
  if file then file:close() end
  return file ~= nil
end

local function is_absolute(path)
  return path:match("^/") or path:match("^%a:[/\\]") or path:match("^[/\\][/\\]")
end

--- The bundle folder an FX's identity (fx_ident) names, or nil. The identity is a path, then
-- "<" and an identifier; whether the path names the bundle folder or the module file inside
-- it is not documented, so both are taken (a module lies two folders down, in the bundle's
-- Contents), and the path only when it is absolute.
function bundle_in(ident)
  local path = (ident:match("^[^<]*"):gsub("[/\\]+$", ""))
  if not is_absolute(path) then return nil end
  local module_in_contents = "[/\\][Cc][Oo][Nn][Tt][Ee][Nn][Tt][Ss][/\\][^/\\]+[/\\][^/\\]+$"
  local bundle = path:match("^(.*%.[Vv][Ss][Tt]3)" .. module_in_contents) or path
  if bundle:match("%.[Vv][Ss][Tt]3$") then return bundle end
end

-- tallyhoard-names (below) knows where a bundle's plug-in reads its name file, and which
-- bundle hosts find first: the kit asks it rather than keep a copy of either rule.
local names_tool_where

--- The Tallyhoard.vst3 bundle REAPER loaded this instance from, taken from its identity
-- (see bundle_in). When that holds no folder, the bundle is the one hosts find first, as
-- tallyhoard-names --where says, and the second result says so. Returns the path and a note
-- (or nil), or nil and a message.
function Instance:bundle()
  local fx, err = self:fx()
  if not fx then return nil, err end
  local _, ident = reaper.TrackFX_GetNamedConfigParm(self.master, fx, "fx_ident")
  local bundle = bundle_in(ident)
  if bundle then return bundle end
  local name_file, where_err = names_tool_where()
  if not name_file then
    return fail("REAPER did not say from which folder it loaded %s (%q), and the installed one could not be found: %s",
                Tallyhoard.NAME, ident, (where_err:gsub("^Tallyhoard: ", "")))
  end
  bundle = bundle_in(name_file)
  return bundle, string.format("REAPER did not say from which folder it loaded %s (%q); %s is the one hosts find "
                               .. "first", Tallyhoard.NAME, ident, bundle)
end

local function quoted(path)
  local unsafe = on_windows() and '["]' or '["\\$`]'
  if path:find(unsafe) or (on_windows() and path:match("\\$")) then return nil end
  return '"' .. path .. '"'
end

--- Runs tallyhoard-names with these arguments (paths). Returns its exit status and what it
-- said, or nil and a message when it could not be run or did not finish.
local function run_names_tool(tool, arguments, timeout_ms)
  local parts = {}
  for position, argument in ipairs({ tool, table.unpack(arguments) }) do
    parts[position] = quoted(argument)
    if not parts[position] then
      return fail("%s cannot be passed on to tallyhoard-names as it is (it holds %s); rename or move it. "
                  .. "Nothing was changed.", argument, on_windows() and 'a " or ends in \\' or 'one of " \\ $ `')
    end
  end
  local command = table.concat(parts, " ")

  local started = reaper.time_precise()
  local result = reaper.ExecProcess(command, timeout_ms)
  if timeout_ms > 0 and (reaper.time_precise() - started) * 1000 >= timeout_ms then
    return fail("tallyhoard-names did not finish within %g seconds (%s). It may still be running, waiting for an "
                .. "answer, and may yet install the file: the instance in REAPER was left as it is. Once it has "
                .. "finished, run \"Tallyhoard: reload names, keep values\".", timeout_ms / 1000, command)
  end
  local status, said = (result or ""):match("^(%-?%d+)\r?\n?(.*)$")
  if not status then
    return fail("REAPER could not run %s. Nothing was changed.", command)
  end
  said = said:gsub("\r\n", "\n")
  if said:match("^%s*$") then
    said = string.format("(nothing that REAPER passed on: run %s in a terminal to read why)\n", command)
  end
  return math.tointeger(tonumber(status)), said
end

--- Where tallyhoard-names is looked for, in order: where the installer puts it (for the
-- user alone, then for every user), where scripts/install.sh puts it, each folder on PATH,
-- and last the path chosen with set_names_tool.
local function names_tool_places()
  local places, windows = {}, on_windows()
  local program = windows and "tallyhoard-names.exe" or "tallyhoard-names"
  local function add(base, ...) if base and base ~= "" then places[#places + 1] = join(base, ...) end end
  if windows then
    add(os.getenv("LOCALAPPDATA"), "Programs", "Tallyhoard", program)
    add(os.getenv("ProgramFiles"), "Tallyhoard", program)
  else
    add(os.getenv("HOME"), ".local", "bin", program)
  end
  for folder in (os.getenv("PATH") or ""):gmatch(windows and "[^;]+" or "[^:]+") do
    add((folder:gsub('"', "")), program)
  end
  add(reaper.GetExtState(KIT_SECTION, NAMES_TOOL_KEY))
  return places
end

-- Whether the program at path answers --version as tallyhoard-names does: true, or false and
-- a message.
local function is_names_tool(path)
  local status, said = run_names_tool(path, { "--version" }, VERSION_TIMEOUT_MS)
  if not status then return false, said end
  if status == 0 and said:match("^tallyhoard%-names ") then return true end
  return false, select(2, fail("%s is not tallyhoard-names: it did not answer --version as tallyhoard-names does",
                               path))
end

--- The tallyhoard-names to run: the first in its places that answers as tallyhoard-names,
-- so that a file of that name that does not run (not executable, damaged) hides no working
-- one after it. Returns its path, or nil and a message that says where it was looked for.
function Tallyhoard.names_tool()
  local places = names_tool_places()
  for position, place in ipairs(places) do
    if exists(place) then
      if is_names_tool(place) then return place end
      places[position] = place .. " (there, but it did not answer as tallyhoard-names)"
    end
  end
  return fail("tallyhoard-names was not found; it was looked for in %s. Nothing was changed. If it is elsewhere, "
              .. "choose it once (Tallyhoard.set_names_tool(path), or the action asks).", table.concat(places, ", "))
end

--- Remembers where tallyhoard-names is, in REAPER's settings, for when it is not found in
-- the usual places. Returns true, or nil and a message.
function Tallyhoard.set_names_tool(path)
  if type(path) ~= "string" or not exists(path) then return fail("there is no file at %s", tostring(path)) end
  local is_tool, why = is_names_tool(path)
  if not is_tool then return nil, why end
  reaper.SetExtState(KIT_SECTION, NAMES_TOOL_KEY, path, true)
  return true
end

--- Installs a name file into the bundle of an instance found by its GUID, then reloads it.
local function install_into(th, bundle, path, options)
  local timeout_ms = options.timeout_ms or RUN_TIMEOUT_MS
  if math.type(timeout_ms) ~= "integer" or timeout_ms < 0 then
    return fail("timeout_ms must be 0 (wait as long as it takes) or a whole number of milliseconds, not %s. "
                .. "Nothing was changed.", tostring(timeout_ms))
  end
  if running_reload_of(th.master, th.guid) then
    return fail("the instance %s is being reloaded already; try again when that has finished", th.guid)
  end
  local tool, missing = Tallyhoard.names_tool()
  if not tool then return nil, missing end
  -- The kit reloads the instance itself: the tool's advice to do so would only mislead.
  local status, said = run_names_tool(tool, { "--no-reload-hint", "--install", path, bundle }, timeout_ms)
  if not status then return nil, said end
  if status ~= 0 then
    return fail("tallyhoard-names did not install %s into %s (exit status %d); the instance in REAPER was left as "
                .. "it is. It said:\n%s", path, bundle, status, said)
  end

  local job, err = th:reload({
    batch = options.batch, attempts = options.attempts, on_progress = options.on_progress,
    on_done = function (report)
      report.output, report.bundle = said, bundle
      if options.on_done then options.on_done(report) end
    end,
  })
  if not job then
    return fail("tallyhoard-names installed %s into %s, but the instance could not be reloaded to read it: %s\n"
                .. "It said:\n%s", path, bundle, (err:gsub("^Tallyhoard: ", "")), said)
  end
  job.output, job.bundle = said, bundle
  return job
end

--- Where the plug-in of a bundle (or of the installed one) reads its name file, as
-- tallyhoard-names --where says; or nil and a message.
function names_tool_where(bundle)
  local tool, missing = Tallyhoard.names_tool()
  if not tool then return nil, missing end
  local status, said = run_names_tool(tool, { "--where", bundle }, VERSION_TIMEOUT_MS)
  if not status then return nil, said end
  if status ~= 0 then return fail("%s", (said:gsub("^tallyhoard%-names: ", ""):gsub("%s+$", ""))) end
  local path = said:match("^%s*(.-)%s*$")
  if path:find("[\r\n]") or not is_absolute(path) or not path:match("[/\\][^/\\]+$") then
    return fail("%s --where did not answer with the path of a name file (%q)", tool, said)
  end
  return path
end

local function instance_and_bundle(options)
  local th, err = Tallyhoard.find({ guid = options.guid, slot = options.slot })
  if not th then return nil, err end
  local bundle, note = th:bundle()
  if not bundle then return nil, note end
  if note then say("%s.", note) end
  return th, bundle
end

--- Makes a name file the name file of the bundle REAPER loaded the instance from, with
-- tallyhoard-names --install (which checks it the way the plug-in reads it, keeps the file it
-- replaces as TallyhoardConfig.previous.csv, and on Windows asks for administrator rights when
-- the bundle needs them), then reloads the instance, every value kept (Instance:reload).
-- options (all optional): guid, slot (which instance, as for find); batch, attempts,
-- on_progress (as for reload); timeout_ms (how long REAPER waits for tallyhoard-names, in
-- whole milliseconds; 0: as long as it takes);
-- on_done(report): reload's report, with output (what tallyhoard-names said) and bundle.
-- Returns the reload's job, with output and bundle, once tallyhoard-names has installed the
-- file; or nil and a message (with what tallyhoard-names said, when it ran), and then the
-- instance is as it was.
function Tallyhoard.install_names(path, options)
  options = options or {}
  if type(path) ~= "string" or path == "" then return fail("install_names takes the path of a name file") end
  local th, bundle = instance_and_bundle(options)
  if not th then return nil, bundle end
  return install_into(th, bundle, path, options)
end

--- Goes back to the names the last install replaced: installs the bundle's
-- TallyhoardConfig.previous.csv the same way (options as for install_names). The file it
-- replaces becomes the previous one in turn.
function Tallyhoard.install_previous_names(options)
  options = options or {}
  local th, bundle = instance_and_bundle(options)
  if not th then return nil, bundle end
  local name_file, err = names_tool_where(bundle)
  if not name_file then return nil, err end
  local previous = name_file:match("^(.*[/\\])") .. PREVIOUS_NAME_FILE
  if not exists(previous) then
    return fail("there are no previous names to go back to: %s has no %s beside its %s. Nothing was changed.",
                bundle, PREVIOUS_NAME_FILE, NAME_FILE)
  end
  return install_into(th, bundle, previous, options)
end

--- What the actions that change the names do around install_names and install_previous_names:
-- check that there is the one instance they act on, before asking anything; when
-- tallyhoard-names is not found, offer to choose it (once: REAPER keeps the choice); then
-- start(options), which returns a job, or nil and a message, or nothing when the user
-- cancelled; show what tallyhoard-names said in the console and how it all ended in a
-- message box.
function Tallyhoard.names_action(title, start)
  local function tell(text)
    reaper.ShowConsoleMsg(text .. "\n")
    reaper.ShowMessageBox(text, title, 0)
  end

  local _, no_instance = Tallyhoard.find()
  if no_instance then
    return tell(no_instance .. ".\nThe actions act on the only Tallyhoard in the Monitoring FX chain; a script can "
                .. "choose one with Tallyhoard.install_names(path, { guid = ... }).")
  end

  local tool, missing = Tallyhoard.names_tool()
  if not tool then
    local yes_no, yes = 4, 6
    if reaper.ShowMessageBox(missing .. "\n\nChoose where tallyhoard-names is?", title, yes_no) ~= yes then return end
    local chosen, path = reaper.GetUserFileNameForRead("", "Where is tallyhoard-names?", on_windows() and "exe" or "")
    if not chosen then return end
    local saved, err = Tallyhoard.set_names_tool(path)
    if not saved then return tell(err) end
  end

  local job, err = start({
    on_done = function (report)
      if not report.ok then
        return tell(string.format("%s: the names are installed, but the reload did not finish: %s. Run \"Tallyhoard: "
                                  .. "reload names, keep values\" to read them.", title, report.error))
      end
      local th = Tallyhoard.find()
      local lines = { string.format("%s: done. The names are installed into %s, and the instance was reloaded: "
                                    .. "%s parameters have names of their own, %d values carried over.", title,
                                    report.bundle, th and tostring(th:count_own_names()) or "?", report.arrived) }
      if #report.not_carried > 0 then
        lines[#lines + 1] = "REAPER did not take over: " .. table.concat(report.not_carried, ", ") .. "."
      end
      tell(table.concat(lines, "\n"))
    end,
  })
  if job then
    reaper.ShowConsoleMsg(title .. ": tallyhoard-names said:\n" .. job.output)
  elseif err then
    tell(err)
  end
end

return Tallyhoard
