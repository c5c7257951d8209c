// Runs a command line exactly as it is written, as cmd, PowerShell or a shortcut hands it to a
// program: Wine builds a program's command line from separate arguments, quoting each in its
// own way, which cannot give "/NAMES=C:\Jo Smith\names.csv" and /NAMES="C:\Jo Smith\names.csv"
// as a user types them. Waits for the program and exits with its exit status.
//
//   tallyhoard_run_command_line.exe "COMMAND LINE"

#include <windows.h>
#include <shellapi.h>

#include <string>

int main()
{
    int count = 0;
    auto** arguments = CommandLineToArgvW (GetCommandLineW(), &count);
    if (arguments == nullptr || count != 2)
        return 125;

    std::wstring commandLine (arguments[1]);
    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION process {};
    if (! CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 126;

    WaitForSingleObject (process.hProcess, INFINITE);
    DWORD status = 127;
    GetExitCodeProcess (process.hProcess, &status);
    CloseHandle (process.hProcess);
    CloseHandle (process.hThread);
    return static_cast<int> (status);
}
