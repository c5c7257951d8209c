-- set_many delivers all 2,048 values through a host that drops changes beyond a bounded queue
-- (run with --queue-limit), and reports what it could not deliver when the instance
-- disappears half-way.
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local th = assert(kit.Tallyhoard.find())

local function wanted(index) return ((index * 7919) % 1000001) / 1000000 end

local all = {}
for index = 0, 2047 do all[index] = wanted(index) end

local reports, progress_calls = {}, 0

local function then_lose_the_instance()
  local values = {}
  for index = 0, 999 do values[index] = 1 - wanted(index) end
  assert(th:set_many(values, {
    batch = 100,
    on_progress = function ()
      progress_calls = progress_calls + 1
      if progress_calls == 3 then reaper.TrackFX_Delete(kit.master, th:fx()) end
    end,
    on_done = function (report) reports.lost_instance = report end,
  }))
end

-- Every value in one batch: far more than the host's queue takes in one cycle.
assert(th:set_many(all, {
  batch = 2048,
  on_done = function (report)
    reports.all = report
    local values = assert(th:get_many(0, 2047))
    for index = 0, 2047 do kit.near(values[index], wanted(index), "parameter " .. index) end
    then_lose_the_instance()
  end,
}))

host.finally(function ()
  local all_report = assert(reports.all, "set_many never finished")
  assert(host.dropped() > 0, "the host dropped nothing: the test did not test losses")
  kit.equal(all_report.ok, true, "all delivered")
  kit.equal(all_report.arrived, 2048, "values that arrived")
  kit.equal(next(all_report.lost), nil, "values lost")

  local gone = assert(reports.lost_instance, "the second set_many never finished")
  kit.equal(gone.ok, false, "delivered to a removed instance")
  assert(gone.error:find("no longer in the Monitoring FX chain", 1, true), gone.error)
  local lost = 0
  for _ in pairs(gone.lost) do lost = lost + 1 end
  assert(lost > 0, "nothing was reported as lost")
  kit.equal(gone.arrived + lost, 1000, "arrived and lost")
end)
