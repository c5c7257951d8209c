#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

/** What tallyhoard-names says, kept in order and written only once the command has done its
    work: a change must neither wait for a reader of its output (a pipe nobody empties) nor die
    with one that went away (a pipe into `head`, a closed stream). A stream that cannot take
    what was said is reported on the other one.
*/
class Console
{
public:
    void out (const juce::String& text)    { said.push_back ({ stdout, text.toStdString() }); }
    void error (const juce::String& text)  { passOn ("tallyhoard-names: " + text); }
    void passOn (const juce::String& text) { said.push_back ({ stderr, text.toStdString() + "\n" }); }

    /** The line that says how a change to the user's files ended, for standard error when
        standard output cannot take it.
    */
    void outcome (const juce::String& line) { outcomeLine = line; }

    /** Notes the standard streams that the tool was started without, before anything opens a
        file that would take their place.
    */
    void noteClosedStreams();

    /** Writes what was said and answers the exit status: the command's, or 1 for a command
        that changed nothing and whose output was lost.
    */
    int end (int status);

private:
    /** Writes text whole; what went wrong, if it could not. */
    std::optional<juce::String> write (FILE* stream, const std::string& text);

    struct Chunk
    {
        FILE* stream;
        std::string text;
    };

    std::vector<Chunk> said;
    juce::String outcomeLine;
    bool closedOut = false, closedError = false, brokenPipe = false;
};
