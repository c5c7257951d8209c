-- With no working tallyhoard-names where it is looked for (the host's home holds a file of
-- that name that is no program, and PATH does not lead to it), installing is refused and
-- says where it looked; a program that is not tallyhoard-names is refused as the tool, also
-- when REAPER's settings name it, and does not hide the one chosen after it; a tool that
-- does not finish in time or fails without a word is reported as such; and each time nothing
-- changes. The action then offers to choose the tool: declined, nothing happens; chosen
-- (arg[1], the real one), it installs, and REAPER keeps the choice.
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local Tallyhoard = kit.Tallyhoard
local real_tool = assert(arg[1], "the path of tallyhoard-names")
local th = assert(Tallyhoard.find())
local guid = th.guid
local name_file = host.name_file()
local first_names = kit.read(name_file)
local new_file = os.tmpname()
kit.write(new_file, "Installed Gain\nPan\n")
assert(th:set(3, 0.5))

-- Stand-ins answer --version as tallyhoard-names does, unless told not to.
local function stand_in(script, answers_version)
  local path = os.tmpname()
  local version = answers_version == false and "" or '[ "$1" = --version ] && echo "tallyhoard-names 0" && exit 0\n'
  kit.write(path, "#!/bin/sh\n" .. version .. script .. "\n")
  assert(os.execute("chmod +x " .. path))
  return path
end
local slow, silent, other = stand_in("sleep 10"), stand_in("exit 3"), stand_in("exit 0", false)

local function unchanged(what)
  kit.equal(reaper.TrackFX_GetRecCount(kit.master), 1, what .. ": FX in the chain")
  kit.equal(assert(Tallyhoard.find()).guid, guid, what .. ": the instance")
  kit.equal(kit.read(name_file), first_names, what .. ": the name file")
  kit.near(th:get(3), 0.5, what .. ": a value")
end

local broken = os.getenv("HOME") .. "/.local/bin/tallyhoard-names"
assert(os.execute("mkdir -p " .. os.getenv("HOME") .. "/.local/bin"))
kit.write(broken, "not a program")

local _, looked = Tallyhoard.names_tool()
kit.contains(looked, broken .. " (there, but it did not answer as tallyhoard-names)", "where it was looked for")
kit.refused("tallyhoard-names was not found", "no tool", Tallyhoard.install_names(new_file))
unchanged("no tool")
kit.refused("there is no file at /nonexistent", "choosing a tool that is not there",
            Tallyhoard.set_names_tool("/nonexistent/tallyhoard-names"))
kit.refused("is not tallyhoard-names", "choosing a program that is not the tool", Tallyhoard.set_names_tool(other))
kit.refused("is not tallyhoard-names", "choosing a name file as the tool", Tallyhoard.set_names_tool(new_file))
reaper.SetExtState("Tallyhoard kit", "names tool", other, true)
kit.refused("tallyhoard-names was not found", "REAPER's settings naming a program that is not the tool",
            Tallyhoard.install_names(new_file))
unchanged("not the tool")

local cases = {
  { "a tool that does not finish in time", slow, "did not finish within 0.3 seconds", { timeout_ms = 300 } },
  { "a tool that fails without a word", silent, "(exit status 3)", {} },
}
for _, case in ipairs(cases) do
  assert(Tallyhoard.set_names_tool(case[2]))
  kit.refused(case[3], case[1], Tallyhoard.install_names(new_file, case[4]))
  unchanged(case[1])
end
kit.contains(select(2, Tallyhoard.install_names(new_file)), "nothing that REAPER passed on", "a silent tool")

-- A tool whose --where answers no path of a name file: the kit goes no further on it.
local odd_tools = {}
for _, answer in ipairs({ "echo TallyhoardConfig.csv", "true", "echo note; echo /tmp/TallyhoardConfig.csv" }) do
  odd_tools[#odd_tools + 1] = stand_in(answer)
  assert(Tallyhoard.set_names_tool(odd_tools[#odd_tools]))
  kit.refused("did not answer with the path of a name file", "--where answering: " .. answer,
              Tallyhoard.install_previous_names())
  unchanged("--where answering: " .. answer)
end

-- The action, with the choice forgotten again.
reaper.SetExtState("Tallyhoard kit", "names tool", "", true)
local action = reaper.GetResourcePath() .. "/Scripts/Tallyhoard/Tallyhoard_Install names from file.lua"
local no, yes = 7, 6
host.answer_message_box(no)
dofile(action)
kit.contains(host.transcript(), "tallyhoard-names was not found", "the question")
assert(not host.transcript():find("[file chooser]", 1, true), "a file chooser after declining")
unchanged("declined")

host.answer_message_box(yes)
host.choose_file(real_tool)
host.choose_file(new_file)
dofile(action)
kit.equal(reaper.GetExtState("Tallyhoard kit", "names tool"), real_tool, "the tool REAPER keeps")

host.finally(function ()
  for _, path in ipairs({ new_file, slow, silent, other, table.unpack(odd_tools) }) do os.remove(path) end
  kit.contains(host.transcript(), "Tallyhoard: install names: done.", "the install with the chosen tool")
  kit.equal(th:index("Installed Gain"), 0, "the installed name")
  kit.near(th:get(3), 0.5, "a value after the install")
end)
