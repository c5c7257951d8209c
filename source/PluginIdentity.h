#pragma once

// What the plug-in, its tools, the REAPER kit and the scripts must agree on, written here
// only. The build writes the kit's copies from this file; the scripts and the installer ask
// tallyhoard-names, which is built from it.

namespace tallyhoard
{
    /** The parameters of the bank: param0 .. param2047. */
    constexpr int kNumParameters = 2048;

    /** A name from the name file keeps at most this many characters. */
    constexpr int kMaxNameLength = 31;

    /** The name file, beside the plug-in's module. */
    constexpr auto kNameFileName = "TallyhoardConfig.csv";

    /** Beside it: the names a change by tallyhoard-names replaced (never read by the
        plug-in), and the lock a change holds.
    */
    constexpr auto kPreviousNameFileName = "TallyhoardConfig.previous.csv";
    constexpr auto kLockFileName = "TallyhoardConfig.lock";
}
