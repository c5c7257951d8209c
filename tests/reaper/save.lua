-- First run of the restart test: writes values and saves them into the project and into
-- REAPER's settings. restore.lua, in a new host, brings them back.
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local th = assert(kit.Tallyhoard.find())

local values = {}
for index = 0, 2047 do values[index] = (index % 1000) / 1000 end
assert(th:set_many(values, {
  on_done = function (report)
    assert(report.ok, "set_many did not deliver everything")
    assert(th:save("all", nil, { project = true }))
    assert(th:save("two", { "param1", 2 }))
  end,
}))
