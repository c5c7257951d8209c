/*
 * Reads this process's memory and processor time from the operating system and runs other
 * programs, with one set of function bodies for Windows and another for the remaining systems,
 * chosen by the preprocessor. The second set takes its memory figures and its own path from /proc,
 * so it depends on that file system. Both versions of runProgram take the same path: direct the
 * child's standard output, start it, close the parent's writing end, read until the pipe ends, and
 * only then wait for the exit status. No state is kept between calls.
 */
#include "ProcessInfo.h"

#if defined (_WIN32)
 #include <windows.h>
 #include <psapi.h>
#else
 #include <fcntl.h>
 #include <spawn.h>
 #include <sys/wait.h>
 #include <unistd.h>

 #include <cstring>
 #include <ctime>
 #include <fstream>

// POSIX leaves this declaration to the program. runProgram passes it on, so the child sees the
// same environment as this process.
extern char** environ;
#endif

namespace processinfo
{
#if defined (_WIN32)
    namespace
    {
        PROCESS_MEMORY_COUNTERS memoryCounters()
        {
            PROCESS_MEMORY_COUNTERS counters {};
            GetProcessMemoryInfo (GetCurrentProcess(), &counters, sizeof (counters));
            return counters;
        }

        std::wstring wide (const std::string& text)
        {
            // The first call only measures, the second fills a string of that size. The length is
            // passed explicitly, so no terminator is counted, and empty text gives an empty
            // result.
            const auto length = MultiByteToWideChar (CP_UTF8, 0, text.c_str(), (int) text.size(), nullptr, 0);
            std::wstring result ((size_t) length, L'\0');
            MultiByteToWideChar (CP_UTF8, 0, text.c_str(), (int) text.size(), result.data(), (int) result.size());
            return result;
        }

        // A command-line argument quoted as the C runtime reads it back.
        std::wstring quoted (const std::wstring& argument)
        {
            std::wstring result = L"\"";
            size_t backslashes = 0;
            for (auto c : argument)
            {
                // Backslashes are held back until the character after them is known, because they
                // are special only in front of a quote.
                if (c == L'\\')
                {
                    ++backslashes;
                    continue;
                }

                // In front of a quote the backslashes are doubled and one more escapes the quote
                // itself: two backslashes and a quote become five backslashes and a quote. In
                // front of any other character they are written unchanged.
                result.append (c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
                backslashes = 0;
                result += c;
            }
            // The closing quote follows directly, so trailing backslashes are doubled too;
            // otherwise the last one would escape it and the argument would run on into the next.
            result.append (2 * backslashes, L'\\');
            return result + L"\"";
        }
    }

    long residentKilobytes()       { return (long) (memoryCounters().WorkingSetSize / 1024); }
    long peakResidentKilobytes()   { return (long) (memoryCounters().PeakWorkingSetSize / 1024); }
    void forgetPeakResident()      {}

    double cpuSeconds()
    {
        FILETIME created, exited, kernel, user;
        GetProcessTimes (GetCurrentProcess(), &created, &exited, &kernel, &user);
        const auto ticks = [] (const FILETIME& t)
        {
            return ((unsigned long long) t.dwHighDateTime << 32) | t.dwLowDateTime;
        };
        // A FILETIME tick is 100 ns, so 10,000,000 ticks make one second. Kernel and user time are
        // added together.
        return (double) (ticks (kernel) + ticks (user)) * 1.0e-7;
    }

    std::string thisProgram()
    {
        std::wstring path (32768, L'\0');
        path.resize (GetModuleFileNameW (nullptr, path.data(), (DWORD) path.size()));
        const auto length = WideCharToMultiByte (CP_UTF8, 0, path.c_str(), (int) path.size(), nullptr, 0,
                                                 nullptr, nullptr);
        std::string result ((size_t) length, '\0');
        WideCharToMultiByte (CP_UTF8, 0, path.c_str(), (int) path.size(), result.data(), (int) result.size(),
                             nullptr, nullptr);
        return result;
    }

