// A REAPER-shaped host for testing ReaScript Lua against the real plug-in.
//
// It loads the built bundle through the VST3 SDK's hosting classes and runs Lua 5.4 scripts,
// each in its own Lua state as REAPER runs each script, with a `reaper` table that offers the
// part of the ReaScript API the Tallyhoard kit uses, implemented with REAPER's documented
// semantics over the real plug-in:
//
// - One project with a master track. Its monitoring chain (the master track's record-input
//   chain) holds the FX, addressed as 0x1000000 + slot; its normal chain is empty.
//   TrackFX_AddByName inserts a real Tallyhoard instance for "Tallyhoard" (with or without a
//   "VST3:" prefix, or its full "VST3: Tallyhoard (Brindlecraft)"), and a stand-in FX with
//   three parameters for any other name, so that chains can hold other FX.
// - Each FX has a GUID that stays with it when it moves, the name the module gives its class
//   ("VST3: name (vendor)"), a name the user can change (renamed_name), an identity (fx_ident):
//   the path of the bundle it was loaded from, "<" and its class ID, an enabled and an offline
//   state, and REAPER's three trailing parameters "Bypass" (the enabled state: 1 = enabled),
//   "Wet", "Delta" after the plug-in's own. Each parameter has an ident
//   (TrackFX_GetParamIdent, TrackFX_GetParamFromIdent): REAPER's own ":bypass", ":wet",
//   ":delta", and a plug-in's its VST3 parameter ID in decimal. A disabled or offline FX is
//   not processed.
// - A write (TrackFX_SetParamNormalized) goes to the controller at once and to the processor
//   in the next processing call, as REAPER is reported to do; reads come from the controller.
//   An audio thread calls process about every millisecond with the changes made since its
//   last call; it waits while a script runs, so that a defer cycle meets one processing cycle.
// - Defer cycles run one after another, each after at least one full audio cycle. A script
//   ends when it has deferred nothing more, when it raises an error, or when the user stops
//   it (host.stop_after, --stop-after); its atexit functions run then. Persisted ExtState and
//   the project's ProjExtState are kept in memory, and in a file with --state so that they
//   survive a restart of the host.
// - ExecProcess runs the command through /bin/sh with stdout and stderr in one pipe, in the
//   host's environment; the host gives itself a fresh, empty home folder (HOME), so that
//   nothing of the machine's user is found there. The file chooser and message boxes take
//   the answers that the test gives (host.choose_file, host.answer_message_box); an OK-only
//   message box needs none. Both print what they show. A test can make the next call of
//   TrackFX_Delete or TrackFX_SetNamedConfigParm fail (host.refuse_next), as REAPER may, and
//   give an FX another's GUID (host.give_guid), as a state chunk copied with its FXID line or
//   an FX chain file that carries one does.
// - Beside `reaper`, scripts see a `host` table that is the test's, not REAPER's: finally
//   (checks run when all scripts ended), expect_error (this script is to end with an error
//   holding that text), stop_after, choose_file, answer_message_box, refuse_next,
//   advance_clock (moves time_precise on), transcript (all the user was shown), name_file,
//   class_id (the module's audio-module class ID), dropped (changes a --queue-limit dropped)
//   and give_guid.
//
// What REAPER leaves open (see the options): whether TrackFX_AddByName's index for a
// monitoring FX includes 0x1000000 (--plain-rec-index: it does not), whether the plug-in's own
// VST3 bypass parameter is listed (--hide-plugin-bypass: it is not), whether a host drops
// parameter changes beyond a bounded queue per processing cycle (--queue-limit N: it accepts N
// writes per FX between two processing calls and drops the rest, to the controller as well),
// whether atexit functions run after a script's error (--no-atexit-after-error: they do not),
// whether fx_ident names the bundle's folder (--ident-names-module: the module file inside it
// instead; --ident-without-folder: only its file name, and the bundle lies in ~/.vst3 of the
// host's home), whether REAPER offers parameter idents (--no-param-idents: an older REAPER
// without the two functions), which copy of the plug-in TrackFX_AddByName takes when two are
// installed (--another-copy: not the one the first instance came from), and what ExecProcess
// answers on a time-out (here: nil, after ending the program). One option shows that a script
// finds parameters by their idents and assumes no order where REAPER has idents, which no
// REAPER is known to need: --params-by-id lists REAPER's own three first, then the plug-in's
// in the order of their IDs.
//
//   tallyhoard_reaper_host [options] BUNDLE SCRIPT... [--restart SCRIPT...] [-- ARG...]
//     --names FILE         use a copy of the bundle with FILE as its TallyhoardConfig.csv, which
//                          scripts find at host.name_file() and may change
//     --preload            start with one Tallyhoard in the monitoring chain
//     --state FILE         load and save ExtState and ProjExtState here
//     --kit DIR            REAPER's resource path holds DIR as Scripts/Tallyhoard
//     --stop-after N       stop the scripts after N defer cycles, as a user ends a script
//                          that runs until stopped (otherwise that many cycles is an error)
//     --restart SCRIPT...  then quit and start REAPER again, and run these scripts: the chain
//                          stays (each plug-in created anew, so its values are 0) with its FX
//                          GUIDs, names and states, and so does persisted ExtState
//     --crash-after N      REAPER crashes after N defer cycles of the first scripts: they end
//                          without their atexit (or host.finally) functions
//     --crash-loses-ext-state   ExtState is back to how it was at the start after the crash,
//                          as when REAPER had not written its settings
//     --another-copy       TrackFX_AddByName loads Tallyhoard from a second copy of the bundle
//                          (its name file as it was at the start), --preload from the first
//     --plain-rec-index, --hide-plugin-bypass, --queue-limit N, --no-atexit-after-error,
//     --ident-names-module, --ident-without-folder, --no-param-idents, --params-by-id   as above
//
// Exit status: 0 when every script and every host.finally function ran without error (or
// with the error a script announced with host.expect_error).

#include "HostTestSupport.h"
#include "VstHost.h"

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace Steinberg;

