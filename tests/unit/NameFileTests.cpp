/*
 * Checks how the name file is located, read, decoded and turned into parameter names. Bytes on
 * disk go through TallyhoardNameFile::read, which gives the lines together with a report on
 * encoding, blank lines and odd bytes; nameFromLine then takes one name from a line, and
 * createParameterLayout gives line i to parameter i. The decoding tests run on tables of byte
 * strings, which a small helper writes to a temporary file and reads back. Tests that need
 * directories, links or a FIFO build a folder of their own and delete it at the end.
 */
#include "LayoutHolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <sys/utsname.h>
 #include <unistd.h>
#endif

using Encoding = TallyhoardNameFile::Reading::Encoding;

namespace
{
    // Text from code points, so that cases can hold lone surrogates and other characters
    // that a UTF-8 literal cannot carry.
    juce::String fromCodePoints (std::initializer_list<juce::juce_wchar> codePoints)
    {
        std::vector<juce::juce_wchar> chars (codePoints);
        return { juce::CharPointer_UTF32 (chars.data()), juce::CharPointer_UTF32 (chars.data() + chars.size()) };
    }

    juce::String utf8 (const char* text)
    {
        // juce::String's constructor from const char* is meant for ASCII, so text with bytes above
        // 0x7f has to go through fromUTF8.
        return juce::String::fromUTF8 (text);
    }

    juce::String repeated (const char* utf8Text, int times)
    {
        return juce::String::repeatedString (utf8 (utf8Text), times);
    }

    // Writes the bytes to a temporary file and reads them once, on construction. The file is
    // deleted with the object, while reading holds the result to be examined.
    struct NameFile
    {
        explicit NameFile (const std::string& bytes)
        {
            // replaceWithData deletes the file when given no bytes.
            if (bytes.empty())
                file.getFile().create();
            else
                file.getFile().replaceWithData (bytes.data(), bytes.size());

            reading = TallyhoardNameFile::read (file.getFile());
        }

        // Each kept line gives one entry, so a line without a name shows up as an empty string and
        // the index stays the parameter number.
        std::vector<juce::String> names() const
        {
            std::vector<juce::String> result;
            for (auto& line : reading.lines)
                result.push_back (TallyhoardNameFile::nameFromLine (line));
            return result;
        }

        juce::TemporaryFile file { ".csv" };
        TallyhoardNameFile::Reading reading;
    };

    // Takes int because a value such as 0xff in a list of char would be a narrowing error where
    // char is signed.
    std::string bytes (std::initializer_list<int> values)
    {
        std::string result;
        for (auto v : values)
            result.push_back ((char) v);
        return result;
    }

    // The compiler passes the literal's full length, so bytes after an embedded zero are kept; a
    // plain const char* conversion would stop there.
    std::string operator""_b (const char* text, size_t length)
    {
        return { text, length };
    }
}