    int runProgram (const std::string& program, const std::vector<std::string>& arguments, std::string* output)
    {
        // CreateProcessW takes one command line instead of a list, and may write to it, hence a
        // string of our own with each word quoted separately.
        auto commandLine = quoted (wide (program));
        for (auto& argument : arguments)
            commandLine += L" " + quoted (wide (argument));

        SECURITY_ATTRIBUTES inheritable { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (output != nullptr)
        {
            if (! CreatePipe (&readEnd, &writeEnd, &inheritable, 0))
                return -1;
            // The child must inherit the writing end only; the reading end stays with this
            // process.
            SetHandleInformation (readEnd, HANDLE_FLAG_INHERIT, 0);
        }
        else
        {
            writeEnd = CreateFileW (L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
        }

        STARTUPINFOW startup {};
        startup.cb = sizeof (startup);
        // With this flag all three standard handles are taken from the structure, so input and
        // error have to be filled in as well as output.
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle (STD_INPUT_HANDLE);
        startup.hStdOutput = writeEnd;
        startup.hStdError = GetStdHandle (STD_ERROR_HANDLE);

        PROCESS_INFORMATION child {};
        const auto started = CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                             &startup, &child);
        // The child holds its own copy by now. If this one stayed open, the pipe would never end
        // and the read loop below would hang.
        CloseHandle (writeEnd);

        if (output != nullptr)
        {
            char buffer[4096];
            DWORD read = 0;
            // Reading comes before waiting: a child that fills the pipe blocks until somebody
            // reads, so waiting first could leave both processes stuck.
            while (started && ReadFile (readEnd, buffer, sizeof (buffer), &read, nullptr) && read > 0)
                output->append (buffer, read);
            CloseHandle (readEnd);
        }

        if (! started)
            return -1;

        WaitForSingleObject (child.hProcess, INFINITE);
        DWORD status = 0;
        GetExitCodeProcess (child.hProcess, &status);
        CloseHandle (child.hThread);
        CloseHandle (child.hProcess);
        return (int) status;
    }
#else
    namespace
    {
        long statusKilobytes (const char* field)
        {
            std::ifstream status ("/proc/self/status");
            // The field name includes its colon and must begin the line. stol then skips the
            // blanks and stops at the unit, so "VmRSS:   5120 kB" gives 5120.
            for (std::string line; std::getline (status, line);)
                if (line.rfind (field, 0) == 0)
                    return std::stol (line.substr (std::strlen (field)));
            return -1;
        }
    }

    long residentKilobytes()       { return statusKilobytes ("VmRSS:"); }
    long peakResidentKilobytes()   { return statusKilobytes ("VmHWM:"); }
    // The temporary stream is flushed and closed at the end of the statement, so the write has
    // been made before the function returns.
    void forgetPeakResident()      { std::ofstream ("/proc/self/clear_refs") << "5"; }

    double cpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    std::string thisProgram()
    {
        std::string path (4096, '\0');
        const auto length = readlink ("/proc/self/exe", path.data(), path.size());
        // readlink adds no terminator and returns the length, so the buffer is cut to it; a
        // failure gives an empty path.
        path.resize (length > 0 ? (size_t) length : 0);
        return path;
    }

    int runProgram (const std::string& program, const std::vector<std::string>& arguments, std::string* output)
    {
        int channel[2] { -1, -1 };
        if (output != nullptr && pipe (channel) != 0)
            return -1;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        if (output != nullptr)
        {
            // The child carries these out in the order they are added: the writing end has to be
            // copied to standard output before the original descriptor is closed.
            posix_spawn_file_actions_adddup2 (&actions, channel[1], STDOUT_FILENO);
            posix_spawn_file_actions_addclose (&actions, channel[0]);
            posix_spawn_file_actions_addclose (&actions, channel[1]);
        }
        else
        {
            posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        }

        std::vector<std::string> words { program };
        words.insert (words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of words, which must therefore stay unchanged until
        // the child is started.
        for (auto& word : words)
            argv.push_back (word.data());
        argv.push_back (nullptr);

        pid_t child = 0;
        // posix_spawn does not search PATH, so program has to be a path to the file.
        const auto spawned = posix_spawn (&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);

        if (output != nullptr)
        {
            // As on Windows, the pipe ends only when every writing end is closed, this one
            // included.
            close (channel[1]);
            char buffer[4096];
            for (ssize_t got; spawned && (got = read (channel[0], buffer, sizeof (buffer))) > 0;)
                output->append (buffer, (size_t) got);
            close (channel[0]);
        }

        int status = -1;
        if (! spawned || waitpid (child, &status, 0) != child)
            return -1;
        // A child ended by a signal has no exit status and gives -1, the same as one that never
        // started.
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
#endif
}
