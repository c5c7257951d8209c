-- @description Tallyhoard: restore values from project
-- @version @PROJECT_VERSION@
-- @author @TALLYHOARD_VENDOR@
-- @about
--   Writes back the values that "Tallyhoard: save all values into the project" stored in the
--   current project, making sure each arrives, and reports when it is done.
-- @provides
--   [main] .
--   [nomain] Tallyhoard.lua

local folder = debug.getinfo(1, "S").source:match("^@(.*[/\\])") or ""
local Tallyhoard = dofile(folder .. "Tallyhoard.lua")

local th, err = Tallyhoard.find()
local job
if th then
  job, err = th:restore("project values", {
    project = true,
    on_done = function (report)
      if report.ok then
        reaper.ShowConsoleMsg(string.format("Tallyhoard: restored %d values.\n", report.arrived))
      else
        local lost = 0
        for _ in pairs(report.lost) do lost = lost + 1 end
        reaper.ShowConsoleMsg(string.format("Tallyhoard: %d values did not arrive%s.\n", lost,
                                            report.error and (" (" .. report.error .. ")") or ""))
      end
    end,
  })
end
if not job then reaper.ShowConsoleMsg(err .. "\n") end
