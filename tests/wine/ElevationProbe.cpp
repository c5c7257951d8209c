// How tallyhoard-names asks Windows for administrator rights (elevation::runElevated), tried
// on this program itself: the copy it starts writes the arguments it received into its
// report, one per line, and exits with 3; the first copy checks that the status came back
// and that every argument arrived as given (spaces, a trailing backslash, quotes, an empty
// one, characters outside the ANSI code page). Under Wine, which has no UAC prompt, this
// shows the request and what comes back from it, not the prompt.

#include "Elevation.h"

#include <windows.h>
#include <shellapi.h>

#include <iostream>

int main()
{
    int count = 0;
    auto** arguments = CommandLineToArgvW (GetCommandLineW(), &count);

    if (count > 2 && juce::String (arguments[1]) == "--elevated")
    {
        juce::StringArray received;
        for (int i = 3; i < count; ++i)
            received.add (juce::String (arguments[i]));
        juce::File (juce::String (arguments[2])).replaceWithText (received.joinIntoString ("\n"), false, false, "\n");
        return 3;
    }

    const juce::StringArray sent { "--install",
                                   "C:\\Program Files\\Common Files\\VST3\\Tallyhoard.vst3\\",
                                   "",
                                   juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\x82 "
                                                                         "\"quoted\" back\\\\slashes\\\\.csv")),
                                   "end" };
    juce::String said;
    const auto status = elevation::runElevated (sent, said);

    if (status != 3 || said != sent.joinIntoString ("\n"))
    {
        std::cout << "FAIL: status " << status << ", the started copy received:\n" << said.toStdString() << std::endl;
        return 1;
    }
    std::cout << "every argument arrived as sent\n";
    return 0;
}
