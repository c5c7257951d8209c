#pragma once

// Windows: how tallyhoard-names changes a name file in a folder that only administrators can
// write (Program Files). It starts a copy of itself through the usual UAC prompt, and that
// copy, which runs with an administrator's rights while everything it is handed comes from a
// standard user, trusts none of it: the report file and the checked names are files the
// unelevated process made in the user's temporary folder; the elevated copy opens them without
// following a link (each must be a plain file, reached by its own path), installs only bytes
// whose SHA-256 is the one it was given, and writes only into a bundle that holds
// Tallyhoard's module, reached by its own path.

#include <juce_core/juce_core.h>

#include <optional>

#if JUCE_WINDOWS
namespace elevation
{
    /** Whether this process runs with administrator rights (elevated). */
    bool isElevated();

    /** Runs this program again with "--elevated REPORT" before the arguments, elevated through
        the usual UAC prompt, waits for it and answers its exit status, with what it wrote into
        REPORT (a new file of the user's temporary folder) in `output`. A declined prompt answers
        -1 and says so.
    */
    int runElevated (const juce::StringArray& arguments, juce::String& output);

    /** The exit status of an elevated copy that would not use its report file. */
    constexpr int reportRefused = 3;

    /** In the elevated copy: sends its standard output and error into the report file its
        starter made. False, having written nothing, unless the report is a plain file that
        is reached by its own path, with no link or junction anywhere along it.
    */
    bool reportInto (const juce::File& report);

    /** The SHA-256 of bytes, as 64 lowercase hexadecimal digits. */
    juce::String sha256 (const juce::MemoryBlock& bytes);

    /** Writes bytes into a new file of the user's temporary folder, by that folder's own path
        (so that the elevated copy finds it reached without links); none if it cannot.
    */
    std::optional<juce::File> newTemporaryFile (const juce::String& suffix, const juce::MemoryBlock& bytes);

    /** In the elevated copy: the bytes of a file its starter made, read without following a
        link, when their SHA-256 is `expected`; none, with the reason in `problem`, otherwise.
    */
    std::optional<juce::MemoryBlock> readChecked (const juce::File& file, const juce::String& expected,
                                                  juce::String& problem);

    /** Whether a file is a plain file reached by its own path (see reportInto). */
    bool isPlainFile (const juce::File& file);

    /** Whether the entry at a file's name is a link (one that names nothing included), or
        leads to a file of another name or folder, however its folder is reached.
    */
    bool isLinkAt (const juce::File& file);

    /** Holds a folder open, so that it cannot be moved, renamed or deleted while this lives,
        after checking that it is reached by its own path, with no link or junction anywhere
        along it. Holds nothing, with the reason in `problem`, otherwise.
    */
    class PinnedFolder
    {
    public:
        explicit PinnedFolder (const juce::File& folder);
        ~PinnedFolder();

        bool isHeld() const { return handle != nullptr; }
        juce::String problem;

    private:
        void* handle = nullptr;
        JUCE_DECLARE_NON_COPYABLE (PinnedFolder)
    };
}
#endif
