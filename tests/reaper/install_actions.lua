-- The actions "install names from file…" and "go back to the previous names" as a user runs
-- them: cancelling the file chooser does nothing; choosing a file installs it, what
-- tallyhoard-names said goes to the console and the outcome into a message box; going back
-- brings the old names; with two instances in the chain the action says so before it asks
-- for a file. With the argument "without-folder" (the host's --ident-without-folder)
-- the bundle is found in the user's VST3 folder, and the console says so.
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local Tallyhoard = kit.Tallyhoard
local th = assert(Tallyhoard.find())
local guid = th.guid
local new_file = os.tmpname()
kit.write(new_file, "Installed Gain\nPan\n")
for index = 0, 2047 do assert(th:set(index, kit.wanted(index))) end

local function run(action)
  dofile(reaper.GetResourcePath() .. "/Scripts/Tallyhoard/Tallyhoard_" .. action .. ".lua")
end
local function boxes()
  local count = 0
  for _ in host.transcript():gmatch("%[message box%]") do count = count + 1 end
  return count
end

host.choose_file(false)
run("Install names from file")
kit.equal(boxes(), 0, "message boxes after cancelling")
kit.equal(assert(Tallyhoard.find()).guid, guid, "the instance after cancelling")

-- Each step starts once the message box of the one before has been shown.
local steps = {
  function ()
    host.choose_file(new_file)
    run("Install names from file")
    kit.contains(host.transcript(), "Tallyhoard: install names: tallyhoard-names said:\n", "the console")
  end,
  function ()
    kit.contains(host.transcript(), "[message box] Tallyhoard: install names\nTallyhoard: install names: done.",
                 "the message box")
    kit.equal(th:index("Installed Gain"), 0, "the installed name")
    run("Go back to the previous names")
  end,
  function ()
    kit.contains(host.transcript(), "[message box] Tallyhoard: go back to the previous names\n"
                                    .. "Tallyhoard: go back to the previous names: done.", "the message box")
    kit.equal(th:index("Master Gain"), 0, "the name back")
    local values = assert(th:get_many(0, 2047))
    for index = 0, 2047 do kit.near(values[index], kit.wanted(index), "parameter " .. index) end

    local second = reaper.TrackFX_AddByName(kit.master, "VST3:Tallyhoard", true, -1) % 0x1000000
    local choosers = select(2, host.transcript():gsub("%[file chooser%]", ""))
    run("Install names from file")
    kit.contains(host.transcript(), "[message box] Tallyhoard: install names\nTallyhoard: 2 instances",
                 "the message box with two instances")
    kit.equal(select(2, host.transcript():gsub("%[file chooser%]", "")), choosers, "file choosers with two instances")
    assert(reaper.TrackFX_Delete(kit.master, 0x1000000 + second))
  end,
}
local step = 0
local function next_step()
  if boxes() == step then
    step = step + 1
    steps[step]()
  end
  if step < #steps then reaper.defer(next_step) end
end
next_step()

host.finally(function ()
  os.remove(new_file)
  kit.equal(step, #steps, "steps done")
  kit.equal(boxes(), 3, "message boxes")
  if arg[1] == "without-folder" then
    kit.contains(host.transcript(), "REAPER did not say from which folder it loaded Tallyhoard", "the console")
  end
end)