namespace
{
constexpr int kMonitoringFX = 0x1000000;
const char* const kReaperParameters[] = { "Bypass", "Wet", "Delta" };
const char* const kReaperParameterIdents[] = { ":bypass", ":wet", ":delta" };

struct Options
{
    std::filesystem::path bundle, names, state, kit;
    std::vector<std::string> scripts, scriptsAfterRestart, scriptArguments;
    bool preload = false, plainRecIndex = false, hidePluginBypass = false, noAtexitAfterError = false,
         identWithoutFolder = false, identNamesModule = false, noParamIdents = false, paramsById = false,
         crashLosesExtState = false, anotherCopy = false;
    int queueLimit = 0, stopAfter = 0, crashAfter = 0;
};

/** One FX in the monitoring chain: a Tallyhoard instance or a stand-in for another plug-in. */
struct Fx
{
    std::string guid, originalName, renamedName, identity;
    const vsthost::LoadedModule* module = nullptr;       // the copy of the plug-in it was loaded from
    std::unique_ptr<vsthost::PluginInstance> instance;   // null for a stand-in
    std::vector<Vst::ParamID> ids;                       // the plug-in's parameter IDs by index
    // REAPER's list of parameters: each entry the index of one of the FX's own parameters, or
    // -1 - k for REAPER's own kReaperParameters[k].
    std::vector<int> listing;
    std::map<std::string, int> byIdent;                  // REAPER's index of each parameter ident
    bool enabled = true, offline = false;
    double reaperValues[3] { 1.0, 1.0, 0.0 };           // Bypass (kept in enabled), Wet, Delta
    double standInValues[3] {};
    vsthost::ParameterChanges pending;
    int pendingCount = 0;

    std::string name() const         { return renamedName.empty() ? originalName : renamedName; }
    int ownParameterCount() const    { return instance ? static_cast<int> (ids.size()) : 3; }
};

/** REAPER's own parameter k (an index of kReaperParameters) that a listing entry stands for, if any. */
std::optional<int> reaperParameter (int entry)
{
    return entry < 0 ? std::optional<int> (-1 - entry) : std::nullopt;
}

class Host
{
public:
    explicit Host (const Options& o, const std::filesystem::path& home) : options (o), bundle (o.bundle)
    {
        if (! options.names.empty())
        {
            bundleCopy = std::make_unique<hosttest::BundleCopy> (options.bundle);
            std::ifstream in (options.names, std::ios::binary);
            bundleCopy->writeNames (std::string (std::istreambuf_iterator<char> (in), {}));
            bundle = bundleCopy->bundle;
            // REAPER found the bundle in a VST3 folder of the user's own, and names only its file.
            if (options.identWithoutFolder)
                std::filesystem::create_directory_symlink (bundleCopy->folder.path, home / ".vst3");
        }
        module = std::make_unique<vsthost::LoadedModule> (bundle.string());
        if (options.anotherCopy)
        {
            otherCopy = std::make_unique<hosttest::BundleCopy> (bundle);
            otherModule = std::make_unique<vsthost::LoadedModule> (otherCopy->bundle.string());
        }
        const auto info = module->classInfo ("Audio Module Class");
        pluginClassName = "VST3: " + info.name() + " (" + info.vendor() + ")";
        classId = info.ID().toString (false);
        loadState();
        extStateAtStart = extState;
        audio = std::thread ([this] { runAudio(); });
    }

