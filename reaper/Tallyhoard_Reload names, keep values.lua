-- @description Tallyhoard: reload names, keep values
-- @version @PROJECT_VERSION@
-- @author @TALLYHOARD_VENDOR@
-- @about
--   Tallyhoard reads its TallyhoardConfig.csv only when an instance is created. This action
--   replaces the instance in the Monitoring FX chain with a fresh one in the same slot, which
--   reads the name file anew, and carries all 2,048 values and the instance's name over.
--   Other FX keep their order, and scripts that found Tallyhoard keep working.
-- @provides
--   [main] .
--   [nomain] Tallyhoard.lua

local folder = debug.getinfo(1, "S").source:match("^@(.*[/\\])") or ""
local Tallyhoard = dofile(folder .. "Tallyhoard.lua")

local th, err = Tallyhoard.find()
local job
if th then
  job, err = th:reload({
    on_done = function (report)
      if report.ok then
        local not_carried = #report.not_carried == 0 and ""
                            or " REAPER did not take over: " .. table.concat(report.not_carried, ", ") .. "."
        reaper.ShowConsoleMsg(string.format("Tallyhoard: reloaded; %d parameters have names of their own, "
                                            .. "%d values carried over.%s\n", th:count_own_names(), report.arrived,
                                            not_carried))
      else
        reaper.ShowConsoleMsg("Tallyhoard: the reload did not finish: " .. report.error .. "\n")
      end
    end,
  })
end
if not job then reaper.ShowConsoleMsg(err .. "\n") end
