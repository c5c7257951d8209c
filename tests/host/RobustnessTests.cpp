// What a long-running host does to the plug-in: many quick parameter writes, state of any
// kind, instances coming and going, and all of it from several threads at once.

#include "HostTestSupport.h"

#include "public.sdk/source/common/memorystream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <map>
#include <random>
#include <thread>

using namespace Steinberg;

namespace
{
    using hosttest::kNumParameters;
    using hosttest::kBypassID;
    // The largest block the instances are activated for, so sample offsets of parameter points
    // must stay below it.
    constexpr int blockSize = 512;

    // Bank IDs in index order, without bypass, so that ids[i] belongs to parameter i.
    std::vector<Vst::ParamID> bankIDs (const vsthost::PluginInstance& instance)
    {
        std::vector<Vst::ParamID> ids;
        for (int i = 0; i < kNumParameters; ++i)
            ids.push_back (instance.parameterInfo (i).id);
        return ids;
    }

    /** A host that turns controller writes into points of later processing calls, and
        carries at most a bounded number of them per call, as real hosts do.
    */
    struct QueueingHost
    {
        // Holds only a reference, so the instance must outlive the host. It activates the instance
        // but never deactivates it, which is left to the test.
        QueueingHost (vsthost::PluginInstance& i, size_t changesPerBlock)
            : instance (i), perBlock (changesPerBlock)
        {
            instance.activate (48000.0, blockSize);
        }

        // The controller has the value at once, while the processor gets it only in a later block.
        // Repeated writes to one ID are queued separately, not merged.
        void write (Vst::ParamID id, double value)
        {
            instance.controller().setParamNormalized (id, value);
            pending.emplace_back (id, value);
            lastWritten[id] = value;
        }

        // Takes the oldest writes first and gives each the next sample offset, so the points of
        // one parameter keep the order they were written in. Offsets stop at 511, the last sample
        // of a block, should perBlock exceed the block size.
        void processBlock()
        {
            vsthost::ParameterChanges in, out;
            for (int point = 0; point < (int) perBlock && ! pending.empty(); ++point)
            {
                in.add (pending.front().first, std::min (point, blockSize - 1), pending.front().second);
                pending.pop_front();
            }

            ASSERT_EQ (instance.process (blockSize, &in, &out), kResultOk);
            EXPECT_TRUE (out.empty()) << "the plug-in reported parameter changes of its own";
        }

        // Needs perBlock to be at least 1, since otherwise no block would shorten the queue and
        // the loop would not end.
        void deliverEverything()
        {
            while (! pending.empty())
                processBlock();
        }

        vsthost::PluginInstance& instance;
        size_t perBlock;
        std::deque<std::pair<Vst::ParamID, double>> pending;
        std::map<Vst::ParamID, double> lastWritten;
    };

    // Reads the process's resident size from Linux's status file. After the six characters of
    // "VmRSS:", stol skips the blanks and stops at the unit. The result is -1 if the file or the
    // line is missing.
    long residentKilobytes()
    {
        std::ifstream status ("/proc/self/status");
        for (std::string line; std::getline (status, line);)
            if (line.rfind ("VmRSS:", 0) == 0)
                return std::stol (line.substr (6));
        return -1;
    }
}

