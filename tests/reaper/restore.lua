-- Second run of the restart test (see save.lua): a new instance starts at 0, and the saved
-- sets come back from the project and from REAPER's settings.
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local th = assert(kit.Tallyhoard.find())
kit.equal(th:get(999), 0.0, "a new instance's value")

kit.refused('nothing is saved as "missing"', "an unknown set", th:restore("missing"))
kit.refused("not a set of Tallyhoard values", "a damaged set",
            (function () reaper.SetExtState("Tallyhoard", "damaged", "tallyhoard1 5=2", true)
                         return th:restore("damaged") end)())

local done = {}
assert(th:restore("all", {
  project = true,
  on_done = function (report)
    done.all = report
    for index = 0, 2047 do kit.near(th:get(index), (index % 1000) / 1000, "parameter " .. index) end
    assert(th:set_many({ [1] = 0, [2] = 0 }, { on_done = function ()
      assert(th:restore("two", { on_done = function (two) done.two = two end }))
    end }))
  end,
}))

host.finally(function ()
  assert(done.all and done.all.ok, "the project's set did not come back")
  assert(done.two and done.two.ok and done.two.total == 2, "the global set did not come back")
  kit.near(th:get(1), 0.001, "param1 from the global set")
  kit.near(th:get(2), 0.002, "param2 from the global set")
end)