    ~Host()
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            stopping = true;
        }
        audio.join();
        saveState();
        chain.clear();
    }

    //==========================================================================
    std::mutex lock;                    // the chain, against the audio thread
    // Held while scripts run, so that everything one defer cycle writes meets the same
    // processing cycle: what a bounded queue per cycle (--queue-limit) drops is then certain.
    std::mutex uiCycle;
    std::vector<std::unique_ptr<Fx>> chain;
    std::map<std::string, std::string> extState, projExtState;
    std::set<std::string> persistedExtState;        // the keys of extState that survive a restart
    std::filesystem::path resourcePath;
    std::string classId;
    int dropped = 0, cycle = 0;
    double clockOffset = 0;
    std::deque<std::optional<std::string>> fileChooserAnswers;
    std::deque<int> messageBoxAnswers;
    std::string transcript;
    std::multiset<std::string> refusals;      // REAPER functions whose next calls fail (host.refuse_next)

    /** Whether this call of a REAPER function is one a test asked to fail. */
    bool refuses (const std::string& function)
    {
        const auto it = refusals.find (function);
        if (it == refusals.end())
            return false;
        refusals.erase (it);
        return true;
    }

    /** A new FX by its name; a Tallyhoard from the first copy of the bundle, or the other one. */
    std::unique_ptr<Fx> makeFx (const std::string& name, bool fromOtherCopy = false)
    {
        auto fx = std::make_unique<Fx>();
        fx->guid = makeGuid();
        if (isTallyhoard (name))
        {
            const auto& from = fromOtherCopy ? otherCopy->bundle : bundle;
            fx->originalName = pluginClassName;
            fx->identity = identityOf (from);
            fx->module = fromOtherCopy ? otherModule.get() : module.get();
            load (*fx);
        }
        else
        {
            fx->originalName = fx->identity = name;
            list (*fx);
        }
        return fx;
    }

    static bool isTallyhoard (std::string name)
    {
        for (auto& c : name)
            c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
        if (name.rfind ("vst3:", 0) == 0)
            name = name.substr (5);
        while (! name.empty() && name.front() == ' ')
            name.erase (0, 1);
        return name == "tallyhoard" || name == "tallyhoard (brindlecraft)";
    }

    /** The FX an index names, or null: monitoring FX only, as the normal chain is empty. */
    Fx* fxAt (lua_Integer index)
    {
        const auto slot = index - kMonitoringFX;
        return slot >= 0 && slot < static_cast<lua_Integer> (chain.size()) ? chain[static_cast<size_t> (slot)].get()
                                                                           : nullptr;
    }

    /** Puts an FX into the chain at a slot (at most the end) and answers the slot. */
    size_t insert (std::unique_ptr<Fx> fx, size_t slot)
    {
        std::lock_guard<std::mutex> guard (lock);
        slot = std::min (slot, chain.size());
        chain.insert (chain.begin() + static_cast<std::ptrdiff_t> (slot), std::move (fx));
        return slot;
    }

    /** Takes an FX out of the chain; the caller owns it, and the audio thread no longer sees it. */
    std::unique_ptr<Fx> remove (const Fx& fx)
    {
        std::lock_guard<std::mutex> guard (lock);
        auto it = std::find_if (chain.begin(), chain.end(), [&fx] (auto& f) { return f.get() == &fx; });
        auto removed = std::move (*it);
        chain.erase (it);
        return removed;
    }

    lua_Integer reportedIndex (size_t slot) const
    {
        return static_cast<lua_Integer> (slot) + (options.plainRecIndex ? 0 : kMonitoringFX);
    }

    // Parameters by REAPER's index, 0 <= index < fx.listing.size().
    void write (Fx& fx, int index, double value)
    {
        std::lock_guard<std::mutex> guard (lock);
        const auto entry = fx.listing[static_cast<size_t> (index)];
        if (const auto own = reaperParameter (entry))
        {
            if (*own == 0)
                fx.enabled = value >= 0.5;
            fx.reaperValues[*own] = value;
            return;
        }
        if (! fx.instance)
        {
            fx.standInValues[entry] = value;
            return;
        }
        if (options.queueLimit > 0 && fx.pendingCount >= options.queueLimit)
        {
            ++dropped;          // a host that drops a change does not tell the script
            return;
        }
        fx.instance->controller().setParamNormalized (fx.ids[static_cast<size_t> (entry)], value);
        fx.pending.add (fx.ids[static_cast<size_t> (entry)], 0, value);
        ++fx.pendingCount;
    }

    double read (Fx& fx, int index)
    {
        std::lock_guard<std::mutex> guard (lock);
        const auto entry = fx.listing[static_cast<size_t> (index)];
        if (const auto own = reaperParameter (entry))
            return *own == 0 ? (fx.enabled ? 1.0 : 0.0) : fx.reaperValues[*own];
        if (! fx.instance)
            return fx.standInValues[entry];
        return fx.instance->controller().getParamNormalized (fx.ids[static_cast<size_t> (entry)]);
    }

    std::string parameterName (Fx& fx, int index) const
    {
        const auto entry = fx.listing[static_cast<size_t> (index)];
        if (const auto own = reaperParameter (entry))
            return kReaperParameters[*own];
        if (! fx.instance)
            return "Parameter " + std::to_string (entry + 1);
        return vsthost::toUtf8 (fx.instance->parameterInfo (entry).title);
    }

    /** A stand-in's parameters have their index as their ident. */
    static std::string parameterIdent (const Fx& fx, int index)
    {
        const auto entry = fx.listing[static_cast<size_t> (index)];
        if (const auto own = reaperParameter (entry))
            return kReaperParameterIdents[*own];
        return std::to_string (fx.instance ? fx.ids[static_cast<size_t> (entry)] : static_cast<Vst::ParamID> (entry));
    }

    /** Whether scripts find TrackFX_GetParamIdent and TrackFX_GetParamFromIdent (not --no-param-idents). */
    bool offersParamIdents() const { return ! options.noParamIdents; }

    /** The name file of the bundle copy that --names made, which scripts may change. */
    std::string nameFile() const { return bundleCopy ? bundleCopy->nameFile.string() : std::string(); }

    /** Whether scripts add Tallyhoard from the other copy of the bundle (--another-copy). */
    bool anotherCopy() const { return options.anotherCopy; }

    /** Waits until the audio thread has run a whole processing cycle from now on. */
    void waitForAudioCycle()
    {
        std::unique_lock<std::mutex> guard (lock);
        const auto target = audioCycles + 2;
        cycleDone.wait (guard, [&] { return audioCycles >= target; });
    }

    /** REAPER quits (or crashes) and starts again: the monitoring chain is restored with each
        FX's GUID, names and states, the plug-ins created anew from the bundle, and ExtState
        is what REAPER had written into its settings.
    */
    void restart (bool settingsWritten)
    {
        std::lock_guard<std::mutex> guard (lock);
        for (auto& fx : chain)
            if (fx->instance)
                load (*fx);
        if (! settingsWritten)
            extState = extStateAtStart;
        for (auto it = extState.begin(); it != extState.end();)
            it = persistedExtState.count (it->first) != 0 ? std::next (it) : extState.erase (it);
    }

