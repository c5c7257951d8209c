// tallyhoard-names must show exactly what a host shows for the same name file.

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace
{
    struct Result
    {
        int exitCode;
        std::string output;
    };

    /** Runs the tool with the arguments, after a shell prefix (a cd, variables). */
    Result runTallyhoardNames (const std::string& arguments, const std::string& prefix = {})
    {
        const auto command = prefix + std::string (TALLYHOARD_NAMES_PROGRAM) + " " + arguments + " 2>&1";
        Result result { -1, {} };

        if (auto* pipe = popen (command.c_str(), "r"))
        {
            char buffer[4096];
            while (auto n = fread (buffer, 1, sizeof (buffer), pipe))
                result.output.append (buffer, n);

            const auto status = pclose (pipe);
            result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        }

        return result;
    }

    // The table tallyhoard-names prints: index -> name as it prints it, between quotes.
    std::map<int, std::string> tableOf (const std::string& output)
    {
        std::map<int, std::string> names;
        const std::regex row (R"(^ *(\d+)  param\d+ +"(.*)\"(   \(.*\))?$)");

        std::istringstream lines (output);
        for (std::string line; std::getline (lines, line);)
        {
            std::smatch match;
            if (std::regex_match (line, match, row))
                names[std::stoi (match[1])] = match[2];
        }

        return names;
    }

    std::string quoted (const fs::path& path)
    {
        return "'" + path.string() + "'";
    }
}

TEST (TallyhoardNames, TableEqualsWhatTheHostShows)
{
    const hosttest::BundleCopy copy;
    const auto& bundle = copy.bundle;
    const auto& nameFile = copy.nameFile;

    const std::string files[] {
        "\n \nID,Name\nparam1\tMaster Gain\nparam2,Pan, left\n\nparam4,Wet level of the plate reverbs on vocals\n",
        "\xff\xfe" + std::string ("G\0r\0\xfc\0\n\0\x3d\xd8\x00\xde\0\0", 14),
        "Caf\xc3\xa9\nX\xff\n",
    };

    for (auto& bytes : files)
    {
        std::ofstream (nameFile, std::ios::binary | std::ios::trunc) << bytes;

        const auto checked = runTallyhoardNames (quoted (bundle));
        ASSERT_EQ (checked.exitCode, 0) << checked.output;
        const auto table = tableOf (checked.output);
        ASSERT_FALSE (table.empty()) << checked.output;

        vsthost::LoadedModule module (bundle.string());
        vsthost::PluginInstance instance (module);

        for (int i = 0; i < hosttest::kNumParameters; ++i)
        {
            const auto title = vsthost::toUtf8 (instance.parameterInfo (i).title);
            if (table.count (i) != 0)
                EXPECT_EQ (table.at (i), title) << "parameter " << i << "\n" << checked.output;
            else
                EXPECT_EQ (title, "Parameter " + std::to_string (i + 1)) << "parameter " << i;
        }
    }
}

TEST (TallyhoardNames, SaysWhatItFound)
{
    const hosttest::TemporaryFolder folder;
    const auto file = folder.path / "names.csv";

    struct { std::string bytes; std::vector<std::string> said; } cases[] {
        { "\n\nA\nB",                                { "UTF-8", "Skipped 2 leading blank lines." } },
        { "\xef\xbb\xbf" "A",                        { "byte-order mark EF BB BF" } },
        { "Caf\xc3\xa9\nX\xff",                      { "Windows-1252", "offset 7" } },
        { std::string ("A\nB\0C", 5),                { "zero character at byte offset 3" } },
        { "ID,Name\n" + std::string (40, 'x'),       { "looks like a header", "cut at 31 characters" } },
    };

    for (auto& c : cases)
    {
        std::ofstream (file, std::ios::binary | std::ios::trunc) << c.bytes;
        const auto checked = runTallyhoardNames (quoted (file));
        EXPECT_EQ (checked.exitCode, 0);
        for (auto& text : c.said)
            EXPECT_NE (checked.output.find (text), std::string::npos) << "expected \"" << text << "\" in\n" << checked.output;
    }

    std::string many;
    for (int i = 0; i < 2050; ++i)
        many += "n" + std::to_string (i) + "\n";
    std::ofstream (file, std::ios::binary | std::ios::trunc) << many;
    EXPECT_NE (runTallyhoardNames (quoted (file)).output.find ("Ignored 3 lines after the 2,048th"), std::string::npos);
}

