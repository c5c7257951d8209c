#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace Steinberg;
namespace fs = std::filesystem;

namespace
{
    using hosttest::BundleCopy;

    std::vector<std::string> titles (const vsthost::PluginInstance& instance, int count)
    {
        std::vector<std::string> result;
        for (int i = 0; i < count; ++i)
            result.push_back (vsthost::toUtf8 (instance.parameterInfo (i).title));
        return result;
    }

    void expectIdentifiersUnchanged (const vsthost::PluginInstance& instance, const vsthost::PluginInstance& reference)
    {
        ASSERT_EQ (instance.parameterCount(), hosttest::kNumParameters + 1);
        for (int i = 0; i <= hosttest::kNumParameters; ++i)
            ASSERT_EQ (instance.parameterInfo (i).id, reference.parameterInfo (i).id) << "index " << i;
    }
}

TEST (NameFileInHost, TitlesAndShortTitlesComeFromTheFile)
{
    BundleCopy copy;
    std::ifstream example (TALLYHOARD_FIXTURES "/worked-example.csv", std::ios::binary);
    copy.writeNames (std::string (std::istreambuf_iterator<char> (example), {})
                     + "\xf0\x9f\x8e\x9b\xef\xb8\x8f Kn\xc3\xb6" "bchen f\xc3\xbcr alles\n");

    vsthost::LoadedModule module (copy.bundle.string());
    vsthost::PluginInstance instance (module);

    struct { int index; const char* title; const char* shortTitle; } expected[] {
        { 0, "Name",                            "Name" },
        { 1, "Master Gain",                     "Master G" },
        { 2, "Pan, left",                       "Pan, lef" },
        { 3, "Delay",                           "Delay" },
        { 4, "Reverb Mix",                      "Reverb M" },
        { 5, "",                                "" },
        { 6, "Wet level of the plate reverbs ", "Wet leve" },
        { 7, "",                                "" },
        { 8, "\xf0\x9f\x8e\x9b\xef\xb8\x8f Kn\xc3\xb6" "bchen f\xc3\xbcr alles",
                                                "\xf0\x9f\x8e\x9b\xef\xb8\x8f Kn\xc3\xb6" "bc" },
        { 9, "",                                "" },
        { 10, "Parameter 11",                   "Paramete" },
        { 2047, "Parameter 2048",               "Paramete" },
    };
    for (auto& e : expected)
    {
        const auto info = instance.parameterInfo (e.index);
        EXPECT_EQ (vsthost::toUtf8 (info.title), e.title) << "index " << e.index;
        EXPECT_EQ (vsthost::toUtf8 (info.shortTitle), e.shortTitle) << "index " << e.index;
    }

    vsthost::LoadedModule built (TALLYHOARD_BUNDLE);
    vsthost::PluginInstance reference (built);
    expectIdentifiersUnchanged (instance, reference);
}

TEST (NameFileInHost, NoFileOrADirectoryGivesDefaultNames)
{
    BundleCopy copy;
    vsthost::LoadedModule module (copy.bundle.string());

    const std::vector<std::string> defaults { "Parameter 1", "Parameter 2", "Parameter 3" };
    EXPECT_EQ (titles (vsthost::PluginInstance (module), 3), defaults);

    fs::create_directory (copy.nameFile);
    EXPECT_EQ (titles (vsthost::PluginInstance (module), 3), defaults);
}

TEST (NameFileInHost, EditsReachOnlyInstancesCreatedAfterwards)
{
    BundleCopy copy;
    copy.writeNames ("First\nSecond\n");

    vsthost::LoadedModule module (copy.bundle.string());
    vsthost::PluginInstance before (module);

    copy.writeNames ("Changed\n");
    vsthost::PluginInstance after (module);

    EXPECT_EQ (titles (before, 4), (std::vector<std::string> { "First", "Second", "", "Parameter 4" }));
    EXPECT_EQ (titles (after, 4), (std::vector<std::string> { "Changed", "", "Parameter 3", "Parameter 4" }));
    expectIdentifiersUnchanged (after, before);
}

TEST (NameFileInHost, ExtraLinesChangeNeitherCountNorIdentifiers)
{
    BundleCopy copy;
    std::string text;
    for (int i = 0; i < 2100; ++i)
        text += "param" + std::to_string (i) + ",Name " + std::to_string (i) + "\n";
    copy.writeNames (text);

    vsthost::LoadedModule module (copy.bundle.string());
    vsthost::PluginInstance instance (module);
    EXPECT_EQ (vsthost::toUtf8 (instance.parameterInfo (2047).title), "Name 2047");
    EXPECT_EQ (vsthost::toUtf8 (instance.parameterInfo (2048).title), "Bypass");

    vsthost::LoadedModule built (TALLYHOARD_BUNDLE);
    vsthost::PluginInstance reference (built);
    expectIdentifiersUnchanged (instance, reference);
}

TEST (NameFileInHost, EveryEncodingGivesTheSameNames)
{
    const std::vector<std::string> names { "Gr\xc3\xbc\xc3\x9f Gott",
                                           "Caf\xc3\xa9 \xe2\x82\xac" "5" };   // Grüß Gott, Café €5

    const auto utf16 = [&] (bool bigEndian)
    {
        std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";
        for (auto c : vsthost::toUtf16 (names[0] + "\n" + names[1]))
        {
            const char high = (char) (c >> 8), low = (char) (c & 0xff);
            bytes += bigEndian ? std::string { high, low } : std::string { low, high };
        }
        return bytes;
    };

    const std::pair<const char*, std::string> files[] {
        { "UTF-8",                      names[0] + "\n" + names[1] },
        { "UTF-8 with byte-order mark", "\xef\xbb\xbf" + names[0] + "\n" + names[1] },
        { "UTF-16 little-endian",       utf16 (false) },
        { "UTF-16 big-endian",          utf16 (true) },
        { "Windows-1252",               "Gr\xfc\xdf Gott\nCaf\xe9 \x80" "5" },
    };

    BundleCopy copy;
    vsthost::LoadedModule module (copy.bundle.string());

    for (auto& [encoding, bytes] : files)
    {
        copy.writeNames (bytes);
        EXPECT_EQ (titles (vsthost::PluginInstance (module), 3),
                   (std::vector<std::string> { names[0], names[1], "Parameter 3" })) << encoding;
    }
}
