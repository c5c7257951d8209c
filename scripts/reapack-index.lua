-- Writes the index.xml of a ReaPack repository for the REAPER script kit, from the metadata
-- in each action's leading comment (@description, @version, @author, @provides). Files with
-- @noindex (the library) are not packages of their own; the actions provide them.
--
--   lua5.4 scripts/reapack-index.lua KIT_FOLDER BASE_URL > index.xml
--
-- BASE_URL is where the kit's files are served, ending in "/".

local folder, base_url = arg[1], arg[2]
if not folder or not base_url or not base_url:match("/$") then
  io.stderr:write("usage: lua5.4 scripts/reapack-index.lua KIT_FOLDER BASE_URL/ > index.xml\n")
  os.exit(2)
end

local function fail(message)
  io.stderr:write("reapack-index: " .. message .. "\n")
  os.exit(1)
end

local function escape(text)
  return (text:gsub("&", "&amp;"):gsub("<", "&lt;"):gsub(">", "&gt;"):gsub('"', "&quot;"))
end

local function url_of(file)
  return base_url .. file:gsub("[^%w%-%._~/]", function (c) return string.format("%%%02X", c:byte()) end)
end

-- The leading comment's tags: single-line values, and @provides' following indented lines.
local function read_header(path)
  local tags, current = {}, nil
  for line in io.lines(path) do
    if not line:match("^%-%-") then break end
    local tag, value = line:match("^%-%-%s*@(%w+)%s*(.-)%s*$")
    if tag then
      current = tag
      tags[tag] = tags[tag] or {}
      if value ~= "" then table.insert(tags[tag], value) end
    elseif current and line:match("^%-%-%s%s+%S") then
      table.insert(tags[current], (line:match("^%-%-%s*(.-)%s*$")))
    else
      current = nil
    end
  end
  return tags
end

local listing = assert(io.popen('ls -1 "' .. folder .. '"'))
local files = {}
for file in listing:lines() do
  if file:match("%.lua$") then files[#files + 1] = file end
end
listing:close()
table.sort(files)

local packages = {}
for _, file in ipairs(files) do
  local tags = read_header(folder .. "/" .. file)
  if not tags.noindex then
    local function one(tag)
      local value = tags[tag] and tags[tag][1]
      if not value then fail(file .. " has no @" .. tag) end
      return value
    end
    if not one("version"):match("^%d") then fail(file .. ": @version must start with a digit") end

    local sources = {}
    for _, entry in ipairs(tags.provides or { "[main] ." }) do
      local options, pattern = entry:match("^%[([^%]]*)%]%s*(.+)$")
      if not options then options, pattern = "", entry end
      local target = pattern == "." and file or pattern
      if not io.open(folder .. "/" .. target) then
        fail(file .. " provides " .. target .. ", which is not in the kit")
      end
      local main = options:match("nomain") and "" or (options:match("main") and ' main="main"' or "")
      local name = pattern == "." and "" or string.format(' file="%s"', escape(target))
      sources[#sources + 1] = string.format('        <source%s%s>%s</source>', name, main, escape(url_of(target)))
    end

    packages[#packages + 1] = table.concat({
      string.format('    <reapack name="%s" type="script" desc="%s">', escape(file), escape(one("description"))),
      string.format('      <version name="%s" author="%s">', escape(one("version")), escape(one("author"))),
      table.concat(sources, "\n"),
      "      </version>",
      "    </reapack>",
    }, "\n")
  end
end
if #packages == 0 then fail("no package in " .. folder) end

io.write('<?xml version="1.0" encoding="utf-8"?>\n',
         '<index version="1" name="Tallyhoard">\n',
         '  <category name="Tallyhoard">\n',
         table.concat(packages, "\n"), "\n",
         "  </category>\n",
         "</index>\n")