private:
    void load (Fx& fx)
    {
        fx.instance = std::make_unique<vsthost::PluginInstance> (*fx.module);
        auto count = fx.instance->parameterCount();
        if (options.hidePluginBypass)
            --count;            // the plug-in's bypass is its last parameter
        fx.ids.clear();
        for (int index = 0; index < count; ++index)
            fx.ids.push_back (fx.instance->parameterInfo (index).id);
        list (fx);
        fx.pending.clear();
        fx.pendingCount = 0;
        fx.instance->activate();
    }

    /** The FX's own parameters, then REAPER's; with --params-by-id, REAPER's, then the plug-in's by ID. */
    void list (Fx& fx) const
    {
        fx.listing.clear();
        for (int index = 0; index < fx.ownParameterCount(); ++index)
            fx.listing.push_back (index);
        for (int k = 0; k < 3; ++k)
            fx.listing.push_back (-1 - k);
        if (options.paramsById && fx.instance)
        {
            const auto key = [&fx] (int entry) -> int64_t
            {
                return entry < 0 ? -4 - entry : static_cast<int64_t> (fx.ids[static_cast<size_t> (entry)]);
            };
            std::sort (fx.listing.begin(), fx.listing.end(), [&key] (int a, int b) { return key (a) < key (b); });
        }
        fx.byIdent.clear();
        for (int index = 0; index < static_cast<int> (fx.listing.size()); ++index)
            fx.byIdent[parameterIdent (fx, index)] = index;
    }

    /** The identity REAPER gives a Tallyhoard from this bundle: a path, "<" and the class ID. */
    std::string identityOf (const std::filesystem::path& from) const
    {
        using NameFile = TallyhoardNameFile;
        constexpr auto layout = NameFile::thisPlatformsLayout;
        auto path = options.identWithoutFolder ? from.filename() : std::filesystem::absolute (from);
        if (options.identNamesModule)
            path = path / "Contents" / std::filesystem::u8path (NameFile::moduleFolderNames (layout)[0].toStdString())
                        / std::filesystem::u8path (NameFile::moduleFileName (layout).toStdString());
        return path.string() + "<" + classId;
    }

    void runAudio()
    {
        std::unique_lock<std::mutex> ui (uiCycle, std::defer_lock);
        std::unique_lock<std::mutex> guard (lock, std::defer_lock);
        std::lock (ui, guard);
        while (! stopping)
        {
            for (auto& fx : chain)
            {
                if (! fx->instance || ! fx->enabled || fx->offline)
                    continue;
                fx->instance->process (48, &fx->pending);
                fx->pending.clear();
                fx->pendingCount = 0;
            }
            ++audioCycles;
            cycleDone.notify_all();
            guard.unlock();
            ui.unlock();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            std::lock (ui, guard);
        }
    }

    std::string makeGuid()
    {
        static std::mt19937_64 random { std::random_device{}() };
        char text[40];
        const auto a = random(), b = random();
        std::snprintf (text, sizeof (text), "{%08X-%04X-%04X-%04X-%012llX}",
                       static_cast<unsigned> (a >> 32), static_cast<unsigned> (a >> 16) & 0xFFFF,
                       static_cast<unsigned> (a) & 0xFFFF, static_cast<unsigned> (b >> 48),
                       static_cast<unsigned long long> (b & 0xFFFFFFFFFFFFull));
        return text;
    }

    // The state file: one "ext" or "proj" line per key, with the key and value on their own
    // lines (neither holds a line end: REAPER's ExtState cannot either).
    void loadState()
    {
        std::ifstream in (options.state);
        std::string kind, key, value;
        while (std::getline (in, kind) && std::getline (in, key) && std::getline (in, value))
        {
            (kind == "ext" ? extState : projExtState)[key] = value;
            if (kind == "ext")
                persistedExtState.insert (key);
        }
    }

    void saveState() const
    {
        if (options.state.empty())
            return;
        std::ofstream out (options.state, std::ios::trunc);
        for (auto& [key, value] : extState)
            if (persistedExtState.count (key) != 0)
                out << "ext\n" << key << '\n' << value << '\n';
        for (auto& [key, value] : projExtState)
            out << "proj\n" << key << '\n' << value << '\n';
    }

    const Options& options;
    std::unique_ptr<hosttest::BundleCopy> bundleCopy;
    std::filesystem::path bundle;
    std::unique_ptr<vsthost::LoadedModule> module;
    std::unique_ptr<hosttest::BundleCopy> otherCopy;          // --another-copy
    std::unique_ptr<vsthost::LoadedModule> otherModule;
    std::string pluginClassName;
    std::map<std::string, std::string> extStateAtStart;
    std::thread audio;
    std::condition_variable cycleDone;
    long audioCycles = 0;
    bool stopping = false;
};

//==============================================================================
// The `reaper` table. Each function finds the host through an upvalue.

Host& hostOf (lua_State* L) { return *static_cast<Host*> (lua_touserdata (L, lua_upvalueindex (1))); }

// There is one track, the master track; its handle is the host's address.
void checkMaster (lua_State* L, int arg)
{
    luaL_argcheck (L, lua_touserdata (L, arg) == &hostOf (L), arg, "not a track of this project");
}

Fx* fxArg (lua_State* L, int trackArg = 1, int fxArg = 2)
{
    checkMaster (L, trackArg);
    return hostOf (L).fxAt (luaL_checkinteger (L, fxArg));
}

int GetMasterTrack (lua_State* L)        { lua_pushlightuserdata (L, &hostOf (L)); return 1; }
int TrackFX_GetCount (lua_State* L)      { checkMaster (L, 1); lua_pushinteger (L, 0); return 1; }
int TrackFX_GetRecCount (lua_State* L)
{
    checkMaster (L, 1);
    lua_pushinteger (L, static_cast<lua_Integer> (hostOf (L).chain.size()));
    return 1;
}
int TrackFX_AddByName (lua_State* L)
{
    auto& host = hostOf (L);
    checkMaster (L, 1);
    const std::string name = luaL_checkstring (L, 2);
    const bool recFX = lua_toboolean (L, 3);
    const auto instantiate = luaL_checkinteger (L, 4);

    if (! recFX)
    {
        lua_pushinteger (L, -1);        // the master track's normal chain is not modelled
        return 1;
    }
    if (instantiate >= 0)
    {
        for (size_t slot = 0; slot < host.chain.size(); ++slot)
        {
            if (Host::isTallyhoard (name) ? host.chain[slot]->instance != nullptr
                                          : host.chain[slot]->originalName == name)
            {
                lua_pushinteger (L, host.reportedIndex (slot));
                return 1;
            }
        }
        if (instantiate == 0)
        {
            lua_pushinteger (L, -1);
            return 1;
        }
    }

    const auto wanted = instantiate <= -1000 ? static_cast<size_t> (-instantiate - 1000) : host.chain.size();
    lua_pushinteger (L, host.reportedIndex (host.insert (host.makeFx (name, host.anotherCopy()), wanted)));
    return 1;
}

int TrackFX_Delete (lua_State* L)
{
    auto& host = hostOf (L);
    auto* fx = fxArg (L);
    const bool ok = fx != nullptr && ! host.refuses ("TrackFX_Delete");
    if (ok)
        host.remove (*fx);
    lua_pushboolean (L, ok);
    return 1;
}

// Within the monitoring chain only: moves (or, without is_move, refuses to copy) an FX.
int TrackFX_CopyToTrack (lua_State* L)
{
    auto& host = hostOf (L);
    auto* fx = fxArg (L, 1, 2);
    checkMaster (L, 3);
    const auto destination = luaL_checkinteger (L, 4) - kMonitoringFX;
    luaL_argcheck (L, lua_toboolean (L, 5), 5, "this host only moves FX");
    if (fx != nullptr && destination >= 0)
        host.insert (host.remove (*fx), static_cast<size_t> (destination));
    return 0;
}

int TrackFX_GetFXName (lua_State* L)
{
    auto* fx = fxArg (L);
    lua_pushboolean (L, fx != nullptr);
    lua_pushstring (L, fx != nullptr ? fx->name().c_str() : "");
    return 2;
}

int TrackFX_GetFXGUID (lua_State* L)
{
    auto* fx = fxArg (L);
    if (fx == nullptr)
        lua_pushnil (L);
    else
        lua_pushstring (L, fx->guid.c_str());
    return 1;
}

