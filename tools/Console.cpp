/*
 * Prints the queued text once the command is over and turns lost output into an exit status.
 * noteClosedStreams sets the flags that write goes by, so it has to run before end. In end, chunks
 * go out in the order they were said until a stream fails, and then the other stream carries the
 * news.
 */
#include "Console.h"
#include "FileSystem.h"

#include <cerrno>
#include <tuple>

void Console::noteClosedStreams()
{
    std::tie (closedOut, closedError) = files::fillClosedStandardStreams();
}

int Console::end (int status)
{
    std::optional<juce::String> outFailed, errorFailed;
    std::string lostErrors;

    for (const auto& chunk : said)
    {
        auto& failed = chunk.stream == stdout ? outFailed : errorFailed;
        // After its first failure a stream gets nothing more; for standard error, the failed chunk
        // and the later ones are gathered for standard output.
        if (! failed)
            failed = write (chunk.stream, chunk.text);
        if (failed && chunk.stream == stderr)
            lostErrors += chunk.text;
    }

    if (errorFailed && ! outFailed)
        write (stdout, lostErrors);
    if (! outFailed)
        return status;

    // A reader that stops reading (`| head`) has read what it wanted of a command that
    // changed nothing.
    if (outcomeLine.isEmpty() && brokenPipe)
        return status;
    write (stderr, "tallyhoard-names: standard output could not take the report (" + outFailed->toStdString() + ")"
                   + (outcomeLine.isEmpty() ? std::string() : "; " + outcomeLine.toStdString()) + "\n");
    return status == 0 && outcomeLine.isEmpty() ? 1 : status;
}

std::optional<juce::String> Console::write (FILE* stream, const std::string& text)
{
    if (stream == stdout ? closedOut : closedError)
        return juce::String ("it is closed");
    // Cleared so that an older error is not reported as this one's; the flush brings a failure out
    // here, not at exit.
    errno = 0;
    if (std::fwrite (text.data(), 1, text.size(), stream) == text.size() && std::fflush (stream) == 0)
        return std::nullopt;
    bool readerGone = false;
    const auto why = files::whyTheLastWriteFailed (readerGone);
    brokenPipe = brokenPipe || (stream == stdout && readerGone);
    return why;
}
