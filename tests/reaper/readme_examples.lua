-- Runs every Lua example of the README's REAPER section (arg[1]: the README) as it stands,
-- each in an environment of its own, so that the README cannot drift from the kit.
local readme = assert(io.open(arg[1])):read("a")
local section = assert(readme:match("\n## Using it in REAPER\n(.-)\n## "), "the README has no REAPER section")

local count = 0
for code in section:gmatch("```lua\n(.-)```") do
  count = count + 1
  local chunk = assert(load(code, "README example " .. count, "t", setmetatable({}, { __index = _G })))
  chunk()
end
assert(count >= 2, "the REAPER section has fewer examples than expected")