//==============================================================================
TEST (NameFromLine, TakesTheNameColumnTrimmedAndCut)
{
    // The separator is the first TAB, or the first comma if the line has no TAB; without either,
    // the whole line is the name. It is looked for before trimming, which is why a leading TAB
    // counts. The rest is trimmed first and then cut to 31 characters, so "Wet level of the plate
    // reverbs on vocals" keeps the space that is its 31st character. Characters are code points:
    // 16 times "e" plus accent makes 32, and the cut takes off the last accent.
    struct { juce::String line, name; } cases[] {
        { "Gain",                                   "Gain" },
        { "ID,Name",                                "Name" },
        { "param1\tMaster Gain",                    "Master Gain" },
        { "param2,Pan, left",                       "Pan, left" },
        { "param9,Send\tDelay",                     "Delay" },          // a TAB wins over an earlier comma
        { "param3\tLeft, right",                    "Left, right" },
        { "param4\tA\tB",                           "A\tB" },
        { "  Reverb Mix  ",                         "Reverb Mix" },
        { "  param5 ,  Send  A  ",                  "Send  A" },
        { " \t param5 ,  Send",                     "param5 ,  Send" },   // the leading TAB is the separator
        { ",Leading comma",                         "Leading comma" },
        { "\tLeading tab",                          "Leading tab" },
        { "param7,",                                "" },
        { "param7, \t ",                            "" },
        { "",                                       "" },
        { "   ",                                    "" },
        { "param0,\"Quoted, kept\"",                "\"Quoted, kept\"" },
        { "param5,Foo",                             "Foo" },            // the ID column is never read
        { "\x0b\x0cVertical\x0b",                   "Vertical" },
        { fromCodePoints ({ 0xa0, 'N', 0xa0, 'B', 0x85 }),        fromCodePoints ({ 'N', 0xa0, 'B' }) },
        { fromCodePoints ({ 'x', ',', 0x85, 'y', 0xa0, '\r' }),   "y" },
        { "param6,Wet level of the plate reverbs on vocals",      "Wet level of the plate reverbs " },
        { "1234567890123456789012345678901",        "1234567890123456789012345678901" },
        { "12345678901234567890123456789012",       "1234567890123456789012345678901" },
        { repeated ("\xc3\xa9", 31),                repeated ("\xc3\xa9", 31) },            // counted in characters
        { repeated ("\xc3\xa9", 40),                repeated ("\xc3\xa9", 31) },
        { repeated ("\xf0\x9f\x98\x80", 32),        repeated ("\xf0\x9f\x98\x80", 31) },    // outside the BMP: one each
        { repeated ("e\xcc\x81", 16),               repeated ("e\xcc\x81", 15) + "e" },     // a combining mark is one
    };

    for (auto& c : cases)
        EXPECT_EQ (TallyhoardNameFile::nameFromLine (c.line), c.name) << c.line.quoted();

    // The ID column, which tallyhoard-names shows, ends at the same separator.
    const struct { juce::String line, id; } idCases[] {
        { "param1\tMaster Gain",   "param1" },
        { "param9,Send\tDelay",    "param9,Send" },
        { "  param5 ,  Send",       "param5" },
        { "Reverb Mix",            "" },
        { ",Leading comma",        "" },
    };
    // A line without a separator has no ID column, so "Reverb Mix" gives an empty ID although the
    // whole line is its name. In "param9,Send\tDelay" the TAB wins, so the comma stays in the ID.
    for (auto& c : idCases)
        EXPECT_EQ (TallyhoardNameFile::idColumn (c.line), c.id) << c.line.quoted();
}

//==============================================================================
TEST (NameFile, WorkedExample)
{
    const auto location = juce::File (TALLYHOARD_FIXTURES).getChildFile ("worked-example.csv");
    const auto reading = TallyhoardNameFile::read (location);

    EXPECT_EQ (reading.encoding, Encoding::utf8);
    // Blank lines at the top are counted but not kept, so lines[0] is the first line with content
    // and names parameter 0.
    EXPECT_EQ (reading.leadingBlankLines, 2);
    EXPECT_EQ (reading.ignoredLines, 0);
    ASSERT_EQ (reading.lines.size(), 9);
    EXPECT_EQ (TallyhoardNameFile::readNameFileLines (location), reading.lines);

    const juce::String expected[] { "Name", "Master Gain", "Pan, left", "Delay", "Reverb Mix", "",
                                    "Wet level of the plate reverbs ", "", "" };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (TallyhoardNameFile::nameFromLine (reading.lines[i]), expected[i]) << "parameter " << i;
}

TEST (NameFile, EncodingsGiveTheSameNames)
{
    // The literal is split before "e" because a hex escape takes in every hex digit that follows;
    // "\x9fe" would be one escape.
    const std::vector<juce::String> grusse { utf8 ("Gr\xc3\xbc\xc3\x9f" "e"), utf8 ("Caf\xc3\xa9 \xe2\x82\xac") };

    // The same two names in six forms. The euro sign, for one, is e2 82 ac in UTF-8, the unit 20ac
    // in UTF-16 and the single byte 80 in Windows-1252. The byte left over at the end of an
    // odd-sized UTF-16 file is dropped.
    struct { const char* what; std::string bytes; Encoding encoding; } cases[] {
        { "UTF-8",               "Gr\xc3\xbc\xc3\x9f" "e\nCaf\xc3\xa9 \xe2\x82\xac"_b,
                                 Encoding::utf8 },
        { "UTF-8 with BOM",      "\xef\xbb\xbfGr\xc3\xbc\xc3\x9f" "e\nCaf\xc3\xa9 \xe2\x82\xac"_b,
                                 Encoding::utf8WithByteOrderMark },
        { "UTF-16 LE",           bytes ({ 0xff, 0xfe, 'G', 0, 'r', 0, 0xfc, 0, 0xdf, 0, 'e', 0, '\n', 0,
                                          'C', 0, 'a', 0, 'f', 0, 0xe9, 0, ' ', 0, 0xac, 0x20 }),
                                 Encoding::utf16LittleEndian },
        { "UTF-16 BE",           bytes ({ 0xfe, 0xff, 0, 'G', 0, 'r', 0, 0xfc, 0, 0xdf, 0, 'e', 0, '\n',
                                          0, 'C', 0, 'a', 0, 'f', 0, 0xe9, 0, ' ', 0x20, 0xac }),
                                 Encoding::utf16BigEndian },
        { "UTF-16 odd last byte", bytes ({ 0xff, 0xfe, 'G', 0, 'r', 0, 0xfc, 0, 0xdf, 0, 'e', 0, '\n', 0,
                                          'C', 0, 'a', 0, 'f', 0, 0xe9, 0, ' ', 0, 0xac, 0x20, 'x' }),
                                 Encoding::utf16LittleEndian },
        { "Windows-1252",        "Gr\xfc\xdf" "e\nCaf\xe9 \x80"_b,
                                 Encoding::windows1252 },
    };

    for (auto& c : cases)
    {
        NameFile file (c.bytes);
        EXPECT_EQ (file.reading.encoding, c.encoding) << c.what;
        EXPECT_EQ (file.names(), grusse) << c.what;
    }
}

