// tallyhoard-names must show exactly what a host shows for the same name file.

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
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
    // An exitCode of -1 means there is no exit status to report: either popen failed, and output
    // is then empty, or the shell ended through a signal rather than by exiting. No real status
    // can be mistaken for it, since WEXITSTATUS gives 0 to 255.
    struct Result
    {
        int exitCode;
        std::string output;
    };

    /** Runs a shell command; what it wrote to standard output, and its exit status. */
    Result runCommand (const std::string& command)
    {
        Result result { -1, {} };

        if (auto* pipe = popen (command.c_str(), "r"))
        {
            char buffer[4096];
            // Reads to the end of the stream before pclose. pclose closes the reading end first
            // and then waits, so a command that was still writing would be hit by SIGPIPE and the
            // test would see a status of its own making. Appending by count keeps zero bytes in
            // the output.
            while (auto n = fread (buffer, 1, sizeof (buffer), pipe))
                result.output.append (buffer, n);

            const auto status = pclose (pipe);
            result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        }

        return result;
    }

    /** Runs the tool with the arguments, after a shell prefix (a cd, variables). */
    Result runTallyhoardNames (const std::string& arguments, const std::string& prefix = {})
    {
        // The prefix shares the shell line with the tool, so "LC_ALL=C " sets a variable for the
        // tool alone, while "ulimit -f 64; " or "cd x && " changes the shell that then starts it.
        // popen captures standard output only, hence 2>&1: refusals and reports are searched for
        // in one string.
        return runCommand (prefix + std::string (TALLYHOARD_NAMES_PROGRAM) + " " + arguments + " 2>&1");
    }

    // The table tallyhoard-names prints: index -> name as it prints it, between quotes.
    std::map<int, std::string> tableOf (const std::string& output)
    {
        // Lines that are no table row are skipped, so the report around the table does not disturb
        // it. An empty map therefore means either that no table was printed or that its layout no
        // longer fits the pattern.
        std::map<int, std::string> names;
        // Matches a row such as `  0  param1  "Gain"`, which becomes names[0] = "Gain". The name
        // group is greedy and runs to the last quote that still lets the rest match, so a name
        // with quotes in it comes out whole. A note in parentheses, three spaces after the closing
        // quote, may follow and is dropped.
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

    // Puts a path into a shell command as one word, with spaces and characters such as $ left
    // alone. The path must not contain a single quote, which would end the quoting.
    std::string quoted (const fs::path& path)
    {
        return "'" + path.string() + "'";
    }
}

// Reads the same bytes twice, once through the tool's printed table and once through the plug-in
// loaded into this process, and compares them parameter by parameter. Neither side is held against
// a fixed list, so what is checked is that the two agree.
TEST (TallyhoardNames, TableEqualsWhatTheHostShows)
{
    const hosttest::BundleCopy copy;
    const auto& bundle = copy.bundle;
    const auto& nameFile = copy.nameFile;

    // Three encodings and layouts: blank lines, a header, tabs, commas and a name too long to
    // keep; UTF-16 with its FF FE mark; and a file whose FF byte cannot occur in UTF-8. The
    // explicit length 14 keeps the zero bytes of the second one, which would otherwise end the
    // string at the first of them.
    const std::string files[] {
        "\n \nID,Name\nparam1\tMaster Gain\nparam2,Pan, left\n\nparam4,Wet level of the plate reverbs on vocals\n",
        "\xff\xfe" + std::string ("G\0r\0\xfc\0\n\0\x3d\xd8\x00\xde\0\0", 14),
        "Caf\xc3\xa9\nX\xff\n",
    };

    for (auto& bytes : files)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement. The
        // tool and the plug-in, which open the file next, then find all of its bytes. The same
        // form is used for the other files that the tests write.
        std::ofstream (nameFile, std::ios::binary | std::ios::trunc) << bytes;

        const auto checked = runTallyhoardNames (quoted (bundle));
        ASSERT_EQ (checked.exitCode, 0) << checked.output;
        const auto table = tableOf (checked.output);
        // Stops here because an empty table would send every parameter to the default-name branch
        // below, and the failures would then point at the plug-in instead of at the table.
        ASSERT_FALSE (table.empty()) << checked.output;

        // Module and instance are made inside the loop, after the file is written, and are gone at
        // the end of the round. The next round thus starts from a fresh load with its own name
        // file.
        vsthost::LoadedModule module (bundle.string());
        vsthost::PluginInstance instance (module);

        for (int i = 0; i < hosttest::kNumParameters; ++i)
        {
            const auto title = vsthost::toUtf8 (instance.parameterInfo (i).title);
            // A parameter without a row must carry its default title. Indexes start at 0 and
            // titles at 1, so index 0 without a row is expected to be "Parameter 1".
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

    // The offsets count bytes from 0. In the third file é takes two bytes, so C, a, f, C3, A9,
    // line end and X fill 0 to 6 and FF is at offset 7. In the fourth the zero follows A, line end
    // and B, at offset 3, and the length 5 keeps what comes after it. The mark in the second is a
    // literal of its own because the A would otherwise be read as another hex digit of \xbf.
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
            EXPECT_NE (checked.output.find (text), std::string::npos)
                << "expected \"" << text << "\" in\n" << checked.output;
    }

    std::string many;
    // 2,050 names, yet three lines are expected to be ignored. Each name ends in a line end, and
    // the empty text after the last one counts as a line too: 2,051 lines less the 2,048 that are
    // used leaves 3.
    for (int i = 0; i < 2050; ++i)
        many += "n" + std::to_string (i) + "\n";
    std::ofstream (file, std::ios::binary | std::ios::trunc) << many;
    EXPECT_NE (runTallyhoardNames (quoted (file)).output.find ("Ignored 3 lines after the 2,048th"), std::string::npos);
}

// Tries paths that hold no readable name file with each command that reads one, and expects the
// same refusal and status 1 from all of them. A bundle is then the exception: it can be shown, but
// it does not pass as a file to check.
TEST (TallyhoardNames, RefusesWhatItCannotRead)
{
    const hosttest::TemporaryFolder folder;
    // The folder bears the name file's own name, so a match by name alone would accept it.
    fs::create_directory (folder.path / "TallyhoardConfig.csv");
    // Opening a FIFO for reading blocks until someone opens it for writing, and nobody does here.
    // The tool has to look at the file's type before it opens it, or this test would hang.
    mkfifo ((folder.path / "fifo.csv").c_str(), 0600);

    struct { fs::path path; const char* message; } cases[] {
        { folder.path / "missing.csv",          "there is no name file" },
        { folder.path / "TallyhoardConfig.csv", "is a directory" },
        { folder.path / "fifo.csv",             "not a regular file" },
    };

    // --check is what --install checks (and what the installer asks before it changes anything).
    const hosttest::BundleCopy copy;
    // Each pair is the text before and after the path. An empty first part is the plain command
    // that shows a file, and only --install needs a bundle as well. With three commands and three
    // paths the loops below make nine runs.
    const std::pair<std::string, std::string> commands[] { { "", "" }, { "--check ", "" },
                                                           { "--install ", " " + quoted (copy.bundle) } };
    for (const auto& [command, bundle] : commands)
        for (auto& c : cases)
        {
            const auto checked = runTallyhoardNames (command + quoted (c.path) + bundle);
            EXPECT_EQ (checked.exitCode, 1) << command << c.path;
            EXPECT_NE (checked.output.find (c.message), std::string::npos) << checked.output;
        }

    // A bundle is shown by the name file inside it, but is no file to install.
    copy.writeNames ("Gain\n");
    EXPECT_EQ (runTallyhoardNames (quoted (copy.bundle)).exitCode, 0);
    const auto bundleChecked = runTallyhoardNames ("--check " + quoted (copy.bundle));
    EXPECT_EQ (bundleChecked.exitCode, 1) << bundleChecked.output;
    EXPECT_NE (bundleChecked.output.find ("is a directory, not a name file"), std::string::npos)
        << bundleChecked.output;
    const auto fileChecked = runTallyhoardNames ("--check " + quoted (copy.nameFile));
    EXPECT_EQ (fileChecked.exitCode, 0) << fileChecked.output;
    // operator[] adds an empty name when row 0 is missing, so a missing table shows up as a failed
    // comparison together with the output, not as an exception.
    EXPECT_EQ (tableOf (fileChecked.output)[0], "Gain") << fileChecked.output;
}

// The template is written straight to the bundle's name file, so the same file can be read back by
// the tool and by the plug-in. Names that came out the same as the defaults must leave every title
// unchanged.
TEST (TallyhoardNames, TemplateReadsBackAsTheDefaultNames)
{
    const hosttest::BundleCopy copy;
    const auto& bundle = copy.bundle;
    const auto& nameFile = copy.nameFile;

    ASSERT_EQ (runTallyhoardNames ("--template " + quoted (nameFile)).exitCode, 0);
    // The second run finds the file that the first one made. Names that someone has edited in a
    // template must survive the command being typed again.
    EXPECT_NE (runTallyhoardNames ("--template " + quoted (nameFile)).exitCode, 0)
        << "an existing file is never overwritten";

    const auto checked = runTallyhoardNames (quoted (nameFile));
    EXPECT_EQ (tableOf (checked.output).size(), 2048u);
    // No line may be left over beyond the 2,048 names. As the count in SaysWhatItFound shows, even
    // a line end after the last name can make one line more.
    EXPECT_EQ (checked.output.find ("Ignored"), std::string::npos);

    vsthost::LoadedModule module (bundle.string());
    vsthost::PluginInstance instance (module);
    for (int i = 0; i < hosttest::kNumParameters; ++i)
        ASSERT_EQ (vsthost::toUtf8 (instance.parameterInfo (i).title), "Parameter " + std::to_string (i + 1));
}

