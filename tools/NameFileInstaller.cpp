#include "NameFileInstaller.h"
#include "Elevation.h"
#include "PluginProcessor.h"

#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <sys/file.h>
 #include <sys/stat.h>
 #include <cerrno>
 #include <cstring>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace namefile
{
namespace
{
    using Kind = Outcome::Kind;

    Outcome outcome (Kind kind, const juce::String& message) { return { kind, message, {} }; }

    juce::String nothingChanged (const juce::String& what) { return what + ": nothing was changed"; }

    //==============================================================================
    // What the file system offers, on each platform. Every failure comes back with the
    // system's own words for it.

    juce::String lastSystemError()
    {
       #if JUCE_WINDOWS
        const auto code = GetLastError();
        wchar_t* text = nullptr;
        FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                        nullptr, code, 0, reinterpret_cast<wchar_t*> (&text), 0, nullptr);
        const auto said = text != nullptr ? juce::String (text).trim().trimCharactersAtEnd (".") : juce::String ("error " + juce::String (code));
        LocalFree (text);
        return said;
       #else
        return std::strerror (errno);
       #endif
    }

    juce::Result failure (const juce::String& what) { return juce::Result::fail (what + " (" + lastSystemError() + ")"); }

    /** Whether the last failure was the folder refusing this process. */
    bool wasRefused()
    {
       #if JUCE_WINDOWS
        return GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_WRITE_PROTECT;
       #else
        return errno == EACCES || errno == EPERM || errno == EROFS;
       #endif
    }

    enum class Entry { none, file, link, other };

    /** What the folder holds under a name, not following a link. */
    Entry entryAt (const juce::File& file)
    {
       #if JUCE_WINDOWS
        const auto attributes = GetFileAttributesW (file.getFullPathName().toWideCharPointer());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND ? Entry::none : Entry::other;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            return Entry::link;
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Entry::other : Entry::file;
       #else
        struct stat info;
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return errno == ENOENT ? Entry::none : Entry::other;
        return S_ISLNK (info.st_mode) ? Entry::link : S_ISREG (info.st_mode) ? Entry::file : Entry::other;
       #endif
    }

    /** Who may read a new name file: the replaced file's permissions (and owner, which only
        root can give away), so that every user's hosts read the new names as they read the
        old ones; rw-r--r-- for a first one, whatever the umask. Windows: the folder's.
    */
    struct Access
    {
       #if ! JUCE_WINDOWS
        mode_t mode = 0644;
        std::optional<std::pair<uid_t, gid_t>> owner;
       #endif
    };

    Access accessOf (const juce::File& file)
    {
        Access access;
       #if ! JUCE_WINDOWS
        struct stat info;
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
        {
            access.mode = info.st_mode & 0777;
            if (::geteuid() == 0)
                access.owner = std::make_pair (info.st_uid, info.st_gid);
        }
       #else
        juce::ignoreUnused (file);
       #endif
        return access;
    }

    /** Writes bytes into a file that does not exist yet (never into an existing one, never
        through a link) and flushes them to the disk; a file that could not be written whole
        is deleted again.
    */
    juce::Result writeNewFile (const juce::File& file, const juce::MemoryBlock& bytes, const Access& access)
    {
        const auto what = "cannot write " + file.getFullPathName();
       #if JUCE_WINDOWS
        juce::ignoreUnused (access);
        const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE, 0, nullptr,
                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return failure (what);

        DWORD written = 0;
        auto ok = bytes.getSize() <= MAXDWORD
               && WriteFile (handle, bytes.getData(), static_cast<DWORD> (bytes.getSize()), &written, nullptr)
               && written == bytes.getSize()
               && FlushFileBuffers (handle);
        auto result = ok ? juce::Result::ok() : failure (what);
        CloseHandle (handle);
        if (! ok)
            DeleteFileW (file.getFullPathName().toWideCharPointer());
       #else
        const auto path = file.getFullPathName().toRawUTF8();
        const auto descriptor = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0)
            return failure (what);

        const auto* data = static_cast<const char*> (bytes.getData());
        auto ok = true;
        for (size_t done = 0; ok && done < bytes.getSize();)
        {
            const auto n = ::write (descriptor, data + done, bytes.getSize() - done);
            ok = n > 0 || (n < 0 && errno == EINTR);
            done += n > 0 ? static_cast<size_t> (n) : 0;
        }
        ok = ok && (! access.owner || ::fchown (descriptor, access.owner->first, access.owner->second) == 0);
        ok = ok && ::fchmod (descriptor, access.mode) == 0;
        ok = ok && ::fsync (descriptor) == 0;
        auto result = ok ? juce::Result::ok() : failure (what);
        if (::close (descriptor) != 0 && ok)
            result = failure (what);
        if (result.failed())
            ::unlink (path);
       #endif
        return result;
    }

   #if JUCE_WINDOWS
    constexpr int moveRetrySeconds = 3;
   #endif

    /** Moves from over to in one step: to holds either what it held or from's content,
        whatever happens meanwhile. (JUCE's moveFileTo deletes the target first.)

        Windows replaces no file that another program has open, however it shares it: a host
        reading the names, a virus scanner, another tallyhoard-names checking which file it
        was given. Each holds it for a moment, so the move is tried again for moveRetrySeconds.
    */
    juce::Result moveOver (const juce::File& from, const juce::File& to)
    {
        const auto what = "cannot move " + from.getFullPathName() + " to " + to.getFullPathName();
       #if JUCE_WINDOWS
        const auto deadline = juce::Time::getMillisecondCounter() + moveRetrySeconds * 1000;
        while (MoveFileExW (from.getFullPathName().toWideCharPointer(), to.getFullPathName().toWideCharPointer(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0)
        {
            const auto error = GetLastError();
            const auto held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
            if (! held || juce::Time::getMillisecondCounter() >= deadline)
            {
                SetLastError (error);
                return juce::Result::fail (failure (what).getErrorMessage()
                                           + (held ? ". One of them is open in another program that does not let it be moved "
                                                     "or replaced (a host or editor reading the names, a virus scanner): "
                                                     "close it, or wait for it, and run this again"
                                                   : ""));
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
       #else
        if (std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) != 0)
            return failure (what);

        // The move is an entry of the folder: flushing the folder makes it last.
        const auto folder = ::open (to.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0)
        {
            ::fsync (folder);
            ::close (folder);
        }
       #endif
        return juce::Result::ok();
    }

    /** Deletes a file (or a link, not what it names) if there is one. */
    juce::Result deleteEntry (const juce::File& file)
    {
        if (entryAt (file) == Entry::none)
            return juce::Result::ok();

       #if JUCE_WINDOWS
        // A read-only file cannot be deleted as it is: the names set aside may be one.
        SetFileAttributesW (file.getFullPathName().toWideCharPointer(), FILE_ATTRIBUTE_NORMAL);
        if (DeleteFileW (file.getFullPathName().toWideCharPointer()) == 0)
       #else
        if (::unlink (file.getFullPathName().toRawUTF8()) != 0)
       #endif
            return failure ("cannot delete " + file.getFullPathName());
        return juce::Result::ok();
    }

    //==============================================================================
    /** Holds the lock of the name file's folder for as long as it lives, so that one change
        there runs at a time. It waits for another run's lock up to lockWaitSeconds.

        Linux and macOS: flock on lockFile(), which the holder deletes before it lets go; a
        run that got the lock of a file already deleted tries again on the new one. One left
        by a crash holds no lock (the system drops a dead process's), and the next run takes
        it over. Windows: the lock file opened for this process alone and deleted when it is
        closed, which Windows does for a process that crashed too.
    */
    class FolderLock
    {
    public:
        enum class State { held, refused, busy, failed };

        explicit FolderLock (const juce::File& file)
        {
            const auto deadline = juce::Time::getMillisecondCounter() + lockWaitSeconds * 1000;
            do
            {
                state = tryOnce (file);
                if (state != State::busy)
                    return;
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
            }
            while (juce::Time::getMillisecondCounter() < deadline);
        }

        ~FolderLock()
        {
           #if JUCE_WINDOWS
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle (handle);
           #else
            if (descriptor >= 0)
            {
                ::unlink (path.toRawUTF8());
                ::close (descriptor);
            }
           #endif
        }

        State state = State::failed;
        juce::String problem;   // for failed: what went wrong
        juce::String remedy;    // for failed: what the user can do, if anything

    private:
        State tryOnce (const juce::File& file)
        {
            path = file.getFullPathName();
           #if JUCE_WINDOWS
            // A link at the lock's name is refused, as on other systems; and the lock is opened
            // without following one, so that a link made meanwhile is itself the lock and
            // whatever it names is never created, held or deleted.
            if (entryAt (file) == Entry::link || elevation::isLinkAt (file))
            {
                problem = "cannot lock " + path + " (it is a link)";
                remedy = ". If no other tallyhoard-names is running, delete it and run this again.";
                return State::failed;
            }
            handle = CreateFileW (path.toWideCharPointer(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (handle != INVALID_HANDLE_VALUE)
                return State::held;
            if (GetLastError() == ERROR_SHARING_VIOLATION)
                return State::busy;
           #else
            descriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (descriptor < 0 && (errno == EACCES || errno == EPERM))
            {
                // One that a run of another user left when it was cut short may be this
                // user's to read only, in a folder this user may write: reading is enough
                // for flock.
                const auto whyNot = errno;
                descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                if (descriptor < 0 && errno == ENOENT)
                    errno = whyNot;
            }
            if (descriptor >= 0)
            {
                const auto locked = ::flock (descriptor, LOCK_EX | LOCK_NB) == 0;
                const auto error = errno;
                struct stat held, named;
                const auto stillNamed = locked && ::fstat (descriptor, &held) == 0 && ::stat (path.toRawUTF8(), &named) == 0
                                     && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
                if (stillNamed)
                    return State::held;

                ::close (descriptor);
                descriptor = -1;
                // Held by another run, or deleted by one as this run locked it: again.
                if (locked || error == EWOULDBLOCK)
                    return State::busy;
                errno = error;
            }
           #endif
            const auto refused = wasRefused();
            problem = failure ("cannot lock " + path).getErrorMessage();
           #if ! JUCE_WINDOWS
            // A lock file that is there and refuses this process says nothing about the
            // folder. (On Windows none outlives its run, and one that refuses a standard
            // user is held by a run with administrator rights.)
            if (entryAt (file) != Entry::none)
            {
                remedy = ". If no other tallyhoard-names is running, delete " + path + " and run this again.";
                return State::failed;
            }
           #endif
            return refused ? State::refused : State::failed;
        }

        juce::String path;
       #if JUCE_WINDOWS
        HANDLE handle = INVALID_HANDLE_VALUE;
       #else
        int descriptor = -1;
       #endif
    };

    //==============================================================================
    /** The temporary names of one change (see the header), told apart by its id. */
    struct Scratch
    {
        juce::File newNames, copyOfCurrent, setAside, noPrevious;
    };

    Scratch scratchFor (const juce::File& nameFile, const juce::String& id)
    {
        const auto previous = previousNameFile (nameFile);
        const auto named = [&] (const juce::File& file, const char* ending) { return file.getSiblingFile (file.getFileName() + "." + id + ending); };
        return { named (nameFile, ".new"), named (previous, ".new"), named (previous, ".old"), named (previous, ".none") };
    }

    /** A change's own temporary names: an id that no entry of the folder uses. */
    Scratch freshScratch (const juce::File& nameFile)
    {
        juce::Random random;
        random.setSeedRandomly();
        for (;;)
        {
            const auto id = juce::String::formatted ("%08x%08x", (unsigned) random.nextInt(), (unsigned) random.nextInt());
            const auto scratch = scratchFor (nameFile, id);
            if (entryAt (scratch.newNames) == Entry::none && entryAt (scratch.copyOfCurrent) == Entry::none
                && entryAt (scratch.setAside) == Entry::none && entryAt (scratch.noPrevious) == Entry::none)
                return scratch;
        }
    }

    /** Brings the folder to the old state or the new one of the change whose temporary
        names these are, by the rule in the header.
    */
    juce::Result settle (const juce::File& nameFile, const Scratch& scratch)
    {
        const auto previous = previousNameFile (nameFile);

        if (entryAt (scratch.newNames) != Entry::none)
        {
            // Not done: the previous names go back where they were.
            if (entryAt (scratch.setAside) != Entry::none)
            {
                if (auto moved = moveOver (scratch.setAside, previous); moved.failed())
                    return moved;
            }
            else if (entryAt (scratch.noPrevious) != Entry::none)
            {
                if (entryAt (previous) == Entry::file)
                    if (auto deleted = deleteEntry (previous); deleted.failed())
                        return deleted;
            }
            for (const auto& leftover : { scratch.copyOfCurrent, scratch.noPrevious, scratch.newNames })
                if (auto deleted = deleteEntry (leftover); deleted.failed())
                    return deleted;
            return juce::Result::ok();
        }

        // Done: what was set aside is what the change meant to let go.
        for (const auto& leftover : { scratch.copyOfCurrent, scratch.setAside, scratch.noPrevious })
            if (auto deleted = deleteEntry (leftover); deleted.failed())
                return deleted;
        return juce::Result::ok();
    }

    /** Settles every change that a run cut short left behind in the folder, noting each. */
    std::optional<Outcome> settleLeftovers (const juce::File& nameFile, juce::StringArray& settled)
    {
        const std::regex temporary ("TallyhoardConfig(\\.previous)?\\.csv\\.([0-9a-f]{16})\\.(new|old|none)");

        std::set<juce::String> ids;
        for (const auto& entry : nameFile.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, "TallyhoardConfig*"))
        {
            std::smatch match;
            const auto name = entry.getFileName().toStdString();
            if (std::regex_match (name, match, temporary))
                ids.insert (juce::String (match[2].str()));
        }

        for (const auto& id : ids)
        {
            const auto scratch = scratchFor (nameFile, id);
            const auto done = entryAt (scratch.newNames) == Entry::none;
            if (auto settledOne = settle (nameFile, scratch); settledOne.failed())
                return outcome (Kind::unfinished, "an earlier change (" + id + ") was cut short, and it cannot be settled: "
                                                  + settledOne.getErrorMessage() + ". Until it is, some names may be only in "
                                                  "the files named TallyhoardConfig*." + id + ".* beside " + nameFile.getFullPathName());
            settled.add (done ? "An earlier change (" + id + ") was cut short after it had installed its names; "
                                "its last step is done now (the names from before the previous ones are deleted)."
                              : "An earlier change (" + id + ") was cut short before it had installed its names; "
                                "it is undone now (the name file and the previous names are as they were before it).");
        }

        // An older tallyhoard-names wrote under fixed names, and left these when it was cut
        // short or could not keep the names it replaced. Only the user can tell whether they
        // are still of use, so they stay, and each run says so.
        const auto previous = previousNameFile (nameFile);
        const auto olderLeftovers = {
            std::pair (nameFile.getSiblingFile (nameFile.getFileName() + ".new"),
                       " was left by an older tallyhoard-names whose install was cut short: it holds the names (or the "
                       "start of the names) that install was putting in place. It is left as it is; delete it when you "
                       "no longer need it."),
            std::pair (previous.getSiblingFile (previous.getFileName() + ".new"),
                       " was left by an older tallyhoard-names that could not keep the names an install replaced where "
                       "they belong: it may be their only copy. It is left as it is: install it to bring those names "
                       "back, or delete it."),
        };
        for (const auto& [left, note] : olderLeftovers)
            if (entryAt (left) == Entry::file)
                settled.add (left.getFullPathName() + note);

        return std::nullopt;
    }

    bool readCurrent (const juce::File& nameFile, juce::MemoryBlock& bytes)
    {
        return entryAt (nameFile) == Entry::file && nameFile.loadFileAsData (bytes);
    }

    /** Why the name file or the previous file cannot take part in a change, if one cannot. */
    std::optional<Outcome> refusal (const juce::File& nameFile)
    {
        const auto previous = previousNameFile (nameFile);

        switch (entryAt (nameFile))
        {
            case Entry::link:
                return outcome (Kind::failed, nameFile.getFullPathName() + " is a link to " + nameFile.getLinkedTarget().getFullPathName()
                                              + ": tallyhoard-names replaces only a name file that is a file of its own, so nothing was "
                                                "changed. Change the file it links to yourself, or take the link away and run this again.");
            case Entry::other:
                return outcome (Kind::failed, nothingChanged (nameFile.getFullPathName() + " is a folder (or something else that "
                                                                                           "is not a file), not a name file: take it away first"));
            case Entry::none:
            case Entry::file:
                break;
        }

        if (entryAt (previous) == Entry::other)
            return outcome (Kind::failed, nothingChanged (previous.getFullPathName() + " is a folder (or something else that is not a file), "
                                                          "where the names a change replaces are kept: move it away first"));
        return std::nullopt;
    }

    /** Windows replaces no read-only file, so an install over one is refused before anything
        is written. (Elsewhere what counts is the folder's permissions, which the lock tries.)
    */
    std::optional<Outcome> readOnlyOnWindows (const juce::File& nameFile)
    {
       #if JUCE_WINDOWS
        const auto attributes = GetFileAttributesW (nameFile.getFullPathName().toWideCharPointer());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
            return outcome (Kind::failed, nothingChanged (nameFile.getFullPathName() + " is read-only, and Windows does not let a "
                                                          "read-only file be replaced. Clear its read-only attribute (its "
                                                          "Properties, or attrib -r) and run this again"));
       #else
        juce::ignoreUnused (nameFile);
       #endif
        return std::nullopt;
    }

    /** Takes the folder's lock, settles what earlier runs left, then makes the change. */
    Outcome changeUnderLock (const juce::File& nameFile, const std::function<Outcome()>& change,
                             const std::function<std::optional<Outcome>()>& withoutRights)
    {
        const auto folder = nameFile.getParentDirectory();
        const FolderLock lock (lockFile (nameFile));

        switch (lock.state)
        {
            case FolderLock::State::held:
                break;
            case FolderLock::State::refused:
                if (auto nothingToDo = withoutRights())
                    return *nothingToDo;
                return outcome (Kind::cannotWrite, nothingChanged ("cannot write to " + folder.getFullPathName()));
            case FolderLock::State::busy:
                return outcome (Kind::failed, nothingChanged ("another tallyhoard-names is changing the names in " + folder.getFullPathName()
                                                              + " and did not finish within " + juce::String (lockWaitSeconds)
                                                              + " seconds") + " (try again when it has)");
            case FolderLock::State::failed:
                return outcome (Kind::failed, nothingChanged (lock.problem) + lock.remedy);
        }

        juce::StringArray settled;
        auto result = settleLeftovers (nameFile, settled);
        if (! result)
            result = refusal (nameFile);
        if (! result)
            result = change();
        result->settled = settled;
        return *result;
    }
}

juce::File previousNameFile (const juce::File& nameFile)
{
    return nameFile.getSiblingFile ("TallyhoardConfig.previous.csv");
}

juce::File lockFile (const juce::File& nameFile)
{
    return nameFile.getSiblingFile ("TallyhoardConfig.lock");
}

Outcome install (const juce::MemoryBlock& bytes, const juce::File& nameFile)
{
    const auto alreadyInstalled = [nameFile]
    {
        return outcome (Kind::unchanged, "These names are already installed as " + nameFile.getFullPathName() + ": nothing was changed.");
    };

    // Installed already: nothing to do, even without the rights to write the folder.
    const auto withoutRights = [&]() -> std::optional<Outcome>
    {
        juce::MemoryBlock current;
        if (readCurrent (nameFile, current) && current == bytes)
            return alreadyInstalled();
        return std::nullopt;
    };

    return changeUnderLock (nameFile, [&]
    {
        const auto previous = previousNameFile (nameFile);
        juce::MemoryBlock current;
        const auto hadNames = entryAt (nameFile) == Entry::file;

        if (hadNames && ! nameFile.loadFileAsData (current))
            return outcome (Kind::failed, nothingChanged ("cannot read " + nameFile.getFullPathName()));
        if (hadNames && current == bytes)
            return alreadyInstalled();
        if (auto readOnly = readOnlyOnWindows (nameFile))
            return *readOnly;

        const auto access = accessOf (nameFile);
        const auto scratch = freshScratch (nameFile);

        // Each step either works or is undone, with the settling rule, before anything is said.
        const auto undoAfter = [&] (const juce::Result& failed) -> Outcome
        {
            if (auto undone = settle (nameFile, scratch); undone.failed())
                return outcome (Kind::unfinished, failed.getErrorMessage() + ", and undoing what was done failed too: "
                                                  + undone.getErrorMessage() + ". The names installed before are in "
                                                  + nameFile.getFullPathName() + " or " + scratch.copyOfCurrent.getFullPathName()
                                                  + ", the previous ones in " + previous.getFullPathName() + " or "
                                                  + scratch.setAside.getFullPathName() + "; the next tallyhoard-names --install "
                                                  "or --remove puts them back in place.");
            return outcome (Kind::failed, nothingChanged (failed.getErrorMessage()));
        };

        if (auto written = writeNewFile (scratch.newNames, bytes, access); written.failed())
            return outcome (Kind::failed, nothingChanged (written.getErrorMessage()));

        if (hadNames)
        {
            if (auto copied = writeNewFile (scratch.copyOfCurrent, current, access); copied.failed())
                return undoAfter (copied);

            const auto setAside = entryAt (previous) != Entry::none ? moveOver (previous, scratch.setAside)
                                                                    : writeNewFile (scratch.noPrevious, {}, access);
            if (setAside.failed())
                return undoAfter (setAside);

            if (auto kept = moveOver (scratch.copyOfCurrent, previous); kept.failed())
                return undoAfter (kept);
        }

        if (auto replaced = moveOver (scratch.newNames, nameFile); replaced.failed())
            return undoAfter (replaced);

        // Installed. A set-aside file that cannot be deleted now is deleted by the next run.
        deleteEntry (scratch.setAside);
        deleteEntry (scratch.noPrevious);

        return outcome (Kind::changed, "Installed as " + nameFile.getFullPathName() + ". "
                                       + (hadNames ? "The names it replaced are kept in " + previous.getFullPathName()
                                                     + " (install that file to bring them back)."
                                                   : juce::String ("There was no name file before.")));
    }, withoutRights);
}

Outcome remove (const juce::File& nameFile)
{
    const auto nothingToRemove = [nameFile]() -> std::optional<Outcome>
    {
        if (entryAt (nameFile) != Entry::none)
            return std::nullopt;
        return outcome (Kind::unchanged, "There is no name file at " + nameFile.getFullPathName() + ": nothing to remove.");
    };

    return changeUnderLock (nameFile, [&]
    {
        if (auto none = nothingToRemove())
            return *none;

        // One step, so nothing can be half done; the plug-in reads only the name file.
        const auto previous = previousNameFile (nameFile);
        if (auto moved = moveOver (nameFile, previous); moved.failed())
            return outcome (Kind::failed, nothingChanged (moved.getErrorMessage()));

        return outcome (Kind::changed, "Took " + nameFile.getFullPathName() + " away; it is kept as "
                                       + previous.getFullPathName() + " (install that file to bring it back).");
    }, nothingToRemove);
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

   #if JUCE_WINDOWS
    // A file's volume and index name it however its path is written.
    const auto identity = [] (const juce::File& file, BY_HANDLE_FILE_INFORMATION& info)
    {
        const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), 0,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return false;
        const auto ok = GetFileInformationByHandle (handle, &info) != 0;
        CloseHandle (handle);
        return ok;
    };

    BY_HANDLE_FILE_INFORMATION first {}, second {};
    return identity (a, first) && identity (b, second)
        && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber
        && first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
   #else
    struct stat first, second;
    return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &second) == 0
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
   #endif
}
}
