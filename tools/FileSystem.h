#pragma once

// What the system offers tallyhoard-names, each step done whole or not at all, and every
// failure in the system's own words: FileSystemPosix.cpp for Linux and macOS,
// FileSystemWindows.cpp for Windows. NameFileInstaller builds its transaction on these.

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <utility>

namespace files
{
    enum class Entry { none, file, link, other };

    /** What a folder holds under a name, not following a link. */
    Entry entryAt (const juce::File&);

    /** Reads a whole file, following links, with the system's reason when it cannot. */
    juce::Result readFile (const juce::File&, juce::MemoryBlock& bytes);

    /** Writes bytes into a file that does not exist yet (never into an existing one, never
        through a link) and flushes them to the disk; a file that could not be written whole
        is deleted again. It may be read by whoever may read permissionsOf (Linux and macOS:
        the same permissions and, for root, owner; rw-r--r-- when that is no file).
    */
    juce::Result writeNewFile (const juce::File&, const juce::MemoryBlock& bytes, const juce::File& permissionsOf);

    /** Moves from over to in one step: to holds either what it held or from's content,
        whatever happens meanwhile. (JUCE's moveFileTo deletes the target first.)
    */
    juce::Result moveOver (const juce::File& from, const juce::File& to);

    /** Deletes a file (or a link, not what it names) if there is one. */
    juce::Result deleteEntry (const juce::File&);

    /** Why the system would refuse to replace a file, if it would whatever the folder's
        permissions (Windows: a read-only file).
    */
    std::optional<juce::String> whyItCannotBeReplaced (const juce::File&);

    /** True when a and b are the same file, however each is spelled (links included). */
    bool sameFile (const juce::File& a, const juce::File& b);

    /** Why the last write to a standard stream (by the C library) failed; readerGone: the
        stream is a pipe whose reader went away.
    */
    juce::String whyTheLastWriteFailed (bool& readerGone);

    /** Gives each of the standard streams the tool was started without the null device, so
        that no file it opens takes a stream's place; answers whether standard output and
        standard error were closed.
    */
    std::pair<bool, bool> fillClosedStandardStreams();

    /** A lock held on a file of its own, let go when this goes. */
    class HeldLock
    {
    public:
        virtual ~HeldLock() = default;
    };

    struct LockAttempt
    {
        enum class State { held, refused, busy, failed };

        State state = State::failed;
        std::unique_ptr<HeldLock> lock;     // for held
        juce::String problem;               // for refused and failed: what went wrong
        juce::String remedy;                // for failed: what the user can do, if anything
    };

    /** Tries once to take the lock on lockFile, creating it; the holder deletes it as it lets
        go. A link at its name is refused, and what it names is never made, held or deleted.
        busy: another process holds it.
    */
    LockAttempt tryLock (const juce::File& lockFile);
}