// Walks through the backup command in order: nothing to copy, an exact copy, a destination that
// exists already, a destination that is a link, and a source that is no regular file. Later steps
// rely on the bundle state that earlier ones left.
TEST (TallyhoardNames, BackupCopiesTheNameFileByteForByteAndNeverOverwrites)
{
    const hosttest::BundleCopy copy;
    const hosttest::TemporaryFolder elsewhere;
    const auto backup = elsewhere.path / "names.csv";

    // No name file has been written to the bundle yet. That is a success and not an error, so a
    // script can back up without asking first, but no empty backup may appear that could later be
    // taken for real names.
    const auto nothing = runTallyhoardNames ("--backup " + quoted (backup) + " " + quoted (copy.bundle));
    EXPECT_EQ (nothing.exitCode, 0);
    EXPECT_NE (nothing.output.find ("nothing to back up"), std::string::npos) << nothing.output;
    EXPECT_FALSE (fs::exists (backup));

    // A byte-order mark, CRLF line ends, a tab and a byte that is no UTF-8. A copy that decoded
    // the text, or tidied its line ends, would change at least one of them.
    const std::string bytes = "\xEF\xBB\xBFMaster Gain\r\nPan\tleft\r\n\xFF\n";
    copy.writeNames (bytes);
    ASSERT_EQ (runTallyhoardNames ("--backup " + quoted (backup) + " " + quoted (copy.bundle)).exitCode, 0);
    std::ifstream in (backup, std::ios::binary);
    EXPECT_EQ (std::string ((std::istreambuf_iterator<char> (in)), {}), bytes);

    copy.writeNames ("other");
    EXPECT_NE (runTallyhoardNames ("--backup " + quoted (backup) + " " + quoted (copy.bundle)).exitCode, 0)
        << "an existing backup is never overwritten";

    // A link where the backup would go, even one naming nothing, is left as it is.
    fs::create_symlink (elsewhere.path / "nowhere.csv", elsewhere.path / "link.csv");
    // The link points to a file that does not exist. A test that follows links would report the
    // place as free, and the write would then create nowhere.csv at the far end. The checks below
    // want the link still there and its target still missing.
    const auto toLink = runTallyhoardNames ("--backup " + quoted (elsewhere.path / "link.csv")
                                            + " " + quoted (copy.bundle));
    EXPECT_EQ (toLink.exitCode, 1) << toLink.output;
    EXPECT_NE (toLink.output.find ("already exists"), std::string::npos) << toLink.output;
    EXPECT_TRUE (fs::is_symlink (elsewhere.path / "link.csv"));
    EXPECT_FALSE (fs::exists (elsewhere.path / "nowhere.csv"));

    // A name file the plug-in would not read (a FIFO, which no one writes) is not read either.
    fs::remove (copy.nameFile);
    ASSERT_EQ (mkfifo (copy.nameFile.c_str(), 0600), 0);
    // Opening the FIFO would block for good, so the tool runs under timeout, which ends it after
    // 20 seconds with status 124. Status 1 shows that the tool refused by itself.
    const auto fifo = runTallyhoardNames ("--backup " + quoted (elsewhere.path / "fifo.csv")
                                          + " " + quoted (copy.bundle),
                                          "timeout 20 ");
    EXPECT_EQ (fifo.exitCode, 1) << "(124: it waited for the FIFO)\n" << fifo.output;
    EXPECT_NE (fifo.output.find ("is not a regular file, so the plug-in does not read it"), std::string::npos)
        << fifo.output;
    EXPECT_FALSE (fs::exists (elsewhere.path / "fifo.csv"));
}

// Cuts two fenced blocks out of the readme, the example file and the output shown for it, runs the
// tool on the first and compares with the second character for character. A change in the tool's
// report therefore has to be carried over to the readme.
TEST (TallyhoardNames, TheReadmeExampleIsItsRealOutput)
{
    std::ifstream readmeFile (TALLYHOARD_README);
    ASSERT_TRUE (readmeFile.good());
    const std::string readme ((std::istreambuf_iterator<char> (readmeFile)), {});

    // The fenced block after `marker`, without its fences.
    const auto blockAfter = [&] (const std::string& marker)
    {
        const auto at = readme.find (marker);
        // Searches for a bare fence, three backquotes and a line end, which is 4 characters. With
        // the opening fence at 100 and the closing one at 150, the block is the 46 characters from
        // 104 on. A fence followed by a language name does not match as the opening one.
        const auto start = readme.find ("```\n", at);
        const auto end = readme.find ("```\n", start + 4);
        EXPECT_TRUE (at != std::string::npos && start != std::string::npos && end != std::string::npos) << marker;
        return at == std::string::npos || end == std::string::npos ? std::string()
                                                                   : readme.substr (start + 4, end - start - 4);
    };

    const auto example = blockAfter ("This file\n");
    const auto shown = blockAfter ("gives:");
    ASSERT_FALSE (example.empty());

    const std::string command = "$ tallyhoard-names example.csv\n";
    // rfind with position 0 can match only at the very start, so this is a test that the block
    // begins with the command line. That line is cut off again before the outputs are compared.
    ASSERT_EQ (shown.rfind (command, 0), 0u) << shown;

    const hosttest::TemporaryFolder folder;
    const auto file = folder.path / "example.csv";
    std::ofstream (file, std::ios::binary) << example;   // the block ends with the file's line end

    auto output = runTallyhoardNames (quoted (file)).output;
    const auto path = output.find (file.string());
    ASSERT_NE (path, std::string::npos) << output;
    // The readme shows a fixed path, while the test's folder has a path of its own. Putting the
    // readme's path in place of the real one leaves the rest of the output to be compared exactly.
    output.replace (path, file.string().size(), "/tmp/example.csv");

    EXPECT_EQ (output, shown.substr (command.size()));
}

// Builds bundles with several folders in Contents, each with a name file that holds its own
// folder's name. The first row of the table then tells which file the tool chose, and --where must
// name the same one. A bundle without a usable folder must be refused.
TEST (TallyhoardNames, FindsTheNameFileWhereThisMachinesHostsLook)
{
    // A Linux host loads the module of the machine's architecture as uname names it; a bundle
    // made for Windows is read from the same architecture's folder, one for macOS from MacOS.
    struct utsname uts;
    ASSERT_EQ (uname (&uts), 0);
    const std::string machine = uts.machine;
    const std::string linuxFolder = machine + "-linux";
    // Windows folder names differ from uname's for one architecture here: aarch64 becomes
    // arm64-win, while x86_64 simply becomes x86_64-win.
    const std::string windowsFolder = machine == "aarch64" ? "arm64-win" : machine + "-win";

    std::vector<std::string> otherLinuxFolders;
    // Takes this machine's own folder out of the list, so that the others are foreign wherever the
    // test runs. On x86_64 four remain; on a machine that is not in the list all five do.
    for (const std::string other : { "aarch64-linux", "x86_64-linux", "i686-linux", "riscv64-linux", "armv7l-linux" })
        if (other != linuxFolder)
            otherLinuxFolders.push_back (other);

    struct Bundle
    {
        const char* what;
        std::vector<std::string> folders;   // in Contents, each with a name file naming it
        std::string chosen;                 // the folder whose name file counts
    };
    // The chosen folder is not always the first in its list: on several architectures this
    // machine's folder comes last, and Resources comes after MacOS. Taking the first folder, or
    // always Resources, would fail at least one row. With both Linux and Windows folders present,
    // the Linux one counts.
    const Bundle bundles[] {
        { "signed, for macOS", { "_CodeSignature", "MacOS", "Resources" }, "Resources" },
        { "for Windows", { windowsFolder, "Resources" }, windowsFolder },
        { "for Windows, on x86-64 and Arm64EC", { "arm64ec-win", windowsFolder, "arm64x-win", "x86-win" },
          windowsFolder },
        { "for Linux", { linuxFolder, "Resources" }, linuxFolder },
        { "for Linux, on several architectures",
          [&] { auto all = otherLinuxFolders; all.push_back (linuxFolder); return all; }(), linuxFolder },
        { "for Linux and Windows", { windowsFolder, linuxFolder }, linuxFolder },
    };

    const hosttest::TemporaryFolder folder;
    for (auto& b : bundles)
    {
        SCOPED_TRACE (b.what);
        const auto bundle = folder.path / (std::string (b.what) + ".vst3");
        for (auto& name : b.folders)
        {
            fs::create_directories (bundle / "Contents" / name);
            std::ofstream (bundle / "Contents" / name / "TallyhoardConfig.csv", std::ios::binary) << name << "\n";
        }

        const auto expected = (bundle / "Contents" / b.chosen / "TallyhoardConfig.csv").string();
        const auto checked = runTallyhoardNames (quoted (bundle));
        EXPECT_EQ (checked.exitCode, 0) << checked.output;
        EXPECT_NE (checked.output.find (expected), std::string::npos) << checked.output;
        EXPECT_EQ (tableOf (checked.output)[0], b.chosen) << checked.output;
        // --where must print the path and a line end and nothing else, so that a script can use
        // the output as it is.
        EXPECT_EQ (runTallyhoardNames ("--where " + quoted (bundle)).output, expected + "\n");
    }

    const auto foreign = folder.path / "Foreign.vst3";
    for (auto& name : otherLinuxFolders)
        fs::create_directories (foreign / "Contents" / name);
    // The bundle has Linux module folders, but none for this machine. The tool must say which
    // folder it looked for, and not settle for a name file or folder of another architecture.
    const auto refused = runTallyhoardNames (quoted (foreign));
    EXPECT_NE (refused.exitCode, 0);
    EXPECT_NE (refused.output.find ("has no module folder for this machine (Contents/" + linuxFolder + ")"),
               std::string::npos) << refused.output;
}

