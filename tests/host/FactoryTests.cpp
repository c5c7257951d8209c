#include "VstHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace Steinberg;

namespace
{
    const char* const audioModuleCategory = kVstAudioEffectClass;          // "Audio Module Class"
    const char* const controllerCategory = kVstComponentControllerClass;   // "Component Controller Class"

    // Class IDs are two role words followed by the codes "Brdc" and "Tlhd", laid out
    // the way the SDK lays out IDs on the platform.
    VST3::UID classID (uint32_t first, uint32_t second)
    {
        return VST3::UID (first, second, 0x42726463 /* Brdc */, 0x546C6864 /* Tlhd */);
    }

    struct FactoryTest : ::testing::Test
    {
        vsthost::LoadedModule module { TALLYHOARD_BUNDLE };
        IPluginFactory& factory = *module.factory().get();
    };
}

TEST_F (FactoryTest, FactoryInfo)
{
    PFactoryInfo info {};
    ASSERT_EQ (factory.getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Brindlecraft");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);
}

TEST_F (FactoryTest, ClassesInAllThreeForms)
{
    ASSERT_EQ (factory.countClasses(), 2);

    FUnknownPtr<IPluginFactory2> factory2 (&factory);
    FUnknownPtr<IPluginFactory3> factory3 (&factory);
    ASSERT_TRUE (factory2);
    ASSERT_TRUE (factory3);

    struct { const char* category; VST3::UID id; const char* subCategories; } expected[] {
        { audioModuleCategory, classID (0xABCDEF01, 0x9182FAEB), "Fx|Tools" },
        { controllerCategory,  classID (0xABCDEF01, 0x1234ABCD), "Fx|Tools" },
    };

    for (int32 index = 0; index < 2; ++index)
    {
        SCOPED_TRACE (expected[index].category);
        const auto& e = expected[index];

        PClassInfo basic {};
        ASSERT_EQ (factory.getClassInfo (index, &basic), kResultOk);
        EXPECT_EQ (VST3::UID::fromTUID (basic.cid), e.id);
        EXPECT_EQ (basic.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (basic.category, e.category);
        EXPECT_STREQ (basic.name, "Tallyhoard");

        PClassInfo2 extended {};
        ASSERT_EQ (factory2->getClassInfo2 (index, &extended), kResultOk);
        EXPECT_EQ (VST3::UID::fromTUID (extended.cid), e.id);
        EXPECT_EQ (extended.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (extended.category, e.category);
        EXPECT_STREQ (extended.name, "Tallyhoard");
        EXPECT_EQ (extended.classFlags, 0u);
        EXPECT_STREQ (extended.subCategories, e.subCategories);
        EXPECT_STREQ (extended.vendor, "Brindlecraft");
        EXPECT_STREQ (extended.version, TALLYHOARD_VERSION);
        EXPECT_STREQ (extended.sdkVersion, "VST 3.8.0");

        PClassInfoW unicode {};
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &unicode), kResultOk);
        EXPECT_EQ (VST3::UID::fromTUID (unicode.cid), e.id);
        EXPECT_EQ (unicode.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (unicode.category, e.category);
        EXPECT_EQ (vsthost::toUtf8 (unicode.name), "Tallyhoard");
        EXPECT_EQ (unicode.classFlags, 0u);
        EXPECT_STREQ (unicode.subCategories, e.subCategories);
        EXPECT_EQ (vsthost::toUtf8 (unicode.vendor), "Brindlecraft");
        EXPECT_EQ (vsthost::toUtf8 (unicode.version), TALLYHOARD_VERSION);
        EXPECT_EQ (vsthost::toUtf8 (unicode.sdkVersion), "VST 3.8.0");
    }
}

TEST_F (FactoryTest, ClassIndexOutsideTheTableIsRefused)
{
    FUnknownPtr<IPluginFactory2> factory2 (&factory);
    FUnknownPtr<IPluginFactory3> factory3 (&factory);
    ASSERT_TRUE (factory2);
    ASSERT_TRUE (factory3);

    // Each structure is filled with a pattern first: a refusal must leave it as it was.
    const auto untouched = [] (const auto& info)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (&info);
        return std::all_of (bytes, bytes + sizeof (info), [] (unsigned char b) { return b == 0xA5; });
    };

    for (int32 index : { -1, factory.countClasses(), 1000 })
    {
        SCOPED_TRACE ("index " + std::to_string (index));

        PClassInfo basic;
        std::memset (static_cast<void*> (&basic), 0xA5, sizeof (basic));
        EXPECT_EQ (factory.getClassInfo (index, &basic), kInvalidArgument);
        EXPECT_TRUE (untouched (basic));

        PClassInfo2 extended;
        std::memset (static_cast<void*> (&extended), 0xA5, sizeof (extended));
        EXPECT_EQ (factory2->getClassInfo2 (index, &extended), kInvalidArgument);
        EXPECT_TRUE (untouched (extended));

        PClassInfoW unicode;
        std::memset (static_cast<void*> (&unicode), 0xA5, sizeof (unicode));
        EXPECT_EQ (factory3->getClassInfoUnicode (index, &unicode), kInvalidArgument);
        EXPECT_TRUE (untouched (unicode));
    }
}

TEST_F (FactoryTest, ClassIDsInThePlatformsByteOrder)
{
    // Windows lays the two words out in COM order (least significant byte first, then the
    // two halves of the second word each so); the other platforms keep reading order.
    const auto bytesOf = [this] (const char* category)
    {
        const auto id = module.classInfo (category).ID();
        return std::vector<uint8_t> (id.data(), id.data() + 16);
    };

   #if SMTG_OS_WINDOWS
    const std::vector<uint8_t> audioModule { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA,
                                             'B', 'r', 'd', 'c', 'T', 'l', 'h', 'd' };
    const std::vector<uint8_t> controller  { 0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB,
                                             'B', 'r', 'd', 'c', 'T', 'l', 'h', 'd' };
   #else
    const std::vector<uint8_t> audioModule { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB,
                                             'B', 'r', 'd', 'c', 'T', 'l', 'h', 'd' };
    const std::vector<uint8_t> controller  { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD,
                                             'B', 'r', 'd', 'c', 'T', 'l', 'h', 'd' };
   #endif

    EXPECT_EQ (bytesOf (audioModuleCategory), audioModule);
    EXPECT_EQ (bytesOf (controllerCategory), controller);
}

TEST (Bundle, CarriesItsModuleInfo)
{
    std::ifstream file (std::string (TALLYHOARD_BUNDLE) + "/Contents/Resources/moduleinfo.json");
    ASSERT_TRUE (file.good());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE (text.str().find ("\"ABCDEF019182FAEB42726463546C6864\""), std::string::npos);
    EXPECT_NE (text.str().find ("\"Vendor\": \"Brindlecraft\""), std::string::npos);
}
