/*
 * Loads a VST3 bundle, builds plug-in instances from its factory and drives them through the same
 * interfaces a real host calls. Control flows from LoadedModule, which owns the module and the
 * host context, into PluginInstance, which creates the component, then its controller, and links
 * the two. Refused setup steps become exceptions through require(), while process() hands its
 * result back to the caller. The small callback objects are passed to the plug-in as raw pointers
 * with constant reference counts, so whoever creates them must keep them alive while the plug-in
 * can still reach them. An instance must be destroyed before the LoadedModule it came from,
 * because its objects run code from that module.
 */
#include "VstHost.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/utility/stringconvert.h"
#include "pluginterfaces/base/funknownimpl.h"

#include <algorithm>
#include <stdexcept>

#if SMTG_OS_LINUX
 #include <poll.h>
#elif SMTG_OS_WINDOWS
 #include <windows.h>
#endif

// Interface IDs that the SDK's hosting sources do not define themselves.
namespace Steinberg
{
DEF_CLASS_IID (IPlugView)
DEF_CLASS_IID (IPlugFrame)
DEF_CLASS_IID (IPlugViewContentScaleSupport)
#if SMTG_OS_LINUX
DEF_CLASS_IID (Linux::IRunLoop)
DEF_CLASS_IID (Linux::IEventHandler)
DEF_CLASS_IID (Linux::ITimerHandler)
#endif
} // namespace Steinberg

using namespace Steinberg;

namespace vsthost
{

std::string toUtf8 (const Vst::TChar* text)
{
    return Vst::StringConvert::convert (text);
}

std::u16string toUtf16 (const std::string& text)
{
    return Vst::StringConvert::convert (text);
}

static void require (bool ok, const std::string& what)
{
    if (! ok)
        throw std::runtime_error (what);
}

//==============================================================================
tresult PLUGIN_API ComponentHandler::beginEdit (Vst::ParamID)                  { ++beginEdits;   return kResultOk; }
// The arguments are dropped and only the call is counted. The counters are atomic, so no increment
// is lost when calls come from several threads.
tresult PLUGIN_API ComponentHandler::performEdit (Vst::ParamID, Vst::ParamValue) { ++performEdits; return kResultOk; }
tresult PLUGIN_API ComponentHandler::endEdit (Vst::ParamID)                    { ++endEdits;     return kResultOk; }
// Nothing is restarted and the flags are ignored; a caller learns of the request by reading
// restarts.
tresult PLUGIN_API ComponentHandler::restartComponent (int32)                  { ++restarts;     return kResultOk; }

//==============================================================================
template <typename Interface>
static tresult answerQuery (Interface* object, const TUID iid, void** obj)
{
    // Taking the object as Interface* makes the stored pointer the right base subobject, and gives
    // FUnknown a single meaning in a class with two interface bases. No reference is added,
    // because the classes that use this have an addRef() that counts nothing.
    if (FUnknownPrivate::iidEqual (iid, Interface::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        *obj = object;
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API ComponentHandler::queryInterface (const TUID iid, void** obj)
{
    return answerQuery<Vst::IComponentHandler> (this, iid, obj);
}

tresult PLUGIN_API ParameterValueQueue::queryInterface (const TUID iid, void** obj)
{
    return answerQuery<Vst::IParamValueQueue> (this, iid, obj);
}

tresult PLUGIN_API ParameterChanges::queryInterface (const TUID iid, void** obj)
{
    return answerQuery<Vst::IParameterChanges> (this, iid, obj);
}

int32 PLUGIN_API ParameterValueQueue::getPointCount()
{
    return static_cast<int32> (points.size());
}

tresult PLUGIN_API ParameterValueQueue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    // An index outside 0 to count - 1 leaves both output arguments untouched.
    if (index < 0 || index >= getPointCount())
        return kInvalidArgument;

    sampleOffset = points[static_cast<size_t> (index)].first;
    value = points[static_cast<size_t> (index)].second;
    return kResultTrue;
}

tresult PLUGIN_API ParameterValueQueue::addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    // The size before the append is the new point's index: with two points stored, the third gets
    // index 2. Points stay in the order they were added and are not sorted or merged by offset, so
    // callers should add them in ascending sampleOffset.
    index = getPointCount();
    points.emplace_back (sampleOffset, value);
    return kResultTrue;
}

void ParameterChanges::add (Vst::ParamID id, int32 sampleOffset, Vst::ParamValue value)
{
    int32 index = 0;
    // The one variable serves two calls, receiving first the queue's index and then the point's;
    // neither is needed here.
    addParameterData (id, index)->addPoint (sampleOffset, value, index);
}

int32 PLUGIN_API ParameterChanges::getParameterCount()
{
    return static_cast<int32> (queues.size());
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    return index >= 0 && index < getParameterCount() ? queues[static_cast<size_t> (index)].get() : nullptr;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    // The map takes the next free queue position only if the ID is new, so an existing entry keeps
    // its index. Adding IDs 7, 9 and 7 gives indices 0, 1 and 0, with two queues. The map and the
    // vector must grow and be cleared together for these positions to hold.
    const auto [position, added] = indexOfID.try_emplace (id, queues.size());

    if (added)
        queues.push_back (std::make_unique<ParameterValueQueue> (id));

    index = static_cast<int32> (position->second);
    // Each queue has its own heap allocation, so this pointer survives later growth of the vector
    // and stays valid until clear() or destruction.
    return queues[position->second].get();
}

//==============================================================================
#if SMTG_OS_LINUX || SMTG_OS_WINDOWS
tresult PLUGIN_API PlugFrame::resizeView (IPlugView* view, ViewRect* newSize)
{
    // The frame has no window of its own to adjust: it accepts the requested size at once by
    // passing it back to the view, whose answer becomes the result.
    return view != nullptr && newSize != nullptr ? view->onSize (newSize) : kInvalidArgument;
}
#endif

#if SMTG_OS_LINUX
tresult PLUGIN_API PlugFrame::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    eventHandlers.emplace_back (handler, fd);
    return kResultTrue;
}

tresult PLUGIN_API PlugFrame::unregisterEventHandler (Linux::IEventHandler* handler)
{
    // Drops every descriptor registered for this handler. A handler that is not registered is no
    // error.
    eventHandlers.erase (std::remove_if (eventHandlers.begin(), eventHandlers.end(),
                                         [handler] (auto& entry) { return entry.first == handler; }),
                         eventHandlers.end());
    return kResultTrue;
}

tresult PLUGIN_API PlugFrame::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    // The first call falls due one full interval after registration, not immediately.
    timers.push_back ({ handler, milliseconds,
                        std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds) });
    return kResultTrue;
}