TEST (TallyhoardNames, RefusesWhatItCannotRead)
{
    const hosttest::TemporaryFolder folder;
    fs::create_directory (folder.path / "TallyhoardConfig.csv");
    mkfifo ((folder.path / "fifo.csv").c_str(), 0600);

    struct { fs::path path; const char* message; } cases[] {
        { folder.path / "missing.csv",          "there is no name file" },
        { folder.path / "TallyhoardConfig.csv", "is a directory" },
        { folder.path / "fifo.csv",             "not a regular file" },
    };

    for (auto& c : cases)
    {
        const auto checked = runTallyhoardNames (quoted (c.path));
        EXPECT_NE (checked.exitCode, 0) << c.path;
        EXPECT_NE (checked.output.find (c.message), std::string::npos) << checked.output;
    }
}

TEST (TallyhoardNames, TemplateReadsBackAsTheDefaultNames)
{
    const hosttest::BundleCopy copy;
    const auto& bundle = copy.bundle;
    const auto& nameFile = copy.nameFile;

    ASSERT_EQ (runTallyhoardNames ("--template " + quoted (nameFile)).exitCode, 0);
    EXPECT_NE (runTallyhoardNames ("--template " + quoted (nameFile)).exitCode, 0) << "an existing file is never overwritten";

    const auto checked = runTallyhoardNames (quoted (nameFile));
    EXPECT_EQ (tableOf (checked.output).size(), 2048u);
    EXPECT_EQ (checked.output.find ("Ignored"), std::string::npos);

    vsthost::LoadedModule module (bundle.string());
    vsthost::PluginInstance instance (module);
    for (int i = 0; i < hosttest::kNumParameters; ++i)
        ASSERT_EQ (vsthost::toUtf8 (instance.parameterInfo (i).title), "Parameter " + std::to_string (i + 1));
}

TEST (TallyhoardNames, BackupCopiesTheNameFileByteForByteAndNeverOverwrites)
{
    const hosttest::BundleCopy copy;
    const hosttest::TemporaryFolder elsewhere;
    const auto backup = elsewhere.path / "names.csv";

    const auto nothing = runTallyhoardNames ("--backup " + quoted (backup) + " " + quoted (copy.bundle));
    EXPECT_EQ (nothing.exitCode, 0);
    EXPECT_NE (nothing.output.find ("nothing to back up"), std::string::npos) << nothing.output;
    EXPECT_FALSE (fs::exists (backup));

    const std::string bytes = "\xEF\xBB\xBFMaster Gain\r\nPan\tleft\r\n\xFF\n";
    copy.writeNames (bytes);
    ASSERT_EQ (runTallyhoardNames ("--backup " + quoted (backup) + " " + quoted (copy.bundle)).exitCode, 0);
    std::ifstream in (backup, std::ios::binary);
    EXPECT_EQ (std::string ((std::istreambuf_iterator<char> (in)), {}), bytes);

    copy.writeNames ("other");
    EXPECT_NE (runTallyhoardNames ("--backup " + quoted (backup) + " " + quoted (copy.bundle)).exitCode, 0)
        << "an existing backup is never overwritten";
}

TEST (TallyhoardNames, TheReadmeExampleIsItsRealOutput)
{
    std::ifstream readmeFile (TALLYHOARD_README);
    ASSERT_TRUE (readmeFile.good());
    const std::string readme ((std::istreambuf_iterator<char> (readmeFile)), {});

    // The fenced block after `marker`, without its fences.
    const auto blockAfter = [&] (const std::string& marker)
    {
        const auto at = readme.find (marker);
        const auto start = readme.find ("```\n", at);
        const auto end = readme.find ("```\n", start + 4);
        EXPECT_TRUE (at != std::string::npos && start != std::string::npos && end != std::string::npos) << marker;
        return at == std::string::npos || end == std::string::npos ? std::string() : readme.substr (start + 4, end - start - 4);
    };

    const auto example = blockAfter ("This file\n");
    const auto shown = blockAfter ("gives:");
    ASSERT_FALSE (example.empty());

    const std::string command = "$ tallyhoard-names example.csv\n";
    ASSERT_EQ (shown.rfind (command, 0), 0u) << shown;

    const hosttest::TemporaryFolder folder;
    const auto file = folder.path / "example.csv";
    std::ofstream (file, std::ios::binary) << example;   // the block ends with the file's line end

    auto output = runTallyhoardNames (quoted (file)).output;
    const auto path = output.find (file.string());
    ASSERT_NE (path, std::string::npos) << output;
    output.replace (path, file.string().size(), "/tmp/example.csv");

    EXPECT_EQ (output, shown.substr (command.size()));
}

