#include "FileSystem.h"
#include "Elevation.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace files
{
namespace
{
    const wchar_t* pathOf (const juce::File& file) { return file.getFullPathName().toWideCharPointer(); }

    juce::String lastSystemError()
    {
        const auto code = GetLastError();
        wchar_t* text = nullptr;
        FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                        nullptr, code, 0, reinterpret_cast<wchar_t*> (&text), 0, nullptr);
        const auto said = text != nullptr ? juce::String (text).trim().trimCharactersAtEnd (".")
                                          : juce::String ("error " + juce::String (code));
        LocalFree (text);
        return said;
    }

    juce::Result failure (const juce::String& what)
    {
        return juce::Result::fail (what + " (" + lastSystemError() + ")");
    }

    /** Windows replaces no file that another program has open, however it shares it: a host
        reading the names, a virus scanner, another tallyhoard-names checking which file it
        was given. Each holds it for a moment, so a move is tried again for this long.
    */
    constexpr int moveRetrySeconds = 3;

    /** The lock file opened for this process alone, which Windows deletes when it is closed,
        also for a process that crashed.
    */
    class ExclusiveFile final : public HeldLock
    {
    public:
        explicit ExclusiveFile (HANDLE h) : handle (h) {}
        ~ExclusiveFile() override { CloseHandle (handle); }

    private:
        HANDLE handle;
    };
}

Entry entryAt (const juce::File& file)
{
    const auto attributes = GetFileAttributesW (pathOf (file));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND ? Entry::none
                                                                                                : Entry::other;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return Entry::link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Entry::other : Entry::file;
}

juce::Result readFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    const auto what = "cannot read " + file.getFullPathName();
    const auto deadline = juce::Time::getMillisecondCounter() + moveRetrySeconds * 1000;
    HANDLE handle;
    while ((handle = CreateFileW (pathOf (file), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) == INVALID_HANDLE_VALUE)
    {
        const auto error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION || juce::Time::getMillisecondCounter() >= deadline)
        {
            SetLastError (error);
            return juce::Result::fail (failure (what).getErrorMessage()
                                       + (error == ERROR_SHARING_VIOLATION
                                            ? ". It is open in another program that does not let it be read "
                                              "(a spreadsheet or an editor): close it, and run this again"
                                            : ""));
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    bytes.reset();
    char buffer[65536];
    DWORD got = 0;
    auto ok = true;
    while ((ok = ReadFile (handle, buffer, sizeof (buffer), &got, nullptr) != 0) && got > 0)
        bytes.append (buffer, got);
    auto result = ok ? juce::Result::ok() : failure (what);
    CloseHandle (handle);
    return result;
}

juce::Result writeNewFile (const juce::File& file, const juce::MemoryBlock& bytes, const juce::File&)
{
    // A new file takes its folder's permissions, as the file it replaces did.
    const auto what = "cannot write " + file.getFullPathName();
    const auto handle = CreateFileW (pathOf (file), GENERIC_WRITE, 0, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failure (what);

    DWORD written = 0;
    const auto ok = bytes.getSize() <= MAXDWORD
                 && WriteFile (handle, bytes.getData(), static_cast<DWORD> (bytes.getSize()), &written, nullptr)
                 && written == bytes.getSize()
                 && FlushFileBuffers (handle);
    auto result = ok ? juce::Result::ok() : failure (what);
    CloseHandle (handle);
    if (! ok)
        DeleteFileW (pathOf (file));
    return result;
}

std::optional<juce::String> whyItCannotBeReplaced (const juce::File& file)
{
    const auto attributes = GetFileAttributesW (pathOf (file));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return file.getFullPathName() + " is read-only, and Windows does not let a read-only file be replaced. "
                                        "Clear its read-only attribute (its Properties, or attrib -r) "
                                        "and run this again";
    return std::nullopt;
}

juce::Result moveOver (const juce::File& from, const juce::File& to)
{
    const auto what = "cannot move " + from.getFullPathName() + " to " + to.getFullPathName();
    const auto deadline = juce::Time::getMillisecondCounter() + moveRetrySeconds * 1000;

    while (MoveFileExW (pathOf (from), pathOf (to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0)
    {
        const auto error = GetLastError();
        if (const auto readOnly = whyItCannotBeReplaced (to))
            return juce::Result::fail (what + ": " + *readOnly);
        const auto held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        if (! held || juce::Time::getMillisecondCounter() >= deadline)
        {
            SetLastError (error);
            return juce::Result::fail (failure (what).getErrorMessage()
                                       + (held ? ". One of them is open in another program that does not let it be "
                                                 "moved or replaced (a host or editor reading the names, a virus "
                                                 "scanner): close it, or wait for it, and run this again"
                                               : ""));
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return juce::Result::ok();
}

juce::Result deleteEntry (const juce::File& file)
{
    if (entryAt (file) == Entry::none)
        return juce::Result::ok();

    // A read-only file cannot be deleted as it is: the names set aside may be one.
    SetFileAttributesW (pathOf (file), FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileW (pathOf (file)) != 0)
        return juce::Result::ok();
    return failure ("cannot delete " + file.getFullPathName());
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    // A file's volume and index name it however its path is written.
    const auto identity = [] (const juce::File& file, BY_HANDLE_FILE_INFORMATION& info)
    {
        const auto handle = CreateFileW (pathOf (file), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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
}

juce::String whyTheLastWriteFailed (bool& readerGone)
{
    // The C library reports a pipe whose reader went away as EINVAL.
    readerGone = errno == EPIPE || GetLastError() == ERROR_NO_DATA || GetLastError() == ERROR_BROKEN_PIPE;
    return readerGone ? juce::String ("Broken pipe")
                      : errno != 0 ? juce::String (std::strerror (errno)) : "write error";
}

std::pair<bool, bool> fillClosedStandardStreams()
{
    // Files this program opens never take a standard stream's place on Windows.
    return { GetStdHandle (STD_OUTPUT_HANDLE) == nullptr, GetStdHandle (STD_ERROR_HANDLE) == nullptr };
}

LockAttempt tryLock (const juce::File& lockFile)
{
    LockAttempt attempt;

    const auto entry = entryAt (lockFile);
    if (entry == Entry::other && lockFile.isDirectory())
    {
        attempt.problem = "cannot lock " + lockFile.getFullPathName() + " (it is a folder)";
        attempt.remedy = ". Move it away and run this again.";
        return attempt;
    }

    // A link at the lock's name is refused, as on other systems; and the lock is opened
    // without following one, so that a link made meanwhile is itself the lock.
    if (entry == Entry::link || elevation::isLinkAt (lockFile))
    {
        attempt.problem = "cannot lock " + lockFile.getFullPathName() + " (it is a link)";
        attempt.remedy = ". If no other tallyhoard-names is running, delete it and run this again.";
        return attempt;
    }

    const auto handle = CreateFileW (pathOf (lockFile), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                                     nullptr);
    if (handle != INVALID_HANDLE_VALUE)
    {
        attempt.state = LockAttempt::State::held;
        attempt.lock = std::make_unique<ExclusiveFile> (handle);
        return attempt;
    }
    if (GetLastError() == ERROR_SHARING_VIOLATION)
    {
        attempt.state = LockAttempt::State::busy;
        return attempt;
    }

    // None outlives its run, and one that refuses a standard user is held by a run with
    // administrator rights: a refusal is the folder's.
    const auto refused = GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_WRITE_PROTECT;
    attempt.problem = failure ("cannot lock " + lockFile.getFullPathName()).getErrorMessage();
    attempt.state = refused ? LockAttempt::State::refused : LockAttempt::State::failed;
    return attempt;
}
}
