// The floor for the benchmarks: what any VST3 plug-in with 2,048 continuous parameters
// costs a host, built only on the VST3 SDK classes (no JUCE). No buses, parameters from 0
// to 1 shown with six decimals, no saved state, and a process call whose only work is the
// least a plug-in that keeps values must do: take the last value of each changed parameter.

#include "public.sdk/source/vst/vstcomponent.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <cstring>
#include <string>
#include <vector>

using namespace Steinberg;

// The SDK's view base class refers to this interface ID; the SDK sources leave it to the plug-in.
namespace Steinberg { DEF_CLASS_IID (IPlugView) }

namespace
{
    // FloorFactory announces both IDs and createInstance compares against them, so they must
    // differ from each other; with equal IDs the component would be created for either request.
    const FUID componentID (0x7A11B0A2, 0x0E4E4F21, 0x9C51D0A1, 0x52454631);
    const FUID controllerID (0x7A11B0A2, 0x0E4E4F21, 0x9C51D0A1, 0x52454632);

    // The processing half of the plug-in. It shares no data with FloorController: new values reach
    // it only through the changes the host passes to process.
    class FloorComponent final : public Vst::Component, public Vst::IAudioProcessor
    {
    public:
        // Tells the host which class to ask the factory for when it wants the controller belonging
        // to this component.
        FloorComponent() { setControllerClass (controllerID); }

        tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement*, int32 numIns,
                                               Vst::SpeakerArrangement*, int32 numOuts) override
        {
            // Only an arrangement without any bus is accepted, in keeping with a component that
            // adds none.
            return numIns == 0 && numOuts == 0 ? kResultTrue : kResultFalse;
        }
        tresult PLUGIN_API getBusArrangement (Vst::BusDirection, int32, Vst::SpeakerArrangement&) override
        {
            return kResultFalse;
        }
        tresult PLUGIN_API canProcessSampleSize (int32 size) override
        {
            return size == Vst::kSample32 ? kResultTrue : kResultFalse;
        }
        uint32 PLUGIN_API getLatencySamples() override                         { return 0; }
        tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& setup) override
        {
            // The sample size alone decides: 32-bit is accepted, 64-bit refused. The rate and
            // block size are not stored, as nothing here depends on them.
            return canProcessSampleSize (setup.symbolicSampleSize);
        }
        tresult PLUGIN_API setProcessing (TBool) override                      { return kResultOk; }
        tresult PLUGIN_API process (Vst::ProcessData& data) override
        {
            // The host may pass no list at all for a block without changes.
            if (auto* changes = data.inputParameterChanges)
            {
                for (int32 i = 0, n = changes->getParameterCount(); i < n; ++i)
                {
                    auto* queue = changes->getParameterData (i);
                    int32 offset = 0;
                    Vst::ParamValue value = 0;

                    // The ID doubles as the index, since the controller numbers its parameters
                    // from 0 to 2047; the size check turns away any other ID. Points in a queue
                    // are in time order, so the last one is the value that holds after the block:
                    // with points at offsets 0 and 100, the one at 100 is kept.
                    if (queue != nullptr && queue->getParameterId() < values.size()
                        && queue->getPoint (queue->getPointCount() - 1, offset, value) == kResultTrue)
                        values[queue->getParameterId()] = value;
                }
            }

            return kResultOk;
        }
        uint32 PLUGIN_API getTailSamples() override                            { return Vst::kNoTail; }

        // Both calls report success and leave the stream untouched, so a host can save and restore
        // without an error.
        tresult PLUGIN_API setState (IBStream*) override                       { return kResultOk; }
        tresult PLUGIN_API getState (IBStream*) override                       { return kResultOk; }

        // Allocated in full with the component, so process never has to allocate. Every value
        // starts at 0, the default the controller gives its parameters.
        std::vector<Vst::ParamValue> values = std::vector<Vst::ParamValue> (2048);

        // These macros build queryInterface and the reference counting. The table adds
        // IAudioProcessor and passes other IDs on to Component; without that entry a host could
        // not reach the processing calls.
        OBJ_METHODS (FloorComponent, Vst::Component)
        DEFINE_INTERFACES
            DEF_INTERFACE (Vst::IAudioProcessor)
        END_DEFINE_INTERFACES (Vst::Component)
        REFCOUNT_METHODS (Vst::Component)
    };

    // The half the host asks for titles, values and text. It only fills the parameter list; the
    // base class answers the calls from it.
    class FloorController final : public Vst::EditController
    {
    public:
        tresult PLUGIN_API initialize (FUnknown* context) override
        {
            // The base class is initialized before any parameter is added, and its result is what
            // the host gets back.
            const auto result = EditController::initialize (context);

            for (int index = 0; index < 2048; ++index)
            {
                // Titles count from 1 while IDs count from 0: ID 0 is "Parameter 1" and ID 2047 is
                // "Parameter 2048", well within the 128 characters of a title.
                const auto name = "Parameter " + std::to_string (index + 1);
                Vst::String128 title {};
                UString (title, 128).fromAscii (name.c_str());

                // A step count of 0 makes the parameter continuous. The ID must stay equal to the
                // index, because FloorComponent uses it to index its values.
                auto* parameter = new Vst::Parameter (title, (Vst::ParamID) index, nullptr, 0.0, 0,
                                                      Vst::ParameterInfo::kCanAutomate);
                // Six decimals in the text: a value of one third is shown as 0.333333.
                parameter->setPrecision (6);
                // The container takes over the new parameter and releases it later, so it is not
                // deleted here.
                parameters.addParameter (parameter);
            }

            return result;
        }

        tresult PLUGIN_API setComponentState (IBStream*) override { return kResultOk; }
    };

    // Describes the two classes to the host and creates them by ID. Index 0 is the component and
    // index 1 the controller in both class info calls.
    class FloorFactory final : public IPluginFactory2
    {
    public:
        tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override
        {
            *info = PFactoryInfo ("Floor", "", "", PFactoryInfo::kNoFlags);
            return kResultOk;
        }

        // Has to match the index range that getClassInfo and getClassInfo2 accept.
        int32 PLUGIN_API countClasses() override { return 2; }

        tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
        {
            // Checked before anything is written, so a bad index leaves the caller's structure as
            // it was.
            if (index < 0 || index > 1)
                return kInvalidArgument;

            TUID cid;
            (index == 0 ? componentID : controllerID).toTUID (cid);
            *info = PClassInfo (cid, PClassInfo::kManyInstances,
                                index == 0 ? kVstAudioEffectClass : kVstComponentControllerClass, "Floor");
            return kResultOk;
        }

        tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
        {
            if (index < 0 || index > 1)
                return kInvalidArgument;

            TUID cid;
            (index == 0 ? componentID : controllerID).toTUID (cid);
            *info = PClassInfo2 (cid, PClassInfo::kManyInstances,
                                 index == 0 ? kVstAudioEffectClass : kVstComponentControllerClass, "Floor",
                                 0, "Fx", "Floor", "1.0.0", kVstVersionString);
            return kResultOk;
        }

        tresult PLUGIN_API createInstance (FIDString cid, FIDString iid, void** obj) override
        {
            FUnknown* instance = nullptr;

            // Each class inherits FUnknown along several paths, so the cast names one interface to
            // make the conversion unambiguous.
            if (FUnknownPrivate::iidEqual (cid, componentID.toTUID()))
                instance = static_cast<Vst::IComponent*> (new FloorComponent());
            else if (FUnknownPrivate::iidEqual (cid, controllerID.toTUID()))
                instance = static_cast<Vst::IEditController*> (new FloorController());

            if (instance == nullptr)
                return kNoInterface;

            // A new object starts with one reference, and a successful query adds the caller's.
            // Releasing the first leaves the caller as the only owner; if the interface is not
            // supported, the release destroys the object and the failure is returned.
            const auto result = instance->queryInterface (iid, obj);
            instance->release();
            return result;
        }

        tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
        {
            // The three interfaces form a single line of inheritance, so one pointer serves for
            // all of them.
            if (FUnknownPrivate::iidEqual (iid, IPluginFactory2::iid)
                || FUnknownPrivate::iidEqual (iid, IPluginFactory::iid)
                || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            {
                addRef();
                *obj = this;
                return kResultOk;
            }

            *obj = nullptr;
            return kNoInterface;
        }

        // The counts are fixed because the factory is a static object: no release may delete it,
        // however many a host makes.
        uint32 PLUGIN_API addRef() override  { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    };
}

// The entry points a host looks for: ModuleEntry and ModuleExit on Linux, InitDll and ExitDll
// on Windows, and GetPluginFactory on both.
#if SMTG_OS_WINDOWS
 #define FLOOR_EXPORT __declspec (dllexport)
#else
 // Keeps the entry points visible even when the module is built with hidden symbols by default.
 #define FLOOR_EXPORT __attribute__ ((visibility ("default")))
#endif

// C linkage keeps the names unmangled, as the host looks them up by their plain text.
extern "C"
{
   #if SMTG_OS_WINDOWS
    FLOOR_EXPORT bool InitDll()              { return true; }
    FLOOR_EXPORT bool ExitDll()              { return true; }
   #else
    // There is nothing to set up or take down for the module, so these only report success.
    FLOOR_EXPORT bool ModuleEntry (void*)    { return true; }
    FLOOR_EXPORT bool ModuleExit()           { return true; }
   #endif

    FLOOR_EXPORT IPluginFactory* PLUGIN_API GetPluginFactory()
    {
        // Built on the first call and kept until the module is unloaded; every call returns the
        // same object.
        static FloorFactory factory;
        return &factory;
    }
}