TEST (TallyhoardNames, InstallsBesideThisMachinesModuleInABundleForSeveralArchitectures)
{
    const hosttest::BundleCopy copy;
    const hosttest::TemporaryFolder elsewhere;
    // Picks an architecture that differs from the bundle's own module folder: x86_64-linux on
    // aarch64, and aarch64-linux on anything else.
    const auto otherModuleFolder = copy.bundle / "Contents"
                                   / (copy.nameFile.parent_path().filename() == "aarch64-linux" ? "x86_64-linux"
                                                                                                 : "aarch64-linux");
    fs::create_directories (otherModuleFolder);
    // The same module is copied under the other architecture's name, so both folders look like
    // complete installations and the module's presence alone cannot tell the tool which one to
    // use.
    fs::copy_file (copy.nameFile.parent_path() / "Tallyhoard.so", otherModuleFolder / "Tallyhoard.so");
    std::ofstream (otherModuleFolder / "TallyhoardConfig.csv", std::ios::binary) << "Other Machine\n";
    std::ofstream (elsewhere.path / "names.csv", std::ios::binary) << "Master Gain\n";

    const auto installed = runTallyhoardNames ("--install " + quoted (elsewhere.path / "names.csv")
                                               + " " + quoted (copy.bundle));
    EXPECT_EQ (installed.exitCode, 0) << installed.output;
    std::ifstream names (copy.nameFile, std::ios::binary),
                  other (otherModuleFolder / "TallyhoardConfig.csv", std::ios::binary);
    EXPECT_EQ (std::string ((std::istreambuf_iterator<char> (names)), {}), "Master Gain\n");
    // The other architecture's names must be untouched. Its content differs from the installed
    // one, so a write to the wrong folder, or to both, would show.
    EXPECT_EQ (std::string ((std::istreambuf_iterator<char> (other)), {}), "Other Machine\n");
}

namespace
{
    // Gives nothing for a missing file and also for a folder or FIFO, which keeps "no file" apart
    // from "an empty file". The check follows links, so for a link to a regular file the content
    // is that of the file it names.
    std::optional<std::string> contentOf (const fs::path& file)
    {
        if (! fs::is_regular_file (file))
            return std::nullopt;
        std::ifstream in (file, std::ios::binary);
        return std::string ((std::istreambuf_iterator<char> (in)), {});
    }

    fs::path previousOf (const hosttest::BundleCopy& copy)
    {
        return copy.nameFile.parent_path() / "TallyhoardConfig.previous.csv";
    }

    /** What a change may have left in the name file's folder: anything named TallyhoardConfig*
        but the name file and the previous file (temporary files, the lock).
    */
    std::vector<std::string> leftoversIn (const fs::path& folder)
    {
        std::vector<std::string> left;
        for (auto& entry : fs::directory_iterator (folder))
        {
            const auto name = entry.path().filename().string();
            // rfind from position 0 tests for the prefix. The module, Tallyhoard.so, does not have
            // it and is therefore not counted. Tests that want a clean end compare the result with
            // an empty list.
            if (name.rfind ("TallyhoardConfig", 0) == 0 && name != "TallyhoardConfig.csv"
                && name != "TallyhoardConfig.previous.csv")
                left.push_back (name);
        }
        return left;
    }

    /** Makes a folder or file unwritable for as long as it lives: through its permissions,
        and where they do not stop this process (root), through the immutable attribute.
    */
    struct ReadOnly
    {
        // Look at works before relying on the object: it stays false where neither permissions nor
        // chattr could stop this process, and the tests then skip. Declare it after whatever owns
        // the path, because objects are destroyed in reverse order and the path must be writable
        // again before its owner clears it away.
        explicit ReadOnly (fs::path p) : path (std::move (p))
        {
            fs::permissions (path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                             fs::perm_options::remove);
            // Root passes over permission bits, so they alone may have no effect. The immutable
            // attribute holds for root too, but chattr needs the right to set it and a file system
            // that supports it. Its failure is ignored here, since the second call of writable()
            // finds out.
            if (writable())
                std::system (("chattr +i " + quoted (path) + " 2>/dev/null").c_str());
            works = ! writable();
        }

        ~ReadOnly()
        {
            // The attribute has to go first, because the permissions of an immutable file cannot
            // be changed. On a path that never had it, chattr changes nothing and its message is
            // thrown away.
            std::system (("chattr -i " + quoted (path) + " 2>/dev/null").c_str());
            fs::permissions (path, fs::perms::owner_write, fs::perm_options::add);
        }

        /** A new file in the folder, or the file opened for writing. */
        bool writable() const
        {
            // Tries the real operation instead of reading the permission bits, which say nothing
            // about root or the attribute. Append mode leaves an existing file's content as it is.
            if (! fs::is_directory (path))
                return std::ofstream (path, std::ios::app).good();
            // The attempt makes a file in the folder, so it is removed straight away; a test that
            // lists the folder afterwards must not find it. Where nothing could be made, remove
            // finds no file and simply returns false.
            const auto probe = path / "probe";
            const auto made = std::ofstream (probe).good();
            fs::remove (probe);
            return made;
        }

        fs::path path;
        bool works = false;
    };
}

// Runs the commands one after another in a UTF-8 locale and in the plain C locale, on a folder
// with non-ASCII letters and spaces in its name. The reports must repeat the path byte for byte,
// and the names must survive the install, backup and remove.
TEST (TallyhoardNames, TakesPathsOutsideASCIIWhateverTheLocale)
{
    // Linux hands a program its arguments as bytes, and file names are UTF-8 whatever the
    // locale: a path outside ASCII must name the same file in every command.
    const hosttest::TemporaryFolder folder;
    // The literal is split before the "e" because a hex escape takes in all hex digits that follow
    // it; unsplit, \x9fe would be one escape too large for a char.
    const auto place = folder.path / fs::u8path ("Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\x82 \xe5\x90\x8d");
    fs::create_directories (place);
    const hosttest::BundleCopy copy;
    const auto bundle = place / "Tallyhoard.vst3";
    fs::copy (copy.bundle, bundle, fs::copy_options::recursive);
    const auto nameFile = hosttest::nameFileIn (bundle);
    const std::string names = "Gr\xc3\xbc\xc3\x9f" "e Gain\n";
    std::ofstream (place / "n.csv", std::ios::binary) << names;

    for (const std::string locale : { "C.UTF-8", "C" })
    {
        SCOPED_TRACE (locale);
        const auto inLocale = "LC_ALL=" + locale + " ";
        // The order matters: --where, the plain command and --backup need the names that --install
        // put there, and --remove takes them away again so that the second locale can start with
        // an install. Backup and template have the locale in their names because neither command
        // overwrites a file.
        struct { std::string arguments, says; } steps[] {
            { quoted (place / "n.csv"),
              "\"" + names.substr (0, names.size() - 1) + "\"" },
            { "--install " + quoted (place / "n.csv") + " " + quoted (bundle),
              "Installed as " + nameFile.string() },
            { "--where " + quoted (bundle),
              nameFile.string() },
            { quoted (bundle),
              "File:     " + nameFile.string() },
            { "--backup " + quoted (place / (locale + ".csv")) + " " + quoted (bundle),
              "Copied " + nameFile.string() },
            { "--remove " + quoted (bundle),
              "it is kept as" },
            { "--template " + quoted (place / (locale + "-template.csv")),
              "Wrote " + (place / (locale + "-template.csv")).string() },
        };
        for (auto& step : steps)
        {
            const auto result = runTallyhoardNames (step.arguments, inLocale);
            EXPECT_EQ (result.exitCode, 0) << step.arguments << "\n" << result.output;
            EXPECT_NE (result.output.find (step.says), std::string::npos) << step.arguments << "\n" << result.output;
        }
        EXPECT_EQ (contentOf (place / (locale + ".csv")), names);
        // After --remove the names live on in the previous file, which is why it holds the same
        // bytes as the backup made just before.
        EXPECT_EQ (contentOf (nameFile.parent_path() / "TallyhoardConfig.previous.csv"), names);
    }

    // Bytes that are no UTF-8 name no file this tool can open: it says so.
    const auto notUtf8 = runTallyhoardNames ("--install " + quoted (folder.path / "caf\xe9.csv")
                                             + " " + quoted (bundle));
    // Arguments are counted from 1 after the program name: --install is 1 and the path with the
    // lone E9 byte is 2. The tool has to refuse the path instead of altering it, which could name
    // another file.
    EXPECT_EQ (notUtf8.exitCode, 1) << notUtf8.output;
    EXPECT_NE (notUtf8.output.find ("argument 2 is not UTF-8 text"), std::string::npos) << notUtf8.output;
}

