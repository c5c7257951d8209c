// Shows what a TallyhoardConfig.csv does: which encoding the plug-in reads it in, and the
// name each parameter gets. It runs the plug-in's own reading code, so what it prints is
// what a host will show. It also puts a checked file in place as a bundle's name file, and
// says where that is; `tallyhoard-names --help` lists the commands.

#include "Console.h"
#include "Elevation.h"
#include "FileSystem.h"
#include "NameFileInstaller.h"
#include "PluginProcessor.h"

#include <cstdlib>
#include <functional>
#include <optional>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
#else
 #include <csignal>
#endif

namespace
{
    using NameFile = TallyhoardNameFile;

    Console console;

    int fail (const juce::String& message)
    {
        console.error (message);
        return 1;
    }

    juce::String plural (juce::int64 count, const char* noun)
    {
        return juce::String (count) + " " + noun + (count == 1 ? "" : "s");
    }

    /** Where in a bundle a host on this machine finds the module, by the plug-in's own rule
        (NameFile::moduleFolderNames); what the folder would be when the bundle lacks it.
    */
    struct ModuleFolder
    {
        NameFile::BundleLayout layout;
        juce::File folder;

        juce::File module() const    { return folder.getChildFile (NameFile::moduleFileName (layout)); }
        juce::File nameFile() const
        {
            return juce::File (NameFile::nameFilePath (module().getFullPathName(), layout));
        }
    };

    /** The bundle's module folder for this machine: this platform's first, then, so that a
        bundle made for another platform can be checked here, that platform's for the same
        architecture. Nothing else in Contents counts (Resources, _CodeSignature, another
        architecture's folder), whatever order the file system lists them in.
    */
    std::optional<ModuleFolder> moduleFolderIn (const juce::File& bundle)
    {
        using Layout = NameFile::BundleLayout;

        std::vector<Layout> layouts { NameFile::thisPlatformsLayout };
        for (auto other : { Layout::onWindows, Layout::onLinux, Layout::onMacOS })
            if (other != NameFile::thisPlatformsLayout)
                layouts.push_back (other);

        for (auto layout : layouts)
            for (const auto& name : NameFile::moduleFolderNames (layout))
                if (const auto folder = bundle.getChildFile ("Contents").getChildFile (name); folder.isDirectory())
                    return ModuleFolder { layout, folder };

        return std::nullopt;
    }

    ModuleFolder moduleFolderOrThisPlatformsIn (const juce::File& bundle)
    {
        return moduleFolderIn (bundle).value_or (ModuleFolder {
            NameFile::thisPlatformsLayout,
            bundle.getChildFile ("Contents")
                  .getChildFile (NameFile::moduleFolderNames (NameFile::thisPlatformsLayout)[0])
        });
    }

    juce::String noModuleFolder (const juce::File& bundle)
    {
        return bundle.getFullPathName() + " has no module folder for this machine (Contents/"
             + NameFile::moduleFolderNames (NameFile::thisPlatformsLayout).joinIntoString (" or Contents/")
             + "): is it a VST3 bundle?";
    }

