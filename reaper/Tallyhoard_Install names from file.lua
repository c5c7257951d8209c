-- @description Tallyhoard: install names from file…
-- @version @PROJECT_VERSION@
-- @author @TALLYHOARD_VENDOR@
-- @about
--   Asks for a name file (.csv or .txt), checks it and makes it the name file of the bundle
--   REAPER loaded Tallyhoard from, with tallyhoard-names (installed with the plug-in; on
--   Windows it asks for administrator rights when the bundle is under Program Files), then
--   reloads the instance in the Monitoring FX chain so that it shows the new names, every
--   value kept. The names it replaced are kept: "Tallyhoard: go back to the previous names"
--   brings them back.
-- @provides
--   [main] .
--   [nomain] Tallyhoard.lua

local folder = debug.getinfo(1, "S").source:match("^@(.*[/\\])") or ""
local Tallyhoard = dofile(folder .. "Tallyhoard.lua")

Tallyhoard.names_action("Tallyhoard: install names", function (options)
  -- REAPER's file chooser takes one default extension; a .txt file is chosen by showing all files.
  local chosen, path = reaper.GetUserFileNameForRead("", "Tallyhoard: install names from file (.csv or .txt)", "csv")
  if chosen then return Tallyhoard.install_names(path, options) end
end)
