// What the plug-in costs a host, measured side by side with a bare VST3 plug-in on the
// SDK's own classes (the floor any plug-in with 2,048 parameters pays), through the same
// host code. Each figure is followed by its ratio to the floor.
//
//   tallyhoard_benchmarks [Google Benchmark options]

#include "HostTestSupport.h"
#include "ProcessInfo.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

using namespace Steinberg;

namespace
{
    // A plug-in under test: its label and the path of its bundle. main() puts the label after a
    // slash in the benchmark names, and RatioReporter finds it again there.
    struct Subject
    {
        const char* name;
        const char* bundle;
    };

    // The labels must stay in step with the "/Tallyhoard" and "/floor" literals in
    // RatioReporter::Finalize, which pairs the two rows of a measure by them.
    const Subject subjects[] { { "Tallyhoard", TALLYHOARD_BUNDLE }, { "floor", TALLYHOARD_FLOOR_BUNDLE } };

    /*  The memory figures are measured in a new process, this program run again with
        `--measure KIND BUNDLE`, whose heap and peak memory start fresh: the benchmarks before
        them leave freed memory behind that would hide what a new instance takes.
    */
    constexpr auto measureOption = "--measure";

    // Resident memory per instance with 50 alive, after one made and gone.
    double memoryPerInstanceHere (const std::string& bundle)
    {
        constexpr int count = 50;
        vsthost::LoadedModule module (bundle);
        std::optional<vsthost::PluginInstance> warmUp;
        warmUp.emplace (module);
        warmUp.reset();

        const auto before = processinfo::residentKilobytes();
        std::vector<std::unique_ptr<vsthost::PluginInstance>> instances;
        for (int i = 0; i < count; ++i)
            instances.push_back (std::make_unique<vsthost::PluginInstance> (module));

        return (double) (processinfo::residentKilobytes() - before) / count;
    }

    // The most memory one instance's creation holds at once, above what the process held
    // before, in MB.
    double creationPeakHere (const std::string& bundle)
    {
        vsthost::LoadedModule module (bundle);
        const auto before = processinfo::residentKilobytes();
        processinfo::forgetPeakResident();
        vsthost::PluginInstance instance (module);
        return (double) (processinfo::peakResidentKilobytes() - before) / 1024.0;
    }

    double measureInNewProcess (const std::string& kind, const std::string& bundle)
    {
        std::string printed;
        if (processinfo::runProgram (processinfo::thisProgram(), { measureOption, kind, bundle }, &printed) != 0)
            return -1;

        try { return std::stod (printed); }
        catch (const std::exception&) { return -1; }
    }

    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    // DoNotOptimize keeps the compiler from dropping the unused results. The creation benchmarks
    // include this pass in their time; destroyInstance makes it before its clock starts.
    void readAllParameterInfos (const vsthost::PluginInstance& instance)
    {
        for (int i = 0; i < instance.parameterCount(); ++i)
            benchmark::DoNotOptimize (instance.parameterInfo (i));
    }

    //==============================================================================
    /*  A process's first instance starts the framework's message thread and GUI, and its last
        one stops them again; "beside another" keeps one more instance alive throughout, so
        that the figure is only what the instance itself costs.
    */
    void createInstance (benchmark::State& state, const std::string& bundle, bool besideAnother)
    {
        vsthost::LoadedModule module (bundle);
        const auto another = besideAnother ? std::make_unique<vsthost::PluginInstance> (module) : nullptr;

        for (auto _ : state)
        {
            const auto start = Clock::now();
            vsthost::PluginInstance instance (module);
            readAllParameterInfos (instance);
            state.SetIterationTime (secondsSince (start));
        }
    }

    void destroyInstance (benchmark::State& state, const std::string& bundle, bool besideAnother)
    {
        vsthost::LoadedModule module (bundle);
        const auto another = besideAnother ? std::make_unique<vsthost::PluginInstance> (module) : nullptr;

        for (auto _ : state)
        {
            std::optional<vsthost::PluginInstance> instance;
            instance.emplace (module);
            readAllParameterInfos (*instance);

            const auto start = Clock::now();
            instance.reset();
            state.SetIterationTime (secondsSince (start));
        }
    }