TEST (Robustness, WrittenValuesNeverRevert)
{
    vsthost::LoadedModule module (TALLYHOARD_BUNDLE);
    vsthost::PluginInstance instance (module);
    const auto ids = bankIDs (instance);

    // Bounded like a host's queue: 128 changes a block while scripts write far faster.
    QueueingHost host (instance, 128);

    // Written values are no reason to ask the host to rescan the parameters. The framework
    // sends some requests from its message thread, so set-up's are let through first.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    const int restartsAfterSetUp = instance.handler().restarts;

    // Adds i / 4096 to the base, which gives each parameter its own value and stays below base +
    // 0.5, so neither run leaves the range 0 to 1. Dividing by a power of two keeps the values
    // exact.
    const auto writeAll = [&] (bool forwards, double base)
    {
        for (int n = 0; n < kNumParameters; ++n)
        {
            const int i = forwards ? n : kNumParameters - 1 - n;
            host.write (ids[(size_t) i], base + i / 4096.0);

            // Each block removes at most 128 of the 300 writes made since the last one. A run of
            // 2048 writes has six such blocks, so 1280 writes are still queued after the first run
            // and 2560 after the second.
            if (n % 300 == 299)
                host.processBlock();
        }
    };

    writeAll (true, 0.25);
    // Begins while old values from the first run are still queued. They reach the processor after
    // the controller has taken newer ones, which is when a value could revert.
    writeAll (false, 0.5);

    // The same parameters several times within one block and across blocks, rising and falling.
    for (int repeat = 0; repeat < 3; ++repeat)
    {
        // The three rounds write 0.1, 0.91 and 0.12, so values both rise and fall. Parameter 7
        // also gets 0.0 and then 1.0 each time, and 1.0 must be what remains.
        for (int i = 0; i < 100; ++i)
            host.write (ids[(size_t) i], (repeat % 2 == 0 ? 0.1 : 0.9) + repeat / 100.0);
        host.write (ids[7], 0.0);
        host.write (ids[7], 1.0);
    }
    host.processBlock();

    host.deliverEverything();

    // Let the framework's own timers run, then process again, as a host keeps doing.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    // The queue is empty by now, so these blocks carry no changes and must not bring back an
    // earlier value.
    for (int i = 0; i < 4; ++i)
        host.processBlock();

    for (auto& [id, value] : host.lastWritten)
        ASSERT_EQ (instance.controller().getParamNormalized (id), value) << "parameter ID " << id;

    // Edit calls tell a host that the user changed something in the plug-in. Values that came from
    // the host must not be reported back to it that way.
    EXPECT_EQ (instance.handler().beginEdits, 0);
    EXPECT_EQ (instance.handler().performEdits, 0);
    EXPECT_EQ (instance.handler().endEdits, 0);
    EXPECT_EQ (instance.handler().restarts, restartsAfterSetUp);

    // Restoring a state afterwards changes only bypass; values come back from the
    // parameters themselves, rounded to their 0.000001 steps.
    vsthost::PluginInstance bypassed (module);
    bypassed.controller().setParamNormalized (kBypassID, 1.0);
    instance.deactivate();
    instance.restoreState (bypassed.saveState());

    // Rounding to a step moves a value by at most half of 0.000001. For example, parameter 100 was
    // last written as 0.5244140625 and comes back as about 0.524414.
    for (auto& [id, value] : host.lastWritten)
        ASSERT_NEAR (instance.controller().getParamNormalized (id), value, 1.0e-6) << "parameter ID " << id;
    EXPECT_EQ (instance.controller().getParamNormalized (kBypassID), 1.0);
}

