-- @description Tallyhoard: show every named parameter with its value
-- @version @PROJECT_VERSION@
-- @author @TALLYHOARD_VENDOR@
-- @about
--   Lists the parameters of the Tallyhoard instance in the Monitoring FX chain whose names
--   come from its name file (TallyhoardConfig.csv), with their current values, in the
--   ReaScript console.
-- @provides
--   [main] .
--   [nomain] Tallyhoard.lua

local folder = debug.getinfo(1, "S").source:match("^@(.*[/\\])") or ""
local Tallyhoard = dofile(folder .. "Tallyhoard.lua")

local th, err = Tallyhoard.find()
if not th then
  reaper.ShowConsoleMsg(err .. "\n")
  return
end

local values = assert(th:get_many(0, Tallyhoard.NUM_PARAMETERS - 1))
local lines = {}
for index = 0, Tallyhoard.NUM_PARAMETERS - 1 do
  local name = assert(th:name(index))
  if name ~= "Parameter " .. (index + 1) then
    lines[#lines + 1] = string.format("%4d  %-33s %.6f", index, string.format("%q", name), values[index])
  end
end
reaper.ShowConsoleMsg(#lines == 0 and "No parameter has a name from the name file.\n"
                      or table.concat(lines, "\n") .. "\n")
