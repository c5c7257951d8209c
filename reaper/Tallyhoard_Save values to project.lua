-- @description Tallyhoard: save all values into the project
-- @version @PROJECT_VERSION@
-- @author @TALLYHOARD_VENDOR@
-- @about
--   Tallyhoard keeps no values when a project is reloaded. This action stores all 2,048
--   values of the instance in the Monitoring FX chain in the current project (saved with it);
--   "Tallyhoard: restore values from project" brings them back.
-- @provides
--   [main] .
--   [nomain] Tallyhoard.lua

local folder = debug.getinfo(1, "S").source:match("^@(.*[/\\])") or ""
local Tallyhoard = dofile(folder .. "Tallyhoard.lua")

local th, err = Tallyhoard.find()
local saved = false
if th then saved, err = th:save("project values", nil, { project = true }) end
reaper.ShowConsoleMsg(saved and "Tallyhoard: saved all values into the project.\n" or err .. "\n")
