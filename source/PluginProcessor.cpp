#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cstring>
#include <cwctype>
#include <iterator>
#include <string>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <sys/utsname.h>
#endif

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
juce::String TallyhoardAudioProcessor::parameterIdentifier (int index)
{
    return "param" + std::to_string (index);
}

juce::String TallyhoardAudioProcessor::defaultParameterName (int index)
{
    return "Parameter " + std::to_string (index + 1);
}

juce::AudioProcessorValueTreeState::ParameterLayout TallyhoardAudioProcessor::createParameterLayout()
{
    return createParameterLayout (TallyhoardNameFile::readNameFileLines (TallyhoardNameFile::location()));
}

juce::AudioProcessorValueTreeState::ParameterLayout
    TallyhoardAudioProcessor::createParameterLayout (const juce::StringArray& nameLines)
{
    // The interval keeps values to six decimals, which is also what makes the framework
    // show them with six decimal places (0.500000).
    const juce::NormalisableRange<float> range (0.0f, 1.0f, 0.000001f);

    // ParameterLayout::add with a single parameter reserves room for just one more each
    // time, so the bank is built first and handed over in one call.
    std::vector<std::unique_ptr<juce::AudioParameterFloat>> bank;
    bank.reserve (tallyhoard::kNumParameters);

    for (int index = 0; index < tallyhoard::kNumParameters; ++index)
    {
        const auto name = index < nameLines.size() ? TallyhoardNameFile::nameFromLine (nameLines[index])
                                                   : defaultParameterName (index);

        // Version 0: the identifiers have not changed since the first release, so hosts
        // that look at the version hint see nothing to migrate.
        bank.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID (parameterIdentifier (index), 0),
                                                                     name,
                                                                     range,
                                                                     0.0f));
    }

    return { bank.begin(), bank.end() };
}

//==============================================================================
// The name file is decoded and trimmed here rather than by juce::String, whose
// createStringFromData and trim differ between JUCE versions (surrogate pairs,
// U+0085 and U+00A0), so that a file gives the same names whichever JUCE the
// plug-in is built with.
namespace
{
    bool isNameFileWhitespace (juce::juce_wchar c)
    {
        if (c <= 0xff)
            return c == ' ' || (c >= 9 && c <= 13) || c == 0x85 || c == 0xa0;

        return std::iswspace ((wint_t) c) != 0;
    }

    // Windows-1252 for bytes 0x80 to 0x9f. The five bytes the code page leaves undefined
    // read as U+0007 rather than being dropped or guessed at: every byte stays one
    // character, so the 31-character cut counts them like any other, and a control
    // character that no name holds on purpose is easy to spot in the checker's output.
    constexpr juce::juce_wchar windows1252High[32] {
        0x20ac, 0x0007, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
        0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0007, 0x017d, 0x0007,
        0x0007, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
        0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x0007, 0x017e, 0x0178
    };

