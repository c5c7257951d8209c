// Holds a file open as another program would, sharing nothing (as a spreadsheet holds the file
// it edits) or only reading, for the tests of what tallyhoard-names does meanwhile. It says
// "held" once it has the file, and lets go after the given seconds.
//
//   tallyhoard_hold_file.exe FILE SECONDS none|read

#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain (int argc, wchar_t** argv)
{
    if (argc != 4)
    {
        std::fputs ("usage: tallyhoard_hold_file.exe FILE SECONDS none|read\n", stderr);
        return 2;
    }

    const auto share = std::wcscmp (argv[3], L"read") == 0 ? FILE_SHARE_READ : 0u;
    const auto handle = CreateFileW (argv[1], GENERIC_READ, share, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        std::fprintf (stderr, "cannot open the file (error %lu)\n", GetLastError());
        return 1;
    }

    std::puts ("held");
    std::fflush (stdout);
    Sleep (static_cast<DWORD> (std::wcstoul (argv[2], nullptr, 10) * 1000));
    CloseHandle (handle);
    return 0;
}