TEST (TallyhoardNames, FindsTheNameFileWhereEachPlatformsBundleKeepsIt)
{
    const hosttest::TemporaryFolder folder;

    struct { const char* moduleFolder; const char* nameFile; } layouts[] {
        { "MacOS",        "Contents/Resources/TallyhoardConfig.csv" },
        { "x86_64-win",   "Contents/x86_64-win/TallyhoardConfig.csv" },
        { "x86_64-linux", "Contents/x86_64-linux/TallyhoardConfig.csv" },
    };

    for (auto& layout : layouts)
    {
        const auto bundle = folder.path / (std::string (layout.moduleFolder) + ".vst3");
        fs::create_directories (bundle / "Contents" / "Resources");
        fs::create_directories (bundle / "Contents" / layout.moduleFolder);
        std::ofstream (bundle / layout.nameFile, std::ios::binary) << layout.moduleFolder << "\n";

        const auto checked = runTallyhoardNames (quoted (bundle));
        EXPECT_EQ (checked.exitCode, 0) << checked.output;
        EXPECT_NE (checked.output.find ((bundle / layout.nameFile).string()), std::string::npos) << checked.output;
        EXPECT_EQ (tableOf (checked.output)[0], layout.moduleFolder) << checked.output;
    }
}

namespace
{
    std::optional<std::string> contentOf (const fs::path& file)
    {
        if (! fs::is_regular_file (file))
            return std::nullopt;
        std::ifstream in (file, std::ios::binary);
        return std::string ((std::istreambuf_iterator<char> (in)), {});
    }

