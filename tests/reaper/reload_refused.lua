-- REAPER refuses a step of the swap (the host's refuse_next): the reload reports a failure,
-- takes its new instance out again, and the old one stays with its name and values. When
-- REAPER refuses to remove the new instance too, the next find() does it.
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local Tallyhoard, master = kit.Tallyhoard, kit.master

local th = kit.chain_around_tallyhoard()
local old_guid = th.guid
for index = 0, 2047 do assert(th:set(index, kit.wanted(index))) end

local cases = {
  { refused = { "TrackFX_SetNamedConfigParm" },
    error = 'REAPER did not give the new instance the name "Shared values"' },
  { refused = { "TrackFX_Delete" }, error = "REAPER did not remove the instance " .. old_guid },
  { refused = { "TrackFX_Delete", "TrackFX_Delete" }, error = "REAPER did not remove the new instance either",
    left_over = true },
}

local done = 0
local function run(position)
  local case = cases[position]
  local armed = false
  assert(th:reload({
    -- While values are copied, before the swap.
    on_progress = function ()
      if not armed then
        for _, name in ipairs(case.refused) do host.refuse_next(name) end
        armed = true
      end
    end,
    on_done = function (report)
      local what = table.concat(case.refused, " and ") .. " refused"
      kit.equal(report.ok, false, what .. ": the reload's outcome")
      kit.contains(report.error, case.error, what .. ": the reload's error")
      kit.equal(reaper.TrackFX_GetRecCount(master), case.left_over and 4 or 3, what .. ": FX in the chain")
      kit.equal(assert(Tallyhoard.find()).guid, old_guid, what .. ": the instance find() returns")
      kit.equal(kit.chain(), kit.CHAIN, what .. ": the chain")
      if case.left_over then kit.contains(host.transcript(), "removed the new instance", what .. ": the console") end
      kit.equal(th.guid, old_guid, what .. ": the handle")
      for index = 0, 2047, 89 do kit.near(th:get(index), kit.wanted(index), what .. ": parameter " .. index) end
      done = position
      if cases[position + 1] then run(position + 1) end
    end,
  }))
end
run(1)

host.finally(function () kit.equal(done, #cases, "cases run") end)