TEST (NameFile, DecodingEdgeCases)
{
    // malformedAt is a byte offset from the start of the file, byte order mark included, or -1. It
    // points at the first byte that cannot go on with a well-formed sequence, not at the start of
    // that sequence: in "abc\xe2\x82" the sequence starts at 3 but breaks at 5, the end of the
    // file. The byte c0 can never start one, so there the offset is 0.
    struct Case { const char* what; std::string bytes; std::vector<juce::String> names; Encoding encoding;
                  juce::int64 malformedAt; };

    // LF, CR and CR LF each end one line, but LF CR is two ends, so "d\n\re" has an empty line in
    // the middle. A line end at the very end leaves one more, empty line. A zero ends the text,
    // and bytes after it no longer count as malformed. A file of one byte is a case of its own:
    // 0x80 becomes U+0080 there, not the euro sign.
    const Case cases[] {
        { "empty file",              "",                                  {},             Encoding::none,        -1 },
        { "UTF-8 BOM only",          "\xef\xbb\xbf"_b,                    {},
                                                                          Encoding::utf8WithByteOrderMark, -1 },
        { "UTF-16 BOM only",         "\xff\xfe"_b,                        {},
                                                                          Encoding::utf16LittleEndian, -1 },
        { "blank lines only",        "\n  \r\n\t\n\xc2\xa0"_b,            {},             Encoding::utf8,        -1 },
        { "one byte 0x80",           "\x80"_b,                            { fromCodePoints ({ 0x80 }) },
                                                                          Encoding::singleByte, -1 },
        { "one byte A",              "A",                                 { "A" },        Encoding::singleByte,  -1 },
        { "one space",               " ",                                 {},             Encoding::singleByte,  -1 },
        { "one zero byte",           bytes ({ 0 }),                       {},             Encoding::singleByte,  -1 },
        { "one line, no line end",   "Solo",                              { "Solo" },     Encoding::utf8,        -1 },
        { "final line end",          "A\nB\n",                            { "A", "B", "" }, Encoding::utf8,      -1 },
        { "mixed line ends",         "a\nb\r\nc\rd\n\re",                 { "a", "b", "c", "d", "", "e" },
                                                                          Encoding::utf8, -1 },
        { "CR CR",                   "a\r\rb",                            { "a", "", "b" }, Encoding::utf8,      -1 },
        { "final lone CR",           "a\r",                               { "a", "" },    Encoding::utf8,        -1 },
        { "leading and inner blanks", "\n \t \nA\n\n  \nB",               { "A", "", "", "B" }, Encoding::utf8,  -1 },
        { "zero byte ends the text", "One\nTw\0o\nThree"_b,               { "One", "Tw" }, Encoding::utf8,       -1 },
        { "malformed after a zero",  "Caf\xc3\xa9\0\xff"_b,               { utf8 ("Caf\xc3\xa9") },
                                                                          Encoding::utf8, -1 },
        { "one malformed byte",      "Caf\xc3\xa9\nX\xff"_b,
                                     { fromCodePoints ({ 'C', 'a', 'f', 0xc3, 0xa9 }), fromCodePoints ({ 'X', 0xff }) },
                                                                          Encoding::windows1252, 7 },
        { "UTF-8 after BOM, malformed", "\xef\xbb\xbf\xc3\xa9\xc3"_b,     { fromCodePoints ({ 0xc3, 0xa9, 0xc3 }) },
                                                                          Encoding::windows1252, 6 },
        { "overlong",                "\xc0\xaf"_b,                        { fromCodePoints ({ 0xc0, 0xaf }) },
                                                                          Encoding::windows1252, 0 },
        { "overlong three bytes",    "\xe0\x80\xaf"_b,                    { fromCodePoints ({ 0xe0, 0x20ac, 0xaf }) },
                                                                          Encoding::windows1252, 1 },
        { "encoded surrogate",       "\xed\xa0\x80"_b,                    { fromCodePoints ({ 0xed, 0xa0, 0x20ac }) },
                                                                          Encoding::windows1252, 1 },
        { "above U+10FFFF",          "\xf4\x90\x80\x80"_b,
                                     { fromCodePoints ({ 0xf4, 0x7, 0x20ac, 0x20ac }) }, Encoding::windows1252, 1 },
        { "sequence cut by the end", "abc\xe2\x82"_b,
                                     { fromCodePoints ({ 'a', 'b', 'c', 0xe2, 0x201a }) }, Encoding::windows1252, 5 },
        { "sequence cut by a zero",  "ab\xe2\x82\0z"_b,
                                     { fromCodePoints ({ 'a', 'b', 0xe2, 0x201a }) }, Encoding::windows1252, 4 },
        { "undefined 1252 bytes",    "\x81\x8d\x8f\x90\x9d\x80\x9f"_b,
                                     { fromCodePoints ({ 7, 7, 7, 7, 7, 0x20ac, 0x178 }) }, Encoding::windows1252, 0 },
        { "UTF-16 without BOM",      bytes ({ 'N', 0, 'a', 0, 'm', 0, 'e', 0 }), { "N" }, Encoding::utf8, -1 },
        { "UTF-16 surrogate pair",   bytes ({ 0xff, 0xfe, 0x3d, 0xd8, 0x00, 0xde, 'x', 0 }),
                                     { utf8 ("\xf0\x9f\x98\x80x") }, Encoding::utf16LittleEndian, -1 },
        { "UTF-16 BE surrogate pair", bytes ({ 0xfe, 0xff, 0xd8, 0x3d, 0xde, 0x00 }), { utf8 ("\xf0\x9f\x98\x80") },
                                                                          Encoding::utf16BigEndian, -1 },
        { "UTF-16 lone high surrogate", bytes ({ 0xff, 0xfe, 0x00, 0xd8, 'A', 0 }),
                                     { fromCodePoints ({ 0xd800, 'A' }) }, Encoding::utf16LittleEndian, -1 },
        { "UTF-16 lone low surrogate", bytes ({ 0xff, 0xfe, 0x00, 0xdc, 0x00, 0xdc }),
                                     { fromCodePoints ({ 0xdc00, 0xdc00 }) }, Encoding::utf16LittleEndian, -1 },
        { "UTF-16 high surrogate at the end", bytes ({ 0xff, 0xfe, 'A', 0, 0x00, 0xd8 }),
                                     { fromCodePoints ({ 'A', 0xd800 }) }, Encoding::utf16LittleEndian, -1 },
        { "UTF-16 zero unit",        bytes ({ 0xff, 0xfe, 'A', 0, 0, 0, 'B', 0 }), { "A" },
                                                                          Encoding::utf16LittleEndian, -1 },
    };

    for (auto& c : cases)
    {
        NameFile file (c.bytes);
        EXPECT_TRUE (file.reading.present && file.reading.readable) << c.what;
        // One malformed byte before any zero turns the entire text into Windows-1252, even after a
        // UTF-8 byte order mark. The valid c3 a9 in "Caf\xc3\xa9\nX\xff" then reads as two
        // characters.
        EXPECT_EQ (file.reading.encoding, c.encoding) << c.what;
        EXPECT_EQ (file.reading.firstMalformedByte, c.malformedAt) << c.what;
        // The five bytes that Windows-1252 leaves undefined come out as U+0007. Lone UTF-16
        // surrogates are kept as they are, while a proper pair becomes one character.
        EXPECT_EQ (file.names(), c.names) << c.what;
    }
}