int TrackFX_GetNamedConfigParm (lua_State* L)
{
    auto* fx = fxArg (L);
    const std::string key = luaL_checkstring (L, 3);
    std::optional<std::string> value;
    if (fx != nullptr)
    {
        if (key == "fx_ident")           value = fx->identity;
        else if (key == "fx_name")       value = fx->name();
        else if (key == "original_name") value = fx->originalName;
        else if (key == "renamed_name")  value = fx->renamedName;
        else if (key == "fx_type")       value = fx->instance ? "VST3" : "JS";
    }
    lua_pushboolean (L, value.has_value());
    lua_pushstring (L, value.value_or ("").c_str());
    return 2;
}

int TrackFX_SetNamedConfigParm (lua_State* L)
{
    auto* fx = fxArg (L);
    const std::string key = luaL_checkstring (L, 3);
    const bool ok = fx != nullptr && key == "renamed_name" && ! hostOf (L).refuses ("TrackFX_SetNamedConfigParm");
    if (ok)
        fx->renamedName = luaL_checkstring (L, 4);
    lua_pushboolean (L, ok);
    return 1;
}

int TrackFX_GetNumParams (lua_State* L)
{
    auto* fx = fxArg (L);
    lua_pushinteger (L, fx != nullptr ? static_cast<lua_Integer> (fx->listing.size()) : 0);
    return 1;
}

Fx* parameterArgs (lua_State* L, int& index)
{
    auto* fx = fxArg (L);
    index = static_cast<int> (luaL_checkinteger (L, 3));
    return fx != nullptr && index >= 0 && index < static_cast<int> (fx->listing.size()) ? fx : nullptr;
}

int TrackFX_GetParamName (lua_State* L)
{
    int index;
    auto* fx = parameterArgs (L, index);
    lua_pushboolean (L, fx != nullptr);
    lua_pushstring (L, fx != nullptr ? hostOf (L).parameterName (*fx, index).c_str() : "");
    return 2;
}

int TrackFX_GetParamNormalized (lua_State* L)
{
    int index;
    auto* fx = parameterArgs (L, index);
    lua_pushnumber (L, fx != nullptr ? hostOf (L).read (*fx, index) : -1.0);
    return 1;
}

int TrackFX_GetParamIdent (lua_State* L)
{
    int index;
    auto* fx = parameterArgs (L, index);
    lua_pushboolean (L, fx != nullptr);
    lua_pushstring (L, fx != nullptr ? Host::parameterIdent (*fx, index).c_str() : "");
    return 2;
}

int TrackFX_GetParamFromIdent (lua_State* L)
{
    auto* fx = fxArg (L);
    const std::string ident = luaL_checkstring (L, 3);
    lua_Integer index = -1;
    if (fx != nullptr)
        if (const auto found = fx->byIdent.find (ident); found != fx->byIdent.end())
            index = found->second;
    lua_pushinteger (L, index);
    return 1;
}

int TrackFX_SetParamNormalized (lua_State* L)
{
    int index;
    auto* fx = parameterArgs (L, index);
    const double value = luaL_checknumber (L, 4);
    if (fx != nullptr)
        hostOf (L).write (*fx, index, value);
    lua_pushboolean (L, fx != nullptr);
    return 1;
}

int SetExtState (lua_State* L)
{
    auto& host = hostOf (L);
    const auto key = std::string (luaL_checkstring (L, 1)) + "/" + luaL_checkstring (L, 2);
    host.extState[key] = luaL_checkstring (L, 3);
    if (lua_toboolean (L, 4))
        host.persistedExtState.insert (key);
    else
        host.persistedExtState.erase (key);
    return 0;
}

int GetExtState (lua_State* L)
{
    auto& state = hostOf (L).extState;
    auto it = state.find (std::string (luaL_checkstring (L, 1)) + "/" + luaL_checkstring (L, 2));
    lua_pushstring (L, it != state.end() ? it->second.c_str() : "");
    return 1;
}

int SetProjExtState (lua_State* L)
{
    const std::string value = luaL_checkstring (L, 4);
    hostOf (L).projExtState[std::string (luaL_checkstring (L, 2)) + "/" + luaL_checkstring (L, 3)] = value;
    lua_pushinteger (L, 1);
    return 1;
}

int GetProjExtState (lua_State* L)
{
    auto& state = hostOf (L).projExtState;
    auto it = state.find (std::string (luaL_checkstring (L, 2)) + "/" + luaL_checkstring (L, 3));
    const std::string value = it != state.end() ? it->second : "";
    lua_pushinteger (L, static_cast<lua_Integer> (value.size()));
    lua_pushstring (L, value.c_str());
    return 2;
}

/** What REAPER shows the user goes to stdout, and into the transcript that host.transcript() answers. */
void show (Host& host, const std::string& text)
{
    std::cout << text << std::flush;
    host.transcript += text;
}

int ShowConsoleMsg (lua_State* L)   { show (hostOf (L), luaL_checkstring (L, 1)); return 0; }
int GetResourcePath (lua_State* L)  { lua_pushstring (L, hostOf (L).resourcePath.string().c_str()); return 1; }
int Audio_IsRunning (lua_State* L)  { lua_pushboolean (L, 1); return 1; }

int APIExists (lua_State* L)
{
    lua_getglobal (L, "reaper");
    lua_getfield (L, -1, luaL_checkstring (L, 1));
    lua_pushboolean (L, lua_isfunction (L, -1));
    return 1;
}

// TrackFX_GetEnabled/SetEnabled and TrackFX_GetOffline/SetOffline: one switch of an FX each.
template <bool Fx::*state>
int getSwitch (lua_State* L)
{
    auto* fx = fxArg (L);
    lua_pushboolean (L, fx != nullptr && fx->*state);
    return 1;
}

template <bool Fx::*state>
int setSwitch (lua_State* L)
{
    if (auto* fx = fxArg (L))
    {
        std::lock_guard<std::mutex> guard (hostOf (L).lock);
        fx->*state = lua_toboolean (L, 3);
    }
    return 0;
}

int GetOS (lua_State* L)            { lua_pushstring (L, "Linux-x86_64"); return 1; }

