// Arbitrary bytes as a name file, through the whole path from bytes to the 2,048 names.

#include "LayoutHolder.h"

#include <cstdlib>

static void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using NameFile = TallyhoardNameFile;
    using Processor = TallyhoardAudioProcessor;

    const auto reading = NameFile::readData (data, size);
    check (reading.lines.size() <= tallyhoard::kNumParameters, "at most one line a parameter");

    for (auto& line : reading.lines)
    {
        const auto name = NameFile::nameFromLine (line);
        check (name.length() <= tallyhoard::kMaxNameLength, "a name has at most 31 characters");
        check (name.isEmpty() || ! juce::String (" \t\r\n\x0b\x0c").containsChar (name[0]), "names are trimmed");
        check (name.isEmpty() || (name[0] != 0x85 && name[0] != 0xa0), "names are trimmed of U+0085 and U+00A0");
    }

    // Building the bank costs about a millisecond (many more under the sanitizers), so only
    // some inputs do it.
    static int inputs = 0;
    if (inputs++ % 4096 == 0)
    {
        LayoutHolder holder (Processor::createParameterLayout (reading.lines));
        const auto& parameters = holder.getParameters();
        check (parameters.size() == tallyhoard::kNumParameters, "the bank always holds 2,048 parameters");

        for (int i = 0; i < parameters.size(); ++i)
        {
            auto& parameter = dynamic_cast<juce::AudioProcessorParameterWithID&> (*parameters[i]);
            check (parameter.getParameterID() == Processor::parameterIdentifier (i), "identifiers never change");
            check (i < reading.lines.size() || parameter.getName (100) == Processor::defaultParameterName (i),
                   "a parameter without a line keeps its default name");
        }
    }

    return 0;
}