    /** The VST3 folders, in the order hosts look in them (the VST3 SDK's module locations):
        the user's own first, then the system's. On Windows the per-user folder is where the
        installer puts the plug-in just for the user.
    */
    juce::Array<juce::File> vst3Folders()
    {
        // As in the SDK, the user's own folder is in HOME, and only a HOME that is set names one.
        const auto ownAndSystems = [] (const char* inHome, std::initializer_list<const char*> systems)
        {
            juce::Array<juce::File> folders;
            if (const juce::String home (std::getenv ("HOME")); juce::File::isAbsolutePath (home))
                folders.add (juce::File (home).getChildFile (inHome));
            for (const auto* folder : systems)
                folders.add (juce::File (folder));
            return folders;
        };

       #if JUCE_WINDOWS
        juce::ignoreUnused (ownAndSystems);
        return { juce::File::getSpecialLocation (juce::File::windowsLocalAppData)
                     .getChildFile ("Programs\\Common\\VST3"),
                 juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory)
                     .getChildFile ("Common Files\\VST3") };
       #elif JUCE_MAC
        return ownAndSystems ("Library/Audio/Plug-Ins/VST3", { "/Library/Audio/Plug-Ins/VST3" });
       #else
        return ownAndSystems (".vst3", { "/usr/lib/vst3", "/usr/local/lib/vst3" });
       #endif
    }

    /** The bundle the tools take when none is named: the first Tallyhoard.vst3 in the VST3
        folders that holds Tallyhoard's module (an uninstall leaves a bundle folder behind
        when it keeps the user's name file there). None when no folder holds one.
    */
    std::optional<juce::File> installedBundle()
    {
        for (const auto& folder : vst3Folders())
        {
            const auto bundle = folder.getChildFile ("Tallyhoard.vst3");
            if (const auto found = moduleFolderIn (bundle); found && found->layout == NameFile::thisPlatformsLayout
                                                            && found->module().existsAsFile())
                return bundle;
        }
        return std::nullopt;
    }

    juce::String notInstalled()
    {
        juce::StringArray folders;
        for (const auto& folder : vst3Folders())
            folders.add (folder.getFullPathName());
        return "Tallyhoard is not installed in any of the VST3 folders (" + folders.joinIntoString (", ")
             + "): name its bundle on the command line";
    }

    juce::String describeEncoding (const NameFile::Reading& reading)
    {
        using Encoding = NameFile::Reading::Encoding;

        switch (reading.encoding)
        {
            case Encoding::none:                  return "none: the file is empty";
            case Encoding::singleByte:            return "a single byte, read as one character";
            case Encoding::utf16BigEndian:        return "UTF-16 big-endian (the file starts with "
                                                         "the byte-order mark FE FF)";
            case Encoding::utf16LittleEndian:     return "UTF-16 little-endian (the file starts with "
                                                         "the byte-order mark FF FE)";
            case Encoding::utf8WithByteOrderMark: return "UTF-8 (the file starts with the byte-order mark EF BB BF)";
            case Encoding::utf8:                  return "UTF-8 (all of the text is well-formed UTF-8)";
            case Encoding::windows1252:
                return "Windows-1252, one byte per character: the byte at offset "
                     + juce::String (reading.firstMalformedByte)
                     + " is not well-formed UTF-8, so any UTF-8 characters in the file show as two to four "
                       "characters each";
        }

        return {};
    }

    bool looksLikeHeader (const juce::String& line)
    {
        const juce::StringArray headerWords { "id", "identifier", "param", "parameter", "index",
                                              "name", "names", "title", "label" };
        return headerWords.contains (NameFile::nameColumn (line).toLowerCase())
            || headerWords.contains (NameFile::idColumn (line).toLowerCase());
    }

    /** Whose file is read: a bundle's name file, whose plug-in uses its default names without
        it, or a file the user gave.
    */
    enum class Whose { bundles, given };

    /** The bytes of a file the plug-in would read as its name file, read once; none, with a
        message saying why, for anything it would not read.
    */
    std::optional<juce::MemoryBlock> loadNameFile (const juce::File& location, Whose whose)
    {
        const juce::String consequence (whose == Whose::bundles ? ": the plug-in uses its default names" : "");
        juce::MemoryBlock bytes;

        if (location.isDirectory())
            fail (location.getFullPathName() + " is a directory, not a name file");
        else if (! location.exists())
            fail ("there is no name file at " + location.getFullPathName() + consequence);
        else if (! NameFile::isPresent (location))
            fail (location.getFullPathName() + " is not a regular file, so the plug-in does not read it");
        else if (const auto read = files::readFile (location, bytes); read.failed())
            fail (read.getErrorMessage() + consequence);
        else
            return bytes;

        return {};
    }

    /** Prints what the plug-in makes of a name file's bytes: the encoding and each name. */
    void show (const juce::File& location, const juce::MemoryBlock& bytes)
    {
        const auto reading = NameFile::readData (bytes.getData(), bytes.getSize());

        juce::String table;
        table << "File:     " << location.getFullPathName() << "\n"
              << "Encoding: " << describeEncoding (reading) << "\n";

        if (reading.zeroCharacterAt >= 0)
            table << "A zero character at byte offset " << reading.zeroCharacterAt
                  << " ends the text: nothing after it is read.\n";
        if (reading.leadingBlankLines > 0)
            table << "Skipped " << plural (reading.leadingBlankLines, "leading blank line") << ".\n";
        if (reading.ignoredLines > 0)
            table << "Ignored " << plural (reading.ignoredLines, "line")
                  << " after the 2,048th, which names the last parameter.\n";

        table << "\n index  identifier  name\n";

        for (int index = 0; index < reading.lines.size(); ++index)
        {
            const auto& line = reading.lines[index];
            const auto name = NameFile::nameFromLine (line);

            juce::StringArray notes;
            if (NameFile::nameColumn (line).length() > tallyhoard::kMaxNameLength)
                notes.add ("cut at " + juce::String (tallyhoard::kMaxNameLength) + " characters");
            if (name.isEmpty())
                notes.add ("empty");
            if (index == 0 && looksLikeHeader (line))
                notes.add ("from a line that looks like a header");

            table << juce::String (index).paddedLeft (' ', 6) << "  "
                  << TallyhoardAudioProcessor::parameterIdentifier (index).paddedRight (' ', 10) << "  "
                  << "\"" << name << "\""
                  << (notes.isEmpty() ? juce::String() : "   (" + notes.joinIntoString ("; ") + ")") << "\n";
        }

        const auto named = reading.lines.size();
        if (named == 0)
            table << "  (none: every parameter keeps its default name)\n";
        else if (named < tallyhoard::kNumParameters)
            table << "\nParameters " << named << " to " << tallyhoard::kNumParameters - 1
                  << " keep their default names (\"" << TallyhoardAudioProcessor::defaultParameterName (named)
                  << "\" ...).\n";

        console.out (table);
    }

    int check (const juce::File& location, Whose whose)
    {
        const auto bytes = loadNameFile (location, whose);
        if (! bytes)
            return 1;

        show (location, *bytes);
        return 0;
    }

    int writeTemplate (const juce::File& target)
    {
        if (target.exists())
            return fail (target.getFullPathName() + " already exists: choose another name or remove it first");

        juce::StringArray lines;
        for (int index = 0; index < tallyhoard::kNumParameters; ++index)
            lines.add (TallyhoardAudioProcessor::parameterIdentifier (index) + ","
                       + TallyhoardAudioProcessor::defaultParameterName (index));

        // No line end after the last line: one there would start a 2,049th, ignored line.
        if (! target.replaceWithText (lines.joinIntoString ("\n"), false, false, "\n"))
            return fail ("cannot write " + target.getFullPathName());

        console.out ("Wrote " + target.getFullPathName()
                     + ": one line per parameter, ID and name separated by a comma.\n");
        console.outcome ("wrote " + target.getFullPathName());
        return 0;
    }

    // The exit statuses of --install and --remove (see --help).
    enum Status { done = 0, nothingChanged = 1, stoppedPartWay = 2 };

    /** What the copy started with administrator rights is told: the SHA-256 of the names its
        starter checked.
    */
    struct Elevated
    {
        juce::String checkedSha256;
    };

    /** The name file of a bundle that holds Tallyhoard's module where this machine's hosts
        look for it; none for any other folder, so that nothing is ever written into one.
    */
    juce::File tallyhoardNameFile (const juce::File& bundle)
    {
        const auto found = moduleFolderIn (bundle);
        return found && found->module().existsAsFile() ? found->nameFile() : juce::File();
    }

    /** What --install and --remove print besides how the change ended: the table of the
        names installed, and how to make running hosts read them. A program that reloads the
        plug-in itself (the REAPER kit) wants no advice to; one that only needs the outcome
        (the installer, which checked the file before, and shows what it is told in a box
        that holds 1,023 characters) wants neither.
    */
    enum class Report { tableAndHint, table, outcomeOnly };

    constexpr auto reloadHint = "Instances that exist keep their names: reload the plug-in to see the new ones "
                                "(in REAPER, the action \"Tallyhoard: reload names, keep values\").\n";

    /** Prints how a change to the name file ended and answers the exit status. */
    int finish (const namefile::Outcome& outcome, Report report)
    {
        using Kind = namefile::Outcome::Kind;

        for (const auto& settled : outcome.settled)
            console.out (settled + "\n");

        switch (outcome.kind)
        {
            case Kind::changed:
                console.out (outcome.message + "\n" + (report == Report::tableAndHint ? reloadHint : ""));
                console.outcome (outcome.message);
                return done;
            case Kind::unchanged:
                console.out (outcome.message + "\n");
                console.outcome (outcome.message);
                return done;
            case Kind::cannotWrite:
            case Kind::failed:
                fail (outcome.message);
                return nothingChanged;
            case Kind::unfinished:
                fail (outcome.message);
                return stoppedPartWay;
        }
        return stoppedPartWay;
    }

   #if JUCE_WINDOWS
    /** A folder that only administrators can write (Program Files) refused the change. */
    bool needsElevation (const namefile::Outcome& outcome, const std::optional<Elevated>& elevated)
    {
        return outcome.kind == namefile::Outcome::Kind::cannotWrite && ! elevated && ! elevation::isElevated();
    }

    /** Makes the same change again with administrator rights, through the usual UAC prompt,
        and passes on what it said.
    */
    int elevate (const juce::StringArray& arguments, Report report)
    {
        console.out ("Only administrators can write into the plug-in's folder: asked Windows for their rights.\n");

        juce::String said;
        const auto status = elevation::runElevated (arguments, said);
        if (status == done)
        {
            console.out (said + "\n" + (report == Report::tableAndHint ? reloadHint : ""));
            console.outcome (said.trim());
            return done;
        }
        if (status == elevation::reportRefused)
        {
            fail ("the copy with administrator rights would not write into its report file (was it replaced by a "
                  "link?), so it stopped before doing anything: nothing was changed");
            return nothingChanged;
        }
        if (status == nothingChanged || status == stoppedPartWay)
        {
            console.passOn (said);      // the copy's own messages, named as this tool's already
            return status;
        }
        if (status == -1)
        {
            fail (said);
            return nothingChanged;
        }

        fail ("the copy with administrator rights ended (status " + juce::String (status) + ") without saying what "
              "it did; run tallyhoard-names without arguments to see which names are installed");
        return stoppedPartWay;
    }

    /** In the elevated copy: writes only into a bundle that holds Tallyhoard's module, reached
        by its own path; what it answers holds the folder until the change is done.
    */
    std::unique_ptr<elevation::PinnedFolder> pinForElevatedChange (const juce::File& nameFile, const juce::File& bundle)
    {
        auto pinned = std::make_unique<elevation::PinnedFolder> (nameFile.getParentDirectory());
        const auto module = moduleFolderIn (bundle)->module();
        if (! pinned->isHeld())
            fail (pinned->problem + ": nothing was changed");
        else if (! elevation::isPlainFile (module))
            fail (module.getFullPathName() + " is not a plain file reached by its own path, so tallyhoard-names "
                  "does not write beside it with administrator rights: nothing was changed");
        else
            return pinned;
        return {};
    }
   #endif

    juce::File tallyhoardNameFileOrSay (const juce::File& bundle)
    {
        const auto nameFile = tallyhoardNameFile (bundle);
        if (nameFile == juce::File())
            fail (bundle.getFullPathName() + " is not a Tallyhoard bundle (no Tallyhoard module where this machine's "
                  "hosts look in its Contents): nothing was changed");
        return nameFile;
    }

    /** Checks a file the way the plug-in reads it, shows what it does, and makes it the
        bundle's name file. elevated: the copy started with administrator rights, whose
        starter has checked and shown the names, so it installs only the bytes it checked
        and says only how the change ended.
    */
    int installNames (const juce::File& source, const juce::File& bundle, const std::optional<Elevated>& elevated,
                      Report report)
    {
        const auto nameFile = tallyhoardNameFileOrSay (bundle);
        if (nameFile == juce::File())
            return nothingChanged;

        std::optional<juce::MemoryBlock> bytes;
       #if JUCE_WINDOWS
        const auto pinned = elevated ? pinForElevatedChange (nameFile, bundle) : nullptr;
        if (elevated && pinned == nullptr)
            return nothingChanged;

        juce::String problem;
        bytes = elevated ? elevation::readChecked (source, elevated->checkedSha256, problem)
                         : loadNameFile (source, Whose::given);
        if (elevated && ! bytes)
            return fail (problem + ": nothing was changed");
       #else
        juce::ignoreUnused (elevated);
        bytes = loadNameFile (source, Whose::given);
       #endif
        if (! bytes)
            return nothingChanged;

        if (report != Report::outcomeOnly)
        {
            show (source, *bytes);
            console.out ("\n");
        }

        // The installed file itself, by another path or a link: its names are in place.
        if (files::sameFile (source, nameFile))
            return finish ({ namefile::Outcome::Kind::unchanged,
                             "These names are already installed as " + nameFile.getFullPathName()
                             + " (" + source.getFullPathName() + " is that file): nothing was changed.", {} },
                           report);

        const auto outcome = namefile::install (*bytes, nameFile);

       #if JUCE_WINDOWS
        if (needsElevation (outcome, elevated))
        {
            // The elevated copy installs the very bytes checked here, from a file of the
            // user's own temporary folder (an elevated process does not see the user's
            // network drives), and only if they are still the bytes checked.
            const auto copy = elevation::newTemporaryFile (".csv", *bytes);
            if (! copy)
                return fail ("cannot write the names into a file of the temporary folder: nothing was changed");
            const juce::ScopeGuard deleteCopy { [&] { copy->deleteFile(); } };

            return elevate ({ "--sha256", elevation::sha256 (*bytes),
                              "--install", copy->getFullPathName(), bundle.getFullPathName() },
                            report);
        }
       #endif

        return finish (outcome, report);
    }

    int removeNames (const juce::File& bundle, const std::optional<Elevated>& elevated, Report report)
    {
        const auto nameFile = tallyhoardNameFileOrSay (bundle);
        if (nameFile == juce::File())
            return nothingChanged;

       #if JUCE_WINDOWS
        const auto pinned = elevated ? pinForElevatedChange (nameFile, bundle) : nullptr;
        if (elevated && pinned == nullptr)
            return nothingChanged;
       #else
        juce::ignoreUnused (elevated);
       #endif

        const auto outcome = namefile::remove (nameFile);

       #if JUCE_WINDOWS
        if (needsElevation (outcome, elevated))
            return elevate ({ "--remove", bundle.getFullPathName() }, report);
       #endif

        return finish (outcome, report);
    }

    /** Puts the bundle replacement in bundle's place with every file of bundle's names,
        moving bundle to aside, while no change to its names can run (for scripts/install.sh).
    */
    int replaceBundle (const juce::File& replacement, const juce::File& bundle, const juce::File& aside)
    {
        // A bundle that only keeps names (its module taken away) is replaced too.
        const auto from = moduleFolderIn (bundle);
        const auto into = moduleFolderIn (replacement);
        if (! from || ! into)
            return fail (noModuleFolder (from ? replacement : bundle) + " (nothing was changed)");
        if (files::sameFile (replacement, bundle))
            return fail (bundle.getFullPathName() + " cannot take its own place: nothing was changed");

        const auto nameFile = from->nameFile();
        const auto outcome = namefile::whileLocked (nameFile, [&]
        {
            using Kind = namefile::Outcome::Kind;
            const auto refused = [] (const juce::String& why) { return namefile::Outcome { Kind::failed, why, {} }; };

            juce::StringArray copied;
            const auto namesInto = into->nameFile().getParentDirectory();
            const auto takeCopiesBack = [&]
            {
                for (const auto& name : copied)
                    files::deleteEntry (namesInto.getChildFile (name));
            };
            if (auto names = namefile::copyNames (nameFile, namesInto, copied); names.failed())
            {
                takeCopiesBack();
                return refused (names.getErrorMessage() + ": nothing was changed");
            }
            if (auto away = files::moveOver (bundle, aside); away.failed())
            {
                takeCopiesBack();
                return refused (away.getErrorMessage() + ": nothing was changed");
            }
            if (auto in = files::moveOver (replacement, bundle); in.failed())
            {
                if (files::moveOver (aside, bundle).failed())
                    return namefile::Outcome { Kind::unfinished, in.getErrorMessage() + ": the bundle is in "
                                                                     + aside.getFullPathName() + "; put it back", {} };
                takeCopiesBack();
                return refused (in.getErrorMessage() + ": nothing was changed");
            }
            return namefile::Outcome { Kind::changed,
                                       "Put " + replacement.getFullPathName()
                                       + " in place of " + bundle.getFullPathName()
                                       + (copied.isEmpty() ? juce::String()
                                                           : ", with its " + copied.joinIntoString (", ")),
                                       {} };
        });
        return finish (outcome, Report::outcomeOnly);
    }

    /** Copies a bundle's name file out, byte for byte, before the bundle is replaced. */
    int backUp (const juce::File& bundle, const juce::File& target)
    {
        const auto found = moduleFolderIn (bundle);
        if (! found)
            return fail (noModuleFolder (bundle));
        const auto names = found->nameFile();
        if (! names.existsAsFile())
        {
            console.out ("No name file in " + bundle.getFullPathName() + ": nothing to back up.\n");
            return 0;
        }
        // Only what the plug-in would read: reading anything else (a FIFO) might never end.
        const auto bytes = loadNameFile (names, Whose::bundles);
        if (! bytes)
            return 1;
        // A link is an entry too, even when it names nothing: the copy never replaces one.
        if (target.exists() || target.isSymbolicLink())
            return fail (target.getFullPathName() + " already exists: choose another name or remove it first");
        if (! target.replaceWithData (bytes->getData(), bytes->getSize()))
            return fail ("cannot write " + target.getFullPathName());

        console.out ("Copied " + names.getFullPathName() + " to " + target.getFullPathName() + ".\n");
        console.outcome ("copied " + names.getFullPathName() + " to " + target.getFullPathName());
        return 0;
    }

    /** The arguments after the program's name; none when one cannot be read as a path. */
    std::optional<juce::StringArray> commandLineArguments (int argc, char** argv)
    {
       #if JUCE_WINDOWS
        // argv is in the ANSI code page, which cannot spell every path; the wide command line can.
        juce::ignoreUnused (argc, argv);
        juce::StringArray arguments;
        int count = 0;
        if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count))
        {
            for (int i = 1; i < count; ++i)
                arguments.add (juce::String (wide[i]));
            LocalFree (wide);
        }
        return arguments;
       #else
        // The system hands over bytes; paths on Linux and macOS are UTF-8 (JUCE's files are
        // spelled in it), so each argument is read as UTF-8, whatever the locale says.
        juce::StringArray arguments;
        for (int i = 1; i < argc; ++i)
        {
            if (! NameFile::isWellFormedUtf8 (argv[i]))
            {
                fail ("argument " + juce::String (i) + " is not UTF-8 text, which is how tallyhoard-names reads a "
                      "path: rename the file or folder (nothing was changed)");
                return std::nullopt;
            }
            arguments.add (juce::String::fromUTF8 (argv[i]));
        }
        return arguments;
       #endif
    }

    int run (juce::StringArray args)
    {
        // Started by elevate() with administrator rights: no console of its own, so what it
        // says goes into the file its starter made and reads back. It makes only the change
        // it was started for, with the names its starter checked.
        std::optional<Elevated> elevated;
       #if JUCE_WINDOWS
        if (args[0] == "--elevated")
        {
            if (args.size() < 3 || ! elevation::reportInto (juce::File (args[1])))
                return elevation::reportRefused;
            args.removeRange (0, 2);
            elevated.emplace();
            if (args[0] == "--sha256" && args.size() > 1)
            {
                elevated->checkedSha256 = args[1];
                args.removeRange (0, 2);
            }
            if (! ((args[0] == "--install" && args.size() == 3) || (args[0] == "--remove" && args.size() == 2)))
                return fail ("the copy with administrator rights takes only --install FILE BUNDLE or --remove BUNDLE: "
                             "nothing was changed");
        }
       #endif

        // The elevated copy says only how the change ended: its starter shows the rest.
        auto report = elevated ? Report::outcomeOnly : Report::tableAndHint;
        if (args[0] == "--no-reload-hint" || args[0] == "--quiet")
        {
            report = args[0] == "--quiet" ? Report::outcomeOnly : Report::table;
            args.remove (0);
        }

        // The file named at a place on the command line, from the working directory.
        const auto fileAt = [&args] (int index)
        {
            return juce::File::getCurrentWorkingDirectory().getChildFile (args[index]);
        };

        // The bundle named at a place on the command line, or else the installed one; without
        // either, a command does nothing and says where it looked.
        const auto withBundle = [&] (int index, const std::function<int (const juce::File&)>& command)
        {
            if (index < args.size())
                return command (fileAt (index));
            if (const auto installed = installedBundle())
                return command (*installed);
            return fail (notInstalled()
                         + (args[0] == "--install" || args[0] == "--remove" ? " (nothing was changed)" : ""));
        };

        if (args.contains ("--help") || args.contains ("-h"))
        {
            console.out ("usage: tallyhoard-names [FILE | BUNDLE.vst3]   show the names a name file gives\n"
                         "       tallyhoard-names --check FILE           show them only for a file --install "
                         "would take\n"
                         "       tallyhoard-names --template FILE        write a file naming every parameter\n"
                         "       tallyhoard-names --backup FILE [BUNDLE.vst3]\n"
                         "                                               copy the installed name file to FILE\n"
                         "       tallyhoard-names --install FILE [BUNDLE.vst3]\n"
                         "                                               check FILE and make it "
                         "the installed name file,\n"
                         "                                               keeping the one it replaces\n"
                         "       tallyhoard-names --remove [BUNDLE.vst3] take the installed name file away, "
                         "keeping it\n"
                         "       tallyhoard-names --where [BUNDLE.vst3]  print where the plug-in reads its name file\n"
                         "       tallyhoard-names --replace-bundle NEW.vst3 BUNDLE.vst3 ASIDE\n"
                         "                                               put NEW in BUNDLE's place "
                         "with all BUNDLE's names,\n"
                         "                                               moving BUNDLE to ASIDE (for install scripts)\n"
                         "\n"
                         "Without a bundle, each takes the first Tallyhoard.vst3 in the VST3 folders "
                         "that hosts look in.\n"
                         "Before --install or --remove, --no-reload-hint leaves out the advice to reload the plug-in\n"
                         "(for a program that reloads it itself), and --quiet prints only how the change ended.\n"
                         "--install and --remove exit with 0 when the names asked for are in place (changed, or\n"
                         "already so), 1 when nothing was changed, and 2 when they stopped part-way and could\n"
                         "not undo it (the message says where the names are; the next run puts them back).\n");
            return 0;
        }

        if (args[0] == "--version")
        {
            console.out ("tallyhoard-names " TALLYHOARD_VERSION "\n");
            return 0;
        }

        if (args[0] == "--check")
            return args.size() == 2 ? check (fileAt (1), Whose::given) : fail ("--check needs the name file to check");

        if (args[0] == "--template")
            return args.size() == 2 ? writeTemplate (fileAt (1)) : fail ("--template needs the file to write");

        if (args[0] == "--backup")
            return args.size() == 2 || args.size() == 3
                     ? withBundle (2, [&] (const juce::File& bundle) { return backUp (bundle, fileAt (1)); })
                     : fail ("--backup needs the file to write, and may take the bundle");

        if (args[0] == "--install")
            return args.size() == 2 || args.size() == 3
                     ? withBundle (2, [&] (const juce::File& bundle)
                       {
                           return installNames (fileAt (1), bundle, elevated, report);
                       })
                     : fail ("--install needs the name file to install, and may take the bundle");

        if (args[0] == "--remove")
            return args.size() <= 2
                     ? withBundle (1, [&] (const juce::File& bundle) { return removeNames (bundle, elevated, report); })
                     : fail ("--remove may take the bundle, nothing else");

        if (args[0] == "--replace-bundle")
            return args.size() == 4 ? replaceBundle (fileAt (1), fileAt (2), fileAt (3))
                                    : fail ("--replace-bundle needs the new bundle, the installed one "
                                            "and where to move that");

        if (args[0] == "--where")
            return args.size() <= 2
                     ? withBundle (1, [] (const juce::File& bundle)
                       {
                           console.out (moduleFolderOrThisPlatformsIn (bundle).nameFile().getFullPathName() + "\n");
                           return 0;
                       })
                     : fail ("--where may take the bundle, nothing else");

        if (args[0].startsWith ("--"))
            return fail (args[0] + " is no option of tallyhoard-names (see --help; "
                                   "a file of that name: ./" + args[0] + ")");
        if (args.size() > 1)
            return fail ("give one file or bundle (see --help)");

        return withBundle (0, [] (const juce::File& given)
        {
            if (! (given.isDirectory() && given.hasFileExtension ("vst3")))
                return check (given, Whose::given);

            const auto found = moduleFolderIn (given);
            return found ? check (found->nameFile(), Whose::bundles) : fail (noModuleFolder (given));
        });
    }
}

int main (int argc, char** argv)
{
    console.noteClosedStreams();

   #if ! JUCE_WINDOWS
    // A write that fails (a file size limit, a reader that went away) fails with a message
    // instead of ending the program part-way through a change.
    std::signal (SIGXFSZ, SIG_IGN);
    std::signal (SIGPIPE, SIG_IGN);
   #endif

    const auto arguments = commandLineArguments (argc, argv);
    return console.end (arguments ? run (*arguments) : 1);
}