TEST (NameFile, ReportsWhereAZeroEndedTheText)
{
    // The position counts bytes in the file, not characters: in the UTF-16 case the mark takes
    // bytes 0 and 1, "A" takes 2 and 3, and the zero unit starts at 4.
    EXPECT_EQ (NameFile ("One\nTw\0o"_b).reading.zeroCharacterAt, 6);
    EXPECT_EQ (NameFile (bytes ({ 0xff, 0xfe, 'A', 0, 0, 0 })).reading.zeroCharacterAt, 4);
    EXPECT_EQ (NameFile ("No zero").reading.zeroCharacterAt, -1);
}

TEST (NameFile, OnlyTheLinesThatCanNameAParameterAreKept)
{
    juce::String text ("\n\n");
    for (int i = 0; i < 2100; ++i)
        text << "n" << i << "\n";

    NameFile file (text.toStdString());
    EXPECT_EQ (file.reading.leadingBlankLines, 2);
    ASSERT_EQ (file.reading.lines.size(), 2048);
    EXPECT_EQ (file.reading.lines[0], "n0");
    EXPECT_EQ (file.reading.lines[2047], "n2047");
    // After the two blank lines come 2100 names and the empty line behind the last line end, 2101
    // in all; 2101 - 2048 = 53 are left over.
    EXPECT_EQ (file.reading.ignoredLines, 52 + 1) << "the empty last line counts too";
}

