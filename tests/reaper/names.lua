-- Names from a real name file (names.csv: non-ASCII, an empty name, a name given twice)
-- resolve to their index or are refused with the name in the message; identifiers and
-- indices need no names.
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local th = assert(kit.Tallyhoard.find())

local resolved = {
  { "Master Gain", 0 },
  { "Größe über alles", 1 },
  { "Parameter 7", 6 },         -- a default name is a name too
  { "param41", 41 },
  { "param0", 0 },
  { 41, 41 },
  { 2047, 2047 },
  { 3.0, 3 },
}
for _, case in ipairs(resolved) do
  kit.equal(th:index(case[1]), case[2], "index of " .. tostring(case[1]))
end

kit.refused('2 parameters are named "Pan" (indices 3, 4)', "a duplicate name", th:index("Pan"))
kit.refused('no parameter is named ""', "the empty name", th:index(""))
kit.refused('no parameter is named "Nope"', "an unknown name", th:index("Nope"))

assert(th:set("Größe über alles", 0.5))
kit.near(th:get(1), 0.5, "written by name, read by index")
