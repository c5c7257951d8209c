#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

//==============================================================================
/** Holds kNumParameters automatable values for scripts running in the host.

    The processor never reads or reacts to a value: the host and its scripts write
    and read them through the host's ordinary parameter interface. It has no buses,
    does no processing and saves nothing of its own.
*/
class TallyhoardAudioProcessor final : public juce::AudioProcessor
{
public:
    static constexpr int kNumParameters = 2048;

    TallyhoardAudioProcessor();
    ~TallyhoardAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;

    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    //==============================================================================
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    //==============================================================================
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    //==============================================================================
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    /** Builds the bank: param0 .. param2047, named "Parameter 1" .. "Parameter 2048". */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::AudioProcessorValueTreeState parameters;

private:
    JUCE_DECLARE_NON_COPYABLE (TallyhoardAudioProcessor)
};
