-- A reload that never finishes, for after_interruption.lua to check what it leaves. The mode
-- (arg[1]) says how it ends: "stop", the user stops the script after one defer cycle of the
-- reload, "stop-while-copying" once values have been written into the new instance;
-- "error" and "error-without-atexit", another part of the script fails during it;
-- "crash", "crash-old-removed" and "crash-leftover-copied", REAPER crashes during it (the
-- host's --crash-after); in "crash-old-removed-beside-another", a second Tallyhoard named
-- "Another" ends the chain.
local kit = dofile(arg[0]:match("^(.*[/\\])") .. "kit.lua")
local master = kit.master
local mode = arg[1]

local th = kit.chain_around_tallyhoard()
local chain_length = 4
if mode:match("beside%-another$") then
  local another = reaper.TrackFX_AddByName(master, "VST3:Tallyhoard", true, -1)
  assert(reaper.TrackFX_SetNamedConfigParm(master, 0x1000000 + (another % 0x1000000), "renamed_name", "Another"))
  chain_length = 5
end
for index = 0, 2047 do assert(th:set(index, kit.wanted(index))) end

assert(th:reload({
  batch = 64,
  on_progress = function (arrived)
    if mode:match("^error") then error("a failure elsewhere in the script") end
    if mode == "stop-while-copying" and arrived > 0 then host.stop_after(0) end
  end,
  on_done = function (report)
    error("the reload finished, though it was to be interrupted: " .. tostring(report.error))
  end,
}))
kit.equal(reaper.TrackFX_GetRecCount(master), chain_length, "FX in the chain once the reload began")
if mode == "stop" then host.stop_after(1) end
if mode:match("^error") then host.expect_error("a failure elsewhere in the script") end