    void memoryPerInstance (benchmark::State& state, const std::string& bundle)
    {
        for (auto _ : state)
        {
            const auto start = Clock::now();
            state.counters["kB_per_instance"] = measureInNewProcess ("memory", bundle);
            state.SetIterationTime (secondsSince (start));
        }
    }

    //==============================================================================
    /** Two sets of values for the first `count` parameters, used in turn, so that every change
        really changes a value.
    */
    void fillAlternatingChanges (vsthost::ParameterChanges (&changes)[2], vsthost::PluginInstance& instance, int count)
    {
        for (int set = 0; set < 2; ++set)
            for (int i = 0; i < count; ++i)
                changes[set].add (instance.parameterInfo (i).id, i % 512, set == 0 ? 0.25 : 0.75);
    }

    /*  With `offerOutputChanges`, each call also carries a list for the changes the plug-in
        reports back, as hosts that take such changes give every call; the plug-in reports none.
    */
    void processCalls (benchmark::State& state, const std::string& bundle, int changesPerBlock,
                       bool offerOutputChanges = false)
    {
        vsthost::LoadedModule module (bundle);
        vsthost::PluginInstance instance (module);
        instance.activate (48000.0, 512);

        vsthost::ParameterChanges changes[2], reported;
        fillAlternatingChanges (changes, instance, changesPerBlock);

        int turn = 0;
        for (auto _ : state)
        {
            const auto start = Clock::now();
            instance.process (512, changesPerBlock > 0 ? &changes[turn] : nullptr,
                              offerOutputChanges ? &reported : nullptr);
            state.SetIterationTime (secondsSince (start));
            turn ^= 1;

            if (! reported.empty())
            {
                state.SkipWithError ("the plug-in reported a change of its own");
                break;
            }
        }

        instance.deactivate();
    }