int time_precise (lua_State* L)
{
    const auto now = std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
    lua_pushnumber (L, now + hostOf (L).clockOffset);
    return 1;
}

/** Runs a command and waits for it (a timeout of 0: as long as it takes). Answers the exit
    code, a line end and what the program wrote to stdout and stderr, or nil when it could not
    be started or the time ran out (then the program and what it started are ended).
*/
int ExecProcess (lua_State* L)
{
    const std::string command = luaL_checkstring (L, 1);
    const auto timeout = luaL_checkinteger (L, 2);
    luaL_argcheck (L, timeout >= 0, 2, "this host only runs programs that it waits for");

    int output[2];
    if (pipe (output) != 0)
        return lua_pushnil (L), 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, output[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, output[1], 2);
    posix_spawn_file_actions_addclose (&actions, output[0]);
    posix_spawn_file_actions_addclose (&actions, output[1]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);      // its own group, to end it whole
    const char* arguments[] { "sh", "-c", command.c_str(), nullptr };
    pid_t child = 0;
    const bool started = posix_spawn (&child, "/bin/sh", &actions, &attributes,
                                      const_cast<char**> (arguments), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    close (output[1]);

    std::string said;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeout);
    while (started)
    {
        int wait = -1;
        if (timeout > 0)
        {
            // Rounded up, so that the program is ended only once the whole time has passed.
            const auto left = std::chrono::ceil<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0)
            {
                timedOut = true;
                break;
            }
            wait = static_cast<int> (left);
        }
        pollfd ready { output[0], POLLIN, 0 };
        if (poll (&ready, 1, wait) <= 0)
            continue;
        char buffer[4096];
        const auto count = ::read (output[0], buffer, sizeof (buffer));
        if (count <= 0)
            break;
        said.append (buffer, static_cast<size_t> (count));
    }
    close (output[0]);
    if (! started)
        return lua_pushnil (L), 1;
    if (timedOut)
        kill (-child, SIGKILL);
    int status = 0;
    waitpid (child, &status, 0);
    if (timedOut)
        return lua_pushnil (L), 1;

    const auto code = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    const auto answer = std::to_string (code) + "\n" + said;
    lua_pushlstring (L, answer.data(), answer.size());
    return 1;
}

int GetUserFileNameForRead (lua_State* L)
{
    auto& answers = hostOf (L).fileChooserAnswers;
    show (hostOf (L), std::string ("[file chooser] ") + luaL_checkstring (L, 2) + "\n");
    if (answers.empty())
        return luaL_error (L, "the test gave no answer to the file chooser");
    const auto answer = answers.front();
    answers.pop_front();
    lua_pushboolean (L, answer.has_value());
    lua_pushstring (L, answer.value_or (luaL_checkstring (L, 1)).c_str());
    return 2;
}

int ShowMessageBox (lua_State* L)
{
    auto& answers = hostOf (L).messageBoxAnswers;
    const auto type = luaL_checkinteger (L, 3);
    show (hostOf (L), std::string ("[message box] ") + luaL_checkstring (L, 2) + "\n" + luaL_checkstring (L, 1) + "\n");
    if (answers.empty() && type != 0)
        return luaL_error (L, "the test gave no answer to a message box of type %d", static_cast<int> (type));
    const int answer = answers.empty() ? 1 : answers.front();
    if (! answers.empty())
        answers.pop_front();
    lua_pushinteger (L, answer);
    return 1;
}

//==============================================================================
/** One script in its own Lua state, with the functions it deferred for the next cycle. */
struct Script
{
    lua_State* L = luaL_newstate();
    std::string name, expectedError;
    std::vector<std::string> errors;
    bool ended = false;
    int stopAtCycle = -1;           // the cycle before which the user stops it, if any

    ~Script() { lua_close (L); }

    /** Calls the function on top of the stack; a Lua error is kept, and ends the script. */
    bool call()
    {
        if (lua_pcall (L, 0, 0, 0) == LUA_OK)
            return true;
        errors.push_back (lua_tostring (L, -1));
        std::cerr << name << ": " << errors.back() << '\n';
        lua_pop (L, 1);
        return false;
    }

    bool hasDeferred()
    {
        lua_getfield (L, LUA_REGISTRYINDEX, "deferred");
        const auto count = luaL_len (L, -1);
        lua_pop (L, 1);
        return count > 0;
    }

    /** Runs the functions deferred by the last cycle, until one fails. */
    bool runDeferred()
    {
        lua_getfield (L, LUA_REGISTRYINDEX, "deferred");
        const auto count = luaL_len (L, -1);
        lua_newtable (L);
        lua_setfield (L, LUA_REGISTRYINDEX, "deferred");
        bool ok = true;
        for (lua_Integer i = 1; ok && i <= count; ++i)
        {
            lua_geti (L, -1, i);
            ok = call();
        }
        lua_pop (L, 1);
        return ok;
    }

    /** Runs the functions the script put on one of its lists ("atexit", "finally"). */
    void runList (const char* list)
    {
        lua_getfield (L, LUA_REGISTRYINDEX, list);
        for (lua_Integer i = 1; i <= luaL_len (L, -1); ++i)
        {
            lua_geti (L, -1, i);
            call();
        }
        lua_pop (L, 1);
    }

    /** The script ends: nothing it deferred runs any more, and its atexit functions run. */
    void end (bool runAtexit)
    {
        ended = true;
        lua_newtable (L);
        lua_setfield (L, LUA_REGISTRYINDEX, "deferred");
        if (runAtexit)
            runList ("atexit");
    }

    bool passed() const
    {
        if (expectedError.empty())
            return errors.empty();
        return ! errors.empty()
            && std::all_of (errors.begin(), errors.end(),
                            [this] (auto& e) { return e.find (expectedError) != std::string::npos; });
    }
};

Script& scriptOf (lua_State* L)
{
    lua_getfield (L, LUA_REGISTRYINDEX, "script");
    auto* script = static_cast<Script*> (lua_touserdata (L, -1));
    lua_pop (L, 1);
    return *script;
}

int appendToRegistryList (lua_State* L, const char* list)
{
    luaL_checktype (L, 1, LUA_TFUNCTION);
    lua_getfield (L, LUA_REGISTRYINDEX, list);
    lua_pushvalue (L, 1);
    lua_seti (L, -2, luaL_len (L, -2) + 1);
    return 0;
}

