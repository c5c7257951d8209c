#pragma once

#include "PluginProcessor.h"

/** The smallest processor that takes over a parameter layout, so that the parameters a
    layout holds can be looked at.
*/
struct LayoutHolder final : juce::AudioProcessor
{
    explicit LayoutHolder (juce::AudioProcessorValueTreeState::ParameterLayout layout)
        : AudioProcessor (BusesProperties()), state (*this, nullptr, "PARAMETERS", std::move (layout)) {}

    const juce::String getName() const override                         { return {}; }
    void prepareToPlay (double, int) override                           {}
    void releaseResources() override                                    {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override                        { return 0; }
    bool acceptsMidi() const override                                   { return false; }
    bool producesMidi() const override                                  { return false; }
    juce::AudioProcessorEditor* createEditor() override                 { return nullptr; }
    bool hasEditor() const override                                     { return false; }
    int getNumPrograms() override                                       { return 1; }
    int getCurrentProgram() override                                    { return 0; }
    void setCurrentProgram (int) override                               {}
    const juce::String getProgramName (int) override                    { return {}; }
    void changeProgramName (int, const juce::String&) override          {}
    void getStateInformation (juce::MemoryBlock&) override              {}
    void setStateInformation (const void*, int) override                {}

    juce::AudioProcessorValueTreeState state;
};