    /*  Two hundred calls, each carrying a change of every parameter, one a millisecond as a
        host's audio callback comes; the figure is the slowest. Beside the message thread,
        another thread reads every parameter's title and value, then waits a millisecond, over
        and over, as a host's window does, while the plug-in's own message thread does what it
        does with the values that arrive (the framework's value tree state takes them in every
        20 ms while they change).
    */
    void slowestProcessCall (benchmark::State& state, const std::string& bundle, bool besideMessageThread)
    {
        vsthost::LoadedModule module (bundle);
        vsthost::PluginInstance instance (module);
        instance.activate (48000.0, 512);

        vsthost::ParameterChanges changes[2];
        fillAlternatingChanges (changes, instance, hosttest::kNumParameters);

        std::atomic<bool> finished { false };
        std::thread reader;
        if (besideMessageThread)
        {
            reader = std::thread ([&]
            {
                while (! finished)
                {
                    for (int i = 0; i < instance.parameterCount(); ++i)
                    {
                        const auto info = instance.parameterInfo (i);
                        benchmark::DoNotOptimize (instance.controller().getParamNormalized (info.id));
                    }
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            });
        }

        double slowest = 0;
        int turn = 0;
        for (auto _ : state)
        {
            const auto start = Clock::now();
            instance.process (512, &changes[turn]);
            const auto seconds = secondsSince (start);
            state.SetIterationTime (seconds);
            slowest = std::max (slowest, seconds);
            turn ^= 1;
            std::this_thread::sleep_until (start + std::chrono::milliseconds (1));
        }

        finished = true;
        if (reader.joinable())
            reader.join();
        instance.deactivate();
        state.counters["slowest_us"] = slowest * 1.0e6;
    }

    //==============================================================================
    enum class ControllerCall { set, get, valueToText, textToValue };

    void controllerCalls (benchmark::State& state, const std::string& bundle, ControllerCall call)
    {
        vsthost::LoadedModule module (bundle);
        vsthost::PluginInstance instance (module);
        auto& controller = instance.controller();
        const auto id = instance.parameterInfo (1000).id;

        Vst::String128 text {};
        auto typed = vsthost::toUtf16 ("0.123457");
        int turn = 0;

        for (auto _ : state)
        {
            const auto start = Clock::now();
            switch (call)
            {
                case ControllerCall::set:
                    controller.setParamNormalized (id, (turn ^= 1) != 0 ? 0.25 : 0.75);
                    break;
                case ControllerCall::get:         benchmark::DoNotOptimize (controller.getParamNormalized (id)); break;
                case ControllerCall::valueToText: controller.getParamStringByValue (id, 0.123457, text); break;
                case ControllerCall::textToValue:
                {
                    Vst::ParamValue value = 0;
                    controller.getParamValueByString (id, reinterpret_cast<Vst::TChar*> (typed.data()), value);
                    benchmark::DoNotOptimize (value);
                    break;
                }
            }
            state.SetIterationTime (secondsSince (start));
        }
    }

    //==============================================================================
    // CPU time the process spends while instances sit idle, as a share of one core: 0.001 is a
    // millisecond of CPU a second. Without a host run loop the framework keeps a message thread
    // of its own. With one, the host serves the plug-in's events and timers on its own thread,
    // as Linux hosts that offer IRunLoop do; that thread's own polling counts too, which the
    // floor's row shows on its own.
    void idleCost (benchmark::State& state, const std::string& bundle, int count, bool hostRunLoop)
    {
        vsthost::PlugFrame frame;
        vsthost::LoadedModule module (bundle, hostRunLoop ? static_cast<Steinberg::IPlugFrame*> (&frame) : nullptr);
        std::vector<std::unique_ptr<vsthost::PluginInstance>> instances;
        for (int i = 0; i < count; ++i)
            instances.push_back (std::make_unique<vsthost::PluginInstance> (module));

        const auto idle = [&] (int milliseconds)
        {
            if (hostRunLoop)
                frame.run (milliseconds);
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
        };

        // Measured once the instances have settled: a new instance's value tree state looks for
        // changes every 100 ms at first and 20 ms less often at each look that finds none, which
        // takes about six seconds to reach its resting rate of twice a second.
        idle (8000);

        for (auto _ : state)
        {
            const auto cpuBefore = processinfo::cpuSeconds();
            const auto start = Clock::now();
            idle (2000);
            const auto cpu = processinfo::cpuSeconds() - cpuBefore;
            state.SetIterationTime (cpu);
            state.counters["cpu_per_second"] = cpu / secondsSince (start);
        }
    }

    //==============================================================================
    // A whole host process, as a scanner or a script's helper runs one: load the module, create
    // an instance, read the parameters' titles, unload. tallyhoard-inspect does exactly that;
    // what it prints is thrown away.
    void wholeProcess (benchmark::State& state, const std::string& bundle)
    {
        for (auto _ : state)
        {
            const auto start = Clock::now();
            if (processinfo::runProgram (TALLYHOARD_INSPECT_PROGRAM, { bundle }) != 0)
            {
                state.SkipWithError ("tallyhoard-inspect did not run to its end");
                break;
            }
            state.SetIterationTime (secondsSince (start));
        }
    }

    //==============================================================================
    // Instance creation with a name file of about the given size beside the module, in a
    // copy of the bundle.
    struct BundleWithNames : hosttest::BundleCopy
    {
        // The base class has already made the copy when this body runs. Zero bytes means no name
        // file is written here. Otherwise whole lines are added until the size is reached, so the
        // file may exceed it by part of a line; the first line takes 27 bytes. The stream closes
        // as the constructor returns, so the file is complete before a module is loaded.
        explicit BundleWithNames (std::uintmax_t bytes)
        {
            if (bytes == 0)
                return;

            std::ofstream file (nameFile, std::ios::binary);
            std::uintmax_t written = 0;
            for (int i = 0; written < bytes; ++i)
            {
                const auto line = "param" + std::to_string (i) + ",Name of parameter " + std::to_string (i) + "\n";
                file << line;
                written += line.size();
            }
        }
    };

    void createWithNameFile (benchmark::State& state, std::uintmax_t bytes)
    {
        BundleWithNames copy (bytes);

        state.counters["peak_MB"] = measureInNewProcess ("peak", copy.bundle.string());

        vsthost::LoadedModule module (copy.bundle.string());

        for (auto _ : state)
        {
            const auto start = Clock::now();
            vsthost::PluginInstance instance (module);
            readAllParameterInfos (instance);
            state.SetIterationTime (secondsSince (start));
        }
    }

    void readNameFileData (benchmark::State& state, std::uintmax_t bytes)
    {
        std::string text;
        for (int i = 0; text.size() < bytes; ++i)
            text += "param" + std::to_string (i) + ",Name of parameter " + std::to_string (i) + "\n";

        for (auto _ : state)
            benchmark::DoNotOptimize (TallyhoardNameFile::readData (text.data(), text.size()));

        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.size());
    }