// Each case prepares a fresh bundle and answers the arguments for one run. Status, message, name
// file, previous file and leftovers are then checked together, since a change is right only if all
// of them fit.
TEST (TallyhoardNames, InstallAndRemoveLeaveTheOldNamesOrTheNewOnesNeverAMix)
{
    const std::string oldNames = "\xEF\xBB\xBFOld Gain\r\nPan\tleft\r\n\xFF";
    const std::string newNames = "New Gain\nWidth\n";

    struct Case
    {
        const char* what;
        // answers the arguments
        std::function<std::string (const hosttest::BundleCopy&, const fs::path& elsewhere)> prepare;
        int exitCode;
        const char* says;
        // An empty optional means that contentOf must find no regular file there. It does not
        // prove the place is empty: in the cases with a folder in the way of the previous file,
        // the folder gives the same answer.
        std::optional<std::string> namesAfter, previousAfter;
    };

    const auto installNew = [&] (const hosttest::BundleCopy& copy, const fs::path& elsewhere)
    {
        std::ofstream (elsewhere / "new.csv", std::ios::binary) << newNames;
        return "--install " + quoted (elsewhere / "new.csv") + " " + quoted (copy.bundle);
    };
    // Wraps a preparation so that the bundle has the old names first. The wrapped function is
    // captured by copy because the parameter is gone once this lambda returns, while the name
    // texts are captured by reference and live as long as the test.
    const auto withOldNames = [&] (auto then)
    {
        return [&, then] (const hosttest::BundleCopy& copy, const fs::path& elsewhere)
        {
            copy.writeNames (oldNames);
            return then (copy, elsewhere);
        };
    };

    // Restoring is an install from the previous file, so source and destination swap: after the
    // first install the bundle has new names and old ones kept, and after the second it has the
    // old names and keeps the new. The source must be read before its place is taken. A source
    // that is the installed file itself, through either kind of link, must count as the same names
    // and keep nothing.
    const Case cases[] {
        { "a first name file", installNew, 0, "There was no name file before", newNames, std::nullopt },
        { "over an older one", withOldNames (installNew), 0, "TallyhoardConfig.previous.csv", newNames, oldNames },
        { "the previous one, restored",
          withOldNames ([&] (const hosttest::BundleCopy& copy, const fs::path& elsewhere)
          {
              runTallyhoardNames (installNew (copy, elsewhere));
              return "--install " + quoted (previousOf (copy)) + " " + quoted (copy.bundle);
          }), 0, "Installed as", oldNames, newNames },
        { "the names installed already",
          withOldNames ([&] (const hosttest::BundleCopy& copy, const fs::path& elsewhere)
          {
              std::ofstream (elsewhere / "same.csv", std::ios::binary) << oldNames;
              return "--install " + quoted (elsewhere / "same.csv") + " " + quoted (copy.bundle);
          }), 0, "These names are already installed as", oldNames, std::nullopt },
        { "a file that is not there",
          withOldNames ([] (const hosttest::BundleCopy& copy, const fs::path& elsewhere)
          { return "--install " + quoted (elsewhere / "missing.csv") + " " + quoted (copy.bundle); }),
          1, "there is no name file", oldNames, std::nullopt },
        { "a folder in place of the file",
          withOldNames ([] (const hosttest::BundleCopy& copy, const fs::path& elsewhere)
          { return "--install " + quoted (elsewhere) + " " + quoted (copy.bundle); }),
          1, "is a directory", oldNames, std::nullopt },
        { "the installed file itself, through a link",
          withOldNames ([] (const hosttest::BundleCopy& copy, const fs::path& elsewhere)
          {
              fs::create_symlink (copy.nameFile, elsewhere / "link.csv");
              return "--install " + quoted (elsewhere / "link.csv") + " " + quoted (copy.bundle);
          }), 0, "These names are already installed as", oldNames, std::nullopt },
        { "the installed file itself, through a hard link",
          withOldNames ([] (const hosttest::BundleCopy& copy, const fs::path& elsewhere)
          {
              fs::create_hard_link (copy.nameFile, elsewhere / "hard.csv");
              return "--install " + quoted (elsewhere / "hard.csv") + " " + quoted (copy.bundle);
          }), 0, "These names are already installed as", oldNames, std::nullopt },
        { "into a folder that is not a Tallyhoard bundle",
          withOldNames ([&] (const hosttest::BundleCopy& copy, const fs::path& elsewhere)
          {
              // Everything fits a bundle for this machine except the module's name, Other.so. So
              // the refusal must come from looking at the module and not from a missing folder.
              const auto other = elsewhere / "Other.vst3" / "Contents" / copy.nameFile.parent_path().filename();
              fs::create_directories (other);
              std::ofstream (other / "Other.so") << "module";
              std::ofstream (elsewhere / "new.csv", std::ios::binary) << newNames;
              return "--install " + quoted (elsewhere / "new.csv") + " " + quoted (elsewhere / "Other.vst3");
          }), 1, "is not a Tallyhoard bundle", oldNames, std::nullopt },
        { "over a name file that links elsewhere (the link and the file it names stay)",
          [&] (const hosttest::BundleCopy& copy, const fs::path& elsewhere)
          {
              // The installed name file is itself a link here. contentOf reads through it, so
              // finding the old names afterwards shows that the linked file was not overwritten;
              // the refusal spares the link as well.
              std::ofstream (elsewhere / "linked.csv", std::ios::binary) << oldNames;
              fs::create_symlink (elsewhere / "linked.csv", copy.nameFile);
              return installNew (copy, elsewhere);
          }, 1, "is a link to", oldNames, std::nullopt },
        { "with a folder in the way of the previous file",
          withOldNames ([&] (const hosttest::BundleCopy& copy, const fs::path& elsewhere)
          {
              fs::create_directory (previousOf (copy));
              return installNew (copy, elsewhere);
          }), 1, "where the names a change replaces are kept: move it away first: nothing was changed",
          oldNames, std::nullopt },
        { "taken away",
          withOldNames ([] (const hosttest::BundleCopy& copy, const fs::path&)
          { return "--remove " + quoted (copy.bundle); }),
          0, "it is kept as", std::nullopt, oldNames },
        { "taken away when there is none",
          [] (const hosttest::BundleCopy& copy, const fs::path&) { return "--remove " + quoted (copy.bundle); },
          0, "nothing to remove", std::nullopt, std::nullopt },
        { "taken away with a folder in the way of the previous file",
          withOldNames ([] (const hosttest::BundleCopy& copy, const fs::path&)
          {
              fs::create_directory (previousOf (copy));
              return "--remove " + quoted (copy.bundle);
          }), 1, "nothing was changed", oldNames, std::nullopt },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const hosttest::BundleCopy copy;
        const hosttest::TemporaryFolder elsewhere;

        const auto result = runTallyhoardNames (c.prepare (copy, elsewhere.path));

        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
        EXPECT_NE (result.output.find (c.says), std::string::npos) << result.output;
        EXPECT_EQ (contentOf (copy.nameFile), c.namesAfter);
        EXPECT_EQ (contentOf (previousOf (copy)), c.previousAfter);
        // Holds for the refused cases too: neither a lock nor a temporary file may stay behind,
        // whatever the outcome.
        EXPECT_EQ (leftoversIn (copy.nameFile.parent_path()), std::vector<std::string>());
    }
}

// Installing names that are already there must not count as a replacement. If it did, installing B
// twice would push A out of the previous file and leave two copies of B, with nothing to go back
// to.
TEST (TallyhoardNames, ThePreviousFileHoldsTheLastNamesThatDiffered)
{
    // A retry, a login script, or the same file passed to every upgrade installs it again.
    const hosttest::BundleCopy copy;
    const hosttest::TemporaryFolder elsewhere;
    std::ofstream (elsewhere.path / "a.csv", std::ios::binary) << "A Gain\n";
    std::ofstream (elsewhere.path / "b.csv", std::ios::binary) << "B Gain\n";
    const auto install = [&] (const char* file)
    {
        return runTallyhoardNames ("--install " + quoted (elsewhere.path / file) + " " + quoted (copy.bundle));
    };

    ASSERT_EQ (install ("a.csv").exitCode, 0);
    ASSERT_EQ (install ("b.csv").exitCode, 0);
    const auto again = install ("b.csv");
    EXPECT_EQ (again.exitCode, 0);
    EXPECT_NE (again.output.find ("These names are already installed as " + copy.nameFile.string()
                                  + ": nothing was changed."),
               std::string::npos) << again.output;
    // A report that names were kept would be false here, as the previous file still holds A from
    // the change before.
    EXPECT_EQ (again.output.find ("kept in"), std::string::npos)
        << "it claims to keep names it did not replace:\n" << again.output;
    EXPECT_EQ (contentOf (copy.nameFile), "B Gain\n");
    EXPECT_EQ (contentOf (previousOf (copy)), "A Gain\n");

    EXPECT_EQ (runTallyhoardNames ("--remove " + quoted (copy.bundle)).exitCode, 0);
    // The first --remove moved B into the previous file. The second finds no name file, and must
    // leave B there instead of replacing it with nothing.
    EXPECT_EQ (runTallyhoardNames ("--remove " + quoted (copy.bundle)).exitCode, 0);
    EXPECT_EQ (contentOf (previousOf (copy)), "B Gain\n") << "a second --remove has nothing to keep";
}

