#include "Elevation.h"

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
 #include <bcrypt.h>
 #include <fcntl.h>
 #include <io.h>

 #include <cstdio>
 #include <vector>

namespace elevation
{
namespace
{
    /** The path by which a handle's file is reached once every link and junction on the way
        is followed, as a plain path (C:\... or \\server\share\...); empty if unknown.
    */
    juce::String finalPathOf (HANDLE handle)
    {
        std::vector<wchar_t> buffer (MAX_PATH);
        for (;;)
        {
            const auto length = GetFinalPathNameByHandleW (handle, buffer.data(), static_cast<DWORD> (buffer.size()),
                                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (length == 0)
                return {};
            if (length < buffer.size())
            {
                const juce::String path (buffer.data(), length);
                return path.startsWith ("\\\\?\\UNC\\") ? "\\\\" + path.substring (8)
                     : path.startsWith ("\\\\?\\")      ? path.substring (4)
                                                        : path;
            }
            buffer.resize (length + 1);
        }
    }

    /** A file's full path in long names: a temporary folder is often named in 8.3 names. */
    juce::String longPathOf (const juce::File& file)
    {
        const auto path = file.getFullPathName();
        const auto length = GetLongPathNameW (path.toWideCharPointer(), nullptr, 0);
        if (length == 0)
            return path;
        std::vector<wchar_t> buffer (length);
        return GetLongPathNameW (path.toWideCharPointer(), buffer.data(), length) != 0 ? juce::String (buffer.data())
                                                                                       : path;
    }

    /** Whether the handle's file is the one the path names, reached with no link or junction
        anywhere along it.
    */
    bool reachedByItsOwnPath (HANDLE handle, const juce::File& file)
    {
        const auto reached = finalPathOf (handle);
        return reached.isNotEmpty()
            && CompareStringOrdinal (reached.toWideCharPointer(), -1,
                                     longPathOf (file).toWideCharPointer(), -1, TRUE) == CSTR_EQUAL;
    }

    /** Opens a file without following a link at its name. Invalid, with the reason in problem,
        unless it is a plain file: not a folder or link, with no other name, reached by its own path.
    */
    HANDLE openPlainFile (const juce::File& file, DWORD access, juce::String& problem)
    {
        const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), access, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
        {
            problem = "cannot open " + file.getFullPathName();
            return handle;
        }

        BY_HANDLE_FILE_INFORMATION info {};
        if (GetFileType (handle) == FILE_TYPE_DISK && GetFileInformationByHandle (handle, &info)
            && (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0
            && info.nNumberOfLinks == 1 && reachedByItsOwnPath (handle, file))
            return handle;

        problem = file.getFullPathName() + " is not a plain file reached by its own path (it is a link, is reached "
                                           "through one, has another name too, or is not a file)";
        CloseHandle (handle);
        return INVALID_HANDLE_VALUE;
    }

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

int runElevated (const juce::StringArray& arguments, juce::String& output)
{
    // An elevated process has no console of ours: it writes what it says into a file that
    // this process makes, so that it is the user's own.
    const auto report = newTemporaryFile (".txt", {});
    if (! report)
    {
        output = "cannot make a file in the temporary folder for the report of the copy with administrator rights: "
                 "nothing was changed";
        return -1;
    }
    const juce::ScopeGuard deleteReport { [&] { report->deleteFile(); } };

    juce::StringArray quoted { quotedArgument ("--elevated"), quotedArgument (report->getFullPathName()) };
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
    output = report->loadFileAsString().trimEnd();
    return static_cast<int> (status);
}

bool reportInto (const juce::File& report)
{
    juce::String problem;
    const auto handle = openPlainFile (report, GENERIC_WRITE, problem);
    if (handle == INVALID_HANDLE_VALUE)
        return false;

    SetEndOfFile (handle);
    const auto descriptor = _open_osfhandle (reinterpret_cast<intptr_t> (handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0)
    {
        CloseHandle (handle);
        return false;
    }

    // Started without a console of its starter's, the streams may have no file behind them:
    // each gets one, then the report's.
    const auto ok = _wfreopen (L"NUL", L"wb", stdout) != nullptr && _wfreopen (L"NUL", L"wb", stderr) != nullptr
                 && _dup2 (descriptor, _fileno (stdout)) == 0 && _dup2 (descriptor, _fileno (stderr)) == 0;
    _close (descriptor);
    return ok;
}

juce::String sha256 (const juce::MemoryBlock& bytes)
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    unsigned char digest[32] {};

    const auto ok = BCryptOpenAlgorithmProvider (&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0
                 && BCryptCreateHash (algorithm, &hash, nullptr, 0, nullptr, 0, 0) >= 0
                 && bytes.getSize() <= MAXDWORD
                 && BCryptHashData (hash, static_cast<PUCHAR> (const_cast<void*> (bytes.getData())),
                                    static_cast<ULONG> (bytes.getSize()), 0) >= 0
                 && BCryptFinishHash (hash, digest, sizeof (digest), 0) >= 0;

    if (hash != nullptr)
        BCryptDestroyHash (hash);
    if (algorithm != nullptr)
        BCryptCloseAlgorithmProvider (algorithm, 0);
    return ok ? juce::String::toHexString (digest, sizeof (digest), 0) : juce::String();
}

std::optional<juce::File> newTemporaryFile (const juce::String& suffix, const juce::MemoryBlock& bytes)
{
    const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto folderHandle = CreateFileW (temporary.getFullPathName().toWideCharPointer(), 0,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folderHandle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const auto folderPath = finalPathOf (folderHandle);
    CloseHandle (folderHandle);
    if (folderPath.isEmpty())
        return std::nullopt;

    juce::Random random;
    random.setSeedRandomly();
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto file = juce::File (folderPath).getChildFile ("tallyhoard-names-"
                                                                + juce::String::formatted ("%08x",
                                                                                           (unsigned) random.nextInt())
                                                                + suffix);
        const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE, 0, nullptr,
                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
        {
            if (GetLastError() == ERROR_FILE_EXISTS)
                continue;
            return std::nullopt;
        }

        DWORD written = 0;
        const auto ok = bytes.isEmpty()
                     || (bytes.getSize() <= MAXDWORD
                         && WriteFile (handle, bytes.getData(), static_cast<DWORD> (bytes.getSize()), &written, nullptr)
                         && written == bytes.getSize());
        CloseHandle (handle);
        if (ok)
            return file;
        file.deleteFile();
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<juce::MemoryBlock> readChecked (const juce::File& file, const juce::String& expected,
                                              juce::String& problem)
{
    const auto handle = openPlainFile (file, GENERIC_READ, problem);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;

    LARGE_INTEGER size {};
    juce::MemoryBlock bytes;
    auto ok = GetFileSizeEx (handle, &size) && size.QuadPart <= MAXDWORD;
    if (ok)
    {
        bytes.setSize (static_cast<size_t> (size.QuadPart));
        DWORD read = 0;
        ok = bytes.isEmpty()
             || (ReadFile (handle, bytes.getData(), static_cast<DWORD> (bytes.getSize()), &read, nullptr)
                 && read == bytes.getSize());
    }
    CloseHandle (handle);

    if (! ok)
        problem = "cannot read " + file.getFullPathName();
    else if (expected.isEmpty() || ! sha256 (bytes).equalsIgnoreCase (expected))
        problem = file.getFullPathName()
                  + " is not the file that was checked: it changed after tallyhoard-names checked it";
    else
        return bytes;
    return std::nullopt;
}

bool isPlainFile (const juce::File& file)
{
    juce::String problem;
    const auto handle = openPlainFile (file, 0, problem);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle (handle);
    return true;
}

bool isLinkAt (const juce::File& file)
{
    // Opened for its attributes alone, which no other program's sharing refuses.
    const auto open = [] (const juce::File& entry)
    {
        return CreateFileW (entry.getFullPathName().toWideCharPointer(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    };

    const auto entry = open (file);
    if (entry == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info {};
    auto link = ! GetFileInformationByHandle (entry, &info)
                || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;

    // Wine shows a Unix link as the file it names: one that is not where its folder is.
    if (const auto folder = open (file.getParentDirectory()); folder != INVALID_HANDLE_VALUE)
    {
        const auto expected = finalPathOf (folder) + "\\" + file.getFileName();
        link = link || CompareStringOrdinal (finalPathOf (entry).toWideCharPointer(), -1,
                                             expected.toWideCharPointer(), -1, TRUE) != CSTR_EQUAL;
        CloseHandle (folder);
    }
    CloseHandle (entry);
    return link;
}

PinnedFolder::PinnedFolder (const juce::File& folder)
{
    // Without FILE_SHARE_DELETE: nobody can move, rename or delete it while it is held.
    const auto opened = CreateFileW (folder.getFullPathName().toWideCharPointer(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
    {
        problem = "cannot open " + folder.getFullPathName();
        return;
    }

    BY_HANDLE_FILE_INFORMATION info {};
    if (GetFileInformationByHandle (opened, &info)
        && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
        && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0
        && reachedByItsOwnPath (opened, folder))
    {
        handle = opened;
        return;
    }

    const auto reached = finalPathOf (opened);
    problem = folder.getFullPathName() + " is reached through a link or junction"
            + (reached.isNotEmpty() ? " (it is " + reached + ")" : juce::String())
            + ", so tallyhoard-names does not write there with administrator rights";
    CloseHandle (opened);
}

PinnedFolder::~PinnedFolder()
{
    if (handle != nullptr)
        CloseHandle (handle);
}
}
#endif
