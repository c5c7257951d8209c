#pragma once

// What the benchmarks ask of the operating system, on Linux and on Windows: how much memory
// and processor time this process has taken, and running another program to its end.

#include <string>
#include <vector>

namespace processinfo
{
    /** Resident memory of this process, in kilobytes (Linux's VmRSS, Windows' working set). */
    long residentKilobytes();

    /** The most resident memory this process has held since it started, or since
        forgetPeakResident where the system can forget it (Linux); Windows cannot, so there the
        peak counts from the start of the process.
    */
    long peakResidentKilobytes();
    void forgetPeakResident();

    /** Processor time this process has used so far, in all its threads. */
    double cpuSeconds();

    /** This program's own file, to run it again. */
    std::string thisProgram();

    /** Runs a program with the given arguments and waits for it, handing back what it printed
        when output is given (and throwing it away otherwise); its exit status, or -1 if it
        could not be run.
    */
    int runProgram (const std::string& program, const std::vector<std::string>& arguments,
                    std::string* output = nullptr);
}