int defer (lua_State* L)        { return appendToRegistryList (L, "deferred"); }
int atExit (lua_State* L)       { return appendToRegistryList (L, "atexit"); }
int hostFinally (lua_State* L)  { return appendToRegistryList (L, "finally"); }
int hostDropped (lua_State* L)  { lua_pushinteger (L, hostOf (L).dropped); return 1; }
int hostNameFile (lua_State* L) { lua_pushstring (L, hostOf (L).nameFile().c_str()); return 1; }
int hostClassId (lua_State* L)  { lua_pushstring (L, hostOf (L).classId.c_str()); return 1; }
int hostTranscript (lua_State* L)
{
    lua_pushlstring (L, hostOf (L).transcript.data(), hostOf (L).transcript.size());
    return 1;
}

int hostStopAfter (lua_State* L)
{
    scriptOf (L).stopAtCycle = hostOf (L).cycle + 1 + static_cast<int> (luaL_checkinteger (L, 1));
    return 0;
}

int hostExpectError (lua_State* L)
{
    scriptOf (L).expectedError = luaL_checkstring (L, 1);
    return 0;
}

int hostAdvanceClock (lua_State* L)
{
    hostOf (L).clockOffset += luaL_checknumber (L, 1);
    return 0;
}

int hostChooseFile (lua_State* L)
{
    auto& answers = hostOf (L).fileChooserAnswers;
    answers.push_back (lua_toboolean (L, 1) ? std::optional<std::string> (luaL_checkstring (L, 1)) : std::nullopt);
    return 0;
}

int hostRefuseNext (lua_State* L)
{
    hostOf (L).refusals.insert (luaL_checkstring (L, 1));
    return 0;
}

int hostGiveGuid (lua_State* L)
{
    auto* fx = hostOf (L).fxAt (luaL_checkinteger (L, 1));
    luaL_argcheck (L, fx != nullptr, 1, "no FX at this index");
    fx->guid = luaL_checkstring (L, 2);
    return 0;
}

int hostAnswerMessageBox (lua_State* L)
{
    hostOf (L).messageBoxAnswers.push_back (static_cast<int> (luaL_checkinteger (L, 1)));
    return 0;
}

void openApi (Script& script, Host& host, const std::vector<std::string>& arguments)
{
    auto* L = script.L;
    luaL_openlibs (L);
    for (auto* list : { "deferred", "atexit", "finally" })
    {
        lua_newtable (L);
        lua_setfield (L, LUA_REGISTRYINDEX, list);
    }
    lua_pushlightuserdata (L, &script);
    lua_setfield (L, LUA_REGISTRYINDEX, "script");

    const luaL_Reg reaperFunctions[] {
        { "GetMasterTrack", GetMasterTrack },         { "TrackFX_GetCount", TrackFX_GetCount },
        { "TrackFX_GetRecCount", TrackFX_GetRecCount }, { "TrackFX_AddByName", TrackFX_AddByName },
        { "TrackFX_Delete", TrackFX_Delete },         { "TrackFX_CopyToTrack", TrackFX_CopyToTrack },
        { "TrackFX_GetFXName", TrackFX_GetFXName },   { "TrackFX_GetFXGUID", TrackFX_GetFXGUID },
        { "TrackFX_GetNamedConfigParm", TrackFX_GetNamedConfigParm },
        { "TrackFX_SetNamedConfigParm", TrackFX_SetNamedConfigParm },
        { "TrackFX_GetNumParams", TrackFX_GetNumParams }, { "TrackFX_GetParamName", TrackFX_GetParamName },
        { "TrackFX_GetParamNormalized", TrackFX_GetParamNormalized },
        { "TrackFX_SetParamNormalized", TrackFX_SetParamNormalized },
        { "TrackFX_GetEnabled", getSwitch<&Fx::enabled> }, { "TrackFX_SetEnabled", setSwitch<&Fx::enabled> },
        { "TrackFX_GetOffline", getSwitch<&Fx::offline> }, { "TrackFX_SetOffline", setSwitch<&Fx::offline> },
        { "SetExtState", SetExtState },               { "GetExtState", GetExtState },
        { "SetProjExtState", SetProjExtState },       { "GetProjExtState", GetProjExtState },
        { "ShowConsoleMsg", ShowConsoleMsg },         { "ShowMessageBox", ShowMessageBox },
        { "GetUserFileNameForRead", GetUserFileNameForRead },
        { "GetResourcePath", GetResourcePath },       { "GetOS", GetOS },
        { "ExecProcess", ExecProcess },               { "time_precise", time_precise },
        { "Audio_IsRunning", Audio_IsRunning },       { "APIExists", APIExists },
        { "defer", defer },                           { "atexit", atExit },
        { nullptr, nullptr }
    };
    const luaL_Reg identFunctions[] {
        { "TrackFX_GetParamIdent", TrackFX_GetParamIdent }, { "TrackFX_GetParamFromIdent", TrackFX_GetParamFromIdent },
        { nullptr, nullptr }
    };
    lua_newtable (L);
    lua_pushlightuserdata (L, &host);
    luaL_setfuncs (L, reaperFunctions, 1);
    if (host.offersParamIdents())
    {
        lua_pushlightuserdata (L, &host);
        luaL_setfuncs (L, identFunctions, 1);
    }
    lua_setglobal (L, "reaper");

    // Not REAPER's: what the tests need from the host itself.
    const luaL_Reg hostFunctions[] {
        { "finally", hostFinally },          { "dropped", hostDropped },         { "name_file", hostNameFile },
        { "class_id", hostClassId },         { "stop_after", hostStopAfter },    { "expect_error", hostExpectError },
        { "advance_clock", hostAdvanceClock }, { "choose_file", hostChooseFile },
        { "answer_message_box", hostAnswerMessageBox }, { "transcript", hostTranscript },
        { "refuse_next", hostRefuseNext },   { "give_guid", hostGiveGuid },
        { nullptr, nullptr }
    };
    lua_newtable (L);
    lua_pushlightuserdata (L, &host);
    luaL_setfuncs (L, hostFunctions, 1);
    lua_setglobal (L, "host");

    lua_newtable (L);
    lua_pushstring (L, script.name.c_str());
    lua_seti (L, -2, 0);
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        lua_pushstring (L, arguments[i].c_str());
        lua_seti (L, -2, static_cast<lua_Integer> (i + 1));
    }
    lua_setglobal (L, "arg");
}

