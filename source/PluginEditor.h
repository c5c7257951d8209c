#pragma once

#include "PluginProcessor.h"

//==============================================================================
/** A fixed window with a title and a read-only help text.

    It shows no parameters or values: those are seen through the host's generic
    parameter interface.
*/
class TallyhoardAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    explicit TallyhoardAudioProcessorEditor (TallyhoardAudioProcessor&);
    ~TallyhoardAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    TallyhoardAudioProcessor& processorRef;

    juce::Label titleLabel;
    juce::TextEditor helpText;

    JUCE_DECLARE_NON_COPYABLE (TallyhoardAudioProcessorEditor)
};