    /** The offset of the first byte that breaks well-formed UTF-8 before the first zero
        byte or the end, or -1 if there is none.
    */
    juce::int64 findMalformedUtf8 (const uint8_t* bytes, size_t size)
    {
        size_t i = 0;

        while (i < size && bytes[i] != 0)
        {
            const auto lead = bytes[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            size_t length = 0;
            uint8_t low = 0x80, high = 0xbf;   // range of the second byte

            if      (lead >= 0xc2 && lead <= 0xdf) { length = 2; }
            else if (lead == 0xe0)                 { length = 3; low = 0xa0; }   // no overlong forms
            else if (lead >= 0xe1 && lead <= 0xec) { length = 3; }
            else if (lead == 0xed)                 { length = 3; high = 0x9f; }  // no surrogates
            else if (lead >= 0xee && lead <= 0xef) { length = 3; }
            else if (lead == 0xf0)                 { length = 4; low = 0x90; }   // no overlong forms
            else if (lead >= 0xf1 && lead <= 0xf3) { length = 4; }
            else if (lead == 0xf4)                 { length = 4; high = 0x8f; }  // nothing above U+10FFFF
            else                                   { return (juce::int64) i; }

            for (size_t k = 1; k < length; ++k)
            {
                const auto next = i + k < size ? bytes[i + k] : 0;   // a zero cuts the sequence short
                const auto lo = k == 1 ? low : (uint8_t) 0x80;
                const auto hi = k == 1 ? high : (uint8_t) 0xbf;

                if (next < lo || next > hi)
                    return (juce::int64) (i + k);
            }

            i += length;
        }

        return -1;
    }

    /** Turns the file's bytes into characters, one at a time, by the encoding it detects. */
    class NameFileDecoder
    {
    public:
        using Encoding = TallyhoardNameFile::Reading::Encoding;

        NameFileDecoder (const uint8_t* data, size_t numBytes)
            : bytes (data), size (numBytes)
        {
            if (size == 0)
            {
                encoding = Encoding::none;
            }
            else if (size == 1)
            {
                encoding = Encoding::singleByte;
            }
            else if (bytes[0] == 0xfe && bytes[1] == 0xff)
            {
                encoding = Encoding::utf16BigEndian;
                position = 2;
            }
            else if (bytes[0] == 0xff && bytes[1] == 0xfe)
            {
                encoding = Encoding::utf16LittleEndian;
                position = 2;
            }
            else
            {
                const bool hasByteOrderMark = size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf;
                position = hasByteOrderMark ? 3 : 0;

                const auto malformed = findMalformedUtf8 (bytes + position, size - position);

                if (malformed < 0)
                {
                    encoding = hasByteOrderMark ? Encoding::utf8WithByteOrderMark : Encoding::utf8;
                }
                else
                {
                    encoding = Encoding::windows1252;
                    malformedAt = (juce::int64) position + malformed;
                }
            }
        }

        /** The next character, or 0 at the end of the text. */
        juce::juce_wchar next()
        {
            const bool isUtf16 = encoding == Encoding::utf16BigEndian || encoding == Encoding::utf16LittleEndian;

            if (position + (isUtf16 ? 1 : 0) >= size)   // the end; an odd last byte of UTF-16 is ignored
                return 0;

            const auto start = position;
            const auto c = decodeAt();

            if (c == 0)
                zeroAt = (juce::int64) start;

            return c;
        }

        Encoding detectedEncoding() const           { return encoding; }

        /** For windows1252: the offset of the byte that ruled out UTF-8; otherwise -1. */
        juce::int64 firstMalformedByte() const      { return malformedAt; }

        /** The offset of the zero that ended the text, or -1 if it ran to the end. */
        juce::int64 zeroCharacterOffset() const     { return zeroAt; }

    private:
        juce::juce_wchar decodeAt()
        {
            switch (encoding)
            {
                case Encoding::none:
                    return 0;

                case Encoding::singleByte:
                    return bytes[position++];

                case Encoding::utf16BigEndian:
                case Encoding::utf16LittleEndian:
                {
                    const auto unit = readUtf16Unit();

                    if (unit >= 0xd800 && unit <= 0xdbff && position + 1 < size)
                    {
                        const auto saved = position;
                        const auto low = readUtf16Unit();

                        if (low >= 0xdc00 && low <= 0xdfff)
                            return 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);

                        position = saved;
                    }

                    return unit;
                }

                case Encoding::utf8:
                case Encoding::utf8WithByteOrderMark:
                {
                    // Already checked to be well formed up to the first zero.
                    const juce::juce_wchar lead = bytes[position++];

                    if (lead < 0x80)
                        return lead;

                    const int extra = lead >= 0xf0 ? 3 : (lead >= 0xe0 ? 2 : 1);
                    juce::juce_wchar c = lead & (0x3f >> extra);

                    for (int k = 0; k < extra; ++k)
                        c = (c << 6) | (bytes[position++] & 0x3f);

                    return c;
                }

                case Encoding::windows1252:
                {
                    const auto byte = bytes[position++];
                    return byte >= 0x80 && byte <= 0x9f ? windows1252High[byte - 0x80] : (juce::juce_wchar) byte;
                }
            }

            return 0;
        }

        juce::juce_wchar readUtf16Unit()
        {
            const auto first = bytes[position], second = bytes[position + 1];
            position += 2;

            return encoding == Encoding::utf16BigEndian ? (juce::juce_wchar) ((first << 8) | second)
                                                        : (juce::juce_wchar) ((second << 8) | first);
        }

        const uint8_t* bytes;
        size_t size;
        size_t position = 0;
        Encoding encoding = Encoding::none;
        juce::int64 malformedAt = -1, zeroAt = -1;
    };

