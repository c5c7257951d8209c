-- Tallyhoard.install_names with the real tallyhoard-names into the bundle the host loaded:
-- files it refuses change nothing (the chain, the values, the name file) and the message
-- carries its words; a file it takes gives new names with every value kept and the old file
-- kept as the previous one, and install_previous_names brings the old names back (waiting for
-- the tool as long as it takes).
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local Tallyhoard = kit.Tallyhoard
local th = assert(Tallyhoard.find())
local guid = th.guid
local name_file = host.name_file()
local previous_file = name_file:gsub("TallyhoardConfig%.csv$", "TallyhoardConfig.previous.csv")
local first_names, new_names = assert(kit.read(name_file)), "Installed Gain\nPan\n"
local new_file = os.tmpname()
kit.write(new_file, new_names)

local values = {}
for index = 0, 2047 do
  values[index] = kit.wanted(index)
  assert(th:set(index, values[index]))
end

local function unchanged(what)
  kit.equal(reaper.TrackFX_GetRecCount(kit.master), 1, what .. ": FX in the chain")
  kit.equal(assert(Tallyhoard.find()).guid, guid, what .. ": the instance")
  kit.equal(kit.read(name_file), first_names, what .. ": the name file")
  kit.equal(kit.read(previous_file), nil, what .. ": a previous name file")
  for index = 0, 2047, 97 do kit.near(th:get(index), values[index], what .. ": parameter " .. index) end
end

local refusals = {
  { "a file that is not there", "/nonexistent/names.csv", "did not install /nonexistent/names.csv" },
  { "a folder", arg[0]:match("^(.*)[/\\]"), "did not install" },
  { "a path a command line would read otherwise", "/tmp/$HOME.csv", "cannot be passed on" },
  { "a time-out that would not wait for the tool's answer", new_file, "timeout_ms must be", { timeout_ms = -1 } },
  { "a time-out that is no number of milliseconds", new_file, "timeout_ms must be", { timeout_ms = 0.5 } },
}
for _, case in ipairs(refusals) do
  local job, message = Tallyhoard.install_names(case[2], case[4])
  kit.refused(case[3], case[1], job, message)
  if case[3]:match("^did not install") then
    assert(message:match("It said:\n%S"), case[1] .. ": the tool's words are missing from " .. message)
  end
  unchanged(case[1])
end

kit.refused("there are no previous names to go back to", "going back with no previous names",
            Tallyhoard.install_previous_names())
unchanged("going back with no previous names")

local done = {}
local function check_names(what, report, name, installed, previous)
  kit.equal(report.ok, true, what .. " (" .. tostring(report.error) .. ")")
  kit.equal(th:index(name), 0, what .. ": the new name")
  kit.equal(kit.read(name_file), installed, what .. ": the name file")
  kit.equal(kit.read(previous_file), previous, what .. ": the previous name file")
  local now = assert(th:get_many(0, 2047))
  for index = 0, 2047 do kit.near(now[index], values[index], what .. ": parameter " .. index) end
  done[#done + 1] = what
end

local job = assert(Tallyhoard.install_names(new_file, {
  on_done = function (report)
    check_names("install", report, "Installed Gain", new_names, first_names)
    -- A time-out of 0 waits as long as it takes, as for REAPER's ExecProcess.
    assert(Tallyhoard.install_previous_names({
      timeout_ms = 0,
      on_done = function (back) check_names("going back", back, "Master Gain", first_names, new_names) end,
    }))
  end,
}))
kit.contains(job.output, "Installed as", "what tallyhoard-names said")
-- The kit reloads by itself: no advice to reload in what it passes on.
assert(not job.output:find("reload", 1, true), "tallyhoard-names advised a reload the kit does itself:\n" .. job.output)

host.finally(function ()
  os.remove(new_file)
  kit.equal(table.concat(done, ", "), "install, going back", "what finished")
end)
