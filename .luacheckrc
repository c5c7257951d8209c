-- luacheck: the REAPER script kit runs in REAPER 7's Lua 5.4, with REAPER's API in `reaper`;
-- its tests also reach the test host through `host`.
std = "lua54"
read_globals = { "reaper" }
max_line_length = 120
files["tests/reaper"] = { read_globals = { "host" } }
