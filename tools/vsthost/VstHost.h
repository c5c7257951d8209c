#pragma once

// A small VST3 host on the SDK's hosting classes: it loads a bundle, creates instances
// the way hosts do, and gives tests, the inspector and benchmarks one way to reach them.

#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/module.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vsthost
{

std::string toUtf8 (const Steinberg::Vst::TChar* text);
std::u16string toUtf16 (const std::string& text);

/** Answers the controller's calls back to the host, and counts them. */
class ComponentHandler final : public Steinberg::Vst::IComponentHandler
{
public:
    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override;
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override;
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override;
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    std::atomic<int> beginEdits { 0 }, performEdits { 0 }, endEdits { 0 }, restarts { 0 };
};

/** The points a host hands to one processing call for one parameter. */
class ParameterValueQueue final : public Steinberg::Vst::IParamValueQueue
{
public:
    explicit ParameterValueQueue (Steinberg::Vst::ParamID id) : parameterID (id) {}

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override  { return parameterID; }
    Steinberg::int32 PLUGIN_API getPointCount() override;
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                            Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                            Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    Steinberg::Vst::ParamID parameterID;
    std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> points;
};

/** All parameter changes of one processing call, one queue per parameter. */
class ParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    /** Appends a point to the parameter's queue, creating the queue on its first point. */
    void add (Steinberg::Vst::ParamID, Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue);
    void clear()                                  { queues.clear(); indexOfID.clear(); }
    bool empty() const                            { return queues.empty(); }

    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
                                                                   Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    std::vector<std::unique_ptr<ParameterValueQueue>> queues;
    std::unordered_map<Steinberg::Vst::ParamID, size_t> indexOfID;
};

#if SMTG_OS_LINUX || SMTG_OS_WINDOWS
/** The frame a host gives an attached view: it resizes the view on request, and on Linux it
    offers the run loop that a Linux view needs for its events and timers.
*/
class PlugFrame final : public Steinberg::IPlugFrame
                      #if SMTG_OS_LINUX
                        , public Steinberg::Linux::IRunLoop
                      #endif
{
public:
    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView*, Steinberg::ViewRect*) override;

   #if SMTG_OS_LINUX
    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler*,
                                                        Steinberg::Linux::FileDescriptor) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler*) override;
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler*,
                                                 Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler*) override;
   #endif

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    /** Serves the view for the given time: on Linux the registered file descriptors and
        timers, on Windows the thread's window messages.
    */
    void run (int milliseconds);

private:
   #if SMTG_OS_LINUX
    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        Steinberg::Linux::TimerInterval interval;
        std::chrono::steady_clock::time_point due;
    };

    std::vector<std::pair<Steinberg::Linux::IEventHandler*, Steinberg::Linux::FileDescriptor>> eventHandlers;
    std::vector<Timer> timers;
   #endif
};
#endif

/** A loaded .vst3 bundle. */
class LoadedModule
{
public:
    /** Throws std::runtime_error with the SDK's explanation when the bundle cannot be loaded.
        On Linux a host may offer the factory its run loop, as hosts that run the plug-ins'
        events and timers on their own thread do; the loop must outlive the module.
    */
    explicit LoadedModule (const std::string& bundlePath, Steinberg::FUnknown* runLoop = nullptr);
    ~LoadedModule();

    LoadedModule (const LoadedModule&) = delete;
    LoadedModule& operator= (const LoadedModule&) = delete;

    const VST3::Hosting::PluginFactory& factory() const;

    /** The first class of the given category ("Audio Module Class", ...); throws if there is none. */
    VST3::Hosting::ClassInfo classInfo (const std::string& category) const;

    Steinberg::FUnknown* hostContext() const;

private:
    class HostContext;

    // The SDK's HostApplication does not count references, so it is owned here.
    std::unique_ptr<Steinberg::Vst::HostApplication> hostApplication;
    VST3::Hosting::Module::Ptr module;
};

/** One plug-in instance as a host sets it up: the audio-module object and its
    controller created, initialised and connected, with a component handler installed.

    This is the part the SDK's PlugProvider plays in its own hosting examples; the copy of
    the SDK that JUCE bundles leaves PlugProvider out, so the host here does it itself.
*/
class PluginInstance
{
public:
    /** Throws std::runtime_error when any step a host takes is refused. */
    explicit PluginInstance (const LoadedModule&);

    /** Opening a project the other way round, which VST3 allows: the saved state is handed
        to the audio-module object and to the controller before the two are connected.
    */
    PluginInstance (const LoadedModule&, const std::vector<char>& stateRestoredBeforeConnecting);

    /** Disconnects, terminates and releases both objects, in the order hosts use. */
    ~PluginInstance();

    PluginInstance (const PluginInstance&) = delete;
    PluginInstance& operator= (const PluginInstance&) = delete;

    Steinberg::Vst::IComponent& component() const        { return *componentPtr; }
    Steinberg::Vst::IAudioProcessor& processor() const   { return *processorPtr; }
    Steinberg::Vst::IEditController& controller() const  { return *controllerPtr; }
    ComponentHandler& handler()                          { return componentHandler; }

    int parameterCount() const;
    Steinberg::Vst::ParameterInfo parameterInfo (int index) const;

    /** The controller's text for a normalised value of a parameter. */
    std::string valueToText (Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) const;

    /** Sets up 32-bit processing at the given rate and block size, then activates. */
    void activate (double sampleRate = 48000.0, int maxBlockSize = 512);
    void deactivate();

    /** One processing call with no audio buses, as a host makes it for this plug-in. */
    Steinberg::tresult process (int numSamples,
                                Steinberg::Vst::IParameterChanges* inputChanges = nullptr,
                                Steinberg::Vst::IParameterChanges* outputChanges = nullptr);

    /** The audio-module object's state, as a host saves it into a project. */
    std::vector<char> saveState() const;

    /** Restores a saved state into both objects, as a host does when it opens a project. */
    void restoreState (const std::vector<char>& state);

private:
    void create (const LoadedModule&);
    void connect();

    Steinberg::IPtr<Steinberg::Vst::IComponent> componentPtr;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processorPtr;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controllerPtr;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> componentConnection, controllerConnection;
    ComponentHandler componentHandler;
    bool active = false;
};

} // namespace vsthost
