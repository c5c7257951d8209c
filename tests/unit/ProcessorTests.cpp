#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <climits>

TEST (Processor, DescribesAnEffectWithoutBusesOrMidi)
{
    TallyhoardAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Tallyhoard");
    EXPECT_EQ (processor.getBusCount (true), 0);
    EXPECT_EQ (processor.getBusCount (false), 0);
    EXPECT_EQ (processor.getTotalNumInputChannels(), 0);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_TRUE (processor.hasEditor());
}

TEST (Processor, HasOneUnnamedProgramThatCannotChange)
{
    TallyhoardAudioProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 1);

    for (int index : { INT_MIN, -1, 0, 1, 2, 2048, INT_MAX })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), 0) << "after setCurrentProgram (" << index << ")";
        processor.changeProgramName (index, "Renamed");
        EXPECT_EQ (processor.getProgramName (index), "") << "index " << index;
    }
    EXPECT_EQ (processor.getProgramName (0), "");
}

TEST (Processor, SavesNothingAndRestoresNothing)
{
    TallyhoardAudioProcessor processor;

    juce::MemoryBlock empty;
    processor.getStateInformation (empty);
    EXPECT_EQ (empty.getSize(), 0u);

    const char bytes[] = { 1, 2, 3, 0, (char) 0xff };
    juce::MemoryBlock holding (bytes, sizeof (bytes));
    processor.getStateInformation (holding);
    EXPECT_EQ (holding, juce::MemoryBlock (bytes, sizeof (bytes))) << "existing bytes are kept and none added";

    auto* parameter = processor.getParameters()[5];
    parameter->setValueNotifyingHost (0.5f);

    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (bytes, (int) sizeof (bytes));
    juce::MemoryBlock saved;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("PARAMETERS"), saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());

    for (auto* each : processor.getParameters())
        EXPECT_EQ (each->getValue(), each == parameter ? 0.5f : 0.0f) << each->getName (20);
}

TEST (Processor, ProcessBlockLeavesBuffersAsTheyWere)
{
    TallyhoardAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    juce::Random random (42);
    for (int channels : { 0, 1, 2, 8 })
    {
        juce::AudioBuffer<float> buffer (channels, 256);
        for (int c = 0; c < channels; ++c)
            for (int s = 0; s < buffer.getNumSamples(); ++s)
                buffer.setSample (c, s, random.nextFloat() * 2.0f - 1.0f);
        const juce::AudioBuffer<float> before (buffer);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);
        midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 100), 200);
        const juce::MidiBuffer midiBefore (midi);

        processor.processBlock (buffer, midi);

        for (int c = 0; c < channels; ++c)
            for (int s = 0; s < buffer.getNumSamples(); ++s)
                ASSERT_EQ (buffer.getSample (c, s), before.getSample (c, s)) << "channel " << c << " sample " << s;

        ASSERT_EQ (midi.getNumEvents(), midiBefore.getNumEvents());
        auto expected = midiBefore.begin();
        for (const auto event : midi)
        {
            const auto original = *expected++;
            EXPECT_EQ (event.samplePosition, original.samplePosition);
            EXPECT_EQ (event.getMessage().getDescription(), original.getMessage().getDescription());
        }
    }

    processor.releaseResources();
}
