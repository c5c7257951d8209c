#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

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

// The framework's value tree state takes each changed value into its tree when it next looks
// (copyState looks, as its timer does), and tells the tree's listeners in the order of the
// parameters' identifiers; a look that finds nothing changed tells them nothing.
TEST (Processor, ValueTreeTakesInEachChangeOnce)
{
    TallyhoardAudioProcessor processor;
    auto& parameters = processor.getParameters();

    struct Recorder final : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
        {
            if (property == juce::Identifier ("value"))
                heard.emplace_back (tree["id"].toString().toStdString(), (float) tree["value"]);
        }

        std::vector<std::pair<std::string, float>> heard;
    } recorder;

    processor.parameters.copyState();
    processor.parameters.state.addListener (&recorder);

    using Heard = std::vector<std::pair<std::string, float>>;
    const auto look = [&]
    {
        recorder.heard.clear();
        processor.parameters.copyState();
        return recorder.heard;
    };

    EXPECT_EQ (look(), Heard {}) << "nothing has changed since the instance was made";

    for (int index : { 5, 3, 2047 })
        parameters[index]->setValueNotifyingHost (0.25f);
    parameters[3]->setValueNotifyingHost (0.75f);
    EXPECT_EQ (look(), (Heard { { "param2047", 0.25f }, { "param3", 0.75f }, { "param5", 0.25f } }));
    EXPECT_EQ (look(), Heard {});

    parameters[3]->setValueNotifyingHost (0.5f);
    parameters[1000]->setValueNotifyingHost (0.0f);
    EXPECT_EQ (look(), (Heard { { "param3", 0.5f } })) << "a value set to what it was is no change";

    EXPECT_EQ ((float) processor.parameters.copyState().getChildWithProperty ("id", "param3")["value"], 0.5f);
    processor.parameters.state.removeListener (&recorder);
}