/** Runs scripts as REAPER does: each script's main chunk, then defer cycles until no script
    is left running, the user stops them all (stopAfter) or REAPER crashes (crashAfter); then
    each script's host.finally functions, unless REAPER crashed. False if any script failed.
*/
bool runScripts (Host& host, const Options& options, const std::vector<std::string>& paths, int crashAfter)
{
    // A script that failed or has nothing more to do ends.
    const auto settle = [&options] (Script& script, bool ok)
    {
        if (! ok)
            script.end (! options.noAtexitAfterError);
        else if (! script.hasDeferred())
            script.end (true);
    };

    std::vector<std::unique_ptr<Script>> scripts;
    host.cycle = 0;
    for (auto& path : paths)
    {
        auto script = std::make_unique<Script>();
        script->name = path;
        openApi (*script, host, options.scriptArguments);
        if (luaL_loadfile (script->L, path.c_str()) != LUA_OK)
            throw std::runtime_error (lua_tostring (script->L, -1));
        std::lock_guard<std::mutex> ui (host.uiCycle);
        settle (*script, script->call());
        scripts.push_back (std::move (script));
    }

    constexpr int kMaxCycles = 20000;
    const auto running = [&scripts]
    {
        return std::any_of (scripts.begin(), scripts.end(), [] (auto& s) { return ! s->ended; });
    };
    bool crashed = false;
    for (host.cycle = 1; running(); ++host.cycle)
    {
        if (host.cycle > kMaxCycles)
            throw std::runtime_error ("the scripts still deferred work after " + std::to_string (kMaxCycles)
                                      + " cycles");
        if (crashAfter > 0 && host.cycle > crashAfter)
        {
            crashed = true;
            break;
        }
        host.waitForAudioCycle();
        std::lock_guard<std::mutex> ui (host.uiCycle);
        for (auto& script : scripts)
        {
            if (script->ended)
                continue;
            if ((options.stopAfter > 0 && host.cycle > options.stopAfter) || host.cycle == script->stopAtCycle)
                script->end (true);     // stopped by the user between two cycles
            else
                settle (*script, script->runDeferred());
        }
    }

    bool passed = true;
    for (auto& script : scripts)
    {
        if (! crashed)
            script->runList ("finally");
        passed = script->passed() && passed;
    }
    return passed;
}

std::optional<Options> parseOptions (int argc, char** argv)
{
    Options options;
    bool afterRestart = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string { return ++i < argc ? argv[i] : ""; };
        if (a == "--names")                     options.names = value();
        else if (a == "--state")                options.state = value();
        else if (a == "--kit")                  options.kit = value();
        else if (a == "--queue-limit")          options.queueLimit = std::stoi (value());
        else if (a == "--stop-after")           options.stopAfter = std::stoi (value());
        else if (a == "--crash-after")          options.crashAfter = std::stoi (value());
        else if (a == "--crash-loses-ext-state") options.crashLosesExtState = true;
        else if (a == "--preload")              options.preload = true;
        else if (a == "--plain-rec-index")      options.plainRecIndex = true;
        else if (a == "--hide-plugin-bypass")   options.hidePluginBypass = true;
        else if (a == "--no-atexit-after-error") options.noAtexitAfterError = true;
        else if (a == "--ident-without-folder") options.identWithoutFolder = true;
        else if (a == "--ident-names-module")   options.identNamesModule = true;
        else if (a == "--no-param-idents")      options.noParamIdents = true;
        else if (a == "--params-by-id")         options.paramsById = true;
        else if (a == "--another-copy")         options.anotherCopy = true;
        else if (a == "--restart")              afterRestart = true;
        else if (a == "--")                     { options.scriptArguments.assign (argv + i + 1, argv + argc); break; }
        else if (options.bundle.empty())        options.bundle = a;
        else                                    (afterRestart ? options.scriptsAfterRestart
                                                              : options.scripts).push_back (a);
    }
    if (options.bundle.empty() || options.scripts.empty() || (options.identWithoutFolder && options.names.empty())
        || (options.paramsById && options.noParamIdents))
        return std::nullopt;
    return options;
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parseOptions (argc, argv);
    if (! options)
    {
        std::cerr << "usage: tallyhoard_reaper_host [--names FILE] [--preload] [--state FILE] [--kit DIR] "
                     "[--stop-after N]\n"
                     "                              [--crash-after N] [--crash-loses-ext-state] [--plain-rec-index]\n"
                     "                              [--hide-plugin-bypass] [--queue-limit N] "
                     "[--no-atexit-after-error]\n"
                     "                              [--ident-without-folder (needs --names)] [--ident-names-module]\n"
                     "                              [--no-param-idents | --params-by-id] [--another-copy]\n"
                     "                              BUNDLE SCRIPT... [--restart SCRIPT...] [-- ARG...]\n";
        return 2;
    }

    try
    {
        hosttest::TemporaryFolder home, resources;
        setenv ("HOME", home.path.c_str(), 1);
        Host host (*options, home.path);
        host.resourcePath = resources.path;
        if (! options->kit.empty())
        {
            std::filesystem::create_directories (resources.path / "Scripts");
            std::filesystem::create_directory_symlink (std::filesystem::absolute (options->kit),
                                                       resources.path / "Scripts" / "Tallyhoard");
        }
        if (options->preload)
            host.insert (host.makeFx ("VST3:Tallyhoard"), host.chain.size());

        bool passed = runScripts (host, *options, options->scripts, options->crashAfter);
        if (! options->scriptsAfterRestart.empty())
        {
            host.restart (! (options->crashAfter > 0 && options->crashLosesExtState));
            passed = runScripts (host, *options, options->scriptsAfterRestart, 0) && passed;
        }
        return passed ? 0 : 1;
    }
    catch (const std::exception& e)
    {
        std::cerr << "tallyhoard_reaper_host: " << e.what() << '\n';
        return 1;
    }
}
