// Shows what a TallyhoardConfig.csv does: which encoding the plug-in reads it in, and the
// name each parameter gets. It runs the plug-in's own reading code, so what it prints is
// what a host will show.
//
//   tallyhoard-names [FILE | BUNDLE.vst3]     (default: the installed bundle)
//   tallyhoard-names --template FILE          write a file naming every parameter
//   tallyhoard-names --backup FILE [BUNDLE.vst3]   copy the bundle's name file to FILE

#include "PluginProcessor.h"

#include <iostream>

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

    /** The name file inside a bundle, by the plug-in's own rule for the platform the bundle
        is for, which the name of its module folder tells: the one folder of Contents that is
        not Resources (MacOS, x86_64-win, x86_64-linux ...). None without a module folder.
    */
    juce::File nameFileInBundle (const juce::File& bundle)
    {
        using Layout = Processor::BundleLayout;

        for (const auto& folder : bundle.getChildFile ("Contents").findChildFiles (juce::File::findDirectories, false))
        {
            const auto name = folder.getFileName();
            if (name == "Resources")
                continue;

            const auto layout = name == "MacOS" ? Layout::onMacOS : name.endsWith ("-win") ? Layout::onWindows : Layout::onLinux;

            // Only the module's folder counts, not its file name.
            const auto module = folder.getChildFile (bundle.getFileNameWithoutExtension());
            return juce::File (Processor::nameFilePath (module.getFullPathName(), layout));
        }

        return {};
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

    int check (const juce::File& location)
    {
        if (location.isDirectory())
            return fail (location.getFullPathName() + " is a directory, not a name file");
        if (! location.exists())
            return fail ("there is no name file at " + location.getFullPathName() + ": the plug-in uses its default names");

        const auto reading = Processor::readNameFile (location);

        if (! reading.present)
            return fail (location.getFullPathName() + " is not a regular file, so the plug-in does not read it");
        if (! reading.readable)
            return fail ("cannot read " + location.getFullPathName() + ": the plug-in uses its default names");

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
}

int main (int argc, char** argv)
{
    const juce::StringArray args (argv + 1, argc - 1);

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
                     "                                               copy the installed name file to FILE\n";
        return 0;
    }

    if (args[0] == "--template")
        return args.size() == 2 ? writeTemplate (fileAt (1))
                                : fail ("--template needs the file to write");

    if (args[0] == "--backup")
        return args.size() == 2 || args.size() == 3
                 ? backUp (fileAt (2), fileAt (1))
                 : fail ("--backup needs the file to write, and may take the bundle");

    if (args.size() > 1)
        return fail ("give one file or bundle (see --help)");

    const auto given = fileAt (0);

    if (! (given.isDirectory() && given.hasFileExtension ("vst3")))
        return check (given);

    const auto inBundle = nameFileInBundle (given);
    return inBundle != juce::File() ? check (inBundle)
                                    : fail (given.getFullPathName() + " has no module folder in Contents: is it a VST3 bundle?");
}
