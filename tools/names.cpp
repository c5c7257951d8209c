// Shows what a TallyhoardConfig.csv does: which encoding the plug-in reads it in, and the
// name each parameter gets. It runs the plug-in's own reading code, so what it prints is
// what a host will show.
//
//   tallyhoard-names [FILE | BUNDLE.vst3]     (default: the installed bundle)
//   tallyhoard-names --template FILE          write a file naming every parameter
//   tallyhoard-names --backup FILE [BUNDLE.vst3]   copy the bundle's name file to FILE
//   tallyhoard-names --install FILE [BUNDLE.vst3]  check FILE and make it the bundle's name file
//   tallyhoard-names --remove [BUNDLE.vst3]        take the bundle's name file away
//   tallyhoard-names --version

#include "NameFileInstaller.h"
#include "PluginProcessor.h"

#include <iostream>
#include <optional>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
 #include <cstdio>
 #include <io.h>
#endif

namespace
{
    using Processor = TallyhoardAudioProcessor;

    int fail (const juce::String& message)
    {
        std::cerr << "tallyhoard-names: " << message << std::endl;
        return 1;
    }

    juce::String plural (juce::int64 count, const char* noun)
    {
        return juce::String (count) + " " + noun + (count == 1 ? "" : "s");
    }

    struct ModuleFolder
    {
        juce::File folder;
        Processor::BundleLayout layout;
    };

    /** A bundle's module folder, and the platform layout its name tells: the one folder of
        Contents that is not Resources (MacOS, x86_64-win, x86_64-linux ...).
    */
    std::optional<ModuleFolder> moduleFolderIn (const juce::File& bundle)
    {
        using Layout = Processor::BundleLayout;

        for (const auto& folder : bundle.getChildFile ("Contents").findChildFiles (juce::File::findDirectories, false))
        {
            const auto name = folder.getFileName();
            if (name != "Resources")
                return ModuleFolder { folder, name == "MacOS" ? Layout::onMacOS : name.endsWith ("-win") ? Layout::onWindows : Layout::onLinux };
        }

        return std::nullopt;
    }

    /** The name file inside a bundle, by the plug-in's own rule for the platform the bundle
        is for. Only the module's folder counts, not its file name. None without a module folder.
    */
    juce::File nameFileInBundle (const juce::File& bundle)
    {
        const auto found = moduleFolderIn (bundle);
        if (! found)
            return {};

        const auto module = found->folder.getChildFile (bundle.getFileNameWithoutExtension());
        return juce::File (Processor::nameFilePath (module.getFullPathName(), found->layout));
    }

