#pragma once

// Puts a name file in place beside the plug-in's module, or takes it away, so that a crash,
// a full disk or a folder that cannot be written never leaves a half-written name file: the
// new bytes are written and flushed under a temporary name in the same folder, then moved
// over the name file in one step. The names a change replaces are kept beside it, in
// previousNameFile(), from where installing them again restores them.

#include <juce_core/juce_core.h>

namespace namefile
{
    struct Outcome
    {
        enum class Kind
        {
            done,
            cannotWrite,    // the folder refused us: nothing was changed
            failed          // anything else: nothing was changed unless the message says so
        };

        Kind kind;
        juce::String message;
    };

    /** Where the names a change replaced are kept: TallyhoardConfig.previous.csv beside the
        name file. The plug-in never reads it.
    */
    juce::File previousNameFile (const juce::File& nameFile);

    /** Makes bytes the content of nameFile, keeping what it held in previousNameFile. */
    Outcome install (const juce::MemoryBlock& bytes, const juce::File& nameFile);

    /** Takes nameFile away, keeping it as previousNameFile. */
    Outcome remove (const juce::File& nameFile);

    /** True when a and b are the same file, however each is spelled (links included). */
    bool sameFile (const juce::File& a, const juce::File& b);

   #if JUCE_WINDOWS
    /** Whether this process runs with administrator rights (elevated). */
    bool isElevated();

    /** Runs this program again with the arguments, elevated through the usual UAC prompt,
        waits for it and answers its exit status, its output in `output`. A declined prompt
        answers -1 and says so.
    */
    int runElevated (const juce::StringArray& arguments, juce::String& output);
   #endif
}