TEST (NameFile, AbsentOrUnreadableGivesNoLines)
{
    const auto folder = juce::File::createTempFile ("names");
    ASSERT_TRUE (folder.createDirectory());
    const auto location = folder.getChildFile ("TallyhoardConfig.csv");

    auto reading = TallyhoardNameFile::read (location);
    EXPECT_FALSE (reading.present);
    EXPECT_TRUE (reading.lines.isEmpty());

    // The same path now exists, but as a directory, and must be treated as if there were no file.
    ASSERT_TRUE (location.createDirectory());
    reading = TallyhoardNameFile::read (location);
    EXPECT_FALSE (reading.present) << "a directory is not a name file";

    EXPECT_TRUE (TallyhoardNameFile::readNameFileLines (juce::File()).isEmpty());

    folder.deleteRecursively();
}

TEST (NameFile, LiesWhereEachPlatformsBundleKeepsIt)
{
    using Layout = TallyhoardNameFile::BundleLayout;

    // The layout is an argument, so all three platforms are checked wherever the test runs. On
    // Windows and Linux the CSV lies beside the module; on macOS it lies in Resources, next to the
    // module's MacOS folder. The kind of slash is kept, and spaces or commas in folder names do no
    // harm. An empty module path gives an empty result, not a bare file name.
    struct { Layout layout; const char* module; const char* nameFile; } cases[] {
        { Layout::onWindows,
          R"(C:\Program Files\Common Files\VST3\Tallyhoard.vst3\Contents\x86_64-win\Tallyhoard.vst3)",
          R"(C:\Program Files\Common Files\VST3\Tallyhoard.vst3\Contents\x86_64-win\TallyhoardConfig.csv)" },
        { Layout::onWindows,
          "D:/Plug-ins/Tallyhoard.vst3/Contents/x86_64-win/Tallyhoard.vst3",
          "D:/Plug-ins/Tallyhoard.vst3/Contents/x86_64-win/TallyhoardConfig.csv" },
        { Layout::onLinux,
          "/home/user/.vst3/Tallyhoard.vst3/Contents/x86_64-linux/Tallyhoard.so",
          "/home/user/.vst3/Tallyhoard.vst3/Contents/x86_64-linux/TallyhoardConfig.csv" },
        { Layout::onLinux,
          "/usr/lib/vst3/Tally hoard, 2.vst3/Contents/aarch64-linux/Tallyhoard.so",
          "/usr/lib/vst3/Tally hoard, 2.vst3/Contents/aarch64-linux/TallyhoardConfig.csv" },
        { Layout::onMacOS,
          "/Library/Audio/Plug-Ins/VST3/Tallyhoard.vst3/Contents/MacOS/Tallyhoard",
          "/Library/Audio/Plug-Ins/VST3/Tallyhoard.vst3/Contents/Resources/TallyhoardConfig.csv" },
        { Layout::onLinux, "", "" },
        { Layout::onMacOS, "", "" },
    };

    for (auto& c : cases)
        EXPECT_EQ (TallyhoardNameFile::nameFilePath (c.module, c.layout), c.nameFile) << c.module;
}

