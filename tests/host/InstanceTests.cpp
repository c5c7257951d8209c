#include "HostTestSupport.h"

#include "pluginterfaces/vst/ivstremapparamid.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

using namespace Steinberg;

namespace
{
    using hosttest::kNumParameters;
    using hosttest::kBypassID;

    // The framework derives a parameter's VST3 ID from its identifier with
    // String::hashCode (31 * hash + character) and clears the top bit.
    Vst::ParamID expectedID (const std::string& identifier)
    {
        uint32_t hash = 0;
        for (char c : identifier)
            hash = 31 * hash + static_cast<unsigned char> (c);
        return hash & 0x7fffffff;
    }

    struct InstanceTest : ::testing::Test
    {
        vsthost::LoadedModule module { TALLYHOARD_BUNDLE };
        vsthost::PluginInstance instance { module };

        Vst::ParamID idOf (int index) const { return instance.parameterInfo (index).id; }
    };
}

TEST_F (InstanceTest, NoBusesOnlyThirtyTwoBitProcessingNoLatencyNoTail)
{
    for (auto type : { Vst::kAudio, Vst::kEvent })
        for (auto direction : { Vst::kInput, Vst::kOutput })
            EXPECT_EQ (instance.component().getBusCount (type, direction), 0);

    EXPECT_EQ (instance.processor().canProcessSampleSize (Vst::kSample32), kResultTrue);
    EXPECT_EQ (instance.processor().canProcessSampleSize (Vst::kSample64), kResultFalse);

    Vst::ProcessSetup doublePrecision { Vst::kRealtime, Vst::kSample64, 512, 48000.0 };
    EXPECT_NE (instance.processor().setupProcessing (doublePrecision), kResultOk);

    EXPECT_EQ (instance.processor().getLatencySamples(), 0u);
    EXPECT_EQ (instance.processor().getTailSamples(), Vst::kNoTail);

    FUnknownPtr<Vst::IMidiMapping> midiMapping (&instance.controller());
    if (midiMapping)
    {
        Vst::ParamID mapped = 0;
        for (int16 cc : { 0, 1, 7, 64, 127 })
            EXPECT_NE (midiMapping->getMidiControllerAssignment (0, 0, cc, mapped), kResultTrue) << "controller " << cc;
    }
}

TEST_F (InstanceTest, PublishesTheBankThenTheBypassParameter)
{
    ASSERT_EQ (instance.parameterCount(), kNumParameters + 1);

    std::set<Vst::ParamID> ids;
    for (int i = 0; i < kNumParameters; ++i)
    {
        SCOPED_TRACE ("index " + std::to_string (i));
        const auto info = instance.parameterInfo (i);
        EXPECT_EQ (info.id, expectedID ("param" + std::to_string (i)));
        EXPECT_EQ (vsthost::toUtf8 (info.title), "Parameter " + std::to_string (i + 1));
        EXPECT_EQ (vsthost::toUtf8 (info.shortTitle), "Paramete");
        EXPECT_EQ (vsthost::toUtf8 (info.units), "");
        EXPECT_EQ (info.stepCount, 0);
        EXPECT_EQ (info.defaultNormalizedValue, 0.0);
        EXPECT_EQ (info.flags, Vst::ParameterInfo::kCanAutomate);
        EXPECT_EQ (info.unitId, Vst::kRootUnitId);
        ids.insert (info.id);
    }
    EXPECT_EQ (ids.size(), size_t (kNumParameters)) << "IDs are distinct";
    EXPECT_EQ (ids.count (kBypassID), 0u);

    const auto bypass = instance.parameterInfo (kNumParameters);
    EXPECT_EQ (bypass.id, kBypassID);
    EXPECT_EQ (vsthost::toUtf8 (bypass.title), "Bypass");
    EXPECT_EQ (bypass.flags, Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsBypass);
    EXPECT_EQ (bypass.defaultNormalizedValue, 0.0);
    EXPECT_EQ (bypass.stepCount, 1);
}

TEST_F (InstanceTest, ValuesTextsAndTypedTextThroughTheController)
{
    auto& controller = instance.controller();
    const auto id = idOf (100);

    // The controller keeps the normalised value the host gave it, clamped to [0, 1];
    // the parameter itself keeps it rounded to the interval, which its text shows.
    struct { double set; double expected; const char* text; } cases[] {
        { 0.0,       0.0,       "0.000000" },
        { 0.5,       0.5,       "0.500000" },
        { 1.0,       1.0,       "1.000000" },
        { 0.1234567, 0.1234567, "0.123457" },
        { -0.5,      0.0,       "0.000000" },
        { 1.5,       1.0,       "1.000000" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.set);
        EXPECT_EQ (controller.setParamNormalized (id, c.set), kResultOk);
        EXPECT_EQ (controller.getParamNormalized (id), c.expected);
        EXPECT_EQ (instance.valueToText (id, controller.getParamNormalized (id)), c.text);
    }

    struct { const char* text; double expected; } typed[] { { "0.25", 0.25 }, { "2", 1.0 }, { "-1", 0.0 } };
    for (auto& t : typed)
    {
        Vst::ParamValue value = -1.0;
        auto text = vsthost::toUtf16 (t.text);
        ASSERT_EQ (controller.getParamValueByString (id, reinterpret_cast<Vst::TChar*> (text.data()), value),
                   kResultOk);
        EXPECT_NEAR (value, t.expected, 1.0e-7) << t.text;
    }

    EXPECT_NEAR (controller.normalizedParamToPlain (id, 0.3), 0.3, 1.0e-7);
    EXPECT_NEAR (controller.plainParamToNormalized (id, 0.3), 0.3, 1.0e-7);
}