tresult PLUGIN_API PlugFrame::unregisterTimer (Linux::ITimerHandler* handler)
{
    timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (auto& t) { return t.handler == handler; }),
                  timers.end());
    return kResultTrue;
}

tresult PLUGIN_API PlugFrame::queryInterface (const TUID iid, void** obj)
{
    // IRunLoop is the second base class, so its pointer differs from that of IPlugFrame and needs
    // its own cast. FUnknown is left to answerQuery(), which answers with the IPlugFrame side.
    if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
    {
        *obj = static_cast<Linux::IRunLoop*> (this);
        return kResultOk;
    }

    return answerQuery<IPlugFrame> (this, iid, obj);
}

void PlugFrame::run (int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds (milliseconds);

    while (Clock::now() < until)
    {
        // The list is rebuilt on each pass because callbacks may have changed the registrations.
        // The 5 ms poll timeout limits how long a due timer or the end of the run waits, and with
        // no descriptors it simply acts as a short sleep.
        std::vector<pollfd> fds;
        for (auto& entry : eventHandlers)
            fds.push_back ({ entry.second, POLLIN, 0 });

        ::poll (fds.data(), fds.size(), 5);

        // Handlers may unregister themselves while being called, so work on copies.
        const auto handlers = eventHandlers;
        // No callback runs between building fds and copying the handlers, so index i means the
        // same entry in both. Testing for any revents also delivers the error and hang-up
        // conditions that poll reports without being asked.
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents != 0)
                handlers[i].first->onFDIsSet (handlers[i].second);

        const auto now = Clock::now();
        for (auto& timer : std::vector<Timer> (timers))
        {
            // The loop walks a copy, but the live list decides: a timer removed by an earlier
            // callback in this pass is not found and is skipped.
            auto registered = std::find_if (timers.begin(), timers.end(),
                                            [&] (auto& t) { return t.handler == timer.handler; });

            if (registered != timers.end() && registered->due <= now)
            {
                // This must precede onTimer(), which may register or unregister timers and so
                // invalidate the iterator. The next due time counts from now, so missed ticks are
                // not made up: a 16 ms timer due at 116 but served at 119 is next due at 135.
                registered->due = now + std::chrono::milliseconds (registered->interval);
                timer.handler->onTimer();
            }
        }
    }
}
#elif SMTG_OS_WINDOWS
tresult PLUGIN_API PlugFrame::queryInterface (const TUID iid, void** obj)
{
    return answerQuery<IPlugFrame> (this, iid, obj);
}

