-- @description Tallyhoard: go back to the previous names
-- @version @PROJECT_VERSION@
-- @author @TALLYHOARD_VENDOR@
-- @about
--   Undoes the last change of Tallyhoard's names: installs the name file that the last
--   install replaced (TallyhoardConfig.previous.csv, beside the plug-in's module) the same way
--   "Tallyhoard: install names from file…" does, then reloads the instance in the Monitoring
--   FX chain, every value kept. Running it again goes forward again.
-- @provides
--   [main] .
--   [nomain] Tallyhoard.lua

local folder = debug.getinfo(1, "S").source:match("^@(.*[/\\])") or ""
local Tallyhoard = dofile(folder .. "Tallyhoard.lua")

Tallyhoard.names_action("Tallyhoard: go back to the previous names", Tallyhoard.install_previous_names)