TEST_F (InstanceTest, OneRootUnitAndOneUnnamedFactoryPreset)
{
    FUnknownPtr<Vst::IUnitInfo> units (&instance.controller());
    ASSERT_TRUE (units);

    ASSERT_EQ (units->getUnitCount(), 1);
    Vst::UnitInfo unit {};
    ASSERT_EQ (units->getUnitInfo (0, unit), kResultOk);
    EXPECT_EQ (unit.id, Vst::kRootUnitId);
    EXPECT_EQ (vsthost::toUtf8 (unit.name), "Root Unit");

    ASSERT_EQ (units->getProgramListCount(), 1);
    Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultOk);
    EXPECT_EQ (list.id, 0x70727374);
    EXPECT_EQ (vsthost::toUtf8 (list.name), "Factory Presets");
    EXPECT_EQ (list.programCount, 1);

    Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), kResultOk);
    EXPECT_EQ (vsthost::toUtf8 (name), "");

    for (int i = 0; i < instance.parameterCount(); ++i)
        ASSERT_FALSE (instance.parameterInfo (i).flags & Vst::ParameterInfo::kIsProgramChange) << "index " << i;
}

// A host that loads a project saved with a plug-in this one replaces asks the controller for
// each saved parameter's new ID. Of its own class the controller knows each parameter of the
// bank as itself, once it has been given the component's state, and nothing else; it knows no
// other class.
TEST_F (InstanceTest, ParametersOfItsOwnClassMapToThemselves)
{
    const auto remapped = [] (vsthost::PluginInstance& of, const Steinberg::TUID& pluginClass, Vst::ParamID id)
    {
        FUnknownPtr<Vst::IRemapParamID> remap (&of.controller());
        Vst::ParamID mapped = 0;
        return remap && remap->getCompatibleParamID (pluginClass, id, mapped) == kResultTrue ? std::optional (mapped)
                                                                                            : std::nullopt;
    };

    const auto ownClassID = module.classInfo (kVstAudioEffectClass).ID();
    const auto& ownClass = ownClassID.data();

    std::set<Vst::ParamID> ids { kBypassID };
    for (int i = 0; i < kNumParameters; ++i)
    {
        ids.insert (idOf (i));
        ASSERT_EQ (remapped (instance, ownClass, idOf (i)), idOf (i)) << "index " << i;
    }

    Vst::ParamID unused = 1;
    while (ids.count (unused) != 0)
        ++unused;
    EXPECT_EQ (remapped (instance, ownClass, unused), std::nullopt) << "no parameter has the ID " << unused;

    const Steinberg::TUID otherClass { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    EXPECT_EQ (remapped (instance, otherClass, idOf (0)), std::nullopt);

    vsthost::PluginInstance restoredBeforeConnecting (module, instance.saveState());
    EXPECT_EQ (remapped (restoredBeforeConnecting, ownClass, idOf (0)), std::nullopt);
}

TEST_F (InstanceTest, SavedStateRestoresOnlyBypass)
{
    auto& controller = instance.controller();
    for (int i : { 0, 1, 1000, 2047 })
        controller.setParamNormalized (idOf (i), 0.75);
    controller.setParamNormalized (kBypassID, 1.0);

    const auto state = instance.saveState();
    ASSERT_GE (state.size(), 15u);
    EXPECT_EQ (std::string (state.end() - 15, state.end()), "JUCEPrivateData") << "only the framework's own block";

    vsthost::PluginInstance fresh (module);
    fresh.restoreState (state);
    for (int i = 0; i < kNumParameters; ++i)
        ASSERT_EQ (fresh.controller().getParamNormalized (idOf (i)), 0.0) << "index " << i;
    EXPECT_EQ (fresh.controller().getParamNormalized (kBypassID), 1.0);
}

TEST_F (InstanceTest, InstancesHoldTheirOwnValues)
{
    vsthost::PluginInstance second (module);
    const auto id = idOf (42);
    instance.controller().setParamNormalized (id, 0.25);
    second.controller().setParamNormalized (id, 0.5);
    EXPECT_EQ (instance.controller().getParamNormalized (id), 0.25);
    EXPECT_EQ (second.controller().getParamNormalized (id), 0.5);
}

TEST_F (InstanceTest, ProcessingReturnsAtOnce)
{
    instance.activate();
    for (int samples : { 0, 1, 64, 512 })
        EXPECT_EQ (instance.process (samples), kResultOk) << samples << " samples";
    instance.deactivate();
    instance.activate (44100.0, 1024);
    EXPECT_EQ (instance.process (1024), kResultOk);
}

TEST_F (InstanceTest, EditorViewIsFixedAt640By425)
{
    EXPECT_EQ (instance.controller().createView ("other"), nullptr);

    IPtr<IPlugView> view = owned (instance.controller().createView (Vst::ViewType::kEditor));
    ASSERT_NE (view, nullptr);

    ViewRect size {};
    ASSERT_EQ (view->getSize (&size), kResultOk);
    EXPECT_EQ (size.getWidth(), 640);
    EXPECT_EQ (size.getHeight(), 425);
    EXPECT_EQ (view->canResize(), kResultFalse);
   #if SMTG_OS_WINDOWS
    EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeHWND), kResultTrue);
   #else
    EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);
   #endif

    FUnknownPtr<IPlugViewContentScaleSupport> scaling (view);
    EXPECT_TRUE (scaling);
}
