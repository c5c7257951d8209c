#pragma once

#include "PluginIdentity.h"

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
    /** Builds the bank, param0 .. param2047, named from the name file beside the module
        where it gives a name and "Parameter 1" .. "Parameter 2048" elsewhere.
    */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Builds the bank with line i of nameLines naming parameter i. */
    static juce::AudioProcessorValueTreeState::ParameterLayout
        createParameterLayout (const juce::StringArray& nameLines);

    static juce::String parameterIdentifier (int index);
    static juce::String defaultParameterName (int index);

    juce::AudioProcessorValueTreeState parameters;

private:
    JUCE_DECLARE_NON_COPYABLE (TallyhoardAudioProcessor)
};

//==============================================================================
/** The name file beside the plug-in's module: where it is, and what it says.

    Reading gives raw lines (decoded, split, the leading blank ones skipped), and
    nameFromLine turns one line into a name. The two steps stay apart because
    tallyhoard-names shows users each raw line beside the name it gives, and why.
*/
struct TallyhoardNameFile
{
    /** What reading a name file found. The plug-in needs only the lines; the rest is
        there to show users what their file does.
    */
    struct Reading
    {
        enum class Encoding
        {
            none,                   // no text: no file, an empty file, or one that cannot be read
            singleByte,             // a file of one byte: that byte is one character
            utf16BigEndian,
            utf16LittleEndian,
            utf8,
            utf8WithByteOrderMark,
            windows1252             // not well-formed UTF-8, so one byte per character
        };

        bool present = false;                       // an entry that is a regular file
        bool readable = false;
        Encoding encoding = Encoding::none;
        juce::int64 firstMalformedByte = -1;        // for windows1252: the offset that ruled out UTF-8
        juce::int64 zeroCharacterAt = -1;           // offset of the zero that ended the text, if any
        int leadingBlankLines = 0;
        juce::int64 ignoredLines = 0;               // lines after the last one that can name a parameter

        /** The lines that name parameters 0, 1, 2 ... in that order: the text's lines
            after the leading blank ones, at most kNumParameters of them.
        */
        juce::StringArray lines;
    };

    /** The lines of the name file at location that name parameters 0, 1, 2 ...; empty
        when there is no readable file.
    */
    static juce::StringArray readNameFileLines (const juce::File& location);

    /** The name a line gives: its name column, cut to kMaxNameLength characters. Possibly empty. */
    static juce::String nameFromLine (const juce::String& line);

    /** This plug-in's name file: see nameFilePath. */
    static juce::File location();

    /** Whether the plug-in reads a file at location: only a regular file (a link to one
        included), since a FIFO or a device there would block the host or never end.
    */
    static bool isPresent (const juce::File& location);

    static Reading read (const juce::File& location);

    /** Decodes a name file's bytes and splits them into lines, as read does. */
    static Reading readData (const void* data, size_t size);

    /** A line's name column, trimmed: the text after its first TAB or, in a line without
        one, after its first comma; the whole line if it has neither.
    */
    static juce::String nameColumn (const juce::String& line);

    /** A line's ID column, trimmed: the text before its separator; empty in a line without
        one. The plug-in never reads it; tallyhoard-names shows what it holds.
    */
    static juce::String idColumn (const juce::String& line);

    /** Whether a text is well-formed UTF-8 by the rule the reader uses (so is a path that
        the tools were handed).
    */
    static bool isWellFormedUtf8 (const char* text);

    //==============================================================================
    /** How a platform lays out a VST3 bundle around its module file. */
    enum class BundleLayout
    {
        onWindows,  // Contents/x86_64-win/Tallyhoard.vst3
        onLinux,    // Contents/x86_64-linux/Tallyhoard.so
        onMacOS     // Contents/MacOS/Tallyhoard
    };

   #if JUCE_MAC
    static constexpr BundleLayout thisPlatformsLayout = BundleLayout::onMacOS;
   #elif JUCE_WINDOWS
    static constexpr BundleLayout thisPlatformsLayout = BundleLayout::onWindows;
   #else
    static constexpr BundleLayout thisPlatformsLayout = BundleLayout::onLinux;
   #endif

    /** The folders of a bundle's Contents in which a host on this machine looks for the
        module built for a layout, in the order it looks (Windows: this architecture's;
        Linux: `uname -m` followed by -linux). The plug-in itself needs none of this: it
        finds its name file from its own module's path; the tools stand in for a host.
    */
    static juce::StringArray moduleFolderNames (BundleLayout);

    /** The module file's name in its folder: Tallyhoard.vst3, Tallyhoard.so or Tallyhoard. */
    static juce::String moduleFileName (BundleLayout);

    /** Where the name file lies for a module file at modulePath: beside the module on
        Windows and Linux; on macOS in the bundle's Contents/Resources, where the window
        tells users to put it. Empty for an empty path.
    */
    static juce::String nameFilePath (const juce::String& modulePath, BundleLayout);
};