    // Where the plug-in is installed for every user on Windows, and by scripts/install.sh on Linux.
    juce::File installedBundle()
    {
       #if JUCE_WINDOWS
        return juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory).getChildFile ("Common Files\\VST3\\Tallyhoard.vst3");
       #else
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Tallyhoard.vst3");
       #endif
    }

    juce::String describeEncoding (const NameFileReading& reading)
    {
        using Encoding = NameFileReading::Encoding;

        switch (reading.encoding)
        {
            case Encoding::none:                  return "none: the file is empty";
            case Encoding::singleByte:            return "a single byte, read as one character";
            case Encoding::utf16BigEndian:        return "UTF-16 big-endian (the file starts with the byte-order mark FE FF)";
            case Encoding::utf16LittleEndian:     return "UTF-16 little-endian (the file starts with the byte-order mark FF FE)";
            case Encoding::utf8WithByteOrderMark: return "UTF-8 (the file starts with the byte-order mark EF BB BF)";
            case Encoding::utf8:                  return "UTF-8 (all of the text is well-formed UTF-8)";
            case Encoding::windows1252:
                return "Windows-1252, one byte per character: the byte at offset " + juce::String (reading.firstMalformedByte)
                     + " is not well-formed UTF-8, so any UTF-8 characters in the file show as two to four characters each";
        }

        return {};
    }

    bool looksLikeHeader (const juce::String& line)
    {
        const juce::StringArray headerWords { "id", "identifier", "param", "parameter", "index", "name", "names", "title", "label" };
        return headerWords.contains (Processor::nameColumn (line).toLowerCase())
            || headerWords.contains (Processor::idColumn (line).toLowerCase());
    }

    /** The bytes of a file the plug-in would read as its name file; none, with a message
        saying why, for anything it would not read.
    */
    std::optional<juce::MemoryBlock> loadNameFile (const juce::File& location)
    {
        juce::MemoryBlock bytes;

        if (location.isDirectory())
            fail (location.getFullPathName() + " is a directory, not a name file");
        else if (! location.exists())
            fail ("there is no name file at " + location.getFullPathName() + ": the plug-in uses its default names");
        else if (! Processor::readNameFile (location).present)
            fail (location.getFullPathName() + " is not a regular file, so the plug-in does not read it");
        else if (! location.loadFileAsData (bytes))
            fail ("cannot read " + location.getFullPathName() + ": the plug-in uses its default names");
        else
            return bytes;

        return {};
    }

    /** Prints what the plug-in makes of a name file's bytes: the encoding and each name. */
    void show (const juce::File& location, const juce::MemoryBlock& bytes)
    {
        const auto reading = Processor::readNameFileData (bytes.getData(), bytes.getSize());

        std::cout << "File:     " << location.getFullPathName() << "\n"
                  << "Encoding: " << describeEncoding (reading) << "\n";

        if (reading.zeroCharacterAt >= 0)
            std::cout << "A zero character at byte offset " << reading.zeroCharacterAt << " ends the text: nothing after it is read.\n";
        if (reading.leadingBlankLines > 0)
            std::cout << "Skipped " << plural (reading.leadingBlankLines, "leading blank line") << ".\n";
        if (reading.ignoredLines > 0)
            std::cout << "Ignored " << plural (reading.ignoredLines, "line") << " after the 2,048th, which names the last parameter.\n";

        std::cout << "\n index  identifier  name\n";

        for (int index = 0; index < reading.lines.size(); ++index)
        {
            const auto& line = reading.lines[index];
            const auto name = Processor::nameFromLine (line);

            juce::StringArray notes;
            if (Processor::nameColumn (line).length() > Processor::kMaxNameLength)
                notes.add ("cut at " + juce::String (Processor::kMaxNameLength) + " characters");
            if (name.isEmpty())
                notes.add ("empty");
            if (index == 0 && looksLikeHeader (line))
                notes.add ("from a line that looks like a header");

            std::cout << juce::String (index).paddedLeft (' ', 6) << "  "
                      << Processor::parameterIdentifier (index).paddedRight (' ', 10) << "  "
                      << "\"" << name << "\""
                      << (notes.isEmpty() ? juce::String() : "   (" + notes.joinIntoString ("; ") + ")") << "\n";
        }

        const auto named = reading.lines.size();
        if (named == 0)
            std::cout << "  (none: every parameter keeps its default name)\n";
        else if (named < Processor::kNumParameters)
            std::cout << "\nParameters " << named << " to " << Processor::kNumParameters - 1
                      << " keep their default names (\"" << Processor::defaultParameterName (named) << "\" ...).\n";
    }

    int check (const juce::File& location)
    {
        const auto bytes = loadNameFile (location);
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
        for (int index = 0; index < Processor::kNumParameters; ++index)
            lines.add (Processor::parameterIdentifier (index) + "," + Processor::defaultParameterName (index));

        // No line end after the last line: one there would start a 2,049th, ignored line.
        if (! target.replaceWithText (lines.joinIntoString ("\n"), false, false, "\n"))
            return fail ("cannot write " + target.getFullPathName());

        std::cout << "Wrote " << target.getFullPathName() << ": one line per parameter, ID and name separated by a comma.\n";
        return 0;
    }

    /** The name file of a bundle that holds Tallyhoard's module where its platform keeps
        it; none for any other folder, so that nothing is ever written into one.
    */
    juce::File tallyhoardNameFile (const juce::File& bundle)
    {
        using Layout = Processor::BundleLayout;

        const auto found = moduleFolderIn (bundle);
        if (! found)
            return {};

        const auto module = found->folder.getChildFile (found->layout == Layout::onMacOS   ? "Tallyhoard"
                                                      : found->layout == Layout::onWindows ? "Tallyhoard.vst3"
                                                                                           : "Tallyhoard.so");
        return module.existsAsFile() ? juce::File (Processor::nameFilePath (module.getFullPathName(), found->layout))
                                     : juce::File();
    }

    constexpr auto reloadHint = "Instances that exist keep their names: reload the plug-in to see the new ones "
                                "(in REAPER, the action \"Tallyhoard: reload names, keep values\").\n";

    /** Prints how a change to the name file ended and answers the exit status. */
    int finish (const namefile::Outcome& outcome, bool elevated)
    {
        if (outcome.kind != namefile::Outcome::Kind::done)
            return fail (outcome.message);

        std::cout << outcome.message << "\n" << (elevated ? "" : reloadHint);
        return 0;
    }

   #if JUCE_WINDOWS
    /** A folder that only administrators can write (Program Files) refused the change. */
    bool needsElevation (const namefile::Outcome& outcome, bool elevated)
    {
        return outcome.kind == namefile::Outcome::Kind::cannotWrite && ! elevated && ! namefile::isElevated();
    }

    /** Makes the same change again with administrator rights, through the usual UAC prompt,
        and passes on what it said.
    */
    int elevate (const juce::StringArray& arguments)
    {
        std::cout << "Only administrators can write into the plug-in's folder: asking Windows for their rights...\n" << std::flush;

        juce::String said;
        const auto status = namefile::runElevated (arguments, said);
        if (status != 0)
            return fail (said);

        std::cout << said << "\n" << reloadHint;
        return 0;
    }
   #endif

    juce::File tallyhoardNameFileOrSay (const juce::File& bundle)
    {
        const auto nameFile = tallyhoardNameFile (bundle);
        if (nameFile == juce::File())
            fail (bundle.getFullPathName() + " is not a Tallyhoard bundle (no Tallyhoard module in its Contents): nothing was changed");
        return nameFile;
    }

    /** Checks a file the way the plug-in reads it, shows what it does, and makes it the
        bundle's name file. elevated: the copy started with administrator rights, whose
        starter has shown the rest, so it says only how the change ended.
    */
    int installNames (const juce::File& source, const juce::File& bundle, bool elevated)
    {
        const auto nameFile = tallyhoardNameFileOrSay (bundle);
        if (nameFile == juce::File())
            return 1;
        if (namefile::sameFile (source, nameFile))
            return fail (source.getFullPathName() + " is the installed name file itself: nothing to install");

        const auto bytes = loadNameFile (source);
        if (! bytes)
            return 1;

        if (! elevated)
        {
            show (source, *bytes);
            std::cout << "\n";
        }

        const auto outcome = namefile::install (*bytes, nameFile);

       #if JUCE_WINDOWS
        if (needsElevation (outcome, elevated))
        {
            // The elevated copy installs the very bytes checked here, from the user's own
            // temporary folder: an elevated process does not see the user's network drives.
            const juce::TemporaryFile checked (".csv");
            juce::FileOutputStream out (checked.getFile());
            if (! (out.openedOk() && out.write (bytes->getData(), bytes->getSize()) && (out.flush(), out.getStatus().wasOk())))
                return fail ("cannot write " + checked.getFile().getFullPathName() + ": nothing was changed");

            return elevate ({ "--install", checked.getFile().getFullPathName(), bundle.getFullPathName() });
        }
       #endif

        return finish (outcome, elevated);
    }

    int removeNames (const juce::File& bundle, bool elevated)
    {
        const auto nameFile = tallyhoardNameFileOrSay (bundle);
        if (nameFile == juce::File())
            return 1;

        const auto outcome = namefile::remove (nameFile);

       #if JUCE_WINDOWS
        if (needsElevation (outcome, elevated))
            return elevate ({ "--remove", bundle.getFullPathName() });
       #endif

        return finish (outcome, elevated);
    }

    /** Copies a bundle's name file out, byte for byte, before the bundle is replaced. */
    int backUp (const juce::File& bundle, const juce::File& target)
    {
        const auto names = nameFileInBundle (bundle);
        if (names == juce::File())
            return fail (bundle.getFullPathName() + " has no module folder in Contents: is it a VST3 bundle?");
        if (! names.existsAsFile())
        {
            std::cout << "No name file in " << bundle.getFullPathName() << ": nothing to back up.\n";
            return 0;
        }
        if (target.exists())
            return fail (target.getFullPathName() + " already exists: choose another name or remove it first");
        if (! names.copyFileTo (target))
            return fail ("cannot write " + target.getFullPathName());

        std::cout << "Copied " << names.getFullPathName() << " to " << target.getFullPathName() << ".\n";
        return 0;
    }

    juce::StringArray commandLineArguments (int argc, char** argv)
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
        return juce::StringArray (argv + 1, argc - 1);
       #endif
    }
}

