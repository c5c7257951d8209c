-- A saved set may have any name, also one the kit uses for what it keeps in REAPER's settings
-- itself: sets named "reloads" and "names tool" come back after a find(), a reload and a
-- choice of tallyhoard-names (arg[1]).
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local Tallyhoard = kit.Tallyhoard
local th = assert(Tallyhoard.find())
local set_names = { "reloads", "names tool" }

assert(th:set(1, 0.25))
for _, name in ipairs(set_names) do assert(th:save(name, { 1 })) end
assert(th:set(1, 0))
assert(Tallyhoard.set_names_tool(arg[1]))

local restored = {}
assert(th:reload({
  on_done = function (report)
    kit.equal(report.ok, true, "reload ok (" .. tostring(report.error) .. ")")
    assert(Tallyhoard.find())
    for _, name in ipairs(set_names) do
      assert(th:restore(name, { on_done = function (r) restored[name] = r.ok and r.total end }))
    end
  end,
}))

host.finally(function ()
  for _, name in ipairs(set_names) do kit.equal(restored[name], 1, "values restored from the set " .. name) end
  kit.near(th:get(1), 0.25, "param1 restored")
end)
