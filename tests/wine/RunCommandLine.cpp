// Runs a command line exactly as it is written, as cmd, PowerShell or a shortcut hands it to a
// program: Wine builds a program's command line from separate arguments, quoting each in its
// own way, which cannot give "/NAMES=C:\Jo Smith\names.csv" and /NAMES="C:\Jo Smith\names.csv"
// as a user types them. Waits for the program and exits with its exit status.
//
// With --standard-user it runs the program with the token Windows gives a program that an
// administrator starts without elevation: the limited token linked to this process's own, in
// which the Administrators group counts for denying access only. Wine runs every program with
// a full administrator's token, and its linked token still counts as an administrator's in
// every check, so this is how a test shows what a program does without administrator rights:
// what it decides (Wine enforces no folder's permissions, so a write it tries still succeeds).
//
//   tallyhoard_run_command_line.exe [--standard-user] "COMMAND LINE"

#include <windows.h>
#include <shellapi.h>

#include <iostream>
#include <string>

namespace
{
    /** A primary token without administrator rights (see above); none if this process has no
        limited token linked to its own.
    */
    HANDLE standardUserToken()
    {
        HANDLE own = nullptr;
        if (! OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &own))
            return nullptr;
        TOKEN_LINKED_TOKEN linked {};
        DWORD size = 0;
        const auto hasLinked = GetTokenInformation (own, TokenLinkedToken, &linked, sizeof (linked), &size);
        CloseHandle (own);
        if (! hasLinked)
            return nullptr;

        SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
        PSID administrators = nullptr;
        HANDLE restricted = nullptr, primary = nullptr;
        if (AllocateAndInitializeSid (&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS,
                                      0, 0, 0, 0, 0, 0, &administrators))
        {
            SID_AND_ATTRIBUTES denyOnly { administrators, 0 };
            if (CreateRestrictedToken (linked.LinkedToken, 0, 1, &denyOnly, 0, nullptr, 0, nullptr, &restricted))
            {
                if (! DuplicateTokenEx (restricted, TOKEN_ALL_ACCESS, nullptr,
                                        SecurityImpersonation, TokenPrimary, &primary))
                    primary = nullptr;
                CloseHandle (restricted);
            }
            FreeSid (administrators);
        }
        CloseHandle (linked.LinkedToken);
        return primary;
    }
}

int main()
{
    int count = 0;
    auto** arguments = CommandLineToArgvW (GetCommandLineW(), &count);
    const auto standardUser = arguments != nullptr && count == 3 && std::wstring (arguments[1]) == L"--standard-user";
    if (arguments == nullptr || count != (standardUser ? 3 : 2))
        return 125;

    HANDLE token = nullptr;
    if (standardUser && (token = standardUserToken()) == nullptr)
    {
        std::cerr << "tallyhoard_run_command_line: no token without administrator rights can be made from "
                     "this process's" << std::endl;
        return 124;
    }

    std::wstring commandLine (arguments[count - 1]);
    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION process {};
    const auto started = standardUser ? CreateProcessAsUserW (token, nullptr, commandLine.data(), nullptr, nullptr,
                                                              FALSE, 0, nullptr, nullptr, &startup, &process)
                                      : CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr,
                                                        FALSE, 0, nullptr, nullptr, &startup, &process);
    const auto whyNot = started ? 0 : GetLastError();
    if (token != nullptr)
        CloseHandle (token);
    if (! started)
    {
        std::cerr << "tallyhoard_run_command_line: cannot start the command line (error " << whyNot << ")" << std::endl;
        return 126;
    }

    WaitForSingleObject (process.hProcess, INFINITE);
    DWORD status = 127;
    GetExitCodeProcess (process.hProcess, &status);
    CloseHandle (process.hProcess);
    CloseHandle (process.hThread);
    return static_cast<int> (status);
}