// Runs an install with a library preloaded that disturbs one chosen call, then checks that the
// name file holds the old names or the new ones whole. After a failure the tool must put things
// right itself; after a kill it cannot, so a second, undisturbed run has to.
TEST (TallyhoardNames, EveryStepThatFailsOrIsCutShortLeavesTheOldNamesOrTheNewOnes)
{
    // Each step of an install, failed (the file system says no) or cut short (the program
    // killed just before it); after a cut, the next run settles what is left. The renames of
    // an install over a name file and a previous file: the previous file aside, the copy of
    // the installed names in its place, the new names over the name file; then the set-aside
    // file is deleted. Without a previous file the first is not needed.
    const std::string older = "Older\n", current = "Current\n", fresh = "Fresh\n";

    struct Case
    {
        // Names the call, which one of its kind to hit, and what happens: rename:2:fail makes the
        // second rename fail, and unlink:1:kill ends the program just before its first deletion.
        const char* fault;
        bool hadPrevious;
        bool changed;   // whether the change had happened when it was cut
    };
    // With a previous file there are three renames and without one there are two, so the rows
    // without stop at 2. The new names arrive with the last rename, so a kill before any rename
    // leaves the change undone. Only the cut at the deletion comes after it, hence its changed is
    // true.
    const Case cases[] {
        { "rename:1:fail", true, false }, { "rename:2:fail", true, false }, { "rename:3:fail", true, false },
        { "rename:1:fail", false, false }, { "rename:2:fail", false, false },
        { "rename:1:kill", true, false }, { "rename:2:kill", true, false }, { "rename:3:kill", true, false },
        { "rename:1:kill", false, false }, { "rename:2:kill", false, false },
        { "unlink:1:kill", true, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.fault) + (c.hadPrevious ? ", over a previous file" : ", without a previous file"));
        const hosttest::BundleCopy copy;
        const hosttest::TemporaryFolder elsewhere;
        copy.writeNames (current);
        if (c.hadPrevious)
            std::ofstream (previousOf (copy), std::ios::binary) << older;
        std::ofstream (elsewhere.path / "fresh.csv", std::ios::binary) << fresh;
        const auto oldPrevious = c.hadPrevious ? std::optional<std::string> (older) : std::nullopt;

        // Both variables stand before the program on the shell line and apply to this run alone.
        // The second run further down goes without them.
        const auto faulty = runTallyhoardNames ("--install " + quoted (elsewhere.path / "fresh.csv")
                                                + " " + quoted (copy.bundle),
                                                std::string ("LD_PRELOAD=") + TALLYHOARD_FAULT_INJECTION
                                                + " TALLYHOARD_FAULT=" + c.fault + " ");
        const auto killed = std::string (c.fault).find (":kill") != std::string::npos;

        if (! killed)
        {
            EXPECT_EQ (faulty.exitCode, 1) << faulty.output;
            // The report has to give the system's reason and also promise that nothing changed.
            // The checks that follow hold it to that promise: with rename:3:fail, for example, two
            // renames have been done and must be taken back.
            EXPECT_NE (faulty.output.find ("(Input/output error): nothing was changed"), std::string::npos)
                << faulty.output;
            EXPECT_EQ (contentOf (copy.nameFile), current);
            EXPECT_EQ (contentOf (previousOf (copy)), oldPrevious);
            EXPECT_EQ (leftoversIn (copy.nameFile.parent_path()), std::vector<std::string>());
            continue;
        }

        // A shell reports a command that was ended by a signal as 128 plus its number, here 128 +
        // 9 = 137. Any other status means the fault did not strike, and the checks after it would
        // prove nothing.
        EXPECT_EQ (faulty.exitCode, 128 + SIGKILL) << "not killed where it should have been:\n" << faulty.output;
        // Something must be left, since it is what tells the next run that a change was cut short.
        EXPECT_FALSE (leftoversIn (copy.nameFile.parent_path()).empty());
        EXPECT_EQ (contentOf (copy.nameFile), c.changed ? fresh : current) << "the name file is half way";

        // The next run settles it, whatever it is asked; asked for the names it finds
        // installed, it has nothing more to do.
        std::ofstream (elsewhere.path / "installed.csv", std::ios::binary) << (c.changed ? fresh : current);
        // Asks for the names that the cut left in place, so any difference after this run comes
        // from settling and not from the install itself.
        const auto next = runTallyhoardNames ("--install " + quoted (elsewhere.path / "installed.csv")
                                              + " " + quoted (copy.bundle));
        EXPECT_EQ (next.exitCode, 0) << next.output;
        EXPECT_NE (next.output.find (c.changed
                                     ? "was cut short after it had installed its names; its last step is done now"
                                     : "was cut short before it had installed its names; it is undone now"),
                   std::string::npos) << next.output;
        EXPECT_NE (next.output.find ("already installed"), std::string::npos) << next.output;
        EXPECT_EQ (contentOf (copy.nameFile), c.changed ? fresh : current);
        // If the new names had arrived, the previous file must hold the ones they replaced; if
        // not, it must be back as it was. After unlink:1:kill that means Fresh installed, Current
        // kept, and the set-aside Older gone. After rename:3:kill it means Current installed and
        // Older kept.
        EXPECT_EQ (contentOf (previousOf (copy)), c.changed ? std::optional<std::string> (current) : oldPrevious);
        EXPECT_EQ (leftoversIn (copy.nameFile.parent_path()), std::vector<std::string>());
    }
}

