// Renders the plug-in's editor offscreen into a PNG, to compare with the real window.
//
//   tallyhoard_render_editor OUT.png

#include "PluginEditor.h"

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;

    juce::ScopedJuceInitialiser_GUI juce;
    TallyhoardAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    out.deleteFile();
    juce::FileOutputStream stream (out);
    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream) ? 0 : 1;
}
