-- What the kit's tests share: the library loaded the way a user's script loads it, from
-- REAPER's resource path, and checks that name what went wrong.
local kit = {}

kit.Tallyhoard = dofile(reaper.GetResourcePath() .. "/Scripts/Tallyhoard/Tallyhoard.lua")
kit.master = reaper.GetMasterTrack(0)

function kit.equal(actual, expected, what)
  if actual ~= expected then
    error(string.format("%s: expected %s, got %s", what, tostring(expected), tostring(actual)), 2)
  end
end

--- Expects nil (or false) and a message containing `fragment` from a call's results.
function kit.refused(fragment, what, result, message)
  if result then error(string.format("%s: expected a refusal, got %s", what, tostring(result)), 2) end
  if type(message) ~= "string" or not message:find(fragment, 1, true) then
    error(string.format("%s: expected a message with %q, got %s", what, fragment, tostring(message)), 2)
  end
end

-- The plug-in keeps values in steps of 0.000001.
function kit.near(actual, expected, what)
  if type(actual) ~= "number" or math.abs(actual - expected) > 0.0000005 then
    error(string.format("%s: expected %.6f, got %s", what, expected, tostring(actual)), 2)
  end
end

--- Expects a text to contain a fragment.
function kit.contains(text, fragment, what)
  if type(text) ~= "string" or not text:find(fragment, 1, true) then
    error(string.format("%s: expected a text with %q, got %s", what, fragment, tostring(text)), 2)
  end
end

--- Sets up the chain "JS: Before | Shared values | JS: After" (kit.CHAIN), in which the
-- middle FX is a Tallyhoard the user renamed, and answers its handle.
kit.CHAIN = "JS: Before | Shared values | JS: After"
function kit.chain_around_tallyhoard()
  assert(reaper.TrackFX_AddByName(kit.master, "JS: Before", true, -1) >= 0)
  local th = assert(kit.Tallyhoard.find({ insert = true }))
  assert(reaper.TrackFX_AddByName(kit.master, "JS: After", true, -1) >= 0)
  assert(reaper.TrackFX_SetNamedConfigParm(kit.master, th:fx(), "renamed_name", "Shared values"))
  return th
end

--- The names the Monitoring FX chain shows, in order: "JS: Before | Shared values | JS: After".
function kit.chain()
  local names = {}
  for slot = 0, reaper.TrackFX_GetRecCount(kit.master) - 1 do
    local _, name = reaper.TrackFX_GetFXName(kit.master, 0x1000000 + slot)
    names[#names + 1] = name
  end
  return table.concat(names, " | ")
end

function kit.read(path)
  local file = io.open(path, "rb")
  if not file then return nil end
  local bytes = file:read("a")
  file:close()
  return bytes
end

function kit.write(path, bytes)
  local file = assert(io.open(path, "wb"))
  file:write(bytes)
  file:close()
end

-- A different value for each parameter, none of them 0 but param0's.
function kit.wanted(index) return ((index * 7919) % 1000001) / 1000000 end

return kit
