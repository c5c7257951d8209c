#pragma once

// Changes the name file beside the plug-in's module as a transaction: whatever happens (a
// crash, a full disk, a file or folder that cannot be written, two runs at once, the same
// file installed again), the folder holds afterwards either the names it held before or the
// new ones, and the names a change replaced are in previousNameFile(), from where installing
// them again brings them back. That file always holds the last names that differed from the
// installed ones: installing the installed names again changes nothing.
//
// The steps, and the rule by which a later run settles what a run cut short left behind:
// a run holds the folder's lock (lockFile()) from before its first step to after its last,
// so whatever it finds under a temporary name was left by a run that was cut short. An install
// writes, each under a name with an id of its own,
//     TallyhoardConfig.csv.<id>.new             the new names
//     TallyhoardConfig.previous.csv.<id>.new    a copy of the names installed now
// then moves the previous file aside as TallyhoardConfig.previous.csv.<id>.old (or, when there
// is none, writes an empty TallyhoardConfig.previous.csv.<id>.none to say so), puts the copy
// in its place, and moves the new names over the name file: that move is the change. Last it
// deletes what it set aside. A run that finds the new names of an id still there undoes that
// change (the names set aside go back, the rest goes: its new names are still in the file it
// was installing); one that finds them gone completes it (what was set aside goes: the names
// from before the previous ones). A step that fails is undone at once by the same rule.
// Nothing else in the folder is ever written, moved or deleted: what an older tallyhoard-names
// left under its fixed names (TallyhoardConfig.csv.new, TallyhoardConfig.previous.csv.new)
// stays, and every run says that it is there.

#include <juce_core/juce_core.h>

#include <functional>

namespace namefile
{
    struct Outcome
    {
        enum class Kind
        {
            changed,        // done as asked
            unchanged,      // there was nothing to do: the names asked for are in place
            cannotWrite,    // the folder refused this process: nothing was changed
            failed,         // nothing was changed
            unfinished      // stopped part-way and could not undo it: the message says where the names are
        };

        Kind kind;
        juce::String message;

        /** What was found of an earlier run that was cut short, and what became of it (or
            was left of an older version's runs, which stays).
        */
        juce::StringArray settled;
    };

    /** Where the names a change replaced are kept: TallyhoardConfig.previous.csv beside the
        name file. The plug-in never reads it.
    */
    juce::File previousNameFile (const juce::File& nameFile);

    /** The file whose lock a change holds, beside the name file; it is deleted when the
        change ends.
    */
    juce::File lockFile (const juce::File& nameFile);

    /** How long a change waits for another one in the same folder to end before it gives up. */
    constexpr int lockWaitSeconds = 10;

    /** Makes bytes the content of nameFile, keeping what it held in previousNameFile. A name
        file that is a link is refused: only a file of its own in the folder is replaced. On
        Linux and macOS the new file takes the replaced one's permissions (and, for root, its
        owner), or rw-r--r-- when there was none.
    */
    Outcome install (const juce::MemoryBlock& bytes, const juce::File& nameFile);

    /** Takes nameFile away, keeping it as previousNameFile. */
    Outcome remove (const juce::File& nameFile);

    /** Does work while holding the lock a change holds, once what earlier runs left is
        settled, so that no change runs meanwhile: moving the whole folder, say.
    */
    Outcome whileLocked (const juce::File& nameFile, const std::function<Outcome()>& work);

    /** Copies every file of nameFile's names (the name file, the previous file, what an older
        version left; links as links) into another folder, naming each in copied.
    */
    juce::Result copyNames (const juce::File& nameFile, const juce::File& folder, juce::StringArray& copied);
}
