-- Every bad key or value is refused with a message, and nothing is written: no clamping,
-- and never a write to REAPER's own parameters after the bank.
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local th = assert(kit.Tallyhoard.find())
local fx = th:fx()
local reaper_own = {}
for index = 2048, reaper.TrackFX_GetNumParams(kit.master, fx) - 1 do
  reaper_own[index] = reaper.TrackFX_GetParamNormalized(kit.master, fx, index)
end

local bad_keys = {
  { -1, "outside 0..2047" },
  { 2048, "outside 0..2047" },
  { 2051, "outside 0..2047" },
  { 1.5, "not 1.5" },
  { 0 / 0, "not" },
  { math.huge, "outside 0..2047" },
  { "param2048", 'no parameter is named "param2048"' },
  { "param07", 'no parameter is named "param07"' },
  { true, "not true" },
}
for _, case in ipairs(bad_keys) do
  kit.refused(case[2], "key " .. tostring(case[1]), th:set(case[1], 0.5))
  kit.refused(case[2], "key " .. tostring(case[1]), th:get(case[1]))
end

local bad_values = { "0.5", 0 / 0, -0.1, 1.0000001, math.huge, -math.huge, {} }
for _, value in ipairs(bad_values) do
  kit.refused("must be a number from 0 to 1", "value " .. tostring(value), th:set(3, value))
end
kit.refused("must be a number from 0 to 1", "a missing value", th:set(3))

-- set_many checks everything before it writes anything.
kit.refused("must be a number from 0 to 1", "set_many with one bad value",
            th:set_many({ [1] = 0.5, [2] = 0.5, [3] = 2 }))
kit.refused("outside 0..2047", "set_many with one bad key", th:set_many({ [1] = 0.5, [4096] = 0.5 }))
kit.refused("two values", "set_many with one parameter twice", th:set_many({ [5] = 0.5, param5 = 0.25 }))
kit.refused("batch must be", "set_many with batch 0", th:set_many({ [1] = 0.5 }, { batch = 0 }))

for index = 0, 5 do kit.equal(th:get(index), 0.0, "parameter " .. index .. " after the refusals") end
for index, value in pairs(reaper_own) do
  kit.equal(reaper.TrackFX_GetParamNormalized(kit.master, fx, index), value, "REAPER's parameter " .. index)
end
