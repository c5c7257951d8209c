#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <string>

//==============================================================================
TallyhoardAudioProcessor::TallyhoardAudioProcessor()
    : AudioProcessor (BusesProperties()),
      parameters (*this, nullptr, juce::Identifier ("PARAMETERS"), createParameterLayout())
{
}

TallyhoardAudioProcessor::~TallyhoardAudioProcessor() = default;

//==============================================================================
const juce::String TallyhoardAudioProcessor::getName() const
{
    return JucePlugin_Name;
}

void TallyhoardAudioProcessor::prepareToPlay (double, int) {}
void TallyhoardAudioProcessor::releaseResources() {}

// The host's scripts only store values here, so there is nothing to process, and the
// buffers (which have no channels anyway) are left exactly as they came.
void TallyhoardAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

double TallyhoardAudioProcessor::getTailLengthSeconds() const   { return 0.0; }

bool TallyhoardAudioProcessor::acceptsMidi() const              { return false; }
bool TallyhoardAudioProcessor::producesMidi() const             { return false; }
bool TallyhoardAudioProcessor::isMidiEffect() const             { return false; }

//==============================================================================
juce::AudioProcessorEditor* TallyhoardAudioProcessor::createEditor()
{
    return new TallyhoardAudioProcessorEditor (*this);
}

bool TallyhoardAudioProcessor::hasEditor() const                { return true; }

//==============================================================================
// One unnamed program that nothing can change.
int TallyhoardAudioProcessor::getNumPrograms()                              { return 1; }
int TallyhoardAudioProcessor::getCurrentProgram()                           { return 0; }
void TallyhoardAudioProcessor::setCurrentProgram (int)                      {}
const juce::String TallyhoardAudioProcessor::getProgramName (int)           { return {}; }
void TallyhoardAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
// Values are deliberately not saved: every instance starts with all parameters at 0,
// and only the wrapper's own bypass state travels with the host's project.
void TallyhoardAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void TallyhoardAudioProcessor::setStateInformation (const void*, int) {}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout TallyhoardAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const juce::NormalisableRange<float> range (0.0f, 1.0f, 0.000001f);

    for (int index = 0; index < kNumParameters; ++index)
    {
        juce::String name ("Parameter " + std::to_string (index + 1));

        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("param" + std::to_string (index), 0),
                                                                 name,
                                                                 range,
                                                                 0.0f));
    }

    return layout;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TallyhoardAudioProcessor();
}
