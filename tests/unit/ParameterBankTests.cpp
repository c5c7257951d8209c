#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace
{
    // Seen through the base class, as the framework sees it: AudioParameterFloat
    // makes these overrides private.
    juce::RangedAudioParameter& parameterAt (TallyhoardAudioProcessor& processor, int index)
    {
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (processor.getParameters()[index]);
        EXPECT_NE (parameter, nullptr) << "index " << index;
        return *parameter;
    }

    uint32_t bitsOf (float value)
    {
        uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }
}

TEST (ParameterBank, HoldsTheParametersInIndexOrderWithDefaultNames)
{
    TallyhoardAudioProcessor processor;
    ASSERT_EQ (processor.getParameters().size(), 2048);

    juce::StringArray identifiers;
    for (int i = 0; i < 2048; ++i)
    {
        auto& parameter = parameterAt (processor, i);
        EXPECT_EQ (parameter.getVersionHint(), 0);
        EXPECT_EQ (parameter.getParameterIndex(), i);
        identifiers.add (parameter.getParameterID());
    }
    identifiers.removeDuplicates (false);
    EXPECT_EQ (identifiers.size(), 2048) << "identifiers are distinct";

    // The identifier counts from 0, the name from 1, and neither pads with zeros.
    struct { int index; const char* identifier; const char* name; } cases[] {
        { 0,    "param0",    "Parameter 1" },
        { 9,    "param9",    "Parameter 10" },
        { 10,   "param10",   "Parameter 11" },
        { 2047, "param2047", "Parameter 2048" },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (parameterAt (processor, c.index).getParameterID(), c.identifier);
        EXPECT_EQ (parameterAt (processor, c.index).getName (100), c.name);
    }
}

TEST (ParameterBank, EveryParameterHasTheSameRangeAndAttributes)
{
    TallyhoardAudioProcessor processor;

    for (int i = 0; i < 2048; ++i)
    {
        auto& parameter = parameterAt (processor, i);
        const auto& range = parameter.getNormalisableRange();
        EXPECT_EQ (range.start, 0.0f);
        EXPECT_EQ (range.end, 1.0f);
        EXPECT_EQ (bitsOf (range.interval), 0x358637BDu);
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_EQ (range.convertFrom0to1 (0.25f), 0.25f) << "the range maps linearly";

        EXPECT_EQ (parameter.getDefaultValue(), 0.0f);
        EXPECT_EQ (parameter.getValue(), 0.0f);
        EXPECT_EQ (parameter.getLabel(), "");
        EXPECT_EQ (parameter.getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (parameter.isAutomatable());
        EXPECT_FALSE (parameter.isMetaParameter());
        EXPECT_FALSE (parameter.isOrientationInverted());
        EXPECT_FALSE (parameter.isDiscrete());
        EXPECT_FALSE (parameter.isBoolean());
        EXPECT_EQ (parameter.getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
    }

    EXPECT_TRUE (processor.getParameterTree().getSubgroups (false).isEmpty());
    EXPECT_EQ (processor.getParameterTree().getParameters (false).size(), 2048);
}

TEST (ParameterBank, ValuesAreClampedAndRoundedToTheInterval)
{
    TallyhoardAudioProcessor processor;
    auto& parameter = parameterAt (processor, 17);

    struct { float set; float expected; const char* text; } cases[] {
        { 0.0f,       0.0f,      "0.000000" },
        { 0.5f,       0.5f,      "0.500000" },
        { 1.0f,       1.0f,      "1.000000" },
        { 0.1234567f, 0.123457f, "0.123457" },
        { 0.9999996f, 1.0f,      "1.000000" },
        { 0.0000004f, 0.0f,      "0.000000" },
        { -0.5f,      0.0f,      "0.000000" },
        { 1.5f,       1.0f,      "1.000000" },
    };

    for (auto& c : cases)
    {
        parameter.setValueNotifyingHost (c.set);
        EXPECT_FLOAT_EQ (parameter.getValue(), c.expected) << "set " << c.set;
        EXPECT_EQ (parameter.getCurrentValueAsText(), c.text) << "set " << c.set;
    }
}

TEST (ParameterBank, TextConversionFollowsTheInterval)
{
    TallyhoardAudioProcessor processor;
    auto& parameter = parameterAt (processor, 0);

    EXPECT_EQ (parameter.getText (0.5f, 0), "0.500000");
    EXPECT_EQ (parameter.getText (0.5f, 4), "0.50") << "a maximum length cuts the text";
    EXPECT_EQ (parameter.getText (0.25f, 100), "0.250000");

    struct { const char* text; float expected; } cases[] {
        { "0.25",      0.25f },
        { "2",         1.0f },
        { "-3",        0.0f },
        { "0.1234567", 0.123457f },
        { "junk",      0.0f },
    };
    for (auto& c : cases)
        EXPECT_NEAR (parameter.getValueForText (c.text), c.expected, 1.0e-7f) << c.text;
}

// A host shows these texts and scripts read them: each is the parameter's value rounded to six
// decimals, as C's printf rounds it, whatever value the host asks about.
TEST (ParameterBank, TextIsTheValueRoundedToSixDecimals)
{
    TallyhoardAudioProcessor processor;
    auto& parameter = parameterAt (processor, 0);

    std::vector<float> asked { 0.0f, 1.0f, 0.5f, 0.0078125f, 0.9921875f, 1.0e-7f, 0.9999994f, 0.3333333f };
    std::mt19937 random (20270102);
    std::uniform_real_distribution<float> anywhere (0.0f, 1.0f);
    for (int i = 0; i < 20000; ++i)
        asked.push_back (anywhere (random));

    for (auto normalised : asked)
    {
        char expected[32];
        std::snprintf (expected, sizeof (expected), "%.6f", (double) parameter.convertFrom0to1 (normalised));
        ASSERT_EQ (parameter.getText (normalised, 0), expected) << "normalised value " << normalised;
    }
}

TEST (ParameterBank, InstancesHoldTheirOwnValues)
{
    TallyhoardAudioProcessor a, b;
    parameterAt (a, 3).setValueNotifyingHost (0.75f);
    EXPECT_EQ (parameterAt (a, 3).getValue(), 0.75f);
    EXPECT_EQ (parameterAt (b, 3).getValue(), 0.0f);
}