TEST (TallyhoardNames, WhatEarlierRunsLeftNeitherStopsTheNextOneWronglyNorIsLost)
{
    // A lock file that a run of another user (root, say) left when it was cut short; entries
    // where the lock goes that no run makes; files that an older tallyhoard-names left under
    // its fixed names, one perhaps the only copy of names it replaced.
    struct Case
    {
        const char* what;
        // Puts the leftover in place. The case with a read-only lock file answers the object that
        // keeps it so, and the caller holds it during the run; the others answer null. It comes
        // through a pointer because a copy's destructor would lift the protection early.
        std::function<std::unique_ptr<ReadOnly> (const fs::path& folder, const fs::path& elsewhere)> leave;
        int exitCode;
        std::function<std::string (const fs::path& folder)> says;
        bool installed;
    };
    const auto lockIn = [] (const fs::path& folder) { return folder / "TallyhoardConfig.lock"; };
    // A leftover that can still be locked must not stop an install, while an entry that is no lock
    // file must. Files from an older version do not block either: the install goes ahead and the
    // report names them, so their owner can decide what to do with them.
    const Case cases[] {
        { "a lock file this user may only read",
          [&] (const fs::path& folder, const fs::path&)
          {
              std::ofstream { lockIn (folder) };
              return std::make_unique<ReadOnly> (lockIn (folder));
          }, 0, [] (const fs::path& folder)
          {
              return "Installed as " + (folder / "TallyhoardConfig.csv").string();
          }, true },
        { "a folder where the lock file goes",
          [&] (const fs::path& folder, const fs::path&) { fs::create_directory (lockIn (folder)); return nullptr; },
          1, [&] (const fs::path& folder)
          {
              return "cannot lock " + lockIn (folder).string() + " (Is a directory): nothing was changed. If no other "
                     "tallyhoard-names is running, delete " + lockIn (folder).string() + " and run this again.";
          }, false },
        { "a link where the lock file goes",
          [&] (const fs::path& folder, const fs::path& elsewhere)
          {
              // Opening this path in the usual way would follow the link and create the lock
              // outside the bundle. The expected reason is the one the system gives when a program
              // refuses to follow links on opening.
              fs::create_symlink (elsewhere / "lock", lockIn (folder));
              return nullptr;
          },
          1, [] (const fs::path&)
          {
              return std::string ("(Too many levels of symbolic links): nothing was changed");
          }, false },
        { "the names an older version was installing",
          [] (const fs::path& folder, const fs::path&)
          {
              std::ofstream (folder / "TallyhoardConfig.csv.new") << "Half";
              return nullptr;
          },
          0, [] (const fs::path& folder)
          {
              return (folder / "TallyhoardConfig.csv.new").string() + " was left by an older tallyhoard-names whose "
                     "install was cut short";
          }, true },
        { "the names an older version could not keep",
          [] (const fs::path& folder, const fs::path&)
          {
              std::ofstream (folder / "TallyhoardConfig.previous.csv.new") << "Only Copy\n";
              return nullptr;
          },
          0, [] (const fs::path& folder)
          {
              return (folder / "TallyhoardConfig.previous.csv.new").string() + " was left by an older tallyhoard-names "
                     "that could not keep the names an install replaced where they belong: it may be their only copy. "
                     "It is left as it is: install it to bring those names back, or delete it.";
          }, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const hosttest::BundleCopy copy;
        const hosttest::TemporaryFolder elsewhere;
        const auto folder = copy.nameFile.parent_path();
        copy.writeNames ("Old Gain\n");
        std::ofstream (elsewhere.path / "new.csv", std::ios::binary) << "New Gain\n";
        // Lists the folder before the leftover is made. Comparing with the listing made afterwards
        // gives exactly the entries the case added, without each case having to name them.
        std::set<std::string> left;
        for (auto& entry : fs::directory_iterator (folder))
            left.insert (entry.path().filename().string());

        const auto readOnly = c.leave (folder, elsewhere.path);
        if (readOnly != nullptr && ! readOnly->works)
            GTEST_SKIP() << "cannot make a file that this process cannot write";
        std::set<std::string> leftByThem;
        for (auto& entry : fs::directory_iterator (folder))
            if (left.count (entry.path().filename().string()) == 0)
                leftByThem.insert (entry.path().filename().string());

        const auto result = runTallyhoardNames ("--install " + quoted (elsewhere.path / "new.csv")
                                                + " " + quoted (copy.bundle));
        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
        EXPECT_NE (result.output.find (c.says (folder)), std::string::npos) << result.output;
        EXPECT_EQ (contentOf (copy.nameFile), c.installed ? "New Gain\n" : "Old Gain\n");
        EXPECT_EQ (contentOf (previousOf (copy)), c.installed ? std::optional<std::string> ("Old Gain\n")
                                                              : std::nullopt);
        // Everything stays, but a lock file that the run took over, which it deletes if it can.
        for (auto& name : leftByThem)
        {
            // The one entry that may vanish is the lock of a run that succeeded, since that run
            // used it as its own. A lock path that caused a refusal must still be there.
            const auto takenOver = name == "TallyhoardConfig.lock" && c.exitCode == 0;
            // symlink_status looks at the link itself. exists on the bare path would follow it,
            // and a link whose target is missing would look as if it were gone.
            EXPECT_TRUE (takenOver || fs::exists (fs::symlink_status (folder / name))) << name << " is gone";
        }
        EXPECT_FALSE (fs::exists (fs::symlink_status (elsewhere.path / "lock"))) << "a lock was made through the link";
    }
}

// Checks that a partly written file never takes the place of a whole one. Beyond the limit a write
// fails with "File too large", and the system also sends SIGXFSZ, which ends a program by default,
// so the tool must outlive the signal to clean up and report.
TEST (TallyhoardNames, AWriteThatFailsHalfWayChangesNothing)
{
    // A file size limit stops a write part of the way through, as a full disk does. Each file
    // below is larger than the limit: first the new names, then the copy of the installed ones.
    const std::string large (256 * 1024, 'x'), small = "Small\n";

    // In the first round the new names are the large file, in the second the installed ones, of
    // which the tool makes a copy to keep. Both have to fail before either visible file is
    // touched.
    for (const auto& [installed, installing] : { std::pair (small, large), std::pair (large, small) })
    {
        const hosttest::BundleCopy copy;
        const hosttest::TemporaryFolder elsewhere;
        copy.writeNames (installed);
        std::ofstream (previousOf (copy), std::ios::binary) << "Older\n";
        std::ofstream (elsewhere.path / "names.csv", std::ios::binary) << installing;

        // The limit is 64 blocks, which is 32 or 64 KiB depending on the shell's block size. The
        // large file has 256 KiB and exceeds both, and the small one fits in either case. Being
        // set in the shell that popen starts, the limit does not touch the test's own writes.
        const auto result = runTallyhoardNames ("--install " + quoted (elsewhere.path / "names.csv")
                                                + " " + quoted (copy.bundle),
                                                "ulimit -f 64; ");
        EXPECT_EQ (result.exitCode, 1) << result.output;
        EXPECT_NE (result.output.find ("(File too large): nothing was changed"), std::string::npos) << result.output;
        EXPECT_EQ (contentOf (copy.nameFile), installed);
        EXPECT_EQ (contentOf (previousOf (copy)), "Older\n");
        EXPECT_EQ (leftoversIn (copy.nameFile.parent_path()), std::vector<std::string>());
    }
}

// Starts eight installs on one bundle at the same time. Whatever their order, both files must end
// up as the complete names of two different runs, and no run may be turned away.
TEST (TallyhoardNames, RunsStartedTogetherTakeTurns)
{
    const hosttest::BundleCopy copy;
    const hosttest::TemporaryFolder elsewhere;

    // Large files, so that each run's writes take long enough to overlap with another's.
    std::set<std::string> sets;
    std::string commands;
    for (int run = 0; run < 8; ++run)
    {
        std::string names;
        // Each line is a little over 220 characters, so a file comes to about 450 KB. The run's
        // number and a letter of its own are in every line, so a mixture of two runs cannot equal
        // any whole set.
        for (int line = 0; line < 2048; ++line)
            names += "Run " + std::to_string (run) + " parameter " + std::to_string (line) + " "
                     + std::string (200, 'a' + run) + "\n";
        sets.insert (names);
        const auto file = elsewhere.path / ("run" + std::to_string (run) + ".csv");
        std::ofstream (file, std::ios::binary) << names;
        // The & at the end sends each run to the background, and each gets its own report file
        // because reports written to one stream could run into one another.
        commands += std::string (TALLYHOARD_NAMES_PROGRAM) + " --install " + quoted (file) + " " + quoted (copy.bundle)
                  + " >" + quoted (elsewhere.path / ("run" + std::to_string (run) + ".txt")) + " 2>&1 & ";
    }
    // wait without arguments gives 0 whatever became of the runs, so this shows only that the
    // shell got through its commands. Whether each install succeeded is read from the reports
    // below.
    ASSERT_EQ (std::system ((commands + "wait").c_str()), 0);

    for (int run = 0; run < 8; ++run)
    {
        const auto said = contentOf (elsewhere.path / ("run" + std::to_string (run) + ".txt")).value_or ("");
        EXPECT_NE (said.find ("Installed as"), std::string::npos) << "run " << run << ":\n" << said;
    }
    const auto names = contentOf (copy.nameFile), previous = contentOf (previousOf (copy));
    ASSERT_TRUE (names && previous);
    EXPECT_EQ (sets.count (*names), 1u) << "the name file is not one run's names, whole";
    EXPECT_EQ (sets.count (*previous), 1u) << "the previous file is not one run's names, whole";
    // The previous file holds what the last run replaced, and that was another run's names. Equal
    // files would mean that two runs had worked from the same state.
    EXPECT_NE (names, previous);
    EXPECT_EQ (leftoversIn (copy.nameFile.parent_path()), std::vector<std::string>());
}

// Holds the lock from outside for longer than the tool is willing to wait, and expects a refusal
// that leaves the names alone. The tool has to wait for a while, as the run before it normally
// finishes, but not without end.
TEST (TallyhoardNames, ARunWaitsForAnotherOnesLockAndThenGivesUp)
{
    const hosttest::BundleCopy copy;
    const hosttest::TemporaryFolder elsewhere;
    copy.writeNames ("Old Gain\n");
    std::ofstream (elsewhere.path / "new.csv", std::ios::binary) << "New Gain\n";
    const auto lock = copy.nameFile.parent_path() / "TallyhoardConfig.lock";

    // flock(1) holds the lock as another run would, for longer than a run waits.
    const auto started = std::chrono::steady_clock::now();
    // Seen from the start, flock holds the lock until about second 13, and the tool starts at
    // second 1 so that flock is there first. It gives up at about second 11, while the lock is
    // still held. flock's output goes to /dev/null because it would otherwise keep the pipe open,
    // and runCommand would read on until the sleep ended.
    const auto result = runTallyhoardNames ("--install " + quoted (elsewhere.path / "new.csv")
                                            + " " + quoted (copy.bundle),
                                            "flock " + quoted (lock) + " sleep 13 >/dev/null 2>&1 & sleep 1; ");
    const auto waited = std::chrono::steady_clock::now() - started;

    EXPECT_EQ (result.exitCode, 1) << result.output;
    EXPECT_NE (result.output.find ("another tallyhoard-names is changing the names in "
                                   + copy.nameFile.parent_path().string()
                                   + " and did not finish within 10 seconds: nothing was changed"),
               std::string::npos) << result.output;
    EXPECT_GE (waited, std::chrono::seconds (10)) << "it did not wait";
    EXPECT_EQ (contentOf (copy.nameFile), "Old Gain\n");
    EXPECT_EQ (contentOf (previousOf (copy)), std::nullopt);
}

// Installs under a strict umask and compares the permissions afterwards. An existing file passes
// its permissions on to the new one, and a first file gets ones that let everyone read it.
TEST (TallyhoardNames, TheNewFileIsReadableByWhoeverReadTheOldOne)
{
    // Under umask 077 a file would be the installing user's alone, and other users' hosts
    // would silently show the default names.
    struct Case
    {
        std::optional<fs::perms> before;
        fs::perms after;
    };
    using P = fs::perms;
    // In octal: without an earlier file 644 is expected, although a umask of 077 would cut that
    // down to 600. An earlier 640 stays 640 and 444 stays 444, so the tool neither widens access
    // nor adds a right to write.
    const Case cases[] {
        { std::nullopt, P::owner_read | P::owner_write | P::group_read | P::others_read },
        { P::owner_read | P::owner_write | P::group_read, P::owner_read | P::owner_write | P::group_read },
        { P::owner_read | P::group_read | P::others_read, P::owner_read | P::group_read | P::others_read },
    };

    for (auto& c : cases)
    {
        const hosttest::BundleCopy copy;
        const hosttest::TemporaryFolder elsewhere;
        std::ofstream (elsewhere.path / "new.csv", std::ios::binary) << "New Gain\n";
        if (c.before)
        {
            copy.writeNames ("Old Gain\n");
            fs::permissions (copy.nameFile, *c.before);
            // Giving a file to another user takes root's rights, so ownership is tested only
            // there. The ids are just numbers and need no accounts behind them.
            if (geteuid() == 0)
            {
                ASSERT_EQ (chown (copy.nameFile.c_str(), 1234, 2345), 0);
            }
        }

        const auto result = runTallyhoardNames ("--install " + quoted (elsewhere.path / "new.csv")
                                                + " " + quoted (copy.bundle),
                                                "umask 077; ");
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_EQ (fs::status (copy.nameFile).permissions(), c.after);

        struct stat installed, kept;
        ASSERT_EQ (stat (copy.nameFile.c_str(), &installed), 0);
        if (c.before && geteuid() == 0)
        {
            EXPECT_EQ (installed.st_uid, 1234u);
            EXPECT_EQ (installed.st_gid, 2345u);
            // The kept names must also still belong to their owner, with the same permissions. A
            // copy made by root would otherwise be root's, and its owner might no longer be able
            // to manage it.
            ASSERT_EQ (stat (previousOf (copy).c_str(), &kept), 0);
            EXPECT_EQ (kept.st_uid, 1234u) << "the names kept are no longer their owner's";
            EXPECT_EQ (fs::status (previousOf (copy)).permissions(), c.after);
        }
    }
}

// Follows an install from its report to the title the plug-in gives a host, and checks how much of
// the report the two options leave out.
TEST (TallyhoardNames, InstallShowsTheTableAndTheHostSeesTheNewNames)
{
    const hosttest::BundleCopy copy;
    const hosttest::TemporaryFolder elsewhere;
    std::ofstream (elsewhere.path / "names.csv", std::ios::binary) << "ID,Name\nparam1\tMaster Gain\n";

    const auto installed = runTallyhoardNames ("--install " + quoted (elsewhere.path / "names.csv")
                                               + " " + quoted (copy.bundle));
    ASSERT_EQ (installed.exitCode, 0) << installed.output;
    EXPECT_EQ (tableOf (installed.output),
               (std::map<int, std::string> { { 0, "Name" }, { 1, "Master Gain" }, { 2, "" } }));
    EXPECT_NE (installed.output.find ("reload names, keep values"), std::string::npos) << installed.output;

    // A program that reloads the plug-in itself (the REAPER kit) gets the table and the
    // outcome without the advice to reload; one that wants the outcome alone (the installer,
    // which shows it in a box of 1,023 characters) gets only that, however long the table.
    std::string many;
    for (int line = 0; line < 2048; ++line)
        many += "Gain of channel " + std::to_string (line) + "\n";
    std::ofstream (elsewhere.path / "many.csv", std::ios::binary) << many;
    // The whole text of a quiet install, compared for equality below, so nothing may come before
    // or after it. It mentions replaced names, which holds because a name file is installed
    // whenever the loop reaches this step.
    const auto installedAs = "Installed as " + copy.nameFile.string() + ". The names it replaced are kept in "
                           + previousOf (copy).string() + " (install that file to bring them back).\n";
    const auto keptAs = "Took " + copy.nameFile.string() + " away; it is kept as " + previousOf (copy).string()
                      + " (install that file to bring it back).\n";
    for (const auto& [option, withTable] : { std::pair ("--no-reload-hint", true), std::pair ("--quiet", false) })
    {
        SCOPED_TRACE (option);
        const auto install = runTallyhoardNames (std::string (option) + " --install "
                                                 + quoted (elsewhere.path / "many.csv") + " " + quoted (copy.bundle));
        EXPECT_EQ (install.exitCode, 0) << install.output;
        EXPECT_EQ (tableOf (install.output).size(), withTable ? 2048u : 0u) << install.output;
        if (! withTable)
        {
            EXPECT_EQ (install.output, installedAs);
        }
        // Neither option may leave the advice to reload in the report; --no-reload-hint drops that
        // alone and --quiet drops the table with it.
        EXPECT_EQ (install.output.find ("reload"), std::string::npos) << install.output;

        const auto remove = runTallyhoardNames (std::string (option) + " --remove " + quoted (copy.bundle));
        EXPECT_EQ (remove.exitCode, 0) << remove.output;
        EXPECT_EQ (remove.output, keptAs);
        // The remove above took the name file away. Installing it again lets the second round
        // replace names as the first did, and leaves "Master Gain" in place for the host check
        // after the loop.
        ASSERT_EQ (runTallyhoardNames ("--install " + quoted (elsewhere.path / "names.csv")
                                       + " " + quoted (copy.bundle)).exitCode, 0);
    }

    // Loaded last, once the files are final, so that what it shows comes from the last install.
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
    std::ofstream (elsewhere.path / "same.csv", std::ios::binary) << "Old Gain\n";

    // Made after the files above are written, and destroyed before the bundle copy, which is
    // declared earlier. The folder is thus writable again by the time the copy goes.
    const ReadOnly readOnly (copy.nameFile.parent_path());
    if (! readOnly.works)
        GTEST_SKIP() << "cannot make a folder that this process cannot write";

    // Both commands change the folder by making and renaming files in it, so both must fail there,
    // even though the name file itself is not protected.
    for (const auto& arguments : { "--install " + quoted (elsewhere.path / "new.csv") + " " + quoted (copy.bundle),
                                   "--remove " + quoted (copy.bundle) })
    {
        const auto result = runTallyhoardNames (arguments);
        EXPECT_EQ (result.exitCode, 1) << result.output;
        EXPECT_NE (result.output.find ("cannot write to " + copy.nameFile.parent_path().string()
                                       + ": nothing was changed"),
                   std::string::npos) << result.output;
        EXPECT_EQ (contentOf (copy.nameFile), "Old Gain\n");

        std::set<std::string> left;
        for (auto& entry : fs::directory_iterator (copy.nameFile.parent_path()))
            left.insert (entry.path().filename().string());
        // Compares the full listing and not just the names that leftoversIn knows, so a trial file
        // under any name would show as well.
        EXPECT_EQ (left, (std::set<std::string> { "Tallyhoard.so", "TallyhoardConfig.csv" }));
    }

    // The names installed already need no rights at all.
    const auto same = runTallyhoardNames ("--install " + quoted (elsewhere.path / "same.csv")
                                          + " " + quoted (copy.bundle));
    // The same names need no change, so the tool has to compare before it tries to lock or write.
    // Otherwise a repeated install by a user without rights would fail for no reason.
    EXPECT_EQ (same.exitCode, 0) << same.output;
    EXPECT_NE (same.output.find ("already installed"), std::string::npos) << same.output;
}

// Takes the commands out of the readme and runs them as a user would, without naming a bundle.
// They must find the installed one through the home folder.
TEST (TallyhoardNames, TheReadmeCommandsChangeTheInstalledBundle)
{
    std::ifstream readmeFile (TALLYHOARD_README);
    const std::string readme ((std::istreambuf_iterator<char> (readmeFile)), {});
    std::vector<std::string> commands;
    // Matches lines indented by four spaces and captures from the option to the end of the line,
    // leaving out the tool's name, because runTallyhoardNames puts the built program there.
    const std::regex shown (R"(\n    tallyhoard-names (--(install|remove)[^\n]*))");
    for (std::sregex_iterator it (readme.begin(), readme.end(), shown), end; it != end; ++it)
        commands.push_back ((*it)[1]);
    // Fixes the number and the order as well, since the commands are run by index below: the
    // install must come first for the remove to have something to take away.
    ASSERT_EQ (commands, (std::vector<std::string> { "--install names.csv", "--remove" }));

    // The installed bundle is the one in the home folder's .vst3, so a home of the test's own.
    const hosttest::TemporaryFolder home;
    const auto bundle = home.path / ".vst3/Tallyhoard.vst3";
    const auto nameFile = hosttest::nameFileIn (bundle);
    fs::create_directories (home.path / ".vst3");
    fs::copy (TALLYHOARD_BUNDLE, bundle, fs::copy_options::recursive);
    const std::string names = "Master Gain\nPan\n";
    std::ofstream (home.path / "names.csv", std::ios::binary) << names;
    // The cd makes the readme's relative names.csv resolve to the file written above, and HOME
    // leads the tool to the test's bundle instead of one the user has installed.
    const auto inHome = "cd " + quoted (home.path) + " && HOME=" + quoted (home.path) + " ";

    const auto installed = runTallyhoardNames (commands[0], inHome);
    EXPECT_EQ (installed.exitCode, 0) << installed.output;
    EXPECT_EQ (contentOf (nameFile), names) << installed.output;

    const auto removed = runTallyhoardNames (commands[1], inHome);
    EXPECT_EQ (removed.exitCode, 0) << removed.output;
    EXPECT_EQ (contentOf (nameFile), std::nullopt) << removed.output;
    EXPECT_EQ (contentOf (nameFile.parent_path() / "TallyhoardConfig.previous.csv"), names);
}

namespace
{
    /** Runs a bash script, in which the tool is $TOOL; what it wrote to either stream. */
    Result runScript (const std::string& script)
    {
        // The script goes into a file so that its quotes need not pass through the shell that
        // popen starts. It has to be bash, as the scripts use PIPESTATUS, which plain sh does not
        // promise. The folder lives until the script has ended.
        const hosttest::TemporaryFolder folder;
        std::ofstream (folder.path / "script.sh") << script;
        return runCommand ("TOOL=" + quoted (TALLYHOARD_NAMES_PROGRAM) + " bash " + quoted (folder.path / "script.sh")
                           + " 2>&1");
    }
}

// Breaks the tool's output streams in different ways during an install. The change must be
// complete and count as a success each time, with the loss of the report mentioned on the stream
// that is left; refusals and commands that only show something follow after the loop.
TEST (TallyhoardNames, AChangeNeverWaitsForNorDiesWithItsOutput)
{
    // Names for every parameter, so that the table is more than a pipe holds.
    std::string names;
    for (int i = 0; i < hosttest::kNumParameters; ++i)
        names += "A knob that scripts share no. " + std::to_string (i) + "\n";

    struct Case
    {
        const char* what;
        std::string run;        // bash, with the change as "$TOOL" "$@"; it ends by printing the tool's status
        const char* says;       // on the stream that still works
    };
    // Redirections apply from left to right: 2>&1 >&- first sends errors to the script's output
    // and then closes standard output alone. PIPESTATUS[0] is the tool's status, where $? would be
    // that of head. With input and output both closed, the next files opened get descriptors 0 and
    // 1, so a careless report could end up in one of them. The last script holds the FIFO open
    // without reading and looks for up to 10 seconds, 100 times 0.1, whether the names arrive
    // meanwhile.
    const Case cases[] {
        { "into a pipe that closes",      R"sh("$TOOL" "$@" | head -n 3 > /dev/null; echo "status ${PIPESTATUS[0]}")sh",
          "standard output could not take the report (Broken pipe); Installed as" },
        { "with standard output closed",  R"sh("$TOOL" "$@" 2>&1 >&-; echo "status $?")sh",
          "standard output could not take the report (it is closed); Installed as" },
        { "into a full disk",             R"sh("$TOOL" "$@" 2>&1 > /dev/full; echo "status $?")sh",
          "standard output could not take the report (No space left on device); Installed as" },
        { "with standard error closed",   R"sh("$TOOL" "$@" 2>&-; echo "status $?")sh", "Installed as" },
        { "with standard input and output closed", R"sh("$TOOL" "$@" <&- 2>&1 >&-; echo "status $?")sh",
          "standard output could not take the report (it is closed); Installed as" },
        { "into a reader that takes nothing until the tool ends",
          R"sh(fifo="$(mktemp -u)"; mkfifo "$fifo"; "$TOOL" "$@" > "$fifo" & exec 3< "$fifo"
             for i in $(seq 100); do cmp -s "$2" "$NAMES" && break; sleep 0.1; done
             cmp -s "$2" "$NAMES" && echo "installed while its output waited"
             cat <&3 > /dev/null; wait $!; echo "status $?"; rm "$fifo")sh", "installed while its output waited" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const hosttest::BundleCopy copy;
        const hosttest::TemporaryFolder elsewhere;
        copy.writeNames ("Old\n");
        std::ofstream (elsewhere.path / "new.csv", std::ios::binary) << names;

        // set -- makes the three arguments the script's own, so "$@" is the whole change and "$2"
        // the file being installed, which the last case compares with $NAMES.
        const auto result = runScript ("NAMES=" + quoted (copy.nameFile) + "\nset -- --install "
                                       + quoted (elsewhere.path / "new.csv")
                                       + " " + quoted (copy.bundle) + "\n" + c.run + "\n");

        EXPECT_NE (result.output.find (c.says), std::string::npos) << result.output;
        // The status tells whether the names were changed, not whether the report got through. A
        // caller that saw a failure here might wrongly repeat or undo the install.
        EXPECT_NE (result.output.find ("status 0"), std::string::npos) << result.output;
        EXPECT_EQ (contentOf (copy.nameFile), names);
        EXPECT_EQ (contentOf (previousOf (copy)), "Old\n");
        EXPECT_EQ (leftoversIn (copy.nameFile.parent_path()), std::vector<std::string>());
    }

    // A change that is refused says so on whichever stream works, with its own status.
    const hosttest::BundleCopy copy;
    // Standard error is closed, so the reason for the refusal has to come out on standard output.
    // The status stays 1, as for any refusal.
    const auto refused = runScript ("\"$TOOL\" --install /nonexistent.csv " + quoted (copy.bundle)
                                    + " 2>&-; echo \"status $?\"");
    EXPECT_NE (refused.output.find ("there is no name file at /nonexistent.csv"), std::string::npos) << refused.output;
    EXPECT_NE (refused.output.find ("status 1"), std::string::npos) << refused.output;

    // A command that changes nothing stops quietly when its reader has read enough, and fails
    // when what it printed is lost.
    copy.writeNames (names);
    // head closes the pipe after one line, which is a normal way to stop reading: status 0, and no
    // complaint in the output.
    const auto shown = runScript ("\"$TOOL\" " + quoted (copy.bundle)
                                  + " | head -n 1; echo \"status ${PIPESTATUS[0]}\"");
    EXPECT_EQ (shown.output, "File:     " + copy.nameFile.string() + "\nstatus 0\n");
    // Here the path is all the command has to give, and it never arrived, so the status must be 1.
    // That differs from an install, whose result is the changed file.
    const auto lost = runScript ("\"$TOOL\" --where " + quoted (copy.bundle) + " > /dev/full; echo \"status $?\"");
    EXPECT_EQ (lost.output, "tallyhoard-names: standard output could not take the report (No space left on device)\n"
                            "status 1\n");
}

// Checks the order in which the tool searches the VST3 folders when no bundle is named: the home
// folder first, then /usr/lib/vst3, then /usr/local/lib/vst3. Each bundle's names tell which
// folder it is in, so the table shows which one was taken.
TEST (TallyhoardNames, FindsTheInstalledBundleWhereHostsLookForIt)
{
    // The system's VST3 folders are made for the tool alone, in a mount namespace of its own:
    // /usr/lib/vst3 through an overlay of /usr/lib, /usr/local/lib/vst3 on a folder of the test.
    const hosttest::TemporaryFolder root;
    const auto home = root.path / "home", usrLib = root.path / "usr-lib", usrLocalLib = root.path / "usr-local-lib";
    const std::map<std::string, fs::path> folders { { "~/.vst3", home / ".vst3" },
                                                    { "/usr/lib/vst3", usrLib / "vst3" },
                                                    { "/usr/local/lib/vst3", usrLocalLib / "vst3" } };
    const auto runInFolders = [&] (const std::string& arguments)
    {
        for (auto& folder : { home, usrLib, usrLocalLib, root.path / "work" })
            fs::create_directories (folder);
        // unshare gives the shell its own mounts, which disappear with it and leave the system's
        // folders as they are. sh -e stops at the first mount that fails, so its status tells
        // whether the setup worked. The word after the script becomes $0 and the rest "$@", so
        // exec replaces the shell with the tool and its arguments. An overlay needs its work
        // folder on the same file system as the upper one, and both are under root.
        return runCommand ("unshare -m sh -ec 'mount -t overlay overlay -o lowerdir=/usr/lib,upperdir="
                           + usrLib.string() + ",workdir=" + (root.path / "work").string()
                           + " /usr/lib; mount --bind " + usrLocalLib.string() + " /usr/local/lib; cd "
                           + root.path.string() + "; HOME=" + home.string() + " exec \"$0\" \"$@\"' "
                           + TALLYHOARD_NAMES_PROGRAM + " " + arguments + " 2>&1");
    };
    // --version needs no bundle, so a status other than 0 here points to the mounts, which take
    // rights that a build machine may not grant.
    if (runInFolders ("--version").exitCode != 0)
        GTEST_SKIP() << "cannot mount folders in a namespace of the tool's own here: "
                     << runInFolders ("--version").output;

    struct Case
    {
        std::vector<std::string> installedIn;
        const char* taken;      // where a host finds it first, or none
    };
    const Case cases[] {
        { { "/usr/lib/vst3" },                         "/usr/lib/vst3" },
        { { "/usr/local/lib/vst3" },                   "/usr/local/lib/vst3" },
        { { "/usr/local/lib/vst3", "/usr/lib/vst3" },  "/usr/lib/vst3" },
        { { "/usr/lib/vst3", "~/.vst3" },              "~/.vst3" },
        { {},                                          nullptr },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.installedIn.empty() ? std::string ("none") : c.installedIn.front());
        for (auto& folder : { home, usrLib, usrLocalLib })
        {
            // Clears the bundles of the case before, as one left in an earlier folder of the
            // search would be found instead.
            fs::remove_all (folder);
            fs::create_directories (folder);
        }
        for (auto& name : c.installedIn)
        {
            fs::create_directories (folders.at (name));
            fs::copy (TALLYHOARD_BUNDLE, folders.at (name) / "Tallyhoard.vst3", fs::copy_options::recursive);
            std::ofstream (hosttest::nameFileIn (folders.at (name) / "Tallyhoard.vst3"), std::ios::binary)
                << name << "\n";
        }
        std::ofstream (root.path / "names.csv", std::ios::binary) << "Master Gain\n";

        // The two commands that only look come first, because the install overwrites the folder
        // name by which the table shows where it was read.
        const auto where = runInFolders ("--where");
        const auto shown = runInFolders ("");
        const auto installed = runInFolders ("--install names.csv");

        if (c.taken == nullptr)
        {
            for (auto& refused : { where, shown, installed })
            {
                EXPECT_EQ (refused.exitCode, 1) << refused.output;
                EXPECT_NE (refused.output.find ("Tallyhoard is not installed in any of the VST3 folders ("
                                                + (home / ".vst3").string()
                                                + ", /usr/lib/vst3, /usr/local/lib/vst3)"),
                           std::string::npos) << refused.output;
            }
            EXPECT_NE (installed.output.find ("nothing was changed"), std::string::npos) << installed.output;
            continue;
        }

        // The same file has two paths: the test sees it in its own folder, while the tool sees it
        // where that folder is mounted. Content is read through the first and the tool's output is
        // compared with the second. For the home folder, which is not mounted anywhere, they are
        // equal.
        const auto realNameFile = hosttest::nameFileIn (folders.at (c.taken) / "Tallyhoard.vst3");
        const auto seenNameFile = c.taken == std::string ("~/.vst3")
                                    ? realNameFile.string()
                                    : hosttest::nameFileIn (fs::path (c.taken) / "Tallyhoard.vst3").string();
        EXPECT_EQ (where.exitCode, 0) << where.output;
        EXPECT_EQ (where.output, seenNameFile + "\n");
        EXPECT_EQ (tableOf (shown.output)[0], c.taken) << shown.output;
        EXPECT_EQ (installed.exitCode, 0) << installed.output;
        EXPECT_EQ (contentOf (realNameFile), "Master Gain\n");
        // Bundles further down the search must still hold their own folder's name, which shows
        // that the install changed the one it found and no other.
        for (auto& name : c.installedIn)
            EXPECT_TRUE (name == c.taken
                         || contentOf (hosttest::nameFileIn (folders.at (name) / "Tallyhoard.vst3")) == name + "\n")
                << name << " changed";
    }
}
