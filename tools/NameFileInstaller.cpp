#include "NameFileInstaller.h"
#include "PluginProcessor.h"

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
#else
 #include <sys/stat.h>
 #include <cerrno>
 #include <cstdio>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace namefile
{
namespace
{
    using Kind = Outcome::Kind;

    Outcome outcome (Kind kind, const juce::String& message) { return { kind, message }; }

    /** Writes bytes as the whole content of file and flushes them to the disk. A file that
        could not be written whole is removed again. denied: the folder refused a new file.
    */
    enum class Written { ok, denied, failed };

    Written writeDurably (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        bool ok = true;
       #if JUCE_WINDOWS
        const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE, 0, nullptr,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return GetLastError() == ERROR_ACCESS_DENIED ? Written::denied : Written::failed;

        DWORD written = 0;
        ok = bytes.getSize() <= MAXDWORD
          && WriteFile (handle, bytes.getData(), static_cast<DWORD> (bytes.getSize()), &written, nullptr)
          && written == bytes.getSize()
          && FlushFileBuffers (handle);
        CloseHandle (handle);
       #else
        const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (descriptor < 0)
            return errno == EACCES || errno == EPERM || errno == EROFS ? Written::denied : Written::failed;

        const auto* data = static_cast<const char*> (bytes.getData());
        for (size_t done = 0; ok && done < bytes.getSize();)
        {
            const auto n = ::write (descriptor, data + done, bytes.getSize() - done);
            ok = n > 0 || (n < 0 && errno == EINTR);
            done += n > 0 ? static_cast<size_t> (n) : 0;
        }
        ok = ::fsync (descriptor) == 0 && ok;
        ok = ::close (descriptor) == 0 && ok;
       #endif

        if (! ok)
            file.deleteFile();
        return ok ? Written::ok : Written::failed;
    }

    /** Moves from over to in one step: to holds either its old content or from's, whatever
        happens meanwhile. (JUCE's moveFileTo deletes the target first.)
    */
    bool replaceAtomically (const juce::File& from, const juce::File& to)
    {
       #if JUCE_WINDOWS
        return MoveFileExW (from.getFullPathName().toWideCharPointer(), to.getFullPathName().toWideCharPointer(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
       #else
        if (std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) != 0)
            return false;

        // The rename is an entry of the folder: flushing the folder makes it last.
        const auto folder = ::open (to.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0)
        {
            ::fsync (folder);
            ::close (folder);
        }
        return true;
       #endif
    }

    /** The name file's own content, when it is a file the plug-in would read (by its rule:
        reading a FIFO, say, would never end).
    */
    bool readCurrent (const juce::File& nameFile, juce::MemoryBlock& bytes)
    {
        return TallyhoardAudioProcessor::readNameFile (nameFile).present && nameFile.loadFileAsData (bytes);
    }

    juce::String cannotWriteMessage (const juce::File& folder)
    {
        return "cannot write to " + folder.getFullPathName() + ": nothing was changed";
    }
}

juce::File previousNameFile (const juce::File& nameFile)
{
    return nameFile.getSiblingFile ("TallyhoardConfig.previous.csv");
}

Outcome install (const juce::MemoryBlock& bytes, const juce::File& nameFile)
{
    const auto folder = nameFile.getParentDirectory();
    const auto previous = previousNameFile (nameFile);
    const auto fresh = nameFile.getSiblingFile (nameFile.getFileName() + ".new");
    const auto freshPrevious = previous.getSiblingFile (previous.getFileName() + ".new");

    if (nameFile.isDirectory())
        return outcome (Kind::failed, nameFile.getFullPathName() + " is a folder: take it away first (nothing was changed)");

    // The new names first: until they are whole on the disk, nothing else is touched.
    switch (writeDurably (fresh, bytes))
    {
        case Written::ok:     break;
        case Written::denied: return outcome (Kind::cannotWrite, cannotWriteMessage (folder));
        case Written::failed: return outcome (Kind::failed, "cannot write " + fresh.getFullPathName()
                                                            + " (is the disk full?): nothing was changed");
    }

    const auto hadNames = nameFile.exists();
    if (hadNames)
    {
        juce::MemoryBlock current;
        if (! readCurrent (nameFile, current) || writeDurably (freshPrevious, current) != Written::ok)
        {
            fresh.deleteFile();
            return outcome (Kind::failed, "cannot keep a copy of " + nameFile.getFullPathName() + " as "
                                          + previous.getFullPathName() + ": nothing was changed");
        }
    }

    if (! replaceAtomically (fresh, nameFile))
    {
        fresh.deleteFile();
        freshPrevious.deleteFile();
        return outcome (Kind::failed, "cannot replace " + nameFile.getFullPathName() + ": nothing was changed");
    }

    if (hadNames && ! replaceAtomically (freshPrevious, previous))
        return outcome (Kind::failed, "installed " + nameFile.getFullPathName() + ", but the names it replaced are in "
                                      + freshPrevious.getFullPathName() + ", not in " + previous.getFullPathName());

    return outcome (Kind::done, "Installed as " + nameFile.getFullPathName() + ". "
                                + (hadNames ? "The names it replaced are kept in " + previous.getFullPathName()
                                              + " (install that file to bring them back)."
                                            : juce::String ("There was no name file before.")));
}

Outcome remove (const juce::File& nameFile)
{
    const auto previous = previousNameFile (nameFile);

    if (! nameFile.exists())
        return outcome (Kind::done, "There is no name file at " + nameFile.getFullPathName() + ": nothing to remove.");
    if (nameFile.isDirectory())
        return outcome (Kind::failed, nameFile.getFullPathName() + " is a folder, not a name file: nothing was changed");

    // Renaming keeps the file whole and is one step; the plug-in reads only the name file.
    if (replaceAtomically (nameFile, previous))
        return outcome (Kind::done, "Took " + nameFile.getFullPathName() + " away; it is kept as "
                                    + previous.getFullPathName() + " (install that file to bring it back).");

   #if JUCE_WINDOWS
    const auto denied = GetLastError() == ERROR_ACCESS_DENIED;
   #else
    const auto denied = errno == EACCES || errno == EPERM || errno == EROFS;
   #endif
    return denied ? outcome (Kind::cannotWrite, cannotWriteMessage (nameFile.getParentDirectory()))
                  : outcome (Kind::failed, "cannot rename " + nameFile.getFullPathName() + ": nothing was changed");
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

#if JUCE_WINDOWS
bool isElevated()
{
    HANDLE token = nullptr;
    if (! OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;

    TOKEN_ELEVATION elevation {};
    DWORD size = 0;
    const auto ok = GetTokenInformation (token, TokenElevation, &elevation, sizeof (elevation), &size);
    CloseHandle (token);
    return ok && elevation.TokenIsElevated != 0;
}

namespace
{
    /** One argument as CommandLineToArgvW reads it back: quoted, with the backslashes
        before a quote doubled.
    */
    juce::String quotedArgument (const juce::String& argument)
    {
        juce::String quoted ("\"");
        int backslashes = 0;
        for (auto c : argument)
        {
            if (c == '\\')
            {
                ++backslashes;
                continue;
            }
            quoted << juce::String::repeatedString ("\\", c == '"' ? backslashes * 2 + 1 : backslashes);
            quoted += juce::String::charToString (c);
            backslashes = 0;
        }
        return quoted + juce::String::repeatedString ("\\", backslashes * 2) + "\"";
    }
}

int runElevated (const juce::StringArray& arguments, juce::String& output)
{
    // An elevated process has no console of ours: it writes what it says into a file.
    const juce::TemporaryFile report (".txt");

    juce::StringArray quoted { quotedArgument ("--elevated"), quotedArgument (report.getFile().getFullPathName()) };
    for (const auto& argument : arguments)
        quoted.add (quotedArgument (argument));
    const auto parameters = quoted.joinIntoString (" ");
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof (info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";
    info.lpFile = program.toWideCharPointer();
    info.lpParameters = parameters.toWideCharPointer();
    info.nShow = SW_HIDE;

    if (! ShellExecuteExW (&info))
    {
        output = GetLastError() == ERROR_CANCELLED
                   ? "the prompt for administrator rights was declined: nothing was changed"
                   : "could not start tallyhoard-names with administrator rights: nothing was changed";
        return -1;
    }

    DWORD status = 1;
    if (info.hProcess != nullptr)
    {
        WaitForSingleObject (info.hProcess, INFINITE);
        GetExitCodeProcess (info.hProcess, &status);
        CloseHandle (info.hProcess);
    }
    output = report.getFile().loadFileAsString().trimEnd();
    return static_cast<int> (status);
}
#endif
}
