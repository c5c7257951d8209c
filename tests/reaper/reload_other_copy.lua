-- Two copies of Tallyhoard are installed, and REAPER adds new instances from the other one
-- (the host's --another-copy): a reload would show that copy's names, so it is refused, and
-- installing names says that it installed them into the instance's own copy but could not
-- reload it. Each time the message names both copies, and the instance keeps its values and
-- the names it shows.
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local Tallyhoard = kit.Tallyhoard
local th = assert(Tallyhoard.find())
local guid = th.guid
local own_copy = assert(th:bundle())
assert(th:set(3, 0.5))
local new_file = os.tmpname()
kit.write(new_file, "Installed Gain\n")

local cases = {
  { "a reload", function () return th:reload() end },
  { "installing names", function () return Tallyhoard.install_names(new_file) end, "tallyhoard-names installed" },
}
for _, case in ipairs(cases) do
  local job, message = case[2]()
  kit.refused("another copy of Tallyhoard", case[1], job, message)
  kit.contains(message, own_copy, case[1] .. ": the instance's copy in the message")
  if case[3] then kit.contains(message, case[3], case[1] .. ": what was done") end
  kit.equal(reaper.TrackFX_GetRecCount(kit.master), 1, case[1] .. ": FX in the chain")
  kit.equal(assert(Tallyhoard.find()).guid, guid, case[1] .. ": the instance")
  kit.near(th:get(3), 0.5, case[1] .. ": a value")
  kit.equal(th:index("Master Gain"), 0, case[1] .. ": a name the instance shows")
end
os.remove(new_file)