TEST (Robustness, StateOfAnyKindChangesAtMostBypass)
{
    vsthost::LoadedModule module (TALLYHOARD_BUNDLE);
    vsthost::PluginInstance instance (module);
    const auto ids = bankIDs (instance);

    // The first and last parameters and one between. The values lie exactly on the 0.000001 steps,
    // so they can be compared exactly even after a restore has rounded them.
    const std::map<int, double> values { { 0, 0.5 }, { 5, 0.25 }, { 2047, 1.0 } };
    for (auto& [index, value] : values)
        instance.controller().setParamNormalized (ids[(size_t) index], value);

    // A state as the plug-in saves it, with bypass on: the framework's private block
    // (a zero int64, a value tree, the tree's length as an int64, then the marker).
    vsthost::PluginInstance source (module);
    source.controller().setParamNormalized (kBypassID, 1.0);
    const auto saved = source.saveState();

    const std::string marker = "JUCEPrivateData";
    // Start of the eight length bytes just before the marker. A state of 100 bytes would have it
    // at 100 - 15 - 8 = 77.
    const auto lengthField = saved.size() - marker.size() - 8;

    // A fixed seed makes the random states the same in every run, so a failing one can be
    // reproduced from its description.
    std::mt19937 random (1234);
    const auto randomBytes = [&] (size_t size)
    {
        std::vector<char> bytes (size);
        for (auto& b : bytes)
            b = (char) (random() & 0xff);
        return bytes;
    };

    struct Damage
    {
        std::string what;
        std::vector<char> bytes;
        bool keepsBypass = false;   // a state whose private block cannot be trusted leaves bypass alone
    };

    std::vector<Damage> states { { "no data", {} }, { "the state as saved", saved } };

    for (size_t length = 0; length < saved.size(); ++length)
        states.push_back ({ "truncated to " + std::to_string (length) + " bytes",
                            { saved.begin(), saved.begin() + (long) length } });

    // The sizes include some shorter than the 8-byte length field and some at or just above the
    // marker's 15 bytes.
    for (size_t size : { 1u, 2u, 7u, 15u, 16u, 64u, 1000u, 65536u })
        states.push_back ({ std::to_string (size) + " random bytes", randomBytes (size) });

    // The marker and length still stand at the end, so a reader working backwards from there can
    // find the block. Bypass may therefore change, and keepsBypass stays false.
    for (size_t size : { 1u, 8u, 100u })
    {
        auto prefixed = randomBytes (size);
        prefixed.insert (prefixed.end(), saved.begin(), saved.end());
        states.push_back ({ std::to_string (size) + " random bytes before the state", prefixed });
    }

    for (size_t position = 0; position < saved.size(); ++position)
    {
        // A replacement may equal the byte already there and leave the state intact, so these
        // cases do not require bypass to stay as it was.
        for (unsigned char replacement : { 0x00, 0x01, 0x7f, 0xff })
        {
            auto damaged = saved;
            damaged[position] = (char) replacement;
            states.push_back ({ "byte " + std::to_string (position) + " set to " + std::to_string (replacement),
                                damaged });
        }
    }

    // Writes the length lowest byte first, whatever the machine's own byte order: 2^31 becomes 00
    // 00 00 80 00 00 00 00.
    const auto withLength = [&] (uint64_t length)
    {
        auto damaged = saved;
        for (size_t byte = 0; byte < 8; ++byte)
            damaged[lengthField + byte] = (char) ((length >> (8 * byte)) & 0xff);
        return damaged;
    };

    // The tree lies between the 8-byte zero and the length field. With the length field at 77 it
    // can be at most 69 bytes: 70 would reach into the zero, and 78 would start before the data.
    const uint64_t largestThatFits = lengthField - 8;
    const std::pair<const char*, uint64_t> lengths[] {
        { "0", 0 },
        { "one more than fits before the leading zero", largestThatFits + 1 },
        { "one past the start of the data", lengthField + 1 },
        { "2^31", uint64_t (1) << 31 },
        { "2^63", uint64_t (1) << 63 },
        { "2^64 - 1", ~uint64_t (0) },
    };

    for (auto& [what, length] : lengths)
        states.push_back ({ std::string ("length field ") + what, withLength (length), true });

    // Garbage as the framework's private block, with a length that fits it.
    for (uint64_t size : { 0u, 1u, 8u, 40u, 5000u })
    {
        // The length stored after the block matches it, so a reader gets past the length check and
        // has to cope with the random bytes themselves.
        auto block = randomBytes (size);
        for (int byte = 0; byte < 8; ++byte)
            block.push_back ((char) ((size >> (8 * byte)) & 0xff));
        block.insert (block.end(), marker.begin(), marker.end());
        states.push_back ({ "a private block of " + std::to_string (size) + " random bytes", block });
    }

    // Here there are no bytes in front of the marker for a length to be read from.
    states.push_back ({ "the marker alone", { marker.begin(), marker.end() } });

    // One instance takes all the states in turn, so bypass carries over from one to the next. That
    // is why either value is accepted unless keepsBypass is set.
    for (auto& state : states)
    {
        SCOPED_TRACE (state.what);

        // Turns bypass on first, so a bad length that reset it to its default of 0.0 would be
        // noticed.
        if (state.keepsBypass)
            instance.restoreState (saved);

        const auto bypassBefore = instance.controller().getParamNormalized (kBypassID);
        instance.restoreState (state.bytes);

        // The whole bank is checked after each state, since a damaged one might reach a parameter
        // that was never written.
        for (int i = 0; i < kNumParameters; ++i)
        {
            const auto expected = values.count (i) != 0 ? values.at (i) : 0.0;
            ASSERT_EQ (instance.controller().getParamNormalized (ids[(size_t) i]), expected) << "parameter " << i;
        }

        // Bypass is either off or on, and only a trusted private block can change it.
        const auto bypass = instance.controller().getParamNormalized (kBypassID);
        EXPECT_THAT (bypass, ::testing::AnyOf (0.0, 1.0));

        if (state.keepsBypass)
        {
            EXPECT_EQ (bypass, bypassBefore);
        }
    }
}