    //==============================================================================
    // Collects every run, and after all of them prints each figure beside the floor's.
    class RatioReporter final : public benchmark::ConsoleReporter
    {
    public:
        // The base class still prints its usual console table. Aggregates such as means are left
        // out of the results, and a repeated run replaces the one before it. The function_name
        // part lacks the suffixes the library adds for iterations or manual time, so the keys are
        // exactly the names given in main().
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);
            for (auto& run : runs)
                if (run.run_type == Run::RT_Iteration)
                    results[run.run_name.function_name] = run;
        }

        void Finalize() override
        {
            ConsoleReporter::Finalize();

            std::cout << "\n| Measure | Tallyhoard | floor | ratio |\n|---|---:|---:|---:|\n";
            for (auto& [name, run] : results)
            {
                const auto slash = name.find ("/Tallyhoard");
                if (slash == std::string::npos)
                    continue;

                const auto base = name.substr (0, slash);
                // 11 is the length of "/Tallyhoard". From "value to text/Tallyhoard" the base is
                // "value to text" and the rest is empty, so the partner looked up is "value to
                // text/floor".
                const auto rest = name.substr (slash + 11);
                const auto floorRun = results.find (base + "/floor" + rest);

                // The floor's run can be absent, for example when a filter on the command line
                // excludes it; the empty Figure then leaves its cell and the ratio blank.
                row (base, figureOf (run), floorRun != results.end() ? figureOf (floorRun->second) : Figure {});
            }

            // The name-file figures have no counterpart in the floor, which reads no file:
            // instance creation is set beside the floor's plain instance creation.
            const auto floorCreation = results.find ("create instance/floor");
            for (auto& [name, run] : results)
            {
                if (name.find ("/Tallyhoard") != std::string::npos || name.find ("/floor") != std::string::npos)
                    continue;

                // rfind from position 0 tests for a prefix: "create instance, 10 MB name file"
                // matches and gets the floor's creation time, while "name file reading, 100 MB"
                // does not and gets no ratio.
                const bool isCreation = name.rfind ("create instance", 0) == 0 && floorCreation != results.end();
                row (name, figureOf (run), isCreation ? figureOf (floorCreation->second) : Figure {});
            }
        }

    private:
        // A negative value means there is no figure, and both row and format depend on that.
        struct Figure
        {
            double value = -1;
            std::string unit;
        };

        static Figure figureOf (const Run& run)
        {
            for (auto* counter : { "kB_per_instance", "cpu_per_second", "bytes_per_second" })
            {
                const auto found = run.counters.find (counter);
                if (found != run.counters.end())
                    return std::string (counter) == "bytes_per_second" ? Figure { found->second / 1.0e6, "MB/s" }
                                                                       : Figure { found->second, counter };
            }

            const auto slowest = run.counters.find ("slowest_us");
            if (slowest != run.counters.end())
                return { slowest->second, "us" };

            const auto peak = run.counters.find ("peak_MB");
            if (peak != run.counters.end())
                return { run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier (run.time_unit) * 1.0e6,
                         "us, peak " + std::to_string ((int) peak->second) + " MB" };

            return { run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier (run.time_unit) * 1.0e6, "us" };
        }

        static void row (const std::string& name, const Figure& ours, const Figure& floor)
        {
            std::cout << "| " << name << " | " << format (ours) << " | " << format (floor) << " | ";
            // Needs both figures, and a floor above zero to divide by; an idle cost of exactly
            // zero leaves the ratio blank.
            if (ours.value >= 0 && floor.value > 0)
                std::cout << std::fixed << std::setprecision (2) << ours.value / floor.value << "x";
            std::cout << " |\n";
        }

        static std::string format (const Figure& figure)
        {
            if (figure.value < 0)
                return "";

            std::ostringstream text;
            // Four significant digits, not four decimals: 0.00123456 prints as 0.001235, and
            // 12345.6 as 1.235e+04. The separate stream keeps the fixed format that row sets on
            // std::cout from applying here.
            text << std::setprecision (4) << figure.value << " " << figure.unit;
            return text.str();
        }

        // Keyed and sorted by name, so the table's rows come in alphabetical order, not in the
        // order the benchmarks ran.
        std::map<std::string, Run> results;
    };
}

