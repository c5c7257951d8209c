/*
 * Builds the plug-in's window: a title above a scrollable, read-only help text on white. The
 * constructor sets up both children and sets the size last, which leads to resized(), where they
 * are placed. Nothing here shows or changes a parameter; the text sends the user to REAPER's
 * generic interface for that.
 */
#include "PluginEditor.h"

namespace
{
    const char* const title = "Tallyhoard 1.0 - Shared Parameter Storage";

    const char* const help =
        "The VST that does nothing... so your scripts can do more.\n"
        "\n"
        "Tallyhoard provides 2,048 named parameters that REAPER scripts and extensions can read and write "
        "without sharing the same gmem space. Originally made for Dialwarden, it can also support other "
        "scripts and works well with ReaLearn.\n"
        "\n"
        "RECOMMENDED SETUP\n"
        "Place Tallyhoard first in REAPER's Monitoring FX chain, not on the Master track. Monitoring FX "
        "remain accessible across projects. Dialwarden may automate this placement in a future update.\n"
        "\n"
        "CUSTOM PARAMETER NAMES\n"
        "Edit TallyhoardConfig.csv (tab- or comma-separated ID and name) to name your parameters. On Windows "
        "the CSV lives beside the actual VST3 binary in Contents/x86_64-win. On macOS it is inside the bundle "
        "under Contents/Resources. Reload the plug-in after editing the CSV.\n"
        "\n"
        "To view and control the parameters, use REAPER's generic FX interface (UI button).";

    // The font that Font (height, styleFlags) makes: the default sans-serif typeface with
    // legacy metrics. That constructor is deprecated, so the options are spelled out here.
    juce::Font legacyFont (float height, int styleFlags)
    {
        // Both children take their fonts from here. The legacy metrics affect line height, so
        // changing them would shift how the text sits in the fixed layout.
        return juce::FontOptions (juce::Font::getDefaultSansSerifFontName(), height, styleFlags)
                   .withMetricsKind (juce::TypefaceMetricsKind::legacy);
    }
}

//==============================================================================
TallyhoardAudioProcessorEditor::TallyhoardAudioProcessorEditor (TallyhoardAudioProcessor& p)
    : AudioProcessorEditor (p), processorRef (p)
{
    // The reference is kept but not otherwise used in this file; this line silences the compiler's
    // warning about it.
    juce::ignoreUnused (processorRef);

    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setFont (legacyFont (21.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::black);
    addAndMakeVisible (titleLabel);

    // TextEditor applies its font and text colour only to text inserted afterwards,
    // so both are set before the text.
    helpText.setMultiLine (true);
    helpText.setReadOnly (true);
    helpText.setScrollbarsShown (true);
    helpText.setColour (juce::TextEditor::backgroundColourId, juce::Colours::white);
    helpText.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    helpText.setColour (juce::TextEditor::outlineColourId, juce::Colours::lightgrey);
    helpText.setFont (legacyFont (15.0f, juce::Font::plain));
    // The false argument keeps the editor from sending a text change message.
    helpText.setText (help, false);
    addAndMakeVisible (helpText);

    // Last, so that the first resized() places children that are already set up.
    setSize (640, 425);
}

TallyhoardAudioProcessorEditor::~TallyhoardAudioProcessorEditor() = default;

//==============================================================================
void TallyhoardAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Covers the whole window, including the margins the children leave free.
    g.fillAll (juce::Colours::white);
}

void TallyhoardAudioProcessorEditor::resized()
{
    // At 640 x 425 the title gets 608 x 32 pixels, ending at y = 44, and the help text 608 x 353
    // from y = 56. The 72 is that top edge plus a 16-pixel bottom margin, so change them together.
    titleLabel.setBounds (16, 12, getWidth() - 32, 32);
    helpText.setBounds (16, 56, getWidth() - 32, getHeight() - 72);
}