void PlugFrame::run (int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds (milliseconds);

    for (auto now = Clock::now(); now < until; now = Clock::now())
    {
        // The wait lasts at most the time left, so an idle thread sleeps until a message arrives
        // or the run ends. Less than a millisecond left rounds down to 0, and the loop then polls
        // until the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (until - now);
        MsgWaitForMultipleObjects (0, nullptr, FALSE, (DWORD) left.count(), QS_ALLINPUT);

        MSG message;
        // The queue is emptied before waiting again, because the wait wakes for new input and not
        // for messages already seen but left in the queue.
        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }
    }
}
#endif

//==============================================================================
/** The SDK's host application, answering for the host's run loop as well when it has one. */
class LoadedModule::HostContext final : public Vst::HostApplication
{
public:
    explicit HostContext (FUnknown* runLoopIn) : runLoop (runLoopIn) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
       #if SMTG_OS_LINUX
        // The loop is asked through its own queryInterface(), so it supplies the correct pointer
        // for IRunLoop. Without a loop the query falls through to the SDK's class.
        if (runLoop != nullptr && FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
            return runLoop->queryInterface (iid, obj);
       #endif

        return Vst::HostApplication::queryInterface (iid, obj);
    }

private:
    // Not owned.
    FUnknown* runLoop;
};

// hostApplication is declared before module, so it is built first and destroyed last, and the
// context given to the factory outlives the module.
LoadedModule::LoadedModule (const std::string& bundlePath, FUnknown* runLoop)
    : hostApplication (std::make_unique<HostContext> (runLoop))
{
    std::string error;
    module = VST3::Hosting::Module::create (bundlePath, error);
    require (module != nullptr, "cannot load " + bundlePath + ": " + error);
    module->getFactory().setHostContext (hostApplication.get());
}

// The factory's objects must all be gone before the module is unloaded.
LoadedModule::~LoadedModule() = default;

const VST3::Hosting::PluginFactory& LoadedModule::factory() const
{
    return module->getFactory();
}

VST3::Hosting::ClassInfo LoadedModule::classInfo (const std::string& category) const
{
    // Returns a copy, since the list being searched is gone when the function ends. If several
    // classes share the category, the first in factory order wins.
    for (auto& info : factory().classInfos())
        if (info.category() == category)
            return info;

    throw std::runtime_error ("the factory has no class of category " + category);
}

FUnknown* LoadedModule::hostContext() const
{
    return hostApplication.get();
}

//==============================================================================
PluginInstance::PluginInstance (const LoadedModule& module)
{
    create (module);
    connect();

    // Hosts hand the component's initial state to the controller to bring both in step.
    auto initialState = saveState();
    // The stream reads directly from initialState without copying it, so the vector must live
    // until the controller has finished with it.
    MemoryStream stream (initialState.data(), static_cast<TSize> (initialState.size()));
    controllerPtr->setComponentState (&stream);
}

PluginInstance::PluginInstance (const LoadedModule& module, const std::vector<char>& stateRestoredBeforeConnecting)
{
    // create() has to run first, because both later steps use the pointers it fills.
    create (module);
    restoreState (stateRestoredBeforeConnecting);
    connect();
}

void PluginInstance::create (const LoadedModule& module)
{
    const auto& factory = module.factory();

    componentPtr = factory.createInstance<Vst::IComponent> (module.classInfo (kVstAudioEffectClass).ID());
    require (componentPtr != nullptr, "the factory did not create the audio-module object");
    require (componentPtr->initialize (module.hostContext()) == kResultOk, "IComponent::initialize failed");

    // A cast asks the same object for another interface and gives null if it has none, so
    // processorPtr and componentPtr share one object.
    processorPtr = U::cast<Vst::IAudioProcessor> (componentPtr);
    require (processorPtr != nullptr, "the audio-module object is not an IAudioProcessor");

    TUID controllerCid;
    require (componentPtr->getControllerClassId (controllerCid) == kResultOk, "no controller class ID");
    // The component names the class of its controller, which is then created as a second object.
    // It therefore needs its own initialize() here and its own terminate() in the destructor.
    controllerPtr = factory.createInstance<Vst::IEditController> (VST3::UID::fromTUID (controllerCid));
    require (controllerPtr != nullptr, "the factory did not create the controller");
    require (controllerPtr->initialize (module.hostContext()) == kResultOk, "IEditController::initialize failed");
    require (controllerPtr->setComponentHandler (&componentHandler) == kResultOk, "setComponentHandler failed");
}