int main (int argc, char** argv)
{
    if (argc == 4 && std::string (argv[1]) == measureOption)
    {
        const std::string kind = argv[2], bundle = argv[3];
        const auto figure = kind == "memory" ? memoryPerInstanceHere (bundle) : creationPeakHere (bundle);
        std::cout << std::setprecision (10) << figure;
        return 0;
    }

    const auto add = [] (const std::string& name, auto function)
    {
        return benchmark::RegisterBenchmark (name.c_str(), function)->UseManualTime()->Unit (benchmark::kMicrosecond);
    };

    for (auto& subject : subjects)
    {
        const std::string bundle = subject.bundle;
        add (std::string ("memory, 50 instances/") + subject.name,
             [=] (benchmark::State& s) { memoryPerInstance (s, bundle); })
            ->Iterations (1);
    }

    for (auto [label, bytes] : { std::pair { "no name file", 0 }, { "2,048 names", 60000 },
                                 { "10 MB name file", 10000000 }, { "100 MB name file", 100000000 } })
    {
        const std::uintmax_t size = (std::uintmax_t) bytes;
        add (std::string ("create instance, ") + label, [=] (benchmark::State& s) { createWithNameFile (s, size); })
            ->Iterations (size >= 10000000 ? 3 : 20);
    }

    for (auto& subject : subjects)
    {
        const std::string bundle = subject.bundle, name = subject.name;
        const auto measure = [&] (const std::string& what, auto function) { return add (what + "/" + name, function); };

        for (bool besideAnother : { false, true })
        {
            const std::string beside = besideAnother ? ", beside another" : "";
            measure ("create instance" + beside,
                     [=] (benchmark::State& s) { createInstance (s, bundle, besideAnother); })->MinTime (2.0);
            measure ("destroy instance" + beside,
                     [=] (benchmark::State& s) { destroyInstance (s, bundle, besideAnother); })->MinTime (2.0);
        }
        measure ("process, no changes", [=] (benchmark::State& s) { processCalls (s, bundle, 0); });
        measure ("process, 16 changes", [=] (benchmark::State& s) { processCalls (s, bundle, 16); });
        measure ("process, 2048 changes", [=] (benchmark::State& s) { processCalls (s, bundle, 2048); });
        measure ("process, no changes, output changes offered",
                 [=] (benchmark::State& s) { processCalls (s, bundle, 0, true); });
        measure ("process, 16 changes, output changes offered",
                 [=] (benchmark::State& s) { processCalls (s, bundle, 16, true); });
        measure ("process, 2048 changes, slowest of 200",
                 [=] (benchmark::State& s) { slowestProcessCall (s, bundle, false); })->Iterations (200);
        measure ("process, 2048 changes, slowest of 200 beside the message thread",
                 [=] (benchmark::State& s) { slowestProcessCall (s, bundle, true); })->Iterations (200);
        measure ("setParamNormalized", [=] (benchmark::State& s) { controllerCalls (s, bundle, ControllerCall::set); });
        measure ("getParamNormalized", [=] (benchmark::State& s) { controllerCalls (s, bundle, ControllerCall::get); });
        measure ("value to text",
                 [=] (benchmark::State& s) { controllerCalls (s, bundle, ControllerCall::valueToText); });
        measure ("text to value",
                 [=] (benchmark::State& s) { controllerCalls (s, bundle, ControllerCall::textToValue); });
        measure ("idle, 1 instance", [=] (benchmark::State& s) { idleCost (s, bundle, 1, false); })->Iterations (1);
        measure ("idle, 20 instances", [=] (benchmark::State& s) { idleCost (s, bundle, 20, false); })->Iterations (1);
        measure ("idle, 1 instance, host run loop",
                 [=] (benchmark::State& s) { idleCost (s, bundle, 1, true); })->Iterations (1);
        measure ("idle, 20 instances, host run loop",
                 [=] (benchmark::State& s) { idleCost (s, bundle, 20, true); })->Iterations (1);
        measure ("whole process: load, create, read the titles, unload",
                 [=] (benchmark::State& s) { wholeProcess (s, bundle); })->MinTime (2.0);
    }

    benchmark::RegisterBenchmark ("name file reading, 100 MB",
                                  [] (benchmark::State& s) { readNameFileData (s, 100000000); })
        ->Unit (benchmark::kMillisecond)->Iterations (3);

    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