    // CharPointer_UTF8::write keeps a lone surrogate as a character, as juce::String holds it.
    void appendUtf8 (std::string& text, juce::juce_wchar c)
    {
        char encoded[4];
        juce::CharPointer_UTF8 end (encoded);
        end.write (c);
        text.append (encoded, static_cast<size_t> (end.getAddress() - encoded));
    }

}

bool TallyhoardNameFile::isPresent (const juce::File& location)
{
    if (location.getFullPathName().isEmpty())
        return false;
   #if JUCE_WINDOWS
    return location.existsAsFile();
   #else
    // stat follows links; one call answers both "is there an entry" and "is it a regular file".
    struct stat info;
    return ::stat (location.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #endif
}

juce::File TallyhoardNameFile::location()
{
    // Inside a plug-in the framework's "current executable" is the plug-in's own module.
    const auto module = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto path = nameFilePath (module.getFullPathName(), thisPlatformsLayout);

    return path.isEmpty() ? juce::File() : juce::File (path);
}

namespace
{
    // The architecture this code runs as, spelled as each platform's bundles spell it.
   #if defined (_M_ARM64EC)
    const char* const windowsModuleFolders[] { "arm64ec-win", "arm64x-win", "x86_64-win" };
    constexpr auto linuxMachine = "aarch64";
   #elif defined (__aarch64__) || defined (_M_ARM64)
    const char* const windowsModuleFolders[] { "arm64-win", "arm64x-win" };
    constexpr auto linuxMachine = "aarch64";
   #elif defined (__x86_64__) || defined (_M_X64)
    const char* const windowsModuleFolders[] { "x86_64-win" };
    constexpr auto linuxMachine = "x86_64";
   #elif defined (__i386__) || defined (_M_IX86)
    const char* const windowsModuleFolders[] { "x86-win" };
    constexpr auto linuxMachine = "i686";
   #elif defined (__arm__) || defined (_M_ARM)
    const char* const windowsModuleFolders[] { "arm-win" };
    constexpr auto linuxMachine = "armv7l";
   #else
    #error "the bundle's module folder for this architecture is not known"
   #endif

    juce::String linuxMachineName()
    {
       #if JUCE_LINUX || JUCE_BSD
        // What a Linux host asks, so that this program names the folder the machine's
        // hosts load.
        struct utsname machine;
        if (::uname (&machine) == 0)
            return machine.machine;
       #endif
        return linuxMachine;
    }
}

juce::StringArray TallyhoardNameFile::moduleFolderNames (BundleLayout layout)
{
    switch (layout)
    {
        case BundleLayout::onMacOS:   return { "MacOS" };
        case BundleLayout::onWindows: return juce::StringArray (windowsModuleFolders,
                                                                (int) std::size (windowsModuleFolders));
        case BundleLayout::onLinux:   return { linuxMachineName() + "-linux" };
    }

    return {};
}

juce::String TallyhoardNameFile::moduleFileName (BundleLayout layout)
{
    const juce::String name (JucePlugin_Name);

    switch (layout)
    {
        case BundleLayout::onMacOS:   return name;
        case BundleLayout::onWindows: return name + ".vst3";
        case BundleLayout::onLinux:   return name + ".so";
    }

    return {};
}

juce::String TallyhoardNameFile::nameFilePath (const juce::String& modulePath, BundleLayout layout)
{
    // Both separators are understood, and the path's own is kept, so that any platform's
    // path can be worked out on any other (as tallyhoard-names and the tests do).
    const auto moduleFolderEnd = modulePath.lastIndexOfAnyOf ("\\/");
    if (moduleFolderEnd < 0)
        return {};

    const auto separator = modulePath.substring (moduleFolderEnd, moduleFolderEnd + 1);
    const auto moduleFolder = modulePath.substring (0, moduleFolderEnd);
    const juce::String fileName (tallyhoard::kNameFileName);

    if (layout != BundleLayout::onMacOS)
        return moduleFolder + separator + fileName;

    // Contents/MacOS/Tallyhoard: up from MacOS to Contents, then into Resources.
    const auto contents = moduleFolder.substring (0, moduleFolder.lastIndexOfAnyOf ("\\/"));
    return contents + separator + "Resources" + separator + fileName;
}

TallyhoardNameFile::Reading TallyhoardNameFile::read (const juce::File& location)
{
    const bool present = isPresent (location);

    juce::MemoryBlock data;
    const bool readable = present && location.loadFileAsData (data);

    auto reading = readable ? readData (data.getData(), data.getSize()) : Reading();
    reading.present = present;
    reading.readable = readable;
    return reading;
}

bool TallyhoardNameFile::isWellFormedUtf8 (const char* text)
{
    return findMalformedUtf8 (reinterpret_cast<const uint8_t*> (text), std::strlen (text)) < 0;
}

TallyhoardNameFile::Reading TallyhoardNameFile::readData (const void* data, size_t size)
{
    NameFileDecoder decoder (static_cast<const uint8_t*> (data), size);

    TallyhoardNameFile::Reading reading;
    reading.encoding = decoder.detectedEncoding();
    reading.firstMalformedByte = decoder.firstMalformedByte();

    // Lines end at LF, CR LF or a lone CR. Only the lines after the leading blank ones,
    // up to kNumParameters of them, are kept; the rest are only counted.
    std::string line;   // UTF-8, as juce::String holds it
    bool lineIsBlank = true;

    const auto endLine = [&]
    {
        if (reading.lines.isEmpty() && lineIsBlank)
            ++reading.leadingBlankLines;
        else if (reading.lines.size() < tallyhoard::kNumParameters)
            reading.lines.add (juce::String::fromUTF8 (line.data(), (int) line.size()));
        else
            ++reading.ignoredLines;

        line.clear();
        lineIsBlank = true;
    };

    // An empty text has no lines at all; any other text has one more line than line ends.
    auto c = decoder.next();
    const bool textIsEmpty = c == 0;

    while (c != 0)
    {
        if (c == '\n' || c == '\r')
        {
            endLine();
            const auto following = decoder.next();
            c = (c == '\r' && following == '\n') ? decoder.next() : following;
            continue;
        }

        if (reading.lines.size() < tallyhoard::kNumParameters)
        {
            appendUtf8 (line, c);
            lineIsBlank = lineIsBlank && isNameFileWhitespace (c);
        }

        c = decoder.next();
    }

    if (! textIsEmpty)
        endLine();

    reading.zeroCharacterAt = decoder.zeroCharacterOffset();
    return reading;
}

juce::StringArray TallyhoardNameFile::readNameFileLines (const juce::File& location)
{
    return read (location).lines;
}

namespace
{
    struct Span
    {
        juce::CharPointer_UTF8 start, end;
    };

    // A line's separator: its first TAB or, in a line without one, its first comma; null if
    // it has neither. TAB and comma are ASCII, so they are found byte by byte.
    const char* findSeparator (const char* text, size_t size)
    {
        const auto* separator = static_cast<const char*> (std::memchr (text, '\t', size));
        return separator != nullptr ? separator : static_cast<const char*> (std::memchr (text, ',', size));
    }

    // The characters from start to end without the white space at either end; walking only
    // that white space keeps a very long line cheap.
    Span trimmed (juce::CharPointer_UTF8 start, juce::CharPointer_UTF8 end)
    {
        while (start != end && isNameFileWhitespace (*start))
            ++start;

        while (end != start)
        {
            auto previous = end;
            --previous;

            if (! isNameFileWhitespace (*previous))
                break;

            end = previous;
        }

        return { start, end };
    }

    // The name column's characters within the line's own text.
    Span findNameColumn (const juce::String& line)
    {
        const auto* text = line.toRawUTF8();
        const auto size = line.getNumBytesAsUTF8();
        const auto* separator = findSeparator (text, size);

        return trimmed (juce::CharPointer_UTF8 (separator != nullptr ? separator + 1 : text),
                        juce::CharPointer_UTF8 (text + size));
    }
}

juce::String TallyhoardNameFile::idColumn (const juce::String& line)
{
    const auto* text = line.toRawUTF8();
    const auto* separator = findSeparator (text, line.getNumBytesAsUTF8());
    if (separator == nullptr)
        return {};

    const auto column = trimmed (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (separator));
    return { column.start, column.end };
}

juce::String TallyhoardNameFile::nameColumn (const juce::String& line)
{
    const auto column = findNameColumn (line);
    return { column.start, column.end };
}

juce::String TallyhoardNameFile::nameFromLine (const juce::String& line)
{
    // Cut after the trim and not trimmed again, so a cut name may end in a space.
    auto column = findNameColumn (line);
    auto cut = column.start;

    for (int i = 0; i < tallyhoard::kMaxNameLength && cut != column.end; ++i)
        ++cut;

    return { column.start, cut };
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TallyhoardAudioProcessor();
}