    /** Makes a folder unwritable for as long as it lives: through its permissions, and where
        they do not stop this process (root), through the immutable attribute.
    */
    struct ReadOnlyFolder
    {
        explicit ReadOnlyFolder (fs::path f) : folder (std::move (f))
        {
            fs::permissions (folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
            if (std::ofstream (folder / "probe").good())
            {
                fs::remove (folder / "probe");
                std::system (("chattr +i " + quoted (folder) + " 2>/dev/null").c_str());
            }
            works = ! std::ofstream (folder / "probe").good();
        }

        ~ReadOnlyFolder()
        {
            std::system (("chattr -i " + quoted (folder) + " 2>/dev/null").c_str());
            fs::permissions (folder, fs::perms::owner_write, fs::perm_options::add);
        }

        fs::path folder;
        bool works = false;
    };
}

TEST (TallyhoardNames, InstallAndRemoveLeaveTheOldNamesOrTheNewOnesNeverAMix)
{
    const std::string oldNames = "\xEF\xBB\xBFOld Gain\r\nPan\tleft\r\n\xFF";
    const std::string newNames = "New Gain\nWidth\n";

    struct Case
    {
        const char* what;
        std::function<std::string (const hosttest::BundleCopy&, const fs::path& elsewhere)> prepare;  // answers the arguments
        bool succeeds;
        const char* says;
        std::optional<std::string> namesAfter, previousAfter;
    };

    const auto installNew = [&] (const hosttest::BundleCopy& copy, const fs::path& elsewhere)
    {
        std::ofstream (elsewhere / "new.csv", std::ios::binary) << newNames;
        return "--install " + quoted (elsewhere / "new.csv") + " " + quoted (copy.bundle);
    };
    const auto withOldNames = [&] (auto then)
    {
        return [&, then] (const hosttest::BundleCopy& copy, const fs::path& elsewhere)
        {
            copy.writeNames (oldNames);
            return then (copy, elsewhere);
        };
    };

    const Case cases[] {
        { "a first name file", installNew, true, "There was no name file before", newNames, std::nullopt },
        { "over an older one", withOldNames (installNew), true, "TallyhoardConfig.previous.csv", newNames, oldNames },
        { "the previous one, restored",
          withOldNames ([&] (const hosttest::BundleCopy& copy, const fs::path& elsewhere)
          {
              runTallyhoardNames (installNew (copy, elsewhere));
              return "--install " + quoted (copy.nameFile.parent_path() / "TallyhoardConfig.previous.csv") + " " + quoted (copy.bundle);
          }), true, "Installed as", oldNames, newNames },
        { "a file that is not there",
          withOldNames ([] (const hosttest::BundleCopy& copy, const fs::path& elsewhere)
          { return "--install " + quoted (elsewhere / "missing.csv") + " " + quoted (copy.bundle); }),
          false, "there is no name file", oldNames, std::nullopt },
        { "a folder in place of the file",
          withOldNames ([] (const hosttest::BundleCopy& copy, const fs::path& elsewhere)
          { return "--install " + quoted (elsewhere) + " " + quoted (copy.bundle); }),
          false, "is a directory", oldNames, std::nullopt },
        { "the installed file itself, through a link",
          withOldNames ([] (const hosttest::BundleCopy& copy, const fs::path& elsewhere)
          {
              fs::create_symlink (copy.nameFile, elsewhere / "link.csv");
              return "--install " + quoted (elsewhere / "link.csv") + " " + quoted (copy.bundle);
          }), false, "is the installed name file itself", oldNames, std::nullopt },
        { "into a folder that is not a Tallyhoard bundle",
          withOldNames ([&] (const hosttest::BundleCopy&, const fs::path& elsewhere)
          {
              fs::create_directories (elsewhere / "Other.vst3" / "Contents" / "x86_64-linux");
              std::ofstream (elsewhere / "Other.vst3" / "Contents" / "x86_64-linux" / "Other.so") << "module";
              std::ofstream (elsewhere / "new.csv", std::ios::binary) << newNames;
              return "--install " + quoted (elsewhere / "new.csv") + " " + quoted (elsewhere / "Other.vst3");
          }), false, "is not a Tallyhoard bundle", oldNames, std::nullopt },
        { "when the new file cannot be written whole (a folder holds its temporary name)",
          withOldNames ([&] (const hosttest::BundleCopy& copy, const fs::path& elsewhere)
          {
              fs::create_directory (copy.nameFile.string() + ".new");
              return installNew (copy, elsewhere);
          }), false, "nothing was changed", oldNames, std::nullopt },
        { "taken away",
          withOldNames ([] (const hosttest::BundleCopy& copy, const fs::path&) { return "--remove " + quoted (copy.bundle); }),
          true, "it is kept as", std::nullopt, oldNames },
        { "taken away when there is none",
          [] (const hosttest::BundleCopy& copy, const fs::path&) { return "--remove " + quoted (copy.bundle); },
          true, "nothing to remove", std::nullopt, std::nullopt },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const hosttest::BundleCopy copy;
        const hosttest::TemporaryFolder elsewhere;
        const auto previous = copy.nameFile.parent_path() / "TallyhoardConfig.previous.csv";

        const auto result = runTallyhoardNames (c.prepare (copy, elsewhere.path));

        EXPECT_EQ (result.exitCode == 0, c.succeeds) << result.output;
        EXPECT_NE (result.output.find (c.says), std::string::npos) << result.output;
        EXPECT_EQ (contentOf (copy.nameFile), c.namesAfter);
        EXPECT_EQ (contentOf (previous), c.previousAfter);
        for (auto& entry : fs::directory_iterator (copy.nameFile.parent_path()))
            EXPECT_FALSE (entry.path().extension() == ".new" && entry.is_regular_file())
                << "a temporary file was left behind: " << entry.path();
    }
}

TEST (TallyhoardNames, InstallShowsTheTableAndTheHostSeesTheNewNames)
{
    const hosttest::BundleCopy copy;
    const hosttest::TemporaryFolder elsewhere;
    std::ofstream (elsewhere.path / "names.csv", std::ios::binary) << "ID,Name\nparam1\tMaster Gain\n";

    const auto installed = runTallyhoardNames ("--install " + quoted (elsewhere.path / "names.csv") + " " + quoted (copy.bundle));
    ASSERT_EQ (installed.exitCode, 0) << installed.output;
    EXPECT_EQ (tableOf (installed.output), (std::map<int, std::string> { { 0, "Name" }, { 1, "Master Gain" }, { 2, "" } }));
    EXPECT_NE (installed.output.find ("reload names, keep values"), std::string::npos) << installed.output;

    vsthost::LoadedModule module (copy.bundle.string());
    vsthost::PluginInstance instance (module);
    EXPECT_EQ (vsthost::toUtf8 (instance.parameterInfo (1).title), "Master Gain");
}

TEST (TallyhoardNames, InstallIntoAFolderThatCannotBeWrittenChangesNothing)
{
    const hosttest::BundleCopy copy;
    const hosttest::TemporaryFolder elsewhere;
    copy.writeNames ("Old Gain\n");
    std::ofstream (elsewhere.path / "new.csv", std::ios::binary) << "New Gain\n";

    const ReadOnlyFolder readOnly (copy.nameFile.parent_path());
    if (! readOnly.works)
        GTEST_SKIP() << "cannot make a folder that this process cannot write";

    for (const auto& arguments : { "--install " + quoted (elsewhere.path / "new.csv") + " " + quoted (copy.bundle),
                                   "--remove " + quoted (copy.bundle) })
    {
        const auto result = runTallyhoardNames (arguments);
        EXPECT_NE (result.exitCode, 0) << result.output;
        EXPECT_NE (result.output.find ("cannot write to " + copy.nameFile.parent_path().string() + ": nothing was changed"),
                   std::string::npos) << result.output;
        EXPECT_EQ (contentOf (copy.nameFile), "Old Gain\n");

        std::set<std::string> left;
        for (auto& entry : fs::directory_iterator (copy.nameFile.parent_path()))
            left.insert (entry.path().filename().string());
        EXPECT_EQ (left, (std::set<std::string> { "Tallyhoard.so", "TallyhoardConfig.csv" }));
    }
}

TEST (TallyhoardNames, TheReadmeCommandsChangeTheInstalledBundle)
{
    std::ifstream readmeFile (TALLYHOARD_README);
    const std::string readme ((std::istreambuf_iterator<char> (readmeFile)), {});
    std::vector<std::string> commands;
    const std::regex shown (R"(\n    tallyhoard-names (--(install|remove)[^\n]*))");
    for (std::sregex_iterator it (readme.begin(), readme.end(), shown), end; it != end; ++it)
        commands.push_back ((*it)[1]);
    ASSERT_EQ (commands, (std::vector<std::string> { "--install names.csv", "--remove" }));

    // The installed bundle is the one in the home folder's .vst3, so a home of the test's own.
    const hosttest::TemporaryFolder home;
    const auto nameFile = home.path / ".vst3/Tallyhoard.vst3/Contents/x86_64-linux/TallyhoardConfig.csv";
    fs::create_directories (home.path / ".vst3");
    fs::copy (TALLYHOARD_BUNDLE, home.path / ".vst3/Tallyhoard.vst3", fs::copy_options::recursive);
    const std::string names = "Master Gain\nPan\n";
    std::ofstream (home.path / "names.csv", std::ios::binary) << names;
    const auto inHome = "cd " + quoted (home.path) + " && HOME=" + quoted (home.path) + " ";

    const auto installed = runTallyhoardNames (commands[0], inHome);
    EXPECT_EQ (installed.exitCode, 0) << installed.output;
    EXPECT_EQ (contentOf (nameFile), names) << installed.output;

    const auto removed = runTallyhoardNames (commands[1], inHome);
    EXPECT_EQ (removed.exitCode, 0) << removed.output;
    EXPECT_EQ (contentOf (nameFile), std::nullopt) << removed.output;
    EXPECT_EQ (contentOf (nameFile.parent_path() / "TallyhoardConfig.previous.csv"), names);
}
