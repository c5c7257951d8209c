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

return kit