int main (int argc, char** argv)
{
    auto args = commandLineArguments (argc, argv);

    // Started by elevate() with administrator rights: no console of its own, so what it
    // says goes into the file its starter reads back.
    bool elevated = false;
   #if JUCE_WINDOWS
    if (args[0] == "--elevated" && args.size() > 2)
    {
        const auto report = args[1];
        args.removeRange (0, 2);
        elevated = _wfreopen (report.toWideCharPointer(), L"w", stdout) != nullptr
                && _dup2 (_fileno (stdout), _fileno (stderr)) == 0;
        if (! elevated)
            return 1;
    }
   #endif

    // The file or bundle named at a place on the command line, from the working directory;
    // the installed bundle where none is named.
    const auto fileAt = [&args] (int index)
    {
        return index < args.size() ? juce::File::getCurrentWorkingDirectory().getChildFile (args[index])
                                   : installedBundle();
    };

    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << "usage: tallyhoard-names [FILE | BUNDLE.vst3]   show the names a name file gives\n"
                     "       tallyhoard-names --template FILE        write a file naming every parameter\n"
                     "       tallyhoard-names --backup FILE [BUNDLE.vst3]\n"
                     "                                               copy the installed name file to FILE\n"
                     "       tallyhoard-names --install FILE [BUNDLE.vst3]\n"
                     "                                               check FILE and make it the installed name file,\n"
                     "                                               keeping the one it replaces\n"
                     "       tallyhoard-names --remove [BUNDLE.vst3] take the installed name file away, keeping it\n";
        return 0;
    }

    if (args[0] == "--version")
    {
        std::cout << "tallyhoard-names " << TALLYHOARD_VERSION << "\n";
        return 0;
    }

    if (args[0] == "--template")
        return args.size() == 2 ? writeTemplate (fileAt (1))
                                : fail ("--template needs the file to write");

    if (args[0] == "--backup")
        return args.size() == 2 || args.size() == 3
                 ? backUp (fileAt (2), fileAt (1))
                 : fail ("--backup needs the file to write, and may take the bundle");

    if (args[0] == "--install")
        return args.size() == 2 || args.size() == 3
                 ? installNames (fileAt (1), fileAt (2), elevated)
                 : fail ("--install needs the name file to install, and may take the bundle");

    if (args[0] == "--remove")
        return args.size() <= 2 ? removeNames (fileAt (1), elevated)
                                : fail ("--remove may take the bundle, nothing else");

    if (args.size() > 1)
        return fail ("give one file or bundle (see --help)");

    const auto given = fileAt (0);

    if (! (given.isDirectory() && given.hasFileExtension ("vst3")))
        return check (given);

    const auto inBundle = nameFileInBundle (given);
    return inBundle != juce::File() ? check (inBundle)
                                    : fail (given.getFullPathName() + " has no module folder in Contents: is it a VST3 bundle?");
}
