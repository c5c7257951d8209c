#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

// The processor's parameter state and the editor expect JUCE's message manager,
// as they have it inside a host.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