void PluginInstance::connect()
{
    componentConnection = U::cast<Vst::IConnectionPoint> (componentPtr);
    controllerConnection = U::cast<Vst::IConnectionPoint> (controllerPtr);
    require (componentConnection != nullptr && controllerConnection != nullptr,
             "the objects are not connection points");
    // Each side is told about the other, since one call sets up only one direction. The destructor
    // undoes both.
    componentConnection->connect (controllerConnection);
    controllerConnection->connect (componentConnection);
}

PluginInstance::~PluginInstance()
{
    // Teardown mirrors setup: processing stops first, then the link is cut, then both objects are
    // terminated. The pointers release them only after this body.
    if (active)
        deactivate();

    componentConnection->disconnect (controllerConnection);
    controllerConnection->disconnect (componentConnection);
    // componentHandler is declared after the smart pointers and so is destroyed before they
    // release the controller, which must not keep its address.
    controllerPtr->setComponentHandler (nullptr);
    controllerPtr->terminate();
    componentPtr->terminate();
}

int PluginInstance::parameterCount() const
{
    return controllerPtr->getParameterCount();
}

Vst::ParameterInfo PluginInstance::parameterInfo (int index) const
{
    Vst::ParameterInfo info {};
    require (controllerPtr->getParameterInfo (index, info) == kResultOk,
             "getParameterInfo failed for index " + std::to_string (index));
    return info;
}

std::string PluginInstance::valueToText (Vst::ParamID id, Vst::ParamValue value) const
{
    // Zeroed so that the text is terminated even if the controller writes nothing. The buffer
    // holds 128 UTF-16 units, terminator included.
    Vst::String128 text {};
    require (controllerPtr->getParamStringByValue (id, value, text) == kResultOk, "getParamStringByValue failed");
    return toUtf8 (text);
}

void PluginInstance::activate (double sampleRate, int maxBlockSize)
{
    // VST3 expects the setup while the component is inactive, so it comes before setActive().
    // Later process() calls must not exceed maxBlockSize samples.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlockSize, sampleRate };
    require (processorPtr->setupProcessing (setup) == kResultOk, "setupProcessing failed");
    require (componentPtr->setActive (true) == kResultOk, "setActive (true) failed");
    // The result is not checked: the SDK's own AudioEffect answers kNotImplemented by default,
    // which is no failure. The flag below is set last, so a throw above leaves the instance marked
    // inactive.
    processorPtr->setProcessing (true);
    active = true;
}

void PluginInstance::deactivate()
{
    processorPtr->setProcessing (false);
    componentPtr->setActive (false);
    active = false;
}

tresult PluginInstance::process (int numSamples, Vst::IParameterChanges* inputChanges,
                                 Vst::IParameterChanges* outputChanges)
{
    // The constructor of ProcessData clears the bus counts, buffers, events and context, so only
    // the fields set here carry anything. Mode and sample size must match those given in
    // activate().
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.inputParameterChanges = inputChanges;
    data.outputParameterChanges = outputChanges;
    return processorPtr->process (data);
}

std::vector<char> PluginInstance::saveState() const
{
    // owned() takes over the reference that new starts with, so the stream is freed on return or
    // on a throw. The bytes are copied out before that happens.
    auto stream = owned (new MemoryStream());
    require (componentPtr->getState (stream) == kResultOk, "IComponent::getState failed");
    const auto* bytes = stream->getData();
    return { bytes, bytes + stream->getSize() };
}

void PluginInstance::restoreState (const std::vector<char>& state)
{
    // MemoryStream wants writable memory, which the const argument cannot give.
    std::vector<char> copy (state);
    MemoryStream forComponent (copy.data(), static_cast<TSize> (copy.size()));
    componentPtr->setState (&forComponent);

    // A second stream starts again at the first byte; the first one's position has moved by
    // however much the component read.
    MemoryStream forController (copy.data(), static_cast<TSize> (copy.size()));
    controllerPtr->setComponentState (&forController);
}

} // namespace vsthost