TEST (NameFile, TheModuleFolderIsTheOneThisMachinesHostsLoad)
{
    using NameFile = TallyhoardNameFile;
    using Layout = NameFile::BundleLayout;

    // Inside this test NameFile is the class under test and hides the helper struct of that name.
    // The macOS folder is the same for every processor, so it needs no #if.
    EXPECT_EQ (NameFile::moduleFolderNames (Layout::onMacOS), juce::StringArray ("MacOS"));
    EXPECT_EQ (NameFile::moduleFileName (Layout::onMacOS), "Tallyhoard");
    EXPECT_EQ (NameFile::moduleFileName (Layout::onWindows), "Tallyhoard.vst3");
    EXPECT_EQ (NameFile::moduleFileName (Layout::onLinux), "Tallyhoard.so");

   #if defined (__x86_64__) || defined (_M_X64)
    EXPECT_EQ (NameFile::moduleFolderNames (Layout::onWindows), juce::StringArray ("x86_64-win"));
   #endif
   #if JUCE_LINUX
    // A Linux host asks the machine (uname), as a user would with `uname -m`.
    struct utsname machine;
    // The folder name is built from the machine field, for example "x86_64" gives "x86_64-linux",
    // so nothing below makes sense if uname fails.
    ASSERT_EQ (uname (&machine), 0);
    EXPECT_EQ (NameFile::moduleFolderNames (Layout::onLinux),
               juce::StringArray (juce::String (machine.machine) + "-linux"));
   #endif
}

#if ! JUCE_WINDOWS
TEST (NameFile, EntriesThatAreNotRegularFilesAreNotRead)
{
    // Reading a FIFO would block the host until a writer came; a device may never end.
    const auto folder = juce::File::createTempFile ("names");
    ASSERT_TRUE (folder.createDirectory());

    const auto fifo = folder.getChildFile ("fifo.csv");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // EXPECT is used because an ASSERT returns without a value, which a lambda that returns the
    // link cannot do. symlink takes the target first and stores it as text, so the target need not
    // exist.
    const auto linkTo = [&] (const char* name, const juce::String& target)
    {
        const auto link = folder.getChildFile (name);
        EXPECT_EQ (symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        return link;
    };

    // The links show that it is the target's kind that decides, not the link's: a device, nothing
    // at all, and a directory.
    const juce::File entries[] {
        fifo,
        linkTo ("zero.csv", "/dev/zero"),
        linkTo ("dangling.csv", folder.getChildFile ("nothing").getFullPathName()),
        linkTo ("folder.csv", folder.getFullPathName()),
    };
    for (auto& entry : entries)
    {
        const auto reading = TallyhoardNameFile::read (entry);
        EXPECT_FALSE (reading.present) << entry.getFileName();
        EXPECT_TRUE (reading.lines.isEmpty()) << entry.getFileName();
    }

    // The link is made before its target; it resolves once real.csv has been written.
    const auto linkToFile = linkTo ("file.csv", folder.getChildFile ("real.csv").getFullPathName());
    folder.getChildFile ("real.csv").replaceWithText ("Linked");
    EXPECT_EQ (TallyhoardNameFile::readNameFileLines (linkToFile), juce::StringArray ("Linked"))
        << "a link to a file is read";

    // The folder holds a link to itself. By default deleteRecursively removes links without
    // following them.
    folder.deleteRecursively();
}
#endif

//==============================================================================
TEST (NameFile, NamesReplaceDefaultNamesOnlyWhereGiven)
{
    const juce::StringArray lines { "ID,Name", "param1\tMaster Gain", "", "param3," };
    LayoutHolder holder (TallyhoardAudioProcessor::createParameterLayout (lines));

    const auto& params = holder.getParameters();
    ASSERT_EQ (params.size(), 2048);

    const juce::String expected[] { "Name", "Master Gain", "", "", "Parameter 5", "Parameter 6" };
    // The 100 is the greatest length asked for, well above the length of these names, so getName
    // cuts nothing.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (params[i]->getName (100), expected[i]) << "parameter " << i;
    EXPECT_EQ (params[2047]->getName (100), "Parameter 2048");

    // IDs count from 0 and default names from 1: index 2047 is "param2047" but "Parameter 2048".
    // The name file has no effect on the IDs.
    for (int i = 0; i < 2048; ++i)
        EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID&> (*params[i]).getParameterID(),
                   "param" + juce::String (i));
}