TEST (Robustness, StateRestoredBeforeConnectingIsTakenUp)
{
    vsthost::LoadedModule module (TALLYHOARD_BUNDLE);

    vsthost::PluginInstance source (module);
    source.controller().setParamNormalized (kBypassID, 1.0);
    // Set only to show that it stays out of the state: the restored instance must have 0.0 here as
    // well.
    source.controller().setParamNormalized (source.parameterInfo (3).id, 0.75);

    vsthost::PluginInstance restored (module, source.saveState());

    ASSERT_EQ (restored.parameterCount(), kNumParameters + 1);
    EXPECT_EQ (restored.controller().getParamNormalized (kBypassID), 1.0) << "bypass comes back with the state";

    for (auto id : bankIDs (restored))
        ASSERT_EQ (restored.controller().getParamNormalized (id), 0.0) << "values are not part of the state";
}

TEST (Robustness, InstancesComeAndGoWithoutGrowingMemory)
{
    // Loaded once for all cycles, so that the measurement covers instances and not the loading of
    // the library.
    vsthost::LoadedModule module (TALLYHOARD_BUNDLE);

    long afterWarmUp = 0;
    for (int cycle = 1; cycle <= 1000; ++cycle)
    {
        vsthost::PluginInstance instance (module);
        ASSERT_EQ (instance.parameterCount(), kNumParameters + 1);

        // The first 100 instances give one-time set-up and the allocator time to settle, so that
        // later growth points to instances.
        if (cycle == 100)
            afterWarmUp = residentKilobytes();
    }

    const auto atEnd = residentKilobytes();
    std::printf ("resident memory: %ld kB after 100 instances, %ld kB after 1000\n", afterWarmUp, atEnd);

   #if defined (__SANITIZE_ADDRESS__)
    // Comes after the readings are printed, and leaves the test before the limit is checked.
    GTEST_SKIP() << "AddressSanitizer holds freed memory back, so memory grows; LeakSanitizer checks for leaks instead";
   #endif

    // A leak of even a kilobyte an instance would show as 900 kB here.
    EXPECT_LT (atEnd - afterWarmUp, 512) << "kB grown over 900 instances";
}

TEST (Robustness, ControllerAudioAndStateThreadsTogether)
{
    vsthost::LoadedModule module (TALLYHOARD_BUNDLE);
    vsthost::PluginInstance instance (module);
    const auto ids = bankIDs (instance);
    // Done before any thread starts, since processing needs an active instance.
    instance.activate (48000.0, blockSize);

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    const auto running = [&] { return std::chrono::steady_clock::now() < until; };

    // Each thread that needs random numbers has its own generator, because std::mt19937 may not be
    // shared without a lock.
    std::thread controllerThread ([&]
    {
        std::mt19937 random (1);
        while (running())
        {
            const auto id = ids[random() % kNumParameters];
            instance.controller().setParamNormalized (id, (random() % 1000) / 1000.0);
            const auto value = instance.controller().getParamNormalized (id);
            // Only the range can be checked: the state thread may restore between the write and
            // the read, so the value need not be the one just written.
            EXPECT_TRUE (value >= 0.0 && value <= 1.0);
        }
    });

    std::thread audioThread ([&]
    {
        std::mt19937 random (2);
        vsthost::ParameterChanges changes;
        while (running())
        {
            changes.clear();
            // The points lie at offsets 0, 16 and so on up to 240, all inside the 512-sample
            // block. The same parameter may be drawn more than once.
            for (int i = 0; i < 16; ++i)
                changes.add (ids[random() % kNumParameters], i * 16, (random() % 1000) / 1000.0);
            EXPECT_EQ (instance.process (blockSize, &changes), kResultOk);
        }
    });

    // Saves and restores the same instance without a pause while the other two threads use it.
    std::thread stateThread ([&]
    {
        while (running())
            instance.restoreState (instance.saveState());
    });

    // All three threads use locals of this test by reference, so they must end before it returns.
    // Destroying a std::thread that was not joined would also end the program.
    controllerThread.join();
    audioThread.join();
    stateThread.join();

    EXPECT_EQ (instance.parameterCount(), kNumParameters + 1);
}
